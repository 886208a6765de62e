#pragma once

#include <QIcon>

// The program's icon, embedded in the binary (the same drawing the Linux package installs),
// rendered at the usual icon sizes. Null only when the embedded drawing cannot be read.
QIcon ProgramIcon();
