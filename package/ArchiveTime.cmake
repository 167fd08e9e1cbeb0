# Read by cpack before it builds an archive. The archive writer stamps every
# entry with SOURCE_DATE_EPOCH when it is set (and leaves the gzip header's
# time out): here, unless the caller set it, the time of the commit being
# packaged, so that two builds of one commit give the same bytes. Outside a
# git checkout the time is fixed at 1980-01-01, the earliest a zip holds.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C "${CPACK_ZINTREL_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
    if(NOT git_status EQUAL 0 OR NOT commit_time MATCHES "^[0-9]+$")
        set(commit_time 315532800)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
endif()
# A zip entry's time is local time: the same in every time zone only in UTC.
set(ENV{TZ} UTC)
