#!/usr/bin/env bash
# Compiles every translation unit of the library as the build does, once more
# for a 64-bit target of the same platform, and fails unless each one stops at
# the library's target guard. On Linux it also compiles each as built, which
# must succeed, so that nothing but the target decides.
#   check-target-guard.sh linux|windows COMPILE_COMMANDS_JSON
# Exits 77 (skipped) when no 64-bit compiler for the platform is installed.
set -uo pipefail
platform=$1
commands=$2
guard_message='the zintrel library is built only for 32-bit x86 targets'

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

# One line per library translation unit: its folder, then its command.
units=$(jq -r '.[] | select(.output // .command | test("zintrel_core\\.dir/")) | [.directory, .command] | @tsv' "$commands")
if [ -z "$units" ]; then
    echo "FAIL: $commands names no translation unit of the library"
    exit 1
fi

status=0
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
            [ "$word" = -fno-keep-inline-dllexport ] && continue # a GCC-only option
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

[ $status -eq 0 ] && echo "PASS: $checked translation units refuse a 64-bit target"
exit $status
