# Builds the archive fuzzer with clang and runs it for a bounded time.
# cmake -DSRC=<this folder> -DBIN=<build folder> -DSECONDS=<n> -P run_fuzz.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G Ninja
                        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                        -DCMAKE_BUILD_TYPE=Debug
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "configuring the fuzzer failed:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} --target fuzz_archive --parallel 2
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc)
  message(FATAL_ERROR "building the fuzzer failed:\n${out}")
endif()
file(MAKE_DIRECTORY ${BIN}/corpus)
# Stated sizes up to 2 GiB may reserve a dictionary that large: the limits
# leave room for it, anything beyond is a finding.
execute_process(COMMAND ${BIN}/fuzz_archive -max_total_time=${SECONDS} -rss_limit_mb=3072
                        -malloc_limit_mb=3072 -timeout=20 -print_final_stats=1
                        -artifact_prefix=${BIN}/ ${BIN}/corpus
                WORKING_DIRECTORY ${BIN}
                RESULT_VARIABLE rc OUTPUT_FILE ${BIN}/fuzz.log ERROR_FILE ${BIN}/fuzz.log)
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
