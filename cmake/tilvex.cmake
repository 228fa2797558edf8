# Shared helpers for the build.

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

set(TILVEX_TEST_HOME ${CMAKE_BINARY_DIR}/testhome)
# Test code is built unoptimised: GoogleTest's macros under the sanitizers
# take two to three times longer to compile at -O1, and the time a test
# runs is spent in the libraries, which keep their optimisation. For the
# same reason it keeps AddressSanitizer's checks of the heap, globals and
# stack frames but not those of scopes within a frame, nor UBSan's (half of
# its compile time); the libraries it tests keep them all.
set(TILVEX_TEST_CODE_OPTIONS -O0)
if(TILVEX_SANITIZE)
  list(APPEND TILVEX_TEST_CODE_OPTIONS -fno-sanitize=undefined,float-cast-overflow
       -fno-sanitize-address-use-after-scope)
endif()
# The shared blocks of the tests are per user: a mark of the build tree in
# their suffix keeps two trees of one user from reading each other's
# cached settings.
string(MD5 TILVEX_TREE_MARK ${CMAKE_BINARY_DIR})
string(SUBSTRING ${TILVEX_TREE_MARK} 0 8 TILVEX_TREE_MARK)

# tilvex_test_costs(<test> <seconds> ...): what the long tests take on two
# cores. ctest starts the costliest first; a tree without timings of its
# own (a fresh clone) would otherwise start them in the order they are
# added, and one started last keeps the other core idle until it ends.
# Tests not named here take ctest's own timings once it has them.
macro(tilvex_test_costs)
  set(_tilvex_costs ${ARGN})
  while(_tilvex_costs)
    list(POP_FRONT _tilvex_costs _tilvex_test _tilvex_seconds)
    set(TILVEX_TEST_COST_${_tilvex_test} ${_tilvex_seconds})
  endwhile()
endmacro()
# tilvex_test_costs_here(): gives this folder's tests their costs once the
# folder is read; the test helpers call it themselves. A test's
# properties can only be set where it is added.
function(tilvex_test_costs_here)
  get_property(later DIRECTORY PROPERTY TILVEX_COSTS_LATER)
  if(NOT later)
    set_property(DIRECTORY PROPERTY TILVEX_COSTS_LATER 1)
    cmake_language(DEFER CALL _tilvex_test_costs)
  endif()
endfunction()
function(_tilvex_test_costs)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    if(DEFINED TILVEX_TEST_COST_${test})
      set_tests_properties(${test} PROPERTIES COST ${TILVEX_TEST_COST_${test}})
    endif()
  endforeach()
endfunction()

# tilvex_test(<name> SOURCES <files...> [LIBS <libs...>] [ENV <VAR=value...>])
# One GoogleTest binary registered as one CTest test. Every test runs with
# LANG=C.UTF-8, its own HOME and its own shared-block suffix (per build tree), so tests never
# touch the user's files or the user's shared block and can run in parallel.
# fontconfig's own losses while it reads its configuration are no leak of
# ours (the start-up code asks it for a missing font's kind).
function(tilvex_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_options(${name} PRIVATE ${TILVEX_TEST_CODE_OPTIONS})
  target_compile_definitions(${name} PRIVATE
    TILVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TILVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  tilvex_test_costs_here()
  set(home ${TILVEX_TEST_HOME}/${name})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${name} PROPERTIES
    WORKING_DIRECTORY ${home}
    ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;HOME=${home};APPDATA=;USERPROFILE=;TILVEX_FDL_SUFFIX=-t-${name}-${TILVEX_TREE_MARK};ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/draw/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;${T_ENV}")
endfunction()

# tilvex_test_dir(): one test binary per tests/<dir>/test_*.cpp, linked with LIBS.
# The EXTRA sources every binary shares are compiled once, as tilvex_test
# compiles a test.
function(tilvex_test_dir)
  cmake_parse_arguments(T "" "" "LIBS;EXTRA" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix ${rel})
  set(extra)
  if(T_EXTRA)
    add_library(${prefix}_test_extra OBJECT ${T_EXTRA})
    target_link_libraries(${prefix}_test_extra PRIVATE ${T_LIBS} GTest::gtest Threads::Threads)
    target_include_directories(${prefix}_test_extra PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_compile_options(${prefix}_test_extra PRIVATE ${TILVEX_TEST_CODE_OPTIONS})
    target_compile_definitions(${prefix}_test_extra PRIVATE
      TILVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      TILVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(extra $<TARGET_OBJECTS:${prefix}_test_extra>)
  endif()
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    tilvex_test(${prefix}_${base} SOURCES ${src} ${extra} LIBS ${T_LIBS})
  endforeach()
endfunction()

# The fuzz targets' build (tests/fuzz, clang) and where its binaries land.
set(TILVEX_FUZZ_TREE ${CMAKE_BINARY_DIR}/fuzz-tree)
set(TILVEX_FUZZ_BIN ${TILVEX_FUZZ_TREE}/bin)
set(TILVEX_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz target runs in the tests")

# tilvex_fuzz_test(<name> COMMAND <command...>)
# Runs fuzz targets of the shared fuzz build (after the fuzz_build test) in
# the test's own HOME, work folder and shared-block suffix. A run script
# says "fuzzing skipped" when the fuzz build was skipped for want of clang.
# No return code means skipped: libFuzzer ends with 77 on a finding.
# fontconfig's own losses at its set-up are no finding (font substitution
# asks it), as in the other tests.
function(tilvex_fuzz_test name)
  cmake_parse_arguments(F "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${F_COMMAND})
  tilvex_test_costs_here()
  set(home ${TILVEX_TEST_HOME}/${name})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED tilvex_fuzz SKIP_REGULAR_EXPRESSION "fuzzing skipped"
    TIMEOUT 900
    WORKING_DIRECTORY ${home}
    ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;HOME=${home};APPDATA=;USERPROFILE=;TILVEX_FDL_SUFFIX=-t-${name}-${TILVEX_TREE_MARK};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/draw/lsan.supp:print_suppressions=0")
endfunction()

# tilvex_xvfb_test(<target> [ENV <VAR=value...>])
# Registers a test binary that shows windows: on a virtual display of its
# own, with the environment of tilvex_test and without leak checking (the
# toolkit keeps caches for the life of the process). Not registered without
# xvfb-run (its package brings Xvfb).
find_program(TILVEX_XVFB_RUN xvfb-run)
# Takes xvfb-run's arguments; every window test starts through it, since
# xvfb-run -a lets tests started together race for one display.
set(TILVEX_XVFB ${CMAKE_SOURCE_DIR}/tests/support/xvfb-test)
# AS <test> registers the binary once more under that name, SCREEN <WxHxD>
# gives its display that size, ARGS go to the binary (a test filter).
function(tilvex_xvfb_test name)
  cmake_parse_arguments(X "" "AS;SCREEN" "ENV;ARGS" ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE TILVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             TILVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(test ${name})
  if(X_AS)
    set(test ${X_AS})
  endif()
  if(NOT TILVEX_XVFB_RUN)
    message(STATUS "xvfb-run not found: ${test} is not registered")
    return()
  endif()
  set(screen)
  if(X_SCREEN)
    set(screen -s "-screen 0 ${X_SCREEN}")
  endif()
  add_test(NAME ${test} COMMAND ${TILVEX_XVFB} -a ${screen} $<TARGET_FILE:${name}> ${X_ARGS})
  tilvex_test_costs_here()
  set(home ${TILVEX_TEST_HOME}/${test})
  file(MAKE_DIRECTORY ${home})
  set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${home} TIMEOUT 600
    ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;HOME=${home};APPDATA=;USERPROFILE=;TILVEX_FDL_SUFFIX=-t-${test}-${TILVEX_TREE_MARK};ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;NO_AT_BRIDGE=1;${X_ENV}")
endfunction()

# The test build parses the headers every test includes once: a test
# program reuses one of two precompiled headers, with the toolkit or
# without, made by a target with the test code's options. Its macros and
# options must agree with the test's: CMake's -Winvalid-pch, an error
# here, fails the test's build where they do not (GCC would parse the
# header again), but GCC takes one made with other sanitizers silently.
function(tilvex_test_pch_targets)
  tilvex_find_wx(aui core base net)
  # A header is precompiled only for a target with a source of its language.
  set(anchor ${CMAKE_BINARY_DIR}/tests/pch_anchor.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The precompiled headers' target needs a source.\n")
  foreach(kind test test_wx)
    set(t tilvex_${kind}_pch)
    add_library(${t} OBJECT ${anchor})
    # As an executable's objects are compiled: the header's code model
    # must be the one of the objects that use it.
    set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${t} PRIVATE -fPIE ${TILVEX_TEST_CODE_OPTIONS})
    # Without the tests' own macros: GCC refuses a header made with a
    # macro that its user lacks, and takes one made without a macro that
    # the header does not read.
    target_link_libraries(${t} PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/${kind}_pch.h)
    # The compiler cache takes clang's header only without its build time.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${t} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endforeach()
  target_include_directories(tilvex_test_wx_pch SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(tilvex_test_wx_pch PRIVATE ${wxWidgets_DEFINITIONS})
  target_compile_options(tilvex_test_wx_pch PRIVATE ${wxWidgets_CXX_FLAGS})
endfunction()

# Whether <target> is compiled with GoogleTest and with the toolkit's
# definitions, its own or those of the libraries it links.
function(tilvex_compiled_with target gtest wx)
  set(todo ${target})
  set(seen)
  set(${gtest} OFF PARENT_SCOPE)
  set(${wx} OFF PARENT_SCOPE)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(defs ${t} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(t STREQUAL target)
      get_target_property(defs ${t} COMPILE_DEFINITIONS)
      get_target_property(libs ${t} LINK_LIBRARIES)
    endif()
    if(t MATCHES "^GTest::")
      set(${gtest} ON PARENT_SCOPE)
    endif()
    if(defs MATCHES "__WXGTK__")
      set(${wx} ON PARENT_SCOPE)
    endif()
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
endfunction()

# Gives every GoogleTest program of <dir> and its subfolders built as
# test code, all of whose sources are C++, its precompiled header.
function(tilvex_tests_precompiled dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(opts ${t} COMPILE_OPTIONS)
    get_target_property(sources ${t} SOURCES)
    get_target_property(pch ${t} PRECOMPILE_HEADERS)
    list(FILTER sources EXCLUDE REGEX "(\\.cpp|^\\$<TARGET_OBJECTS:.*>)$")
    tilvex_compiled_with(${t} gtest wx)
    if(NOT gtest OR NOT opts MATCHES "-O0" OR sources OR pch)
      continue()
    endif()
    if(wx)
      target_precompile_headers(${t} REUSE_FROM tilvex_test_wx_pch)
    else()
      target_precompile_headers(${t} REUSE_FROM tilvex_test_pch)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tilvex_tests_precompiled(${sub})
  endforeach()
endfunction()

# tilvex_runs(<target> <needs...>): <target> runs the programs, or loads
# the libraries, it names (a custom target: reads what it makes). They
# are built before <target> is linked (a library's users are), but its
# sources are compiled without waiting for them. Resolved once every
# target is known.
function(tilvex_runs target)
  foreach(need ${ARGN})
    # A deferred call reads its arguments' variables when it runs.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _tilvex_runs [[${target}]] [[${need}]])")
  endforeach()
endfunction()
function(_tilvex_runs target need)
  get_target_property(type ${need} TYPE)
  get_target_property(own ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    add_dependencies(${target} ${need})
  elseif(own MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${need}>)
  else()
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_DEPENDS $<TARGET_FILE:${need}>)
  endif()
endfunction()
