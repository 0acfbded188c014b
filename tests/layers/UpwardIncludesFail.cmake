# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -D BUILD_DIR=<build> -D CHECKS=<target>:<header>;... -P UpwardIncludesFail.cmake
# Builds each target; each must fail, and for the one reason that its header cannot be found.
set(failed 0)
foreach(check IN LISTS CHECKS)
    string(REPLACE ":" ";" pair ${check})
    list(GET pair 0 target)
    list(GET pair 1 header)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(FIND "${output}" "${header}" named)
    if(result EQUAL 0)
        message(SEVERE_ERROR "${target}: built, but ${header} lies in a layer it may not use")
        set(failed 1)
    elseif(named EQUAL -1 OR NOT output MATCHES "No such file or directory|file not found")
        message(SEVERE_ERROR "${target}: failed for another reason than a missing ${header}:\n${output}")
        set(failed 1)
    else()
        message(STATUS "${target}: ${header} is out of its reach")
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "an include points upwards")
endif()
