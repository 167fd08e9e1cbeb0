# Compiler settings shared by every target of ours.

# Both 32-bit targets compute in SSE2: the x87 unit's extended precision would
# round some products differently, and the module's mapping is bit-exact.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_CXX_FLAGS MATCHES "-m32")
    add_compile_options(-msse2 -mfpmath=sse)
    # A link-time optimised link generates code, and must compute the same way.
    add_link_options(-msse2 -mfpmath=sse)
endif()

# A Windows program or library must run where no compiler runtime is
# installed: the C++ runtime, libgcc and winpthread are linked in.
if(WIN32)
    add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# Reproducible builds: the same commit gives the same bytes in any folder.
# No source or build folder is written into a binary (file names in debug
# information and __FILE__ become relative), and a PE file carries no link
# time.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>
                    $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>)
if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
endif()

function(zintrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# Under the address sanitizer GCC reports "may be used uninitialized" inside the
# standard library's own templates (its regex code) for values that are
# initialised: the instrumentation hides the stores from the warning's
# analysis. The unsanitized builds keep the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    add_compile_options(-Wno-maybe-uninitialized)
endif()
