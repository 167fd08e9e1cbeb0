#!/usr/bin/env bash
# Fails when the program names a C++ runtime among the libraries it needs:
# the C host must meet the library's C++ runtime only through the library.
set -euo pipefail
tool=$1
program=$2
table=$("$tool" -p "$program")
needed=$(grep -E '^ *NEEDED|DLL Name:' <<<"$table" | awk '{print $NF}')
echo "needs:"; sed 's/^/  /' <<<"$needed"
if grep -qiE '^(libstdc\+\+|libc\+\+|libgcc_s|libsupc\+\+)' <<<"$needed"; then
    echo "FAIL: $program links a C++ runtime"
    exit 1
fi
echo "PASS"
