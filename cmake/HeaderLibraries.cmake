# The header-only libraries the host emulator and its tests build with:
# nlohmann-json (nlohmann/json.hpp) and CLI11 (CLI/CLI.hpp), as Debian installs
# them in the build machine's include folder. The MinGW toolchain searches
# only its own root, so the folder is looked for outside it. That folder holds
# the build machine's C library too, which must never come before MinGW's, so
# the targets get a folder of their own in the build tree holding just these
# two libraries' headers: ZINTREL_HEADER_LIBRARIES, to be added as a SYSTEM
# include folder.
find_path(ZINTREL_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp NO_CMAKE_FIND_ROOT_PATH
          DOC "the folder holding nlohmann/json.hpp (Debian's nlohmann-json3-dev)")
find_path(ZINTREL_CLI11_INCLUDE CLI/CLI.hpp NO_CMAKE_FIND_ROOT_PATH
          DOC "the folder holding CLI/CLI.hpp (Debian's libcli11-dev)")
if(NOT ZINTREL_NLOHMANN_JSON_INCLUDE OR NOT ZINTREL_CLI11_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp or CLI/CLI.hpp not found: install nlohmann-json3-dev and libcli11-dev "
                        "(tools/bootstrap does)")
endif()

set(ZINTREL_HEADER_LIBRARIES ${CMAKE_BINARY_DIR}/header-libraries)
file(COPY ${ZINTREL_NLOHMANN_JSON_INCLUDE}/nlohmann ${ZINTREL_CLI11_INCLUDE}/CLI
     DESTINATION ${ZINTREL_HEADER_LIBRARIES})
