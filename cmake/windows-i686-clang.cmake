# Cross-compiles for 32-bit Windows with clang's MinGW target
# (i686-w64-mingw32), on the MinGW cross compilers' system headers and
# libraries and their GCC's C++ library, linked by lld. The SDK ships it for
# authors who build their modules with clang; CTest runs the programs under
# wine. It needs the posix-threading MinGW compilers installed
# (g++-mingw-w64-i686-posix), clang and lld.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# clang looks for the C++ library's headers beside its own, where the MinGW
# GCC does not put them, and for GCC's runtime libraries not at all: both are
# named from the newest posix-threading MinGW GCC installed.
file(GLOB _zintrel_mingw_gcc_folders LIST_DIRECTORIES true /usr/lib/gcc/i686-w64-mingw32/*-posix)
if(NOT _zintrel_mingw_gcc_folders)
    message(FATAL_ERROR "windows-i686-clang.cmake: no posix-threading MinGW GCC under /usr/lib/gcc/i686-w64-mingw32 "
                        "(install g++-mingw-w64-i686-posix)")
endif()
list(SORT _zintrel_mingw_gcc_folders COMPARE NATURAL)
list(GET _zintrel_mingw_gcc_folders -1 _zintrel_mingw_gcc)
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc++ -isystem ${_zintrel_mingw_gcc}/include/c++ -isystem ${_zintrel_mingw_gcc}/include/c++/i686-w64-mingw32 -isystem ${_zintrel_mingw_gcc}/include/c++/backward")
# lld, which takes libraries in any order: the static C++ runtime's
# thread-local storage needs the threads library, which the compiler driver
# would otherwise name before it.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${_zintrel_mingw_gcc}")
endforeach()
set(CMAKE_C_STANDARD_LIBRARIES "-lpthread")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
