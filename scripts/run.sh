#!/usr/bin/env bash
# Runs KORVENT on the simulated control unit: installs what is missing, builds the default
# preset, then starts the program from its build folder. Extra arguments are ignored by the
# program; environment switches (KORVENT_*) pass through. Without a display it runs on the
# offscreen platform and says so on standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target KORVENT korvent_default_config
export KORVENT_USB="${KORVENT_USB:-simulated}"
exec build/default/bin/KORVENT "$@"
