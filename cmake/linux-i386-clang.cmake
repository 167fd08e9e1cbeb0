# Builds for 32-bit Linux (i386) as linux-i386.cmake does, with clang in its
# -m32 mode: the fuzz targets' compiler, whose libFuzzer they link.
include(${CMAKE_CURRENT_LIST_DIR}/linux-i386.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
