# Runs the archive fuzzer (built by the shared fuzz build) for a bounded time.
# cmake -DFUZZER=<binary> -DBIN=<work folder> -DSECONDS=<n> -P run_fuzz.cmake
if(NOT EXISTS ${FUZZER})
  message("the fuzz build was skipped (no clang): fuzzing skipped")
  return()
endif()
file(MAKE_DIRECTORY ${BIN}/corpus)
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/seeds_archive.sh ${BIN}/corpus)
# Stated sizes up to 2 GiB may reserve a dictionary that large: the limits
# leave room for it, anything beyond is a finding.
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -rss_limit_mb=3072
                        -malloc_limit_mb=3072 -timeout=20 -print_final_stats=1
                        -artifact_prefix=${BIN}/ ${BIN}/corpus
                WORKING_DIRECTORY ${BIN}
                RESULT_VARIABLE rc OUTPUT_FILE ${BIN}/fuzz.log ERROR_FILE ${BIN}/fuzz.log)
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/fuzz_report.cmake)
tilvex_fuzz_report(${BIN}/fuzz.log "${rc}")
