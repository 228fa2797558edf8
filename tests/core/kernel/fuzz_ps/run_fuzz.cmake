# Runs the PostScript fuzzer (built by the shared fuzz build) for a bounded
# time in a private folder (its own home, work folder and shared block).
# cmake -DFUZZER=<binary> -DBIN=<work folder> -DSECONDS=<n> -P run_fuzz.cmake
if(NOT EXISTS ${FUZZER})
  message("the fuzz build was skipped (no clang): fuzzing skipped")
  return()
endif()
file(REMOVE_RECURSE ${BIN}/private)
file(MAKE_DIRECTORY ${BIN}/corpus ${BIN}/private/home ${BIN}/private/work ${BIN}/private/outside)
file(WRITE ${BIN}/private/outside/kept.txt "kept")
# Seeds: dvips's prologues, taken to the target's vocabulary by the target.
execute_process(COMMAND kpsewhich tex.pro texps.pro special.pro color.pro finclude.pro
                OUTPUT_VARIABLE seeds ERROR_QUIET)
string(STRIP "${seeds}" seeds)
string(REPLACE "\n" ":" seeds "${seeds}")
string(RANDOM LENGTH 8 tag)
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${BIN}/private/home APPDATA= USERPROFILE=
                        TILVEX_FDL_SUFFIX=-psfuzz-${tag} LANG=C.UTF-8
                        FUZZ_PS_SEEDS=${seeds} FUZZ_PS_SEED_DIR=${BIN}/corpus
                        ${FUZZER} -max_total_time=${SECONDS} -max_len=512 -rss_limit_mb=2048
                        -timeout=10 -print_final_stats=1 -artifact_prefix=${BIN}/ ${BIN}/corpus
                WORKING_DIRECTORY ${BIN}/private/work
                RESULT_VARIABLE rc OUTPUT_FILE ${BIN}/fuzz.log ERROR_FILE ${BIN}/fuzz.log)
execute_process(COMMAND sh -c "rm -f /dev/shm/tilvex-fdl-*-psfuzz-${tag}")
include(${CMAKE_CURRENT_LIST_DIR}/../../../../cmake/fuzz_report.cmake)
tilvex_fuzz_report(${BIN}/fuzz.log "${rc}")
