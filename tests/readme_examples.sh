#!/usr/bin/env bash
# Runs every shell line of the code blocks of README.md and the docs/ pages that starts sensorctl
# or a script of the project, as pasted, from the root of a scratch copy of the repository whose
# build/ is the build under test and whose PATH has that build's sensorctl. Fails when a line
# ends with a non-zero status.
#
#   tests/readme_examples.sh SOURCE_DIR BUILD_DIR
set -uo pipefail

source_dir="$1"
build_dir="$2"

# Lines that cannot run inside a test, and why.
declare -A skipped=(
    [scripts/setup.sh]="installs Debian packages"
    [scripts/test.sh]="builds and runs this very suite"
    [scripts/cross-build.sh]="a whole armhf build (CI runs it as a check of its own)"
    [scripts/test-armhf.sh]="needs the armhf build (CI runs it as a check of its own)"
    [scripts/size-report.sh]="reports on the armhf build (CI's armhf check runs it)"
    [scripts/bench.sh]="a whole Release build of the benchmarks"
    [scripts/bench-compare.sh]="two whole Release builds of the benchmarks"
    [scripts/e2e.sh]="the console in chromium (CI runs it as a check of its own)"
    [scripts/onvif.sh]="the ONVIF client tests (ctest runs them as OnvifClient.*)"
    [serve]="serves until Ctrl-C (tests/test_serve.cpp starts it as a server)"
    [scripts/package.sh]="two whole package builds with lintian (CI runs it as a check of its own)"
    [scripts/exports.sh]="checks the native build's exports; a sanitizer build exports more (CI runs it as a check of its own)"
)

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/repo"
mkdir -p "$copy" "$scratch/bin" "$scratch/tmp"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$copy" -xf -
ln -s "$build_dir" "$copy/build"
ln -s "$build_dir/tools/sensorctl/sensorctl" "$scratch/bin/sensorctl"
export PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp"

# The shell lines of the ```sh blocks, continuation lines joined.
mapfile -t lines < <(awk '
    /^```/ { inside = ($0 == "```sh"); next }
    inside {
        line = pending $0
        if (line ~ /\\$/) { pending = substr(line, 1, length(line) - 1); next }
        pending = ""
        print line
    }' "$source_dir/README.md" "$source_dir"/docs/*.md)

passed=0 failed=0
for line in "${lines[@]}"; do
    # The command: the first word after any VAR=value words.
    read -ra words <<<"$line"
    command=""
    for word in "${words[@]}"; do
        [[ "$word" == *=* && "$word" != -* ]] && continue
        command="$word"
        break
    done
    [[ "$command" == sensorctl || "$command" == build/tools/sensorctl/sensorctl ||
        "$command" == scripts/* ]] || continue
    reason=""
    for script in "${!skipped[@]}"; do
        [[ " $line " == *" $script "* ]] && reason="${skipped[$script]}"
    done
    if [[ -n "$reason" ]]; then
        echo "skipped: $line   ($reason)"
        continue
    fi
    output="$(cd "$copy" && timeout 300 bash -c "$line" 2>&1 </dev/null)"
    status=$?
    if ((status == 0)); then
        echo "ok: $line"
        passed=$((passed + 1))
    else
        echo "FAILED (status $status): $line"
        sed 's/^/    /' <<<"$output"
        failed=$((failed + 1))
    fi
done
echo "README examples: $passed passed, $failed failed"
((failed == 0 && passed > 0))
