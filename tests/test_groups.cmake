# Writes the ctest tests of a GoogleTest program: one per group of at most
# GROUP_SIZE tests of one suite, so that ctest -j still spreads the long
# suites over the cores while a process is started once per group, not once
# per test (with AddressSanitizer a start and end cost half a second).
#   cmake -D PROGRAM=... -D OUTPUT=... -D GROUP_SIZE=8 -D TIMEOUT=600
#         -D WORKING_DIRECTORY=... -P test_groups.cmake
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${errors}")
endif()

set(script "")
set(suite "")
set(names "")
set(group 0)

# A group's ctest name is its suite's with the group's number; its filter
# names its tests one by one.
function(flush_group)
  if(names STREQUAL "")
    return()
  endif()
  math(EXPR number "${group} + 1")
  set(group ${number} PARENT_SCOPE)
  list(JOIN names ":" filter)
  set(name "${suite}[${number}]")
  string(APPEND script
    "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] "
    "TIMEOUT ${TIMEOUT} FAIL_REGULAR_EXPRESSION [==[Running 0 tests]==])\n")
  set(script "${script}" PARENT_SCOPE)
  set(names "" PARENT_SCOPE)
endfunction()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "Suite." or "  Test", each perhaps followed by "  # GetParam() = ...".
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    flush_group()
    set(suite "${CMAKE_MATCH_1}")
    set(group 0)
  elseif(line MATCHES "^  ([^ ]+)$")
    list(APPEND names "${suite}.${CMAKE_MATCH_1}")
    list(LENGTH names count)
    if(count EQUAL GROUP_SIZE)
      flush_group()
    endif()
  endif()
endforeach()
flush_group()

if(script STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no tests")
endif()
file(WRITE "${OUTPUT}" "${script}")
