# Read by ctest when it starts (see UlmaroTestSuites.cmake): registers a test program's
# suites, or with ULMARO_TEST_EACH=1 its tests, from the list the program gives.

if(NOT EXISTS "${ULMARO_SUITES_PROGRAM}")
    get_filename_component(_us_name "${ULMARO_SUITES_PROGRAM}" NAME)
    add_test("${_us_name}_NOT_BUILT" "${_us_name}_NOT_BUILT")
    return()
endif()

if(NOT EXISTS "${ULMARO_SUITES_LIST}" OR
   NOT "${ULMARO_SUITES_LIST}" IS_NEWER_THAN "${ULMARO_SUITES_PROGRAM}")
    execute_process(COMMAND "${ULMARO_SUITES_PROGRAM}" --gtest_list_tests
                    WORKING_DIRECTORY "${ULMARO_SUITES_DIR}" TIMEOUT 60
                    OUTPUT_VARIABLE _us_listing ERROR_VARIABLE _us_errors
                    RESULT_VARIABLE _us_result)
    if(NOT _us_result EQUAL 0)
        message(FATAL_ERROR "${ULMARO_SUITES_PROGRAM} --gtest_list_tests failed (${_us_result}):\n"
                            "${_us_listing}${_us_errors}")
    endif()
    file(WRITE "${ULMARO_SUITES_LIST}" "${_us_listing}")
endif()

file(STRINGS "${ULMARO_SUITES_LIST}" _us_lines)
set(_us_suites)
set(_us_suite "")
foreach(_us_line IN LISTS _us_lines)
    string(REGEX REPLACE "  #.*" "" _us_line "${_us_line}")
    if(_us_line MATCHES "^([^ ].*)\\.$")
        set(_us_suite "${CMAKE_MATCH_1}")
        if(_us_suite MATCHES "(^|/)DISABLED_")
            set(_us_suite "")
        else()
            list(APPEND _us_suites "${_us_suite}")
            set("_us_tests_${_us_suite}" "")
        endif()
    elseif(_us_line MATCHES "^  ([^ ]+)$" AND NOT _us_suite STREQUAL "")
        set(_us_test "${CMAKE_MATCH_1}")
        if(NOT _us_test MATCHES "^DISABLED_")
            list(APPEND "_us_tests_${_us_suite}" "${_us_test}")
        endif()
    endif()
endforeach()

# Suites of few tests share a process, up to ULMARO_SUITES_PACK tests in all (0: each suite
# alone): under the sanitizers a process's start and exit cost about 0.4 CPU-s, more
# than most such suites. The entry is named after its suites, joined by "+", so that
# `ctest -R Suite` still finds each.
if(NOT ULMARO_SUITES_PACK)
    set(ULMARO_SUITES_PACK 0)
endif()
set(_us_packs)
set(_us_pack "")
set(_us_pack_count 0)
foreach(_us_suite IN LISTS _us_suites)
    list(LENGTH "_us_tests_${_us_suite}" _us_count)
    if(_us_count EQUAL 0)
        continue()
    endif()
    if("$ENV{ULMARO_TEST_EACH}" STREQUAL "1")
        foreach(_us_test IN LISTS "_us_tests_${_us_suite}")
            set(_us_name "${_us_suite}.${_us_test}")
            add_test("${_us_name}" "${ULMARO_SUITES_PROGRAM}" "--gtest_filter=${_us_name}")
            set_tests_properties("${_us_name}" PROPERTIES ${ULMARO_SUITES_PROPERTIES}
                WORKING_DIRECTORY "${ULMARO_SUITES_DIR}" TIMEOUT ${ULMARO_SUITES_TIMEOUT}
                SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        endforeach()
        continue()
    endif()
    math(EXPR _us_joined "${_us_pack_count} + ${_us_count}")
    if(NOT _us_pack STREQUAL "" AND _us_joined GREATER ULMARO_SUITES_PACK)
        list(APPEND _us_packs "${_us_pack}")
        set(_us_pack "")
        set(_us_pack_count 0)
    endif()
    if(_us_pack STREQUAL "")
        set(_us_pack "${_us_suite}")
    else()
        string(APPEND _us_pack "+${_us_suite}")
    endif()
    math(EXPR _us_pack_count "${_us_pack_count} + ${_us_count}")
endforeach()
if(NOT _us_pack STREQUAL "")
    list(APPEND _us_packs "${_us_pack}")
endif()

foreach(_us_name IN LISTS _us_packs)
    string(REPLACE "+" ";" _us_members "${_us_name}")
    set(_us_filter "")
    set(_us_count 0)
    foreach(_us_suite IN LISTS _us_members)
        list(APPEND _us_filter "${_us_suite}.*")
        list(LENGTH "_us_tests_${_us_suite}" _us_suite_count)
        math(EXPR _us_count "${_us_count} + ${_us_suite_count}")
    endforeach()
    string(REPLACE ";" ":" _us_filter "${_us_filter}")
    # An entry is skipped only when every one of its tests is: a failure or a pass beside a
    # skip is the entry's outcome. A hung test is named by the last "[ RUN      ]" line.
    if(_us_count EQUAL 1)
        set(_us_skipped "\\[  SKIPPED \\] 1 test, listed below")
    else()
        set(_us_skipped "\\[  SKIPPED \\] ${_us_count} tests, listed below")
    endif()
    math(EXPR _us_timeout "${ULMARO_SUITES_TIMEOUT} + 30 * (${_us_count} - 1)")
    add_test("${_us_name}" "${ULMARO_SUITES_PROGRAM}" "--gtest_filter=${_us_filter}")
    # The entries of most tests start first, so that two cores do not wait on one at the end.
    set_tests_properties("${_us_name}" PROPERTIES ${ULMARO_SUITES_PROPERTIES}
        WORKING_DIRECTORY "${ULMARO_SUITES_DIR}" TIMEOUT ${_us_timeout} COST ${_us_count}
        SKIP_REGULAR_EXPRESSION "${_us_skipped}")
endforeach()
