# Fails when a library includes one that stands above it. Each folder is a floor with a
# height and a line; a file may include its own floor, and a lower one of its own line or of a
# line its line stands on. Floors of equal height stand side by side and include nothing of
# each other. Every include is first resolved to a file of the tree as the compiler finds it
# (quoted: beside the including file, then from the top; angle brackets: from the top), so
# "../Shell/X.h", <UlmaroAppKit/Shell/X.h> and "UlmaroAppKit/Shell/X.h" are judged alike;
# an include that names no file of the tree is a system or third-party header. Every file of
# the libraries and programs must stand on a floor.
# Run as: cmake -DROOT=<checkout> [-DSTAMP=<file touched on success>] -P CheckIncludeFloors.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
    message(FATAL_ERROR "ROOT is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# floor height line
set(floors
    # The core: each module is its own library.
    "UlmaroKit/Platform 0 core"
    "UlmaroKit/PdfModule 0 core"
    "UlmaroKit/Index 1 core"
    "UlmaroKit/Scanning 2 core"
    "UlmaroKit/Search 3 core"
    "UlmaroKit/Catalogs 3 core"
    "UlmaroKit/Content 4 core"
    # The command line, over the core only.
    "lu 10 cli"
    # The application, from its seams up to the program.
    "UlmaroAppKit/Platform 10 app"
    "UlmaroAppKit/Text 11 app"
    "UlmaroAppKit/Indexing 12 app"
    "UlmaroAppKit/Settings 13 app"
    "UlmaroAppKit/Search 14 app"
    "UlmaroAppKit/Catalogs 14 app"
    "UlmaroAppKit/Onboarding 15 app"
    "UlmaroAppKit/Panel 16 app"
    "UlmaroAppKit/MenuBar 17 app"
    "UlmaroAppKit/Shell 18 app"
    # The views: what several windows share, then the Qt and X11 sides of the seams side by
    # side, then the first-run steps the panel hosts, then the windows side by side.
    "UlmaroAppKit/UI/Kit 20 app"
    "UlmaroAppKit/UI/Resources 20 app"
    "UlmaroAppKit/UI/Qt 21 app"
    "UlmaroAppKit/UI/X11 21 app"
    "UlmaroAppKit/UI/Onboarding 22 app"
    "UlmaroAppKit/UI/Panel 23 app"
    "UlmaroAppKit/UI/Catalogs 23 app"
    "UlmaroAppKit/UI/Settings 23 app"
    "UlmaroAppKit/UI/MenuBar 23 app"
    # The fakes stand in for the seams in tests and benchmarks: a line of their own, over the
    # application's logic, that no library and not the program may include.
    "UlmaroAppKit/Fakes 19 fakes"
    "UlmaroApp 30 app")

# line: the lines it stands on besides its own
set(stands_on_core "")
set(stands_on_cli core)
set(stands_on_app core)
set(stands_on_fakes app core)

# The floor of a path relative to ROOT: the longest entry it starts with.
function(floor_of path out_name out_height out_line)
    set(best "")
    set(best_length 0)
    foreach(entry ${floors})
        string(REPLACE " " ";" parts "${entry}")
        list(GET parts 0 name)
        string(LENGTH "${name}" length)
        string(FIND "${path}/" "${name}/" at)
        if(at EQUAL 0 AND length GREATER best_length)
            set(best "${parts}")
            set(best_length ${length})
        endif()
    endforeach()
    if(best)
        list(GET best 0 name)
        list(GET best 1 height)
        list(GET best 2 line)
    else()
        set(name "")
        set(height "")
        set(line "")
    endif()
    set(${out_name} "${name}" PARENT_SCOPE)
    set(${out_height} "${height}" PARENT_SCOPE)
    set(${out_line} "${line}" PARENT_SCOPE)
endfunction()

# The file of the tree an include names, relative to ROOT, or "" for none: a quoted name is
# looked for beside `source` first, as the compiler does.
function(resolve source kind name out)
    set(candidates "")
    if(kind STREQUAL "\"")
        get_filename_component(folder "${ROOT}/${source}" DIRECTORY)
        list(APPEND candidates "${folder}/${name}")
    endif()
    list(APPEND candidates "${ROOT}/${name}")
    foreach(candidate ${candidates})
        get_filename_component(candidate "${candidate}" ABSOLUTE)
        if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
            file(RELATIVE_PATH relative "${ROOT}" "${candidate}")
            if(NOT relative MATCHES "^\\.\\./")
                set(${out} "${relative}" PARENT_SCOPE)
                return()
            endif()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

set(faults 0)
set(files 0)
foreach(top UlmaroKit lu UlmaroAppKit UlmaroApp)
    file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp")
    foreach(source ${sources})
        math(EXPR files "${files} + 1")
        floor_of("${source}" from from_height from_line)
        if(NOT from)
            message(SEND_ERROR "${source}: stands on no floor (add its folder to ${CMAKE_CURRENT_LIST_FILE})")
            math(EXPR faults "${faults} + 1")
            continue()
        endif()
        file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
        foreach(line ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">].*" "\\1;\\2"
                   parsed "${line}")
            list(GET parsed 0 kind)
            list(GET parsed 1 target)
            resolve("${source}" "${kind}" "${target}" file)
            if(NOT file)
                continue()
            endif()
            floor_of("${file}" to to_height to_line)
            if(to STREQUAL from)
                continue()
            endif()
            if(NOT to)
                set(why "stands on no floor")
            elseif(NOT to_height LESS from_height)
                set(why "stands at or above it")
            elseif(NOT to_line STREQUAL from_line AND NOT to_line IN_LIST stands_on_${from_line})
                set(why "belongs to the ${to_line} line, which the ${from_line} line may not use")
            else()
                continue()
            endif()
            if(NOT file STREQUAL target)
                string(APPEND target " (${file})")
            endif()
            message(SEND_ERROR "${source}: includes ${target}: ${to} ${why} (${from})")
            math(EXPR faults "${faults} + 1")
        endforeach()
    endforeach()
endforeach()

if(files EQUAL 0)
    message(FATAL_ERROR "no sources found under ${ROOT}")
endif()
if(faults GREATER 0)
    message(FATAL_ERROR "${faults} include(s) run up the floors")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
message(STATUS "${files} files, every include stands on its own floor or below")
