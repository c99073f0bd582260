#!/usr/bin/env bash
# Cross-builds the library, the platform stand-in, the tests and sensorctl for 32-bit ARM
# hard-float Linux into build-armhf/ (BUILD_DIR overrides), then prints the stripped sizes of
# libsensordll.so and of the shared libraries it loads.
#
# Needs Debian's g++-arm-linux-gnueabihf and the armhf packages libtinyxml-dev:armhf,
# libgtest-dev:armhf and libgmock-dev:armhf, and for sensorctl libedit-dev:armhf,
# libcpp-httplib-dev:armhf, libmicrohttpd-dev:armhf and libssl-dev:armhf. Arguments go to the cmake configure step.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-armhf}"
triple=arm-linux-gnueabihf

generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi

# Google Benchmark is not part of the target build. Tests are listed when ctest runs (under the
# emulator), not after each link; only the manual page of sensorctl, which the tool prints itself,
# is made through the emulator.
cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSENSOR_BUILD_BENCH=OFF \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
    "$@"
cmake --build "$build" -j"$(nproc)"

# Stripped sizes of libsensordll.so and of every shared library it loads, directly or through
# another one, measured on stripped copies.
lib="$build/sensor/libsensordll.so"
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
needed() { "$triple-readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
stripped_size() {
    cp -L "$1" "$scratch/copy"
    "$triple-strip" --strip-all "$scratch/copy"
    stat -c %s "$scratch/copy"
}

echo "Stripped armhf sizes (bytes):"
queue=("libsensordll.so")
declare -A seen=([libsensordll.so]=1)
total=0
while ((${#queue[@]})); do
    name="${queue[0]}"
    queue=("${queue[@]:1}")
    path="$(locate "$name")"
    [[ "$name" == libsensordll.so ]] && path="$lib"
    if [[ -z "$path" ]]; then
        echo "         ?  $name (not found)"
        continue
    fi
    size="$(stripped_size "$path")"
    total=$((total + size))
    printf '%10d  %s\n' "$size" "$name"
    while read -r dep; do
        [[ -n "${seen[$dep]:-}" ]] && continue
        seen[$dep]=1
        queue+=("$dep")
    done < <(needed "$path")
done
printf '%10d  total\n' "$total"
