# Install step: writes SHA256SUMS beside the installed files, one
# "<sum>  <name>" line per file in name order, as sha256sum -c reads it.
# Input: ZINTREL_CHECKSUMMED_FILES, the names to sum.
set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(names ${ZINTREL_CHECKSUMMED_FILES})
list(SORT names)
set(lines "")
foreach(name IN LISTS names)
    file(SHA256 "${folder}/${name}" sum)
    string(APPEND lines "${sum}  ${name}\n")
endforeach()
message(STATUS "Installing: ${folder}/SHA256SUMS")
file(WRITE "${folder}/SHA256SUMS" "${lines}")
# The same permissions as every other data file, whatever the umask.
file(CHMOD "${folder}/SHA256SUMS" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
