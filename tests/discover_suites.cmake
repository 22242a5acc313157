# Run after a test program links: lists its GoogleTest tests and writes the
# CTest file that registers one test per suite, <prefix><Suite>, which runs
# the program with --gtest_filter=<Suite>.* (see tests/CMakeLists.txt).
#
# Expects: PROGRAM (the test program), PREFIX (the CTest name prefix),
# CTEST_FILE (the file to write), TIMEOUT (seconds per suite), HOME (the
# TUMBIX_HOME the tests run with), LABEL (may be empty); SKIP (optional):
# tests to leave out, "Suite.Test" separated by commas; LAUNCHER (optional):
# a program that runs each suite's command (the sanitized builds' leak check
# made again, tests/support/leak_check_again.sh).
foreach(var PROGRAM PREFIX CTEST_FILE TIMEOUT HOME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "discover_suites.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(
  COMMAND "${PROGRAM}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${result}):\n${listing}\n${listing_errors}")
endif()

# The listing names each suite at the start of a line ("Suite." or
# "Instance/Suite.", a comment may follow) and its tests indented below it.
# A list of lines is split at semicolons, so they are taken out first; no
# suite name holds one.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( |$)")
    set(current "${CMAKE_MATCH_1}")
    set(count_${current} 0)
    list(APPEND suites "${current}")
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)" AND NOT current STREQUAL "")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR count_${current} "${count_${current}} + 1")
    endif()
  endif()
endforeach()

set(launcher "")
if(DEFINED LAUNCHER AND NOT LAUNCHER STREQUAL "")
  set(launcher "[==[${LAUNCHER}]==] ")
endif()

# A run whose filter matched nothing fails rather than passing empty.
set(script "")
foreach(suite IN LISTS suites)
  # A suite whose tests are all disabled runs nothing: it is left out, as
  # GoogleTest itself leaves its tests out.
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  set(name "${PREFIX}${suite}")
  set(filter "${suite}.*")
  set(negative "")
  if(DEFINED SKIP)
    string(REPLACE "," ";" skip_list "${SKIP}")
    foreach(skipped IN LISTS skip_list)
      if(skipped MATCHES "^${suite}\\.")
        list(APPEND negative "${skipped}")
      endif()
    endforeach()
  endif()
  if(negative)
    list(JOIN negative ":" negative)
    string(APPEND filter "-${negative}")
  endif()
  string(APPEND script
    "add_test([==[${name}]==] ${launcher}[==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT}"
    " ENVIRONMENT [==[TUMBIX_HOME=${HOME}]==]"
    " FAIL_REGULAR_EXPRESSION [==[\\[==========\\] 0 tests from]==]")
  if(NOT LABEL STREQUAL "")
    string(APPEND script " LABELS [==[${LABEL}]==]")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
