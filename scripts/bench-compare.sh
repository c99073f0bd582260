#!/usr/bin/env bash
# Before and after in one run: builds the benchmarks of this tree against the library of another
# revision (default main) and against this tree's, then runs scripts/bench.sh on each in turn,
# ROUNDS times (default 2), so both sides meet the same machine and load:
#
#   scripts/bench-compare.sh                 this tree against main
#   BENCH_ARGS=--benchmark_repetitions=5 scripts/bench-compare.sh v1
#
# The other revision's sources go to $BUILD_DIR/compare-src (default build-compare/), with this
# tree's bench/ and scripts/bench.sh in place of its own.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ref="${1:-main}"
build="${BUILD_DIR:-$root/build-compare}"
rounds="${ROUNDS:-2}"
source="$build/compare-src"

# The extracted files carry the revision's commit time, older than the objects a build of another
# revision left: that build is dropped, or it would keep those objects.
commit="$(git -C "$root" rev-parse --verify "$ref^{commit}")"
if [[ "$(cat "$build/before/compare-commit" 2>/dev/null)" != "$commit" ]]; then
    rm -rf "$build/before"
fi
mkdir -p "$build/before"
echo "$commit" >"$build/before/compare-commit"
rm -rf "$source"
mkdir -p "$source"
git -C "$root" archive "$commit" | tar -x -C "$source"
rm -rf "$source/bench"
cp -r "$root/bench" "$source/bench"
cp "$root/scripts/bench.sh" "$source/scripts/bench.sh"

for round in $(seq 1 "$rounds"); do
    for side in before after; do
        if [[ "$side" == before ]]; then
            tree="$source" out="$build/before"
        else
            tree="$root" out="$build/after"
        fi
        echo "== round $round, $side ($([[ $side == before ]] && echo "$ref" || echo "this tree"))"
        BUILD_DIR="$out" "$tree/scripts/bench.sh" 2>/dev/null || true
    done
done
