#!/usr/bin/env bash
# Fault-injection sweep of sensorctl's save paths on the sample device. For the start, `flush`,
# `reload`, the factory reset and `import`, every system call that touches one of the device's
# files (the stored parameter and version files with their temporary and staged names, their
# folder, the style documents, the machine information, the module configuration, the merged
# style, the imported document) is failed once at every position N: EIO, and EMFILE for opens
# (strace's -e inject=CALL:error=E:when=N, counted over those files only). After each run the
# device starts again normally and exports what it stored; every stored setting must be the old
# one or the one the run asked for, never a factory value nobody asked for, and a run that
# answered success must have saved what it asked. Prints the figures; fails on any lost setting.
# Skips (77) where strace is missing or may not inject.
#
#   tests/fault_sweep.sh SENSORCTL [JOBS]      JOBS runs side by side (default: nproc)
set -uo pipefail

sensorctl="$(realpath "$1")"
jobs="${2:-$(nproc)}"
command -v strace >/dev/null || { echo "strace not found (.ci/run installs it): skipped"; exit 77; }
command -v jq >/dev/null || { echo "jq not found (.ci/run installs it): skipped"; exit 77; }
if ! strace -f -qq -o /dev/null -e inject=access:error=EIO:when=1 true 2>/dev/null; then
    echo "strace may not inject errors here: skipped"
    exit 77
fi
# The runs' own roots live outside the device's /tmp (a device folder inside sensorctl).
scratch="$(mktemp -d /dev/shm/fault-sweep.XXXXXX 2>/dev/null || mktemp -d "$PWD/fault-sweep.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
# LeakSanitizer cannot work under ptrace: a sanitizer build runs traced without it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

tool() { "$sensorctl" --sleep-scale 0.01 --root "$@"; }

# "SCHEME KEY VALUE" lines of a settings document, the window and the scheme mode included.
settings_of() {
    jq -r '.schemeMode as $m | "mode 8000 \($m)", (.schemes[] | .scheme as $s |
        (.values[] | "\($s) \(.key) \(.value)"), (.window | to_entries[] | "\($s) \(.key) \(.value)"))' \
        "$1" | sort
}

# --- the device before, the factory set, the document an import writes ------------------------

config=/mnt/mtd/code/config_file
style=/hd1/moduleConfig/sensorConfig
paths=("$config" "$config/snsversion.cfg" "$config/snsversion.cfg.tmp"
    "$config/sensor-import.commit" "$config/sensor-import.commit.tmp"
    "$style/style/Style.xml" "$style/styleDiversity/StyleDiversity.xml"
    /mnt/mtd/code/factory_setting/machineinfo.ini /hd1/moduleConfig/moduleConfig.xml
    /tmp/merge_style.xml /tmp/merge_style.xml.tmp "$scratch/new.json")
for scheme in 0 1 2 3; do
    file="$config/sensor$scheme.cfg"
    paths+=("$file" "$file.tmp" "$file.import" "$file.import.tmp")
done
watched=()
for path in "${paths[@]}"; do watched+=(-P "$path"); done

tool "$scratch/factory" --create "export $scratch/factory.json" >/dev/null 2>&1 &&
    tool "$scratch/base" --create "set 34 61" "set 2337 62" flush "scheme 1" "set 34 63" flush \
        "scheme 2" "set 2353 64" flush "scheme 3" "set 34 65" flush "scheme 0" \
        "export $scratch/old.json" >/dev/null 2>&1 &&
    cp -a "$scratch/base" "$scratch/tuned" &&
    tool "$scratch/tuned" "set 34 81" "set 2353 82" "scheme 2" "set 34 83" "scheme 0" \
        "export $scratch/new.json --live" >/dev/null 2>&1 ||
    { echo "FAILED: the sample devices could not be prepared"; exit 1; }
settings_of "$scratch/factory.json" >"$scratch/factory.txt"
settings_of "$scratch/old.json" >"$scratch/old.txt"
settings_of "$scratch/new.json" >"$scratch/import.txt"
# A flush of scheme 0 writes these two values over the old set.
awk '$1 == 0 && $2 == 34 { $3 = 71 } $1 == 0 && $2 == 2337 { $3 = 72 } { print }' \
    "$scratch/old.txt" >"$scratch/flush.txt"
cp "$scratch/old.txt" "$scratch/start.txt"
cp "$scratch/old.txt" "$scratch/reload.txt"
cp "$scratch/factory.txt" "$scratch/reset.txt"

# The paths: name, then the commands of its run; what it asks for is NAME.txt.
declare -A commands=(
    [start]="status"
    [flush]="set 34 71|set 2337 72|flush"
    [reload]="set 34 73|reload"
    [reset]="reset --yes"
    [import]="import $scratch/new.json"
)
order=(start flush reload reset import)

run_path() {
    local name="$1" root="$2" prefix=("${@:3}") cmds
    IFS='|' read -r -a cmds <<<"${commands[$name]}"
    "${prefix[@]}" "$sensorctl" --sleep-scale 0.01 --root "$root" "${cmds[@]}" >"$root.out" 2>&1
}

# --- one run: inject, start again, compare --------------------------------------------------

# Prints "NAME CALL ERROR N STATUS LOST": the run's exit status and how many settings the next
# start holds that are neither the old value nor the one asked for (or, after a success, not
# the one asked for).
one_run() {
    local name="$1" call="$2" error="$3" n="$4" root status lost
    root="$scratch/run-$name-$call-$error-$n"
    cp -a "$scratch/base" "$root"
    run_path "$name" "$root" strace -f -qq -o /dev/null "${watched[@]}" \
        -e "inject=$call:error=$error:when=$n"
    status=$?
    if ! tool "$root" "export $root.json" >"$root.check" 2>&1; then
        lost=all
    else
        settings_of "$root.json" >"$root.txt"
        lost="$(awk -v success=$((status == 0)) '
            FILENAME == ARGV[1] { old[$1 " " $2] = $3; next }
            FILENAME == ARGV[2] { asked[$1 " " $2] = $3; next }
            { k = $1 " " $2; seen[k] = 1
              if ($3 != asked[k] && (success || $3 != old[k])) bad++ }
            END { for (k in asked) if (!(k in seen)) bad++; print bad + 0 }' \
            "$scratch/old.txt" "$scratch/$name.txt" "$root.txt")"
    fi
    if [[ "$lost" != 0 ]]; then
        {
            echo "LOST $name $call:$error:when=$n (exit $status, $lost settings)"
            sed 's/^/    | /' "$root.out"
            diff "$scratch/$name.txt" "$root.txt" 2>/dev/null | head -n 8 | sed 's/^/    ~ /'
        } >"$root.report"
    fi
    echo "$name $call $error $n $status $lost"
    rm -rf "$root" "$root.json" "$root.txt" "$root.check" "$root.out"
}
export -f one_run run_path tool settings_of
export sensorctl scratch

# --- count the calls of each path, then sweep them -----------------------------------------

plan="$scratch/plan"
: >"$plan"
for name in "${order[@]}"; do
    root="$scratch/count-$name"
    cp -a "$scratch/base" "$root"
    run_path "$name" "$root" strace -f -qq -o "$root.trace" "${watched[@]}" -e signal=none
    # One line per call: "PID name(" or "PID <... name resumed>"; calls cut by another thread's
    # are counted at their start.
    sed -n -E 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$root.trace" | sort | uniq -c |
        while read -r count call; do
            for ((n = 1; n <= count; n++)); do
                echo "$name $call EIO $n"
                [[ "$call" == open || "$call" == openat ]] && echo "$name $call EMFILE $n"
            done
        done >>"$plan"
    rm -rf "$root" "$root.trace" "$root.out"
done

start=$SECONDS
# bash functions cannot cross xargs: each run is a bash that declares them again.
declare -p commands watched >"$scratch/vars"
results="$(xargs -P "$jobs" -L 1 bash -c 'source "$scratch/vars"; one_run "$@"' _ <"$plan" 2>/dev/null)"
# Runs that ended on a signal (an abort, a crash) rather than with an answer.
crashed="$(awk '$5 >= 128' <<<"$results")"

# --- figures ---------------------------------------------------------------------------------

printf '%-8s %6s %10s %8s\n' path runs "answered" "lost"
printf '%-8s %6s %10s %8s\n' "" "" "failures" "settings"
total_lost=0
for name in "${order[@]}"; do
    awk -v name="$name" '$1 == name { runs++; if ($5 != 0) failed++; if ($6 != 0) lost += ($6 == "all" ? 1 : $6) }
        END { printf "%-8s %6d %10d %8d\n", name, runs, failed, lost }' <<<"$results"
done
read -r runs failed lost < <(awk '{ runs++; if ($5 != 0) failed++; if ($6 != 0) lost += ($6 == "all" ? 1 : $6) }
    END { print runs + 0, failed + 0, lost + 0 }' <<<"$results")
printf '%-8s %6d %10d %8d\n' all "$runs" "$failed" "$lost"
echo "calls failed: $(cut -d' ' -f2 "$plan" | sort -u | tr '\n' ' ')"
if [[ -n "$crashed" ]]; then
    echo "runs ended by a signal (path, call, error, position, exit status):"
    sed 's/^/    /; s/ [^ ]*$//' <<<"$crashed"
fi
echo "$((SECONDS - start)) s with $jobs runs side by side"
if ((lost > 0)); then
    cat "$scratch"/*.report
    echo "FAILED: settings lost"
    exit 1
fi
echo "no setting lost"
