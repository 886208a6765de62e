# Runs one fuzzer for a while on a fresh copy of its seed corpus; fails on any crash, leak,
# time-out or memory blow-up libFuzzer reports (its exit code is then not 0).
# -DFUZZER=<executable> -DSEEDS=<seed folder> -DWORK=<scratch folder> -DSECONDS=<n> [-DDICT=<file>]
if(DEFINED ENV{KORVENT_FUZZ_SECONDS})
  set(SECONDS $ENV{KORVENT_FUZZ_SECONDS})
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(GLOB seeds ${SEEDS}/*)
if(seeds)
  file(COPY ${seeds} DESTINATION ${WORK}/corpus)
endif()
set(args ${WORK}/corpus -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
    -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/)
if(DICT)
  list(APPEND args -dict=${DICT})
endif()
execute_process(COMMAND ${FUZZER} ${args} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB found ${WORK}/artifacts/*)
  message(FATAL_ERROR "${FUZZER} failed (${result}); inputs kept: ${found}")
endif()
