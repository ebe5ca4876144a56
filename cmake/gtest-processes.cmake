# Registers a GoogleTest binary's tests with ctest: a suite runs in one process, except
# the suites named in ORVANE_SUITES_A_PROCESS_EACH, whose tests run each in a process of
# its own. The tests are listed when ctest runs (the binary may not be built at configure
# time), and the list is kept until the binary or this file changes.
#
# Configure time: orvane_gtest_processes(target LABEL label [PROPERTIES prop value ...])
# ctest time, from the include file written here: orvane_write_gtest_processes(...)

set(ORVANE_GTEST_PROCESSES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(orvane_gtest_processes target)
  cmake_parse_arguments(arg "" "LABEL" "PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  string(JOIN "|" each ${ORVANE_SUITES_A_PROCESS_EACH})
  string(JOIN "|" properties LABELS ${arg_LABEL} ${arg_PROPERTIES})
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "\
set(exe [==[$<TARGET_FILE:${target}>]==])
set(tests_file [==[${base}_tests.cmake]==])
if(NOT EXISTS \"\${exe}\")
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
elseif(NOT EXISTS \"\${tests_file}\" OR NOT \"\${tests_file}\" IS_NEWER_THAN \"\${exe}\"
       OR NOT \"\${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\"
       OR NOT \"\${tests_file}\" IS_NEWER_THAN [==[${ORVANE_GTEST_PROCESSES_SCRIPT}]==])
  include([==[${ORVANE_GTEST_PROCESSES_SCRIPT}]==])
  orvane_write_gtest_processes(\"\${exe}\" [==[${CMAKE_CURRENT_BINARY_DIR}]==] \"\${tests_file}\"
                               [==[${each}]==] [==[${properties}]==])
endif()
if(EXISTS \"\${tests_file}\")
  include(\"\${tests_file}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# Writes tests_file: add_test and set_tests_properties calls for ctest. `each` and
# `properties` are lists joined with "|", as the include file cannot quote nested lists.
function(orvane_write_gtest_processes exe workdir tests_file each properties)
  execute_process(COMMAND "${exe}" --gtest_list_tests WORKING_DIRECTORY "${workdir}"
                  TIMEOUT 60 OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${exe} --gtest_list_tests failed (${result}):\n${listed}${errors}")
  endif()
  string(REPLACE "|" ";" each "${each}")
  string(REPLACE "|" ";" properties "${properties}")
  # Only the names are read: a parameter's printed value after "#" may hold characters a
  # CMake list would split on.
  string(REGEX REPLACE "[][;]" "" listed "${listed}")
  string(REPLACE "\n" ";" lines "${listed}")

  set(common " WORKING_DIRECTORY [==[${workdir}]==]")
  foreach(value IN LISTS properties)
    string(APPEND common " [==[${value}]==]")
  endforeach()
  # A test alone in its process that skips is told as skipped; in a suite's process a skip
  # must not hide the others' failures, and the suite passes.
  set(skipped " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")

  set(script "")
  set(alone -1)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(FIND each "${suite}" alone)  # no IN_LIST: ctest reads this under the old policies
      if(alone EQUAL -1)
        string(APPEND script "add_test([==[${suite}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
                             "set_tests_properties([==[${suite}]==] PROPERTIES${common})\n")
      endif()
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)( .*)?$" AND NOT alone EQUAL -1)
      set(name "${suite}.${CMAKE_MATCH_1}")
      string(APPEND script "add_test([==[${name}]==] [==[${exe}]==] [==[--gtest_filter=${name}]==])\n"
                           "set_tests_properties([==[${name}]==] PROPERTIES${common}${skipped})\n")
    endif()
  endforeach()
  if(script STREQUAL "")
    message(FATAL_ERROR "${exe} listed no tests:\n${listed}")
  endif()
  file(WRITE "${tests_file}" "${script}")
endfunction()
