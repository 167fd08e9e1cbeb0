# The compile and link settings of our targets, each reaching them through a
# target of its own: every program and library of ours links
# zintrel_build_settings; the fixture libraries take only the parts a module
# library of this format needs; googletest takes none.

# Set by the sanitizer preset, whose compiler and linker flags instrument the
# whole build (googletest and the fixtures too): sanitized builds are never
# released, and time nothing.
option(ZINTREL_SANITIZE "The build is instrumented with the address and undefined-behaviour sanitizers" OFF)

# Warnings on, for every translation unit of ours. Every preset turns them
# into errors, so that no build CI makes lets one through; a module author's
# build (the SDK's zintrel_add_module) never takes this target, and so never
# fails on a warning of a newer compiler.
option(ZINTREL_WARNINGS_AS_ERRORS "Our own code fails to compile on any warning" OFF)
add_library(zintrel_warnings INTERFACE)
target_compile_options(zintrel_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(ZINTREL_WARNINGS_AS_ERRORS)
    target_compile_options(zintrel_warnings INTERFACE -Werror)
endif()
# Under the address sanitizer GCC reports "may be used uninitialized" inside the
# standard library's own templates (its regex code) for values that are
# initialised: the instrumentation hides the stores from the warning's
# analysis. The unsanitized builds keep the warning.
if(ZINTREL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(zintrel_warnings INTERFACE -Wno-maybe-uninitialized)
endif()

# A Windows program or library must run where no compiler runtime is
# installed: the C++ runtime, libgcc and winpthread are linked in.
add_library(zintrel_static_runtime INTERFACE)
if(WIN32)
    target_link_options(zintrel_static_runtime INTERFACE -static -static-libgcc -static-libstdc++)
endif()

add_library(zintrel_build_settings INTERFACE)
target_link_libraries(zintrel_build_settings INTERFACE zintrel_warnings zintrel_static_runtime)

# Both 32-bit targets compute in SSE2: the x87 unit's extended precision would
# round some products differently, and the module's mapping is bit-exact. A
# link-time optimised link generates code, and must compute the same way.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
    target_compile_options(zintrel_build_settings INTERFACE -msse2 -mfpmath=sse)
    target_link_options(zintrel_build_settings INTERFACE -msse2 -mfpmath=sse)
endif()

# Reproducible builds: the same commit gives the same bytes in any folder.
# No source or build folder is written into a binary (file names in debug
# information and __FILE__ become relative), and a PE file carries no link
# time.
target_compile_options(zintrel_build_settings INTERFACE
    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>
    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>)
if(WIN32)
    target_link_options(zintrel_build_settings INTERFACE -Wl,--no-insert-timestamp)
endif()

# Platform code lives in pairs, Name_posix.cpp and Name_windows.cpp beside the
# shared Name.cpp: this names the half a build compiles.
if(WIN32)
    set(ZINTREL_PLATFORM windows)
else()
    set(ZINTREL_PLATFORM posix)
endif()

# Set by the fuzz preset (linux-i386-fuzz, clang), which also instruments the
# whole build for the sanitizers: the fuzz targets (fuzz/) are added, and
# every target of ours is compiled with libFuzzer's coverage instrumentation,
# except the functions the ignore list names.
option(ZINTREL_FUZZ "The fuzz targets are built, and our code instrumented for them (clang only)" OFF)
if(ZINTREL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZINTREL_FUZZ needs clang, whose libFuzzer the fuzz targets link: use the linux-i386-fuzz preset")
    endif()
    set(ZINTREL_FUZZ_COVERAGE_IGNORELIST ${PROJECT_SOURCE_DIR}/fuzz/coverage-ignorelist.txt)
    target_compile_options(zintrel_build_settings INTERFACE
        -fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=${ZINTREL_FUZZ_COVERAGE_IGNORELIST})
endif()
