# zintrel_add_module(NAME <name> [SOURCES <source>...] [OBJECTS <object library>...]
#                    [CHECK_OPTIONS <option>...] [NO_CHECK]
#                    [REPLAYS <folder>] [FUZZ_SECONDS <seconds> [FUZZ_JOBS <children>]]
#                    [RUNTIME_ALLOCATION] [SHARED_RUNTIME] [UNRESTRICTED_EXPORTS])
#
# Builds <name>.so or <name>.dll, a module library of this format, from C or
# C++ sources (SOURCES) and the objects of object libraries (OBJECTS, already
# compiled as module code: see zintrel_module_code below), and registers the
# test `<name>.check`: the SDK's validator run on the built library
# (`zintrel-host check`, under the toolchain's emulator, wine, when the build is
# for Windows and runs elsewhere), passing only when no check fails.
# CHECK_OPTIONS go to the validator (e.g. --seed 42); NO_CHECK registers no test.
#
# REPLAYS <folder> (relative to the current source folder) registers each
# reproducer file in it (*.json, as `zintrel-host fuzz` writes them) as the
# test `<name>.replay.<file name>`: `zintrel-host replay` of the file on the
# built library, passing when its failure no longer comes (a bug once found,
# kept fixed). FUZZ_SECONDS <seconds> registers `<name>.fuzz`: `zintrel-host
# fuzz` on the built library for that long with a seed drawn anew each run
# (printed), passing when it finds nothing; a reproducer of what it finds is
# written into <name>-reproducers in the build folder, ready to be kept in
# the REPLAYS folder. The run has FUZZ_JOBS children at once (2 unless given:
# it runs beside the project's other tests, and ctest counts it as that many
# processors). Both come with or without NO_CHECK.
#
# The library gets what the format needs:
# - 32-bit x86 (the toolchain file), with SSE2 arithmetic in compiling and
#   linking, so float results match between the two targets;
# - exactly two exports, getModuleProperties and makeModule, undecorated:
#   declare them with ZINTREL_EXPORT and ZINTREL_CALL; everything else stays
#   hidden (a version script on Linux, no automatic exports on Windows);
# - on Windows, the compiler runtime linked in (a host has none) and no link
#   time in the file;
# - with C++ code, a nothrow operator new of the module's own that answers
#   null from the C heap (the C++ runtime's raises an exception inside, which
#   needs memory of its own once memory has run out), and every operator
#   delete over the same heap: create instances with new (std::nothrow);
# - on Linux, no GNU unique symbols, which would keep it from ever unloading.
# Link Zintrel::frame for the C++ frame, or Zintrel::abi (linked already) for
# the C header alone. Call enable_testing() (or include(CTest)) in the
# top-level CMakeLists.txt, so that ctest finds the test.
#
# Three options each drop one of those rules, for libraries that break it on
# purpose (a validator's test fixtures): RUNTIME_ALLOCATION keeps the C++
# runtime's allocation functions; SHARED_RUNTIME links the Windows compiler
# runtime's DLLs; UNRESTRICTED_EXPORTS exports whatever the code gives default
# visibility, GNU unique symbols included.
include_guard(GLOBAL)

# zintrel_module_code(<target> [UNRESTRICTED_EXPORTS])
#
# Compiles <target>'s own sources as the code of a module library:
# position-independent, hidden (inline functions too), SSE2 arithmetic and, on
# Linux with GCC, no GNU unique symbols. zintrel_add_module applies it to the
# module's SOURCES; an object library or static library whose code goes into
# module libraries takes it too.
function(zintrel_module_code target)
    cmake_parse_arguments(PARSE_ARGV 1 code "UNRESTRICTED_EXPORTS" "" "")
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    if(NOT WIN32 AND NOT code_UNRESTRICTED_EXPORTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
    endif()
endfunction()

function(zintrel_add_module)
    cmake_parse_arguments(PARSE_ARGV 0 module "NO_CHECK;RUNTIME_ALLOCATION;SHARED_RUNTIME;UNRESTRICTED_EXPORTS"
                          "NAME;REPLAYS;FUZZ_SECONDS;FUZZ_JOBS" "SOURCES;OBJECTS;CHECK_OPTIONS")
    if(NOT module_NAME OR (NOT module_SOURCES AND NOT module_OBJECTS))
        message(FATAL_ERROR "zintrel_add_module: give NAME, and SOURCES or OBJECTS")
    endif()
    set(name ${module_NAME})

    add_library(${name} MODULE ${module_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "")
    set(code_options)
    if(module_UNRESTRICTED_EXPORTS)
        set(code_options UNRESTRICTED_EXPORTS)
    endif()
    zintrel_module_code(${name} ${code_options})
    target_link_libraries(${name} PRIVATE Zintrel::abi ${module_OBJECTS})
    target_link_options(${name} PRIVATE -msse2 -mfpmath=sse)

    # C++ code among the sources, or among those the object libraries were
    # compiled from, makes a C++ library.
    set(code ${module_SOURCES})
    foreach(library IN LISTS module_OBJECTS)
        get_target_property(library_sources ${library} SOURCES)
        list(APPEND code ${library_sources})
    endforeach()
    set(uses_cxx FALSE)
    foreach(source IN LISTS code)
        if(source MATCHES "\\.(cpp|cc|cxx|C)$")
            set(uses_cxx TRUE)
        endif()
    endforeach()

    if(uses_cxx AND NOT module_RUNTIME_ALLOCATION)
        target_sources(${name} PRIVATE ${ZINTREL_SDK_NOTHROW_ALLOCATION})
    endif()
    if(WIN32)
        target_link_options(${name} PRIVATE -Wl,--exclude-all-symbols -Wl,--kill-at -Wl,--no-insert-timestamp)
        if(NOT module_SHARED_RUNTIME)
            target_link_options(${name} PRIVATE -static -static-libgcc)
            if(uses_cxx)
                target_link_options(${name} PRIVATE -static-libstdc++)
            endif()
        endif()
    else()
        target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
        if(NOT module_UNRESTRICTED_EXPORTS)
            target_link_options(${name} PRIVATE -Wl,--version-script=${ZINTREL_SDK_MODULE_EXPORTS_MAP})
            set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ZINTREL_SDK_MODULE_EXPORTS_MAP})
        endif()
    endif()

    set(emulator)
    if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
        set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    if(DEFINED module_REPLAYS)
        cmake_path(ABSOLUTE_PATH module_REPLAYS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE replays)
        if(NOT IS_DIRECTORY ${replays})
            message(FATAL_ERROR "zintrel_add_module: REPLAYS ${module_REPLAYS} is no folder")
        endif()
        file(GLOB reproducers CONFIGURE_DEPENDS ${replays}/*.json)
        foreach(reproducer IN LISTS reproducers)
            cmake_path(GET reproducer STEM reproducer_name)
            add_test(NAME ${name}.replay.${reproducer_name}
                     COMMAND ${emulator} ${ZINTREL_HOST_PROGRAM} replay ${reproducer} --library $<TARGET_FILE:${name}>)
            set_tests_properties(${name}.replay.${reproducer_name} PROPERTIES TIMEOUT 300 LABELS sdk)
        endforeach()
    endif()
    if(DEFINED module_FUZZ_SECONDS)
        if(NOT module_FUZZ_SECONDS MATCHES "^[0-9]+$" OR module_FUZZ_SECONDS EQUAL 0)
            message(FATAL_ERROR "zintrel_add_module: FUZZ_SECONDS needs a whole number of seconds, 1 or more")
        endif()
        if(NOT DEFINED module_FUZZ_JOBS)
            set(module_FUZZ_JOBS 2)
        elseif(NOT module_FUZZ_JOBS MATCHES "^[0-9]+$" OR module_FUZZ_JOBS EQUAL 0)
            message(FATAL_ERROR "zintrel_add_module: FUZZ_JOBS needs a whole number of children, 1 or more")
        endif()
        set(reproducer_folder ${CMAKE_CURRENT_BINARY_DIR}/${name}-reproducers)
        file(MAKE_DIRECTORY ${reproducer_folder})
        add_test(NAME ${name}.fuzz
                 COMMAND ${emulator} ${ZINTREL_HOST_PROGRAM} fuzz $<TARGET_FILE:${name}> --seconds ${module_FUZZ_SECONDS}
                         --jobs ${module_FUZZ_JOBS} --out ${reproducer_folder})
        # The search's time, and the shrinking of what it finds, bounded.
        math(EXPR fuzz_timeout "${module_FUZZ_SECONDS} + 600")
        set_tests_properties(${name}.fuzz PROPERTIES TIMEOUT ${fuzz_timeout} LABELS sdk PROCESSORS ${module_FUZZ_JOBS})
    endif()

    if(module_NO_CHECK)
        return()
    endif()
    add_test(NAME ${name}.check
             COMMAND ${emulator} ${ZINTREL_HOST_PROGRAM} check $<TARGET_FILE:${name}> ${module_CHECK_OPTIONS})
    # The validator's own timeout bounds each check; the whole run under wine
    # takes a while. `ctest -L sdk` runs the checks this rule adds.
    set_tests_properties(${name}.check PROPERTIES TIMEOUT 900 LABELS sdk)
endfunction()
