# Run by cpack after it built an archive: writes the archive again with its
# entries in name order. CPack takes the staged files in the order the file
# system lists them, which differs between file systems; the times stay those
# of ArchiveTime.cmake, which cmake -E tar honours as well.
get_filename_component(stage_parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
get_filename_component(top_folder "${CPACK_TEMPORARY_DIRECTORY}" NAME)
file(GLOB_RECURSE entries RELATIVE "${stage_parent}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT entries)
list(JOIN entries "\n" entry_lines)
set(entry_list "${stage_parent}/${top_folder}.entries")
file(WRITE "${entry_list}" "${entry_lines}\n")

foreach(archive IN LISTS CPACK_PACKAGE_FILES)
    if(archive MATCHES "\\.zip$")
        set(mode cf)
        set(format zip)
    elseif(archive MATCHES "\\.tar\\.gz$")
        set(mode czf)
        set(format paxr)
    else()
        message(FATAL_ERROR "ArchiveInNameOrder: no format for ${archive}")
    endif()
    file(REMOVE "${archive}")
    execute_process(COMMAND "${CPACK_ZINTREL_CMAKE_COMMAND}" -E tar ${mode} "${archive}" --format=${format}
                            "--files-from=${entry_list}"
                    WORKING_DIRECTORY "${stage_parent}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "ArchiveInNameOrder: could not write ${archive}")
    endif()
endforeach()
