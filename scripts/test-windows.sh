#!/usr/bin/env bash
# The Windows check of every test run: cross-builds the Qt-free libraries, their tests,
# FtdiDriverRemover and the Windows-only tests for 64-bit Windows (windows-cross preset,
# mingw-w64, static runtime) and runs the test programs under Wine, headless, in a Wine prefix
# of the build folder. Tests that are POSIX-only by nature are left out by the filters below;
# docs/windows.md says what is and is not verified this way.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/windows-cross
for tool in x86_64-w64-mingw32-g++-posix wine wineboot wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-windows: $tool is missing (run scripts/install-deps.sh)" >&2
    exit 1
  fi
done

started=$SECONDS
cmake --preset windows-cross >/dev/null
cmake --build --preset windows-cross
built=$SECONDS

export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot -i >/dev/null 2>&1
fi
# One server for all runs (refused, harmlessly, when wineboot's is still up); ended below.
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT

# suite:filter. Test files that are POSIX-only or need pugixml are not even compiled
# (tests/windows/windows_tests.cmake); tests that look into /proc are compiled on Linux only.
# The one filter leaves out the test that finds the program's folder through /proc/self/exe;
# test_windows checks the Windows way (WindowsProgramPathsTest).
suites=(
  "test_pattern:*"
  "test_generator:*"
  "test_controlunit:*"
  "test_threading:*"
  "test_remote:*"
  "test_logging:-ProgramPathsTest.TheProgramFolderEndsWithASeparator"
  "test_workflow:*"
  "test_ftdi_driver_remover:*"
  "test_windows:*"
)

failed=()
summary=()
for entry in "${suites[@]}"; do
  suite=${entry%%:*}
  filter=${entry#*:}
  log=$build/$suite.wine.log
  echo "=== wine: $suite (filter $filter) ==="
  # Wine may end a program that crashed with exit code 0 (its debugger reports the unhandled
  # exception and the process goes away): a run counts only with GoogleTest's own verdict and
  # no unhandled exception in its output.
  if timeout 900 wine "$build/bin/$suite.exe" --gtest_filter="$filter" --gtest_brief=1 >"$log" 2>&1 &&
    grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^Unhandled exception' "$log"; then
    :
  else
    failed+=("$suite")
    cat "$log"
  fi
  ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran.*/\1/p' "$log" | tail -1)
  summary+=("$suite: ${ran:-?} tests")
  tail -3 "$log"
done

echo "test-windows: built in $((built - started)) s, ran under Wine in $((SECONDS - built)) s"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]} > 0)); then
  echo "test-windows: FAILED under Wine: ${failed[*]}" >&2
  exit 1
fi
