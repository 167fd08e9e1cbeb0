# Install step: removes the link-time code (GCC's .gnu.lto_ and
# .gnu.debuglto_ sections) from an installed static library, in place, so that
# only its machine code and its debug information remain.
# Inputs: ZINTREL_OBJCOPY_COMMAND, the toolchain's objcopy; ZINTREL_ARCHIVE,
# the library's path under the installation prefix.
if(NOT ZINTREL_OBJCOPY_COMMAND)
    message(FATAL_ERROR "MachineCodeOnly: no objcopy program was found for this toolchain")
endif()
set(archive "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ZINTREL_ARCHIVE}")
message(STATUS "Keeping machine code only: ${archive}")
execute_process(COMMAND "${ZINTREL_OBJCOPY_COMMAND}" --remove-section=.gnu.lto_* --remove-section=.gnu.debuglto_*
                        "${archive}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "MachineCodeOnly: could not remove the link-time code from ${archive}")
endif()
