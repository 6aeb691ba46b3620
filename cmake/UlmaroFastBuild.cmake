# What keeps a cold build short (a fresh clone on two cores with no compiler cache, as CI
# builds it): every source folder compiles as one unit, over a precompiled header where many
# files read the same heavy headers; test programs compile at less optimisation than the code
# they check; the application's own code compiles at -O2, the core's at -O3; and programs
# link with lld where it is installed.

# Each source folder of a library, a program or the tests compiles as one unit (a unity
# build grouped by folder), so Qt, GoogleTest, JSON and the standard library are read and
# instantiated once per folder instead of once per file. File-local names (anonymous
# namespaces, statics, file-scope `using`) must therefore be unique within a folder. A file
# that cannot share its unit is listed to compile alone (ULMARO_ALONE in tests/CMakeLists.txt
# for tests). -DULMARO_UNITY=OFF compiles file by file: `make check` builds so, without the
# precompiled headers too, which checks that each file includes what it uses. The compile
# database lists every source all the same (PerFileCompileDatabase.cmake).
option(ULMARO_UNITY "Compile each source folder as one unit" ON)

# Test programs compile unoptimised over their precompiled header, at a third less than -O1
# and a fraction of -O3: the code they check is compiled at full strength in the libraries
# they link. The sanitizers check that code, not the tests' own bodies: in the sanitizer tree
# test programs are instrumented for memory faults only. UBSan's checks of a test body look
# at the test, not at the libraries (which keep every check); at -O0 they cost a third of the
# tests' compile time and left one record per check in the program's data, 80 MB that each of
# a thousand test processes registered at start and LSan scanned at exit. ASan checks a test
# body's memory accesses through calls rather than inline code: the same checks, for a
# quarter less compile time of those units.
if(ULMARO_SANITIZE)
    set(ULMARO_TEST_FLAGS -O0 -fno-sanitize=undefined)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND ULMARO_TEST_FLAGS --param=asan-instrumentation-with-call-threshold=0)
    endif()
elseif(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(ULMARO_TEST_FLAGS -O0)
else()
    set(ULMARO_TEST_FLAGS)
endif()

# Test programs are not position independent: loading a PIE of 150 MB (the sanitizer tree's
# Qt suites) relocates it page by page before each of a thousand tests.
include(CheckPIESupported)
check_pie_supported()

# The application's logic, its views, their fakes and the program's module compile at -O2
# where the build asks for -O3: about a quarter less compile time, and nothing they do gains
# from more (the engine against the core it wraps: bench_engine). The core's modules keep -O3.
function(ulmaro_moderate_optimisation target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O2>)
endfunction()

# ulmaro_automoc(<target>): Qt's moc for <target>, given only the project's and Qt's include
# folders (cmake/moc-own-includes.in): following the standard library's includes for each
# header was most of the moc step's time, for the same output.
function(ulmaro_automoc target)
    get_target_property(ULMARO_REAL_MOC Qt6::moc LOCATION)
    # Qt's own folder, the shortest of those its core module gives.
    get_target_property(folders Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
    list(SORT folders)
    list(GET folders 0 ULMARO_QT_HEADERS)
    set(wrapper ${CMAKE_BINARY_DIR}/moc-own-includes)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/moc-own-includes.in ${wrapper} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOMOC_EXECUTABLE ${wrapper})
endfunction()

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ULMARO_HAVE_LLD)
if(ULMARO_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# The headers that most files of a target read, compiled once per target: the standard
# library, JSON (the settings' interface holds it) and, for the views, Qt Widgets.
set(ULMARO_STD_PCH <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map>
    <memory> <mutex> <optional> <set> <string> <string_view> <thread> <vector>
    <nlohmann/json.hpp>)
set(ULMARO_QT_PCH <QtWidgets>)

# -DULMARO_PCH=OFF compiles every file over its own includes only (`make check`).
option(ULMARO_PCH "Compile over precompiled headers" ON)

# ulmaro_precompile(<target> [QT] [TEST])
function(ulmaro_precompile target)
    cmake_parse_arguments(ARG "QT;TEST" "" "" ${ARGN})
    if(NOT ULMARO_PCH)
        return()
    endif()
    set(headers ${ULMARO_STD_PCH})
    if(ARG_TEST)
        list(APPEND headers <gmock/gmock.h> <gtest/gtest.h>)
    endif()
    if(ARG_QT)
        list(APPEND headers ${ULMARO_QT_PCH})
        if(ARG_TEST)
            list(APPEND headers <QTest>)
        endif()
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# The test programs share two precompiled headers, one with Qt and one without, each built
# once by a target of its own (a header costs more to precompile than a unit to compile).
function(ulmaro_test_pch qt out)
    if(qt)
        set(name ulmaro_qt_test_pch)
    else()
        set(name ulmaro_test_pch)
    endif()
    if(NOT TARGET ${name})
        set(anchor ${CMAKE_BINARY_DIR}/${name}.cpp)
        if(NOT EXISTS ${anchor})
            file(WRITE ${anchor} "")
        endif()
        add_library(${name} OBJECT ${anchor})
        # A header is precompiled for one set of predefined macros: every test program
        # compiles with -pthread, which GIO's flags bring to some of them.
        target_compile_options(${name} PRIVATE -pthread ${ULMARO_TEST_FLAGS})
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest ulmaro_warnings)
        if(qt)
            target_link_libraries(${name} PRIVATE UlmaroAppKitUI Qt6::Test)
            ulmaro_precompile(${name} TEST QT)
        else()
            target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
            ulmaro_precompile(${name} TEST)
        endif()
    endif()
    set(${out} ${name} PARENT_SCOPE)
endfunction()

# ulmaro_unity_by_folder(<target> [ALONE <files relative to the project...>]
#                        [JOINED <folders relative to the project...>])
# One unit per source folder of <target>; files listed in ALONE compile on their own; the
# folders listed in JOINED share one unit (names local to a file must then be unique across
# them). scripts/unity-overloads reads the joined folders from unity-joined-folders.txt in the
# build folder.
function(ulmaro_unity_by_folder target)
    cmake_parse_arguments(ARG "" "" "ALONE;JOINED" ${ARGN})
    get_target_property(base ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    if(ULMARO_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
        # GCC takes a file-local type used by a class of the same file for one from a header
        # once the file is included by its unit.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
    set(present)
    foreach(source ${sources})
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${base})
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${absolute})
        get_filename_component(folder ${relative} DIRECTORY)
        if(relative IN_LIST ARG_ALONE)
            set(group "")
        elseif(folder IN_LIST ARG_JOINED)
            set(group joined)
            if(NOT folder IN_LIST present)
                list(APPEND present ${folder})
            endif()
        else()
            string(MAKE_C_IDENTIFIER "${folder}" group)
        endif()
        if(NOT ULMARO_UNITY)
            continue()
        elseif(group STREQUAL "")
            set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        else()
            set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                        PROPERTIES UNITY_GROUP "folder_${group}")
        endif()
    endforeach()

    # Each joined folder's objects as a build file by file places them, and their unit's name.
    set(joined_list ${CMAKE_BINARY_DIR}/unity-joined-folders.txt)
    get_property(listed GLOBAL PROPERTY ULMARO_UNITY_JOINED_LISTED)
    if(NOT listed)
        file(WRITE ${joined_list} "")
        set_property(GLOBAL PROPERTY ULMARO_UNITY_JOINED_LISTED ON)
    endif()
    get_target_property(binary ${target} BINARY_DIR)
    file(RELATIVE_PATH binary ${CMAKE_BINARY_DIR} ${binary})
    set(objects ${binary}/CMakeFiles/${target}.dir)
    foreach(folder ${present})
        file(RELATIVE_PATH inside ${base} ${PROJECT_SOURCE_DIR}/${folder})
        file(APPEND ${joined_list} "${objects}/${inside}\t${objects}/joined\n")
    endforeach()
endfunction()

# ulmaro_fast_test(<target> [QT])
# A test program over the shared precompiled header (Qt's too for QT), one unit per folder.
function(ulmaro_fast_test target)
    cmake_parse_arguments(ARG "QT" "" "" ${ARGN})
    if(ULMARO_PCH)
        ulmaro_test_pch("${ARG_QT}" donor)
        target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
    target_compile_options(${target} PRIVATE -pthread ${ULMARO_TEST_FLAGS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    # GCC 12 at -O3 reads std::string's inline buffer, inlined into test bodies, as overflowing
    # (GCC bugs 105329 and 105651); the libraries and programs keep these warnings.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                                 -Wno-stringop-overread -Wno-restrict)
    endif()
    list(TRANSFORM ULMARO_ALONE PREPEND tests/ OUTPUT_VARIABLE alone)
    list(TRANSFORM ULMARO_JOINED PREPEND tests/ OUTPUT_VARIABLE joined)
    ulmaro_unity_by_folder(${target} ALONE ${alone} JOINED ${joined})
endfunction()
