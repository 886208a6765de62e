#!/usr/bin/env bash
# Installs what is missing, then configures, builds and runs every test: the default build,
# then the same tests under AddressSanitizer+UBSan and under ThreadSanitizer, then a short run
# of every fuzz target (clang, libFuzzer with ASan+UBSan; KORVENT_FUZZ_SECONDS, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Cache entries relative to this checkout, so a second clone (CI) reuses what the first compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=true
bash scripts/test-windows.sh  # Windows: cross build (mingw-w64), tests under Wine
for preset in default asan tsan fuzz; do
  echo "=== workflow: $preset ==="
  cmake --workflow --preset "$preset"
done
