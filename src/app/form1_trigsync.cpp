// Form1: the speed mode and trigger/sync panels.

#include "app/form1.h"

void Form1::UpdateGenerationControls() {}

void Form1::SyncAndUpdateTrigSyncSettingPanel() {}
