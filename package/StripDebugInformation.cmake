# Install step: removes the debug information from the installed programs, in
# place, so that the release carries only what runs; the build folder keeps its
# own binaries whole, for the tests and the debugger. It runs before the sums
# are written, so they are the sums of the stripped files.
# Inputs: ZINTREL_STRIP_COMMAND, the toolchain's strip; ZINTREL_STRIPPED_FILES,
# the names to strip.
#
# strip writes a new PE header, and stamps it with the current time unless
# SOURCE_DATE_EPOCH says otherwise (cpack's archive time would be a different
# one for every commit). 0 keeps the header as the linker wrote it, with no
# time at all, so the stripped file depends on the commit alone. An ELF file
# carries no such time; the setting changes nothing there.
if(NOT ZINTREL_STRIP_COMMAND)
    message(FATAL_ERROR "StripDebugInformation: no strip program was found for this toolchain")
endif()
set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(name IN LISTS ZINTREL_STRIPPED_FILES)
    message(STATUS "Stripping debug information: ${folder}/${name}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0
                            "${ZINTREL_STRIP_COMMAND}" --strip-debug "${folder}/${name}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "StripDebugInformation: could not strip ${folder}/${name}")
    endif()
endforeach()
