#!/usr/bin/env bash
# Where the bytes of libsensordll.so go, measured on the build (build-armhf/ by default; a build
# folder as the last argument chooses another, the native one too):
#
#   scripts/size-report.sh                 the whole report: the stripped sizes, the sections,
#                                          the bytes per source file, the speed structures and
#                                          the largest symbols
#   scripts/size-report.sh --libraries     the stripped sizes of libsensordll.so and of every
#                                          shared library it loads (what scripts/cross-build.sh
#                                          prints)
#   scripts/size-report.sh --readme        writes those sizes into README.md's size table
#   scripts/size-report.sh --check-readme  fails when README.md's size table differs from them
#
# Sizes are measured on stripped copies (strip --strip-all). The bytes per source file are the
# sizes of the library's symbols (functions, tables, variables) by the file their debug line
# information names: inlined code counts in the function it was inlined into; string literals
# have no symbol and count in .rodata only. SIZE_TOP (default 25) is the number of symbols listed.
set -euo pipefail
export LC_ALL=C

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode=report
build="$root/build-armhf"
for arg in "$@"; do
    case "$arg" in
    --libraries) mode=libraries ;;
    --readme) mode=readme ;;
    --check-readme) mode=check-readme ;;
    -*)
        echo "usage: scripts/size-report.sh [--libraries|--readme|--check-readme] [BUILD_DIR]" >&2
        exit 2
        ;;
    *) build="$(cd "$arg" && pwd)" ;;
    esac
done
lib="$build/sensor/libsensordll.so"
if [[ ! -f "$lib" ]]; then
    echo "size-report.sh: no $lib (run scripts/cross-build.sh first)" >&2
    exit 1
fi

# The binutils of the library's machine: the cross tools for an ARM build.
tools="" arch=native
if readelf -h "$lib" | grep -q 'Machine:.*ARM'; then
    tools=arm-linux-gnueabihf- arch=armhf
fi
triple="${tools%-}"
triple="${triple:-$(gcc -dumpmachine)}"
search=("$build/sensor" "$build/platform" "/usr/$triple/lib" "/usr/lib/$triple" "/lib/$triple")

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

locate() {
    local dir
    for dir in "${search[@]}"; do
        if [[ -e "$dir/$1" ]]; then
            echo "$dir/$1"
            return
        fi
    done
}
needed() { "${tools}readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
stripped_copy() {
    cp -L "$1" "$2"
    "${tools}strip" --strip-all "$2"
}

# "<bytes> <name>" per library: libsensordll.so and every shared library it loads, directly or
# through another one; "<bytes> total" last.
library_sizes() {
    local queue=("libsensordll.so") name path dep total=0
    local -A seen=([libsensordll.so]=1)
    while ((${#queue[@]})); do
        name="${queue[0]}"
        queue=("${queue[@]:1}")
        path="$(locate "$name")"
        [[ "$name" == libsensordll.so ]] && path="$lib"
        if [[ -z "$path" ]]; then
            echo "? $name"
            continue
        fi
        stripped_copy "$path" "$scratch/copy"
        size="$(stat -c %s "$scratch/copy")"
        total=$((total + size))
        echo "$size $name"
        while read -r dep; do
            [[ -n "${seen[$dep]:-}" ]] && continue
            seen[$dep]=1
            queue+=("$dep")
        done < <(needed "$path")
    done
    echo "$total total"
}

print_libraries() {
    echo "Stripped $arch sizes (bytes):"
    while read -r size name; do
        if [[ "$size" == "?" ]]; then
            printf '%10s  %s (not found)\n' "?" "$name"
        else
            printf '%10d  %s\n' "$size" "$name"
        fi
    done <"$scratch/sizes"
}

# README.md's size table, between its two marker lines.
readme="$root/README.md"
begin_marker='<!-- size table: scripts/size-report.sh --readme writes it -->'
end_marker='<!-- end of size table -->'
readme_table() {
    echo "$begin_marker"
    echo "| library | stripped size |"
    echo "| --- | ---: |"
    while read -r size name; do
        case "$name" in
        libsensordll.so) label="\`libsensordll.so\`" ;;
        libsensorplatform.so) label="\`libsensorplatform.so\` (the platform stand-in)" ;;
        total) label="all together" ;;
        *) label="\`$name\`" ;;
        esac
        # Thousands apart by a space, as the rest of README.md writes them.
        printf '| %s | %s |\n' "$label" "$(sed -E ':a; s/^([0-9]+)([0-9]{3})/\1 \2/; ta' <<<"$size")"
    done <"$scratch/sizes"
    echo "$end_marker"
}
readme_with_table() {
    awk -v begin="$begin_marker" -v end="$end_marker" -v table="$1" '
        $0 == begin { while ((getline line < table) > 0) print line; skipping = 1; found = 1; next }
        $0 == end { skipping = 0; next }
        !skipping { print }
        END { if (!found) exit 1 }' "$readme"
}

# "<bytes> <file> <symbol>" per symbol of the unstripped library, sizes in decimal; <file> is
# the source file of its debug line information, relative to the tree, "(standard library)" for
# the system's headers, "(no line information)" without any.
symbols() {
    "${tools}nm" -t d -S -l -C --size-sort "$lib" | awk -F'\t' -v root="$root/" '
        {
            split($1, field, " ")
            # An alias (a constructor'"'"'s complete and base object names) is counted once.
            if (seen[field[1] " " field[2]]++) next
            size = field[2] + 0
            symbol = substr($1, length(field[1]) + length(field[2]) + length(field[3]) + 4)
            file = $2
            sub(/:[0-9]+$/, "", file)
            if (index(file, root) == 1) file = substr(file, length(root) + 1)
            else if (file == "") file = "(no line information)"
            else if (file ~ /^\/usr\//) file = "(standard library)"
            printf "%d\t%s\t%s\n", size, file, symbol
        }'
}

# A speed structure's bytes: the symbols of its source file and the standard library's code
# instantiated for its types (named with its namespace).
structure_bytes() {
    local file="$1" ns="$2"
    awk -F'\t' -v file="$file" -v ns="$ns" '
        $2 == file { own += $1 }
        $2 ~ /^\(/ && index($3, ns) { instances += $1 }
        END { printf "%6d  %s (%d its own, %d the standard library for its types)\n",
              own + instances, file, own, instances }' "$scratch/symbols"
}

library_sizes >"$scratch/sizes"
case "$mode" in
libraries)
    print_libraries
    ;;
readme)
    readme_table >"$scratch/table"
    readme_with_table "$scratch/table" >"$scratch/README.md" ||
        { echo "size-report.sh: README.md has no size table markers" >&2; exit 1; }
    cp "$scratch/README.md" "$readme"
    echo "README.md: size table written"
    ;;
check-readme)
    readme_table >"$scratch/table"
    readme_with_table "$scratch/table" >"$scratch/README.md" ||
        { echo "size-report.sh: README.md has no size table markers" >&2; exit 1; }
    if ! diff -u "$readme" "$scratch/README.md"; then
        echo "README.md's size table is not the build's (scripts/size-report.sh --readme writes it)"
        exit 1
    fi
    echo "README.md's size table is the build's"
    ;;
report)
    print_libraries
    stripped_copy "$lib" "$scratch/lib"
    echo
    echo "Sections of the stripped libsensordll.so (bytes):"
    "${tools}size" -A "$scratch/lib" | awk 'NR > 2 && $2 > 0 && $3 > 0 { printf "%10d  %s\n", $2, $1 }'

    # The loader maps the file in pages: the read-write segment starts at a page boundary less
    # the part that is read-only after relocation, so the file grows by a whole page once the
    # read-only segment reaches it, and the padding in between is room for that segment.
    echo
    echo "Layout of the stripped libsensordll.so (bytes):"
    "${tools}readelf" -lW "$scratch/lib" | awk -v file="$(stat -c %s "$scratch/lib")" '
        $1 == "LOAD" && $7 !~ /W/ {
            end = strtonum_($2) + strtonum_($5)
            if (end > ro) ro = end
        }
        $1 == "LOAD" && $7 ~ /W/ { rw_at = strtonum_($2); rw = strtonum_($5) }
        function strtonum_(hex,   i, n, c) {
            n = 0
            hex = tolower(substr(hex, 3))
            for (i = 1; i <= length(hex); ++i)
                n = n * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
            return n
        }
        END {
            printf "%10d  read-only segments (code, read-only data, symbols, relocations)\n", ro
            printf "%10d  padding before the read-write segment: room for the read-only segments\n", rw_at - ro
            printf "%10d  read-write segment in the file\n", rw
            printf "%10d  section headers and unloaded sections\n", file - rw_at - rw
            printf "%10d  file\n", file
        }'

    symbols >"$scratch/symbols"
    echo
    echo "Symbols by source file (bytes):"
    awk -F'\t' '{ bytes[$2] += $1 } END { for (f in bytes) printf "%10d  %s\n", bytes[f], f }' \
        "$scratch/symbols" | sort -k1,1nr
    awk -F'\t' '{ all += $1 } END { printf "%10d  total\n", all }' "$scratch/symbols"
    echo
    echo "Speed structures (bytes):"
    structure_bytes sensor/controls/KeyIndex.cpp "sensor::controls::"
    structure_bytes sensor/style/PrintedStyle.cpp "sensor::style::Print"
    echo
    echo "Largest symbols (bytes, file):"
    sort -t$'\t' -k1,1nr "$scratch/symbols" | head -n "${SIZE_TOP:-25}" |
        awk -F'\t' '{ printf "%10d  %s  (%s)\n", $1, substr($3, 1, 110), $2 }'
    ;;
esac
