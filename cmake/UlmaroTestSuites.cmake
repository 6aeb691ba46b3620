# CTest runs each GoogleTest suite of a program as one process (--gtest_filter=Suite.*): a
# process's start and exit cost more than most tests under the sanitizers, so one per test
# spent more of a cold CI run than the tests themselves. The suites are listed when ctest
# starts, from the program as built (as gtest_discover_tests does). ULMARO_TEST_EACH=1 in
# ctest's environment registers each test on its own instead, named Suite.Test, so that
# `ULMARO_TEST_EACH=1 ctest -R Suite.Test` runs one.

set(ULMARO_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/UlmaroTestSuitesAdd.cmake)

# The tests per process where suites of few tests share one (PACK below). The window-manager
# suite keeps a process per suite: its tests wait on the X server far longer than a process
# costs.
set(ULMARO_TEST_PACK 8)

# ulmaro_test_suites(<target> TIMEOUT <seconds per test> [PACK <tests per process>]
#                    [PROPERTIES <ctest properties...>])
# PACK: suites of fewer tests share a process up to that many tests in all (the default, 0:
# each suite alone).
function(ulmaro_test_suites target)
    cmake_parse_arguments(ARG "" "TIMEOUT;PACK" "PROPERTIES" ${ARGN})
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    file(GENERATE OUTPUT ${include} CONTENT
"set(ULMARO_SUITES_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(ULMARO_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ULMARO_SUITES_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.txt]==])
set(ULMARO_SUITES_TIMEOUT [==[${ARG_TIMEOUT}]==])
set(ULMARO_SUITES_PACK [==[${ARG_PACK}]==])
set(ULMARO_SUITES_PROPERTIES [==[${ARG_PROPERTIES}]==])
include([==[${ULMARO_TEST_SUITES_SCRIPT}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
