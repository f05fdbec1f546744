# Makes the self-extracting package: the setup script followed by a gzip'd tar of the stripped program and its
# icon, and the list of what it needs from the system. Run in script mode with PROGRAM, ICON, HEADER (the configured
# setup script), STRIP, WORK, OUTPUT, LIST_REQUIREMENTS (the script that makes the list) and WEBENGINE_HELPER.
foreach(var PROGRAM ICON HEADER STRIP WORK OUTPUT LIST_REQUIREMENTS WEBENGINE_HELPER)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "make-package.cmake: ${var} is not set")
    endif()
endforeach()

get_filename_component(program_name "${PROGRAM}" NAME)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/payload/program")
execute_process(COMMAND "${STRIP}" --strip-unneeded -o "${WORK}/payload/program/${program_name}" "${PROGRAM}"
                COMMAND_ERROR_IS_FATAL ANY)
# The largest image of the application icon, as the icon theme wants it.
execute_process(COMMAND convert "${ICON}[1]" "${WORK}/payload/icon.png" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND sh "${LIST_REQUIREMENTS}" "${PROGRAM}" "${WEBENGINE_HELPER}"
                OUTPUT_FILE "${WORK}/payload/requires" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar czf "${WORK}/payload.tar.gz" "--mtime=2000-01-01 00:00:00 UTC"
                        --format=gnutar program icon.png requires
                WORKING_DIRECTORY "${WORK}/payload" COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
execute_process(COMMAND cat "${HEADER}" "${WORK}/payload.tar.gz" OUTPUT_FILE "${OUTPUT}.part" COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${OUTPUT}.part" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
     WORLD_EXECUTE)
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
file(REMOVE_RECURSE "${WORK}")
