#!/usr/bin/env bash
# Checks that every file, folder and name ARCHITECTURE.md names in backticks
# still exists, so that the map cannot drift from the code unnoticed.
#   tools/check-map.sh [map file]
# A path (it holds a "/") must match a file or folder, "*" as in the shell,
# or without its ending a header/source pair; a file name alone must be some
# file's name; a C++ name, plain or qualified, must stand as a whole word in
# the program's sources, each part of a qualified name in one file. Texts with spaces, quotes or brackets are prose
# and are not checked. Exits 1 naming every entry that is missing.
set -uo pipefail
cd "$(dirname "$0")/.."

map="${1:-ARCHITECTURE.md}"
[ -f "$map" ] || { echo "no map at $map"; exit 1; }

source_folders=(app script recipes audio ui platform tools bench third_party resources)
missing=0

report() {
    echo "$map names \`$1\`, $2"
    missing=$((missing + 1))
}

source_globs=()
for folder in "${source_folders[@]}"; do
    for ending in h cpp js patch; do source_globs+=("$folder/*.$ending"); done
done

# Files of the sources that hold a text (whole words with -w), tracked or new.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files_holding() {
        git grep --untracked -l -F "$@" -- "${source_globs[@]}" 2>/dev/null
    }
else
    files_holding() {
        grep -rl -F --include='*.h' --include='*.cpp' --include='*.js' --include='*.patch' \
            "$@" "${source_folders[@]}" 2>/dev/null
    }
fi

name_in_sources() {
    # Every part of a qualified name, as a whole word, in one file.
    local first="${1%%::*}" files
    files="$(files_holding -w -e "$first")"
    local rest="$1"
    while [[ "$rest" == *::* ]]; do
        rest="${rest#*::}"
        local part="${rest%%::*}"
        [ -n "$files" ] || return 1
        files="$(printf '%s\n' "$files" | xargs -r grep -lw -F -e "$part" 2>/dev/null)"
    done
    [ -n "$files" ]
}

while IFS= read -r token; do
    case "$token" in
        *' '* | *'"'* | *"'"* | *'('* | *'<'* | *'$'* | *'~'* | '') continue ;;
    esac
    if [[ "$token" == */* ]]; then
        # shellcheck disable=SC2086 # the glob is meant to expand
        # A path without its ending names a header/source pair.
        matches=( $token $token.* )
        [ -e "${matches[0]}" ] || [ -e "${matches[1]}" ] || report "$token" "which matches no file or folder"
    elif [[ "$token" =~ \.(cpp|h|js|md|sh|txt|json|recipe)$ ]]; then
        [ -n "$(find "${source_folders[@]}" tests -name "$token" -print -quit)" ] \
            || report "$token" "which is no file's name"
    elif [[ "$token" =~ ^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$ ]]; then
        name_in_sources "$token" || report "$token" "which no source names"
    elif [[ "$token" =~ ^[A-Za-z_][A-Za-z0-9_.]*$ ]]; then
        [ -n "$(files_holding -e "$token")" ] \
            || report "$token" "which no source holds"
    fi
done < <(grep -o '`[^`]*`' "$map" | tr -d '`' | sort -u)

if [ "$missing" -ne 0 ]; then
    echo "$missing entries of $map are missing"
    exit 1
fi
echo "every entry of $map exists"
