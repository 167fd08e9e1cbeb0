# Builds for 32-bit Linux (i386) as linux-i386.cmake does, with clang in its
# -m32 mode instead of GCC: the same system, processor and flags, so the
# settings every target takes (cmake/ZintrelOptions.cmake: SSE2 arithmetic in
# compiling and linking among them) apply alike. The linux-i386-clang preset,
# the second compiler, builds and tests everything with it; the fuzz preset
# builds the fuzz targets with it, whose libFuzzer is clang's; the SDK ships it
# for authors who build their modules with clang.
include(${CMAKE_CURRENT_LIST_DIR}/linux-i386.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)

# Debug information in DWARF 4: valgrind's reader, which `make test` runs the
# demo under on this build too, gives up on clang 14's DWARF 5 (GCC's it reads).
string(APPEND CMAKE_C_FLAGS_INIT " -fdebug-default-version=4")
string(APPEND CMAKE_CXX_FLAGS_INIT " -fdebug-default-version=4")
