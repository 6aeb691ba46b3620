# The include check on small trees, each holding one planted include: a sound tree passes,
# and every way of running up the floors fails with its own reason.
# Run as: cmake -DCHECK=<CheckIncludeFloors.cmake> -DSCRATCH=<empty folder> -P <this file>
cmake_minimum_required(VERSION 3.25)
if(NOT CHECK OR NOT SCRATCH)
    message(FATAL_ERROR "CHECK and SCRATCH must be set")
endif()

# A tree with a file on most floors, each including only what it may.
set(sound_tree
    "UlmaroKit/Platform/Bytes.h|#pragma once\n#include <string>"
    "UlmaroKit/Index/Store.h|#include \"UlmaroKit/Platform/Bytes.h\""
    "lu/main.cpp|#include <UlmaroKit/Index/Store.h>"
    "UlmaroAppKit/Platform/MainQueue.h|#include \"UlmaroKit/Platform/Bytes.h\""
    "UlmaroAppKit/Shell/Coordinator.h|#include \"../Platform/MainQueue.h\""
    "UlmaroAppKit/Shell/Coordinator.cpp|#include \"Coordinator.h\"\n#  include   \"QtCore\""
    "UlmaroAppKit/Fakes/FakeQueue.h|#include \"UlmaroAppKit/Platform/MainQueue.h\""
    "UlmaroAppKit/UI/Kit/Theme.h|#include \"UlmaroAppKit/Shell/Coordinator.h\""
    "UlmaroAppKit/UI/Qt/QtQueue.h|#include \"../Kit/Theme.h\""
    "UlmaroAppKit/UI/X11/Desktop.h|#include <UlmaroAppKit/UI/Kit/Theme.h>"
    "UlmaroAppKit/UI/Onboarding/StepView.h|#include \"UlmaroAppKit/UI/Qt/QtQueue.h\""
    "UlmaroAppKit/UI/Panel/PanelView.cpp|#include \"UlmaroAppKit/UI/Onboarding/StepView.h\""
    "UlmaroAppKit/UI/Settings/SettingsView.cpp|#include \"UlmaroAppKit/UI/X11/Desktop.h\""
    "UlmaroApp/main.cpp|#include \"UlmaroAppKit/UI/Panel/PanelView.cpp\"")

# Writes the sound tree under `folder`, then the planted file over it.
function(plant folder planted)
    file(REMOVE_RECURSE "${folder}")
    foreach(entry ${sound_tree} "${planted}")
        if(entry STREQUAL "")
            continue()
        endif()
        string(FIND "${entry}" "|" bar)
        string(SUBSTRING "${entry}" 0 ${bar} path)
        math(EXPR start "${bar} + 1")
        string(SUBSTRING "${entry}" ${start} -1 text)
        file(WRITE "${folder}/${path}" "${text}\n")
    endforeach()
endfunction()

function(run_check folder out_result out_output)
    execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${folder} -P ${CHECK}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    set(${out_result} "${result}" PARENT_SCOPE)
    set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(failures 0)

plant("${SCRATCH}/sound" "")
run_check("${SCRATCH}/sound" result output)
if(NOT result EQUAL 0)
    message(SEND_ERROR "the sound tree fails: ${output}")
    math(EXPR failures "${failures} + 1")
endif()

# name|planted file|what the report must say
set(cases
    "spelled from the top|UlmaroAppKit/Platform/Up.cpp|#include \"UlmaroAppKit/Shell/Coordinator.h\"|UlmaroAppKit/Platform/Up.cpp: includes UlmaroAppKit/Shell/Coordinator.h: UlmaroAppKit/Shell stands at or above it"
    "relative to the file|UlmaroAppKit/Platform/Up.cpp|#include \"../Shell/Coordinator.h\"|includes ../Shell/Coordinator.h (UlmaroAppKit/Shell/Coordinator.h): UlmaroAppKit/Shell stands at or above it"
    "in angle brackets|UlmaroAppKit/Platform/Up.h|#include <UlmaroAppKit/Shell/Coordinator.h>|UlmaroAppKit/Platform/Up.h: includes UlmaroAppKit/Shell/Coordinator.h: UlmaroAppKit/Shell stands at or above it"
    "with spaces around the hash|UlmaroAppKit/Platform/Up.h|  #  include<UlmaroAppKit/Shell/Coordinator.h>|UlmaroAppKit/Shell stands at or above it"
    "the core using the application|UlmaroKit/Index/Up.cpp|#include \"UlmaroAppKit/Platform/MainQueue.h\"|UlmaroAppKit/Platform stands at or above it"
    "the command line using the application|lu/Up.cpp|#include \"../UlmaroAppKit/Platform/MainQueue.h\"|UlmaroAppKit/Platform stands at or above it"
    "the program using a fake|UlmaroApp/Up.cpp|#include \"UlmaroAppKit/Fakes/FakeQueue.h\"|UlmaroAppKit/Fakes belongs to the fakes line, which the app line may not use"
    "a view using a fake|UlmaroAppKit/UI/Panel/Up.cpp|#include <UlmaroAppKit/Fakes/FakeQueue.h>|UlmaroAppKit/Fakes belongs to the fakes line"
    "a fake using a view|UlmaroAppKit/Fakes/Up.h|#include \"UlmaroAppKit/UI/Kit/Theme.h\"|UlmaroAppKit/UI/Kit stands at or above it"
    "the views' kit using a seam|UlmaroAppKit/UI/Kit/Up.cpp|#include \"../X11/Desktop.h\"|UlmaroAppKit/UI/X11 stands at or above it (UlmaroAppKit/UI/Kit)"
    "the kit using a window|UlmaroAppKit/UI/Kit/Up.cpp|#include \"UlmaroAppKit/UI/Panel/PanelView.cpp\"|UlmaroAppKit/UI/Panel stands at or above it (UlmaroAppKit/UI/Kit)"
    "the Qt side using the X11 side|UlmaroAppKit/UI/Qt/Up.h|#include \"UlmaroAppKit/UI/X11/Desktop.h\"|UlmaroAppKit/UI/X11 stands at or above it (UlmaroAppKit/UI/Qt)"
    "a window using another|UlmaroAppKit/UI/Settings/Up.cpp|#include \"../Panel/PanelView.cpp\"|UlmaroAppKit/UI/Panel stands at or above it (UlmaroAppKit/UI/Settings)"
    "the first-run steps using the panel|UlmaroAppKit/UI/Onboarding/Up.h|#include \"UlmaroAppKit/UI/Panel/PanelView.cpp\"|UlmaroAppKit/UI/Panel stands at or above it (UlmaroAppKit/UI/Onboarding)"
    "the logic using a view|UlmaroAppKit/Shell/Up.cpp|#include \"UlmaroAppKit/UI/Kit/Theme.h\"|UlmaroAppKit/UI/Kit stands at or above it (UlmaroAppKit/Shell)"
    "a folder on no floor|UlmaroAppKit/Elsewhere/New.cpp|#include <string>|UlmaroAppKit/Elsewhere/New.cpp: stands on no floor")

foreach(case ${cases})
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 path)
    list(GET parts 2 text)
    list(GET parts 3 expected)
    string(MAKE_C_IDENTIFIER "${name}" folder)
    plant("${SCRATCH}/${folder}" "${path}|${text}")
    run_check("${SCRATCH}/${folder}" result output)
    if(result EQUAL 0)
        message(SEND_ERROR "${name}: the check passed")
        math(EXPR failures "${failures} + 1")
    else()
        string(FIND "${output}" "${expected}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "${name}: expected \"${expected}\" in: ${output}")
            math(EXPR failures "${failures} + 1")
        endif()
    endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} case(s) of the include check failed")
endif()
message(STATUS "the sound tree passes; each planted include fails")
