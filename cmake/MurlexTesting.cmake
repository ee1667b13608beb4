# One runner for every kind of test. Helpers so each folder only names its tests.
include(GoogleTest)

# How long the slowest tests take, in seconds on two cores (cmake/test-costs.txt, "name seconds" a
# line). ctest starts the costliest first, so that a long suite does not begin near the end of a
# fresh clone's first run and keep it going alone; later runs also learn from their own times.
# A test's properties can only be set in its own folder: the first test helper called in a folder
# has the costs applied there once the folder is read.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/test-costs.txt" MURLEX_TEST_COSTS REGEX "^[A-Za-z0-9_.-]+ [0-9]+$")
function(murlex_apply_test_costs)
  foreach(line IN LISTS MURLEX_TEST_COSTS)
    string(REPLACE " " ";" pair "${line}")
    list(GET pair 0 test_name)
    list(GET pair 1 seconds)
    if(TEST "${test_name}")
      set_tests_properties("${test_name}" PROPERTIES COST ${seconds})
    endif()
  endforeach()
  # Every time limit set here, for murlex_scale_test_limits() once all folders are read.
  get_directory_property(folder_tests TESTS)
  foreach(test_name IN LISTS folder_tests)
    get_test_property("${test_name}" TIMEOUT seconds)
    if(seconds)
      set_property(GLOBAL APPEND PROPERTY MURLEX_TEST_LIMITS "${test_name}=${seconds}")
    endif()
  endforeach()
endfunction()
macro(murlex_test_costs_here)
  get_directory_property(_murlex_costs_deferred MURLEX_COSTS_DEFERRED)
  if(NOT _murlex_costs_deferred)
    set_directory_properties(PROPERTIES MURLEX_COSTS_DEFERRED ON)
    cmake_language(DEFER CALL murlex_apply_test_costs)
  endif()
endmacro()

# A test's time limit only bounds a failure. On a machine busy with other work everything takes
# longer, so scripts/run-tests measures how busy its cores are when the tests begin and sets
# MURLEX_TEST_TIME_SCALE (an integer, 1 on an idle machine): every limit is multiplied by it, here
# for ctest's limits and in the tests' own waits (control/tests/test-time.js,
# audio/tests/sound_fixture.py). ctest reads a folder's included files before its tests, so the
# limits are set again from a last folder of their own, read after every other one.
function(murlex_scale_test_limits)
  get_property(limits GLOBAL PROPERTY MURLEX_TEST_LIMITS)
  set(script "# Written by cmake (cmake/MurlexTesting.cmake): each limit times MURLEX_TEST_TIME_SCALE.\n")
  string(APPEND script "set(_murlex_scale \"\$ENV{MURLEX_TEST_TIME_SCALE}\")\n")
  string(APPEND script "if(_murlex_scale MATCHES \"^[1-9][0-9]?$\" AND NOT _murlex_scale EQUAL 1)\n")
  foreach(entry IN LISTS limits)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 test_name)
    list(GET pair 1 seconds)
    string(APPEND script "  math(EXPR _murlex_limit \"${seconds} * \${_murlex_scale}\")\n")
    string(APPEND script "  set_tests_properties(\"${test_name}\" PROPERTIES TIMEOUT \${_murlex_limit})\n")
  endforeach()
  string(APPEND script "endif()\n")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/scaled-test-limits.cmake" "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/scaled-test-limits.cmake")
endfunction()

# murlex_gtest(<name> SOURCES ... LIBS ... [LABELS ...])
function(murlex_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  murlex_test_costs_here()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS "unit;${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()

# murlex_process_test(<name> COMMAND ... [ENV ...] [LABELS ...] [TIMEOUT s])
# A program driven through its standard streams or a fake peer (usually a script).
function(murlex_process_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;ENV;LABELS" ${ARGN})
  murlex_test_costs_here()
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "process;${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "${T_ENV}")
endfunction()

# Node's built-in test runner, as every node test starts it: each test file's process ends with its
# last case, or fails seconds later naming what keeps it open (control/tests/process-end-watch.js).
set(MURLEX_NODE_TEST ${MURLEX_NODE} --require "${PROJECT_SOURCE_DIR}/control/tests/process-end-watch.js" --test)

# murlex_node_test(<name> <file.test.js> [ENV ...] [LABELS ...])
# Node's built-in test runner, with the bootstrap's node_modules on the module path.
function(murlex_node_test name file)
  cmake_parse_arguments(T "" "TIMEOUT" "ENV;LABELS" ${ARGN})
  murlex_test_costs_here()
  add_test(NAME ${name} COMMAND ${MURLEX_NODE_TEST} ${file})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "node;${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "NODE_PATH=${MURLEX_NODE_PATH};${T_ENV}")
endfunction()

# Benchmarks measure and print; they never pass or fail on a time. `make bench` runs them one after
# another: murlex_bench(<name> COMMAND ...) adds one.
add_custom_target(bench)
function(murlex_bench name)
  cmake_parse_arguments(T "" "" "COMMAND;DEPENDS" ${ARGN})
  add_custom_target(bench_${name} COMMAND ${T_COMMAND} USES_TERMINAL VERBATIM
                    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  if(T_DEPENDS)
    add_dependencies(bench_${name} ${T_DEPENDS})
  endif()
  add_dependencies(bench bench_${name})
endfunction()

# Includes every file matching the glob, in the caller's scope (a folder's tests/*.cmake or
# bench/<program>/*.cmake register themselves this way). A macro, so targets and variables they
# define land where the caller would have put them.
macro(murlex_include_all pattern)
  file(GLOB _murlex_include_files CONFIGURE_DEPENDS "${pattern}")
  foreach(_murlex_include_file ${_murlex_include_files})
    include(${_murlex_include_file})
  endforeach()
endmacro()
