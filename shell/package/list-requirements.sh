#!/bin/sh
# Prints what PROGRAM needs from the system, one "<library soname or absolute path> <Debian package>" a line: every
# library the loader resolves for it, and the web engine's helper process HELPER, which is started, not linked.
# Run at package time on the Debian machine that built PROGRAM; the setup holds the list against the user's system.
set -eu
program=$1
helper=$2

{
    ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }'
    printf '%s %s\n' "$helper" "$helper"
} | while read -r needed path; do
    # Debian 12 merges /lib into /usr/lib; the package database knows one of the spellings.
    package=$(dpkg -S "$path" 2>/dev/null || dpkg -S "/usr$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null) || {
        echo "list-requirements: no Debian package holds $path" >&2
        exit 1
    }
    printf '%s %s\n' "$needed" "${package%%:*}"
done
