#!/usr/bin/env bash
# The symbols libsensordll.so exports, compared with the list kept in the tree
# (sensor/libsensordll.exports, one demangled symbol a line, sorted).
#
#   scripts/exports.sh            build the library in build/ (BUILD_DIR overrides), then fail
#                                 when it exports a symbol the list lacks or lacks one it lists
#   scripts/exports.sh --update   build it, then write the list from what it exports
#   scripts/exports.sh LIB        check the library file LIB instead (nothing is built)
#
# Symbols of namespace std are left out: instantiations of the standard library's templates,
# which its headers declare visible, come and go with the compiler's inlining and are no part
# of the interface.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list="$root/sensor/libsensordll.exports"
update=0
lib=""
for arg in "$@"; do
    case "$arg" in
    --update) update=1 ;;
    -*)
        echo "usage: scripts/exports.sh [--update] [LIB]" >&2
        exit 2
        ;;
    *) lib="$arg" ;;
    esac
done

if [[ -z "$lib" ]]; then
    build="${BUILD_DIR:-$root/build}"
    # A configured build folder is only built (it reconfigures itself when it must).
    if [[ ! -f "$build/CMakeCache.txt" ]]; then
        generator=()
        command -v ninja >/dev/null && generator=(-G Ninja)
        cmake -S "$root" -B "$build" "${generator[@]}" >/dev/null
    fi
    cmake --build "$build" --target sensordll >/dev/null
    lib="$build/sensor/libsensordll.so"
fi

exported() {
    nm --dynamic --defined-only --demangle "$lib" |
        sed -E 's/^[0-9a-f]* +[A-Za-z] //' |
        grep -v -E '^([^(]* )?std::' |
        LC_ALL=C sort -u
}

if ((update)); then
    exported >"$list"
    echo "$(wc -l <"$list") exported symbols written to sensor/libsensordll.exports"
    exit 0
fi

if diff <(LC_ALL=C sort -u "$list") <(exported) >/dev/null; then
    echo "$(wc -l <"$list") exported symbols, as listed in sensor/libsensordll.exports"
    exit 0
fi
echo "libsensordll.so exports other symbols than sensor/libsensordll.exports lists:"
LC_ALL=C comm -13 <(LC_ALL=C sort -u "$list") <(exported) | sed 's/^/  extra:   /'
LC_ALL=C comm -23 <(LC_ALL=C sort -u "$list") <(exported) | sed 's/^/  missing: /'
echo "A deliberate change: scripts/exports.sh --update, and commit the list with the change."
exit 1
