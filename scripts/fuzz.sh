#!/usr/bin/env bash
# Builds the fuzz preset and runs fuzz targets, one after another, for longer than the CTest
# runs: scripts/fuzz.sh [seconds] [target...] (default 600 s each, every target). Inputs found
# are kept in build/fuzz/corpus-run/<target>/ (seeded from fuzz/corpus/<target>/, which is
# never written) and crashes in build/fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(settings_file old_pattern app_config frame_decoder remote_stream pnputil_listing)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus-run/$target
  artifacts=build/fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  dict=()
  if [ -f fuzz/"$target".dict ]; then
    dict=(-dict=fuzz/"$target".dict)
  fi
  log=build/fuzz/$target.log
  echo "=== $target: $seconds s ==="
  if build/fuzz/bin/"$target"_fuzzer "$corpus" "${dict[@]}" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts"/ \
      >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log and $artifacts)"
    status=1
  fi
  # The last status line (runs, cov, ft, corpus) and the run count of the final statistics.
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E '^stat::number_of_executed_units' "$log" || true
  echo "$target: $result"
done
exit $status
