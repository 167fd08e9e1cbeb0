# zintrel_add_module(NAME <name> SOURCES <source>... [CHECK_OPTIONS <option>...])
#
# Builds <name>.so or <name>.dll, a module library of this format, from C or
# C++ sources, and registers the test `<name>.check`: the SDK's validator run
# on the built library (`zintrel-host check`, under the toolchain's emulator,
# wine, when the build is for Windows and runs elsewhere), passing only when
# no check fails. CHECK_OPTIONS go to the validator (e.g. --seed 42).
#
# The library gets what the format needs:
# - 32-bit x86 (the toolchain file), with SSE2 arithmetic in compiling and
#   linking, so float results match between the two targets;
# - exactly two exports, getModuleProperties and makeModule, undecorated:
#   declare them with ZINTREL_EXPORT and ZINTREL_CALL; everything else stays
#   hidden (a version script on Linux, no automatic exports on Windows);
# - on Windows, the compiler runtime linked in (a host has none) and no link
#   time in the file;
# - with C++ sources, a nothrow operator new of the module's own that answers
#   null from the C heap (the C++ runtime's raises an exception inside, which
#   needs memory of its own once memory has run out), and every operator
#   delete over the same heap: create instances with new (std::nothrow);
# - on Linux, no GNU unique symbols, which would keep it from ever unloading.
# Link Zintrel::frame for the C++ frame, or Zintrel::abi (linked already) for
# the C header alone. Call enable_testing() (or include(CTest)) in the
# top-level CMakeLists.txt, so that ctest finds the test.
function(zintrel_add_module)
    cmake_parse_arguments(PARSE_ARGV 0 module "" "NAME" "SOURCES;CHECK_OPTIONS")
    if(NOT module_NAME OR NOT module_SOURCES)
        message(FATAL_ERROR "zintrel_add_module: give NAME and SOURCES")
    endif()
    set(name ${module_NAME})

    add_library(${name} MODULE ${module_SOURCES})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${name} PRIVATE Zintrel::abi)
    target_compile_options(${name} PRIVATE -msse2 -mfpmath=sse)
    target_link_options(${name} PRIVATE -msse2 -mfpmath=sse)

    set(uses_cxx FALSE)
    foreach(source IN LISTS module_SOURCES)
        if(source MATCHES "\\.(cpp|cc|cxx|C)$")
            set(uses_cxx TRUE)
        endif()
    endforeach()

    if(uses_cxx)
        target_sources(${name} PRIVATE ${ZINTREL_SDK_NOTHROW_ALLOCATION})
    endif()
    if(WIN32)
        target_link_options(${name} PRIVATE -static -static-libgcc -Wl,--exclude-all-symbols -Wl,--kill-at
                                            -Wl,--no-insert-timestamp)
        if(uses_cxx)
            target_link_options(${name} PRIVATE -static-libstdc++)
        endif()
    else()
        target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
                                            -Wl,--version-script=${ZINTREL_SDK_MODULE_EXPORTS_MAP})
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZINTREL_SDK_MODULE_EXPORTS_MAP})
        if(CMAKE_C_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
        endif()
    endif()

    set(emulator)
    if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
        set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    add_test(NAME ${name}.check
             COMMAND ${emulator} ${ZINTREL_HOST_PROGRAM} check $<TARGET_FILE:${name}> ${module_CHECK_OPTIONS})
    # The validator's own timeout bounds each check; the whole run under wine
    # takes a while.
    set_tests_properties(${name}.check PROPERTIES TIMEOUT 900)
endfunction()
