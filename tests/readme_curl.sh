#!/usr/bin/env bash
# Runs docs/serve.md's curl block (the one that sets U=http://127.0.0.1:8080) as pasted against a
# sensorctl serve on a free loopback port of a scratch device, line by line in one shell (its
# variables and cookie jar carry over): the address is the only word changed. Lines that
# follow a stream (curl -N) are left out. Fails when a line's status is not 0 or an answer
# carries an "error".
#
#   tests/readme_curl.sh SOURCE_DIR SENSORCTL
set -uo pipefail

source_dir="$1"
sensorctl="$2"

scratch="$(mktemp -d)"
server=""
cleanup() {
    [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

coproc SERVE {
    SENSORCTL_PASSWORD=secret exec "$sensorctl" --root "$scratch/dev" --create \
        --sleep-scale 0.01 serve --listen 127.0.0.1:0 --rtsp-listen 127.0.0.1:0 2>/dev/null
}
server=$SERVE_PID
read -r -t 60 first <&"${SERVE[0]}"
[[ "$first" =~ ^serving\ on\ (http://127\.0\.0\.1:[0-9]+)/$ ]] || {
    echo "no server: $first"
    exit 1
}
address="${BASH_REMATCH[1]}"

mapfile -t lines < <(awk '
    /^```/ { if (inside && found) exit; inside = ($0 == "```sh"); found = 0; block = ""; next }
    inside && /^U=http:\/\/127\.0\.0\.1:8080$/ { found = 1 }
    inside { block = block $0 "\n"; if (found) { printf "%s", block; block = "" } }
' "$source_dir/docs/serve.md")
((${#lines[@]} > 3)) || {
    echo "docs/serve.md has no curl block with U=http://127.0.0.1:8080"
    exit 1
}

# One shell runs the lines in turn, each followed by a marker with its status.
run="$scratch/run.sh"
: >"$run"
shown=()
for line in "${lines[@]}"; do
    [[ "$line" == *" -N "* ]] && continue
    [[ "$line" == "U=http://127.0.0.1:8080" ]] && line="U=$address"
    printf '%s\nprintf "\\n@@status %%s\\n" "$?"\n' "$line" >>"$run"
    shown+=("$line")
done
mapfile -t results < <(cd "$scratch" && timeout 120 bash "$run" 2>&1 </dev/null |
    awk '/^@@status / { print $2 "\t" out; out = ""; next } { out = out $0 " " }')

failed=0
for i in "${!shown[@]}"; do
    result="${results[$i]:-none}"
    status="${result%%$'\t'*}"
    output="${result#*$'\t'}"
    if [[ "$status" != 0 || "$output" == *'"error"'* ]]; then
        echo "FAILED (status $status): ${shown[$i]}"
        echo "    ${output:0:300}"
        failed=$((failed + 1))
    else
        echo "ok: ${shown[$i]}"
    fi
done
((failed == 0))
