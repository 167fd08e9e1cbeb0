# Cross-compiles for 32-bit Windows with the posix-threading MinGW compilers.
# CTest runs the resulting programs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# In the project's tree ctest runs them through tools/wine-run (it says why);
# the SDK's copy of this file, which has no tools folder beside it, runs wine.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
else()
    set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
