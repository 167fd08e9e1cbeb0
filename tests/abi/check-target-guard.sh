#!/usr/bin/env bash
# Compiles the C header of the contract alone, as C and as C++, for a 64-bit
# target of the platform, and every translation unit of the library as the
# build does, once more for that target; fails unless each one stops at the
# C header's target guard, the header alone with that one error and no other.
# On Linux it also compiles each unit as built, which must succeed, so that
# nothing but the target decides.
# The C++ headers the SDK installs (abi/, frame/, list/ under SOURCE_FOLDER)
# must stop there as well, each compiled alone.
#   check-target-guard.sh linux|windows COMPILE_COMMANDS_JSON INCLUDE_FOLDER SOURCE_FOLDER
# Exits 77 (skipped) when no 64-bit compiler for the platform is installed.
set -uo pipefail
platform=$1
commands=$2
include_folder=$3
source_folder=$4
guard_message='zintrel.h: modules are 32-bit x86 only'

case "$platform" in
linux) ;;
windows)
    # The MinGW cross compilers installed are 32-bit only; clang, told the
    # 64-bit MinGW target, reads the library's sources as far as the guard.
    if ! command -v clang++ >/dev/null; then
        echo "SKIP: no 64-bit compiler for Windows (clang++) is installed"
        exit 77
    fi
    ;;
*)
    echo "usage: check-target-guard.sh linux|windows COMPILE_COMMANDS_JSON" >&2
    exit 2
    ;;
esac

# The header alone: "compiler language" pairs for the 64-bit target.
case "$platform" in
linux) header_compilers=("gcc -m64:c" "g++ -m64:c++") ;;
windows) header_compilers=("clang --target=x86_64-w64-mingw32:c" "clang++ --target=x86_64-w64-mingw32:c++") ;;
esac
status=0
for pair in "${header_compilers[@]}"; do
    read -ra compiler <<<"${pair%:*}"
    language=${pair##*:}
    output=$(echo '#include <zintrel/zintrel.h>' |
        "${compiler[@]}" -x "$language" -I"$include_folder" -fsyntax-only - 2>&1)
    result=$?
    if [ $result -eq 0 ] || ! grep -q "$guard_message" <<<"$output"; then
        echo "FAIL: zintrel.h, compiled alone as $language by ${pair%:*}, does not stop at its #error:"
        head -n 5 <<<"$output"
        status=1
    fi
    # Its #error is the only error: the rest of the header is left out there.
    errors=$(grep -c ': error:' <<<"$output")
    if [ "$errors" -ne 1 ]; then
        echo "FAIL: zintrel.h, compiled alone as $language by ${pair%:*}, gives $errors errors, not its #error alone:"
        grep ': error:' <<<"$output" | head -n 5
        status=1
    fi
done

# Each installed C++ header alone, as C++20.
read -ra header_compiler <<<"${header_compilers[1]%:*}"
headers=0
for header in "$source_folder"/abi/*.h "$source_folder"/frame/*/*.h "$source_folder"/list/*.h; do
    name=${header#"$source_folder"/}
    output=$(echo "#include \"$name\"" |
        "${header_compiler[@]}" -std=c++20 -x c++ -I"$include_folder" -I"$source_folder" -fsyntax-only - 2>&1)
    result=$?
    if [ $result -eq 0 ] || ! grep -q "$guard_message" <<<"$output"; then
        echo "FAIL: $name, compiled alone for a 64-bit target, does not stop at the C header's #error:"
        head -n 5 <<<"$output"
        status=1
    fi
    ((++headers))
done

# One line per library translation unit: its folder, then its command.
units=$(jq -r '.[] | select(.output // .command | test("zintrel_(frame|module)_objects\\.dir/")) | [.directory, .command] | @tsv' "$commands")
if [ -z "$units" ]; then
    echo "FAIL: $commands names no translation unit of the library"
    exit 1
fi

checked=0
while IFS=$'\t' read -r directory command; do
    read -ra words <<<"$command"
    # Drop the object file and -c: only the compiler's verdict counts.
    as_built=()
    for ((i = 0; i < ${#words[@]}; ++i)); do
        case "${words[i]}" in
        -o) ((++i)) ;;
        -c) ;;
        *) as_built+=("${words[i]}") ;;
        esac
    done
    source=${as_built[-1]}
    retargeted=()
    case "$platform" in
    linux)
        for word in "${as_built[@]}"; do
            [ "$word" = -m32 ] && word=-m64
            retargeted+=("$word")
        done
        if ! output=$(cd "$directory" && "${as_built[@]}" -fsyntax-only 2>&1); then
            echo "FAIL: $source does not compile as built:"
            echo "$output"
            status=1
            continue
        fi
        ;;
    windows)
        retargeted=(clang++ --target=x86_64-w64-mingw32)
        for word in "${as_built[@]:1}"; do
            # GCC-only options: clang refuses them, as warnings are errors.
            case "$word" in -fno-keep-inline-dllexport | -ffat-lto-objects) continue ;; esac
            retargeted+=("$word")
        done
        ;;
    esac
    output=$(cd "$directory" && "${retargeted[@]}" -fsyntax-only 2>&1)
    result=$?
    if [ $result -eq 0 ] || ! grep -q "$guard_message" <<<"$output"; then
        echo "FAIL: $source, compiled for a 64-bit target, does not stop at the target guard:"
        head -n 5 <<<"$output"
        status=1
    fi
    ((++checked))
done <<<"$units"

[ $status -eq 0 ] && echo "PASS: the C header alone, $headers C++ headers and $checked translation units refuse a 64-bit target"
exit $status
