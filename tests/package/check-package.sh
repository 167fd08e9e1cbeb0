#!/usr/bin/env bash
# Packages the build folder with cpack, unpacks the archive into an empty
# folder and checks what a user gets: exactly the release's files, in name
# order, each stamped with the packaging time and with fixed permissions; sums
# that match; the repository's license, named by the read-me; no build folder
# named inside a binary; binaries without debug information that otherwise
# show other programs what the build's own show; the packaged validator
# passing every check on the packaged library; on Windows, the version
# resources (read by a Windows test program).
set -euo pipefail
cpack=$1 build=$2 source=$3 package=$4 extension=$5 library=$6 host=$7 emulator=$8 version_program=$9
objdump=${10} built_library=${11} built_host=${12} built_with_debug_information=${13}
[ "$emulator" = none ] && emulator=
fail() { echo "FAIL: $*"; exit 1; }

work=$build/package-test
rm -rf "$work"
mkdir -p "$work/out" "$work/unpacked"
# A fixed time, to see every entry carries it.
export SOURCE_DATE_EPOCH=1600000000
(cd "$build" && "$cpack" -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
archive=$work/out/$package$extension
[ -f "$archive" ] || fail "cpack made no $package$extension: $(ls "$work/out")"

# Entries: the top folder's files in name order, 0755 for the programs,
# 0644 for the texts, all at the fixed time.
expected_files=$(printf '%s\n' LICENSE README.txt SHA256SUMS "$library" "$host" | LC_ALL=C sort)
listing=$(cmake -E tar tvf "$archive")
echo "$listing"
names=$(awk '{print $NF}' <<<"$listing")
[ "$names" = "$(sed "s|^|$package/|" <<<"$expected_files")" ] || fail "entries are not the release's files in name order"
while read -r mode _ _ _ _ day month year name; do
    case "${name##*/}" in
    "$library" | "$host") want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
    esac
    [ "$mode" = "$want" ] || fail "$name has mode $mode, not $want"
    [ "$day $month $year" = "13 Sep 2020" ] || fail "$name is dated $day $month $year, not the packaging time"
done <<<"$listing"

cd "$work/unpacked"
cmake -E tar xf "$archive"
cd "$package"
[ "$(ls | LC_ALL=C sort)" = "$expected_files" ] || fail "unpacked: $(ls)"

# The sums name every other file, once, and match.
[ "$(awk '{print $2}' SHA256SUMS)" = "$(grep -vx SHA256SUMS <<<"$expected_files")" ] || fail "SHA256SUMS names: $(cat SHA256SUMS)"
sha256sum --strict -c SHA256SUMS || fail "sums do not match"

for file in "$library" "$host"; do
    if grep -qF "$source" "$file" || grep -qF "$build" "$file"; then
        fail "$file names the source or build folder"
    fi
done
grep -qF "$library" README.txt && grep -qF "check" README.txt || fail "README.txt does not say how to check $library"
cmp -s LICENSE "$source/LICENSE" || fail "LICENSE is not the repository's LICENSE"
grep -qF "MIT license" README.txt || fail "README.txt does not name the license"

# The packaged binaries are the build's, stripped: no debug section is left,
# and what a loader or another program reads is unchanged. For a PE file that
# is its header's time (0: the linker writes none, and strip must not stamp
# one) and every table from the data directory on: exports, imports, version
# resource, relocations. For an ELF file, its program headers, dynamic section
# and dynamic symbols. The build's own binaries keep their debug information.
debug_sections() { "$objdump" -h "$1" | awk '$2 ~ /^\.(z?debug|stab)/ {print $2}'; }
interface() {
    case "$1" in
    *.dll | *.exe) "$objdump" -p "$1" | awk '/^Time\/Date/ {print} /^The Data Directory/ {inside=1} inside' ;;
    *) "$objdump" -p "$1" | tail -n +3; "$objdump" -T "$1" | tail -n +3 ;;
    esac
}
for pair in "$library:$built_library" "$host:$built_host"; do
    file=${pair%%:*} built=${pair#*:}
    left=$(debug_sections "$file" | tr '\n' ' ')
    [ -z "$left" ] || fail "$file still carries debug sections: $left"
    if [ "$built_with_debug_information" = yes ] && [ -z "$(debug_sections "$built")" ]; then
        fail "the build's own $built lost its debug information"
    fi
    [ -n "$(interface "$file")" ] || fail "$objdump shows nothing of $file"
    if ! difference=$(diff <(interface "$built") <(interface "$file")); then
        echo "$difference"
        fail "$file does not show what the build's $built shows"
    fi
done

# The packaged validator on the packaged library, as the read-me says.
status=0
report=$($emulator "./$host" check "./$library" 2>&1 | tr -d '\r') || status=$?
echo "$report"
[ "$status" -eq 0 ] || fail "the packaged validator exited with $status"
summary=$(grep -E '^[0-9]+ passed, ' <<<"$report" | tail -n 1 || true)
[[ "$summary" =~ ^[1-9][0-9]*\ passed,\ 0\ failed ]] || fail "the summary is \"$summary\""
! grep -qE '^(FAIL|CRASH|TIMEOUT)\b' <<<"$report" || fail "a check did not pass"

if [ "$version_program" != none ]; then
    ZINTREL_PACKAGE_FOLDER=$(winepath -w "$PWD") $emulator "$version_program" --gtest_brief=1 || fail "version resources"
fi
echo "PASS"
