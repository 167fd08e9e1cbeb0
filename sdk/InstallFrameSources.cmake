# Install step: copies the frame's headers and sources into the SDK under one
# include root. In our tree the C++ headers sit in src/abi, src/frame and
# src/list and name one another from src/ ("abi/...", "frame/...", "list/...");
# in the SDK they sit in include/zintrel/ beside the C header, and every copy
# names the others from include/ ("zintrel/abi/...", ...), as an author names
# them all (<zintrel/zintrel.h>, <zintrel/frame/...>, <zintrel/list/...>). The
# frame's sources go to src/frame and src/list, so rewritten, for the CMake
# package to compile with the author's compiler.
# Inputs: ZINTREL_SOURCE_DIR, the project's source folder.
if(NOT ZINTREL_SOURCE_DIR)
    message(FATAL_ERROR "InstallFrameSources: give ZINTREL_SOURCE_DIR")
endif()
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

function(zintrel_copy_rewritten from to)
    file(READ "${from}" text)
    string(REGEX REPLACE "#include \"(abi|frame|list)/" "#include \"zintrel/\\1/" text "${text}")
    get_filename_component(folder "${to}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(WRITE "${to}" "${text}")
endfunction()

foreach(folder abi frame list)
    file(GLOB_RECURSE headers RELATIVE "${ZINTREL_SOURCE_DIR}/src" "${ZINTREL_SOURCE_DIR}/src/${folder}/*.h")
    foreach(header IN LISTS headers)
        zintrel_copy_rewritten("${ZINTREL_SOURCE_DIR}/src/${header}" "${prefix}/include/zintrel/${header}")
    endforeach()
endforeach()
foreach(folder frame list)
    file(GLOB_RECURSE sources RELATIVE "${ZINTREL_SOURCE_DIR}/src" "${ZINTREL_SOURCE_DIR}/src/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        zintrel_copy_rewritten("${ZINTREL_SOURCE_DIR}/src/${source}" "${prefix}/src/${source}")
    endforeach()
endforeach()
message(STATUS "Installed the frame's headers and sources under one include root: ${prefix}")
