#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test: the default build,
# then the same tests under AddressSanitizer+UBSan and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/cross-check-windows.sh
for preset in default asan tsan; do
  echo "=== workflow: $preset ==="
  cmake --workflow --preset "$preset"
done
