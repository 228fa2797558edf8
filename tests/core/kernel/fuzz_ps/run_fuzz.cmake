# Builds the PostScript fuzzer with clang and runs it for a bounded time in
# a private folder (its own home, work folder and shared block).
# cmake -DSRC=<this folder> -DBIN=<build folder> -DSECONDS=<n> -P run_fuzz.cmake
find_program(CLANGXX clang++)
if(NOT CLANGXX)
  message("clang++ is not installed: fuzzing skipped")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G Ninja
                        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                        -DCMAKE_BUILD_TYPE=Debug
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "configuring the fuzzer failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} --target fuzz_ps --parallel 2
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "building the fuzzer failed:\n${out}")
endif()
file(REMOVE_RECURSE ${BIN}/private)
file(MAKE_DIRECTORY ${BIN}/corpus ${BIN}/private/home ${BIN}/private/work ${BIN}/private/outside)
file(WRITE ${BIN}/private/outside/kept.txt "kept")
string(RANDOM LENGTH 8 tag)
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${BIN}/private/home APPDATA= USERPROFILE=
                        TILVEX_FDL_SUFFIX=-psfuzz-${tag} LANG=C.UTF-8
                        ${BIN}/fuzz_ps -max_total_time=${SECONDS} -max_len=512 -rss_limit_mb=2048
                        -timeout=10 -print_final_stats=1 -artifact_prefix=${BIN}/ ${BIN}/corpus
                WORKING_DIRECTORY ${BIN}/private/work
                RESULT_VARIABLE rc OUTPUT_FILE ${BIN}/fuzz.log ERROR_FILE ${BIN}/fuzz.log)
execute_process(COMMAND sh -c "rm -f /dev/shm/tilvex-fdl-*-psfuzz-${tag} /dev/shm/sem.tilvex-fdl-*-psfuzz-${tag}")
file(STRINGS ${BIN}/fuzz.log lines)
list(LENGTH lines n)
math(EXPR from "${n} - 60")
if(from LESS 0)
  set(from 0)
endif()
list(SUBLIST lines ${from} 60 tail)
list(JOIN tail "\n" tail)
if(rc)
  message(FATAL_ERROR "the fuzzer found a fault (${BIN}/fuzz.log):\n${tail}")
endif()
list(FILTER lines INCLUDE REGEX "^stat::|^Done ")
list(JOIN lines "\n" stats)
message("${stats}")
