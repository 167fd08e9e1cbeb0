#!/usr/bin/env bash
# Fails unless the plug-in library exports exactly getModuleProperties and
# makeModule, undecorated, and (for a DLL) names no compiler runtime DLL.
set -euo pipefail
tool=$1
library=$2
expected=$'getModuleProperties\nmakeModule'

case "$library" in
*.dll)
    table=$("$tool" -p "$library")
    runtime=$(grep -iE 'DLL Name: *(libstdc\+\+-6|libgcc_s_[^ ]*|libwinpthread-1)\.dll' <<<"$table" || true)
    if [ -n "$runtime" ]; then
        echo "FAIL: $library imports a compiler runtime:"
        echo "$runtime"
        exit 1
    fi
    # The export name table lists one "[ordinal] name" line per export.
    exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{inside=1; next} inside && /^[ \t]*\[ *[0-9]+\]/{print $NF; next} inside && NF==0{inside=0}' <<<"$table" | sort)
    echo "imports:"; grep -E 'DLL Name:' <<<"$table" | sed 's/^/  /'
    ;;
*)
    # Every defined dynamic symbol counts, whatever its kind: data, weak and
    # GNU unique objects too (a unique one also keeps the library from ever
    # being unloaded).
    exports=$("$tool" -D --defined-only "$library" | awk '{print $NF}' | sort)
    ;;
esac

echo "exports:"; sed 's/^/  /' <<<"$exports"
if [ "$exports" != "$expected" ]; then
    echo "FAIL: expected exactly the exports getModuleProperties and makeModule"
    exit 1
fi
echo "PASS"
