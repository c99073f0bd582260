#!/usr/bin/env bash
# sensorctl's bash completion: a table of command lines (the word being completed last) and the
# words the completion must offer, or must not. It runs the tool it completes for (its --help and
# help keys), which needs no device.
#
#   tests/sensorctl_completion.sh COMPLETION SENSORCTL
set -uo pipefail

# shellcheck source=/dev/null
source "$1"
sensorctl="$2"
failures=0

# The words offered for the line (the tool's path as its first word).
offered() {
    COMP_WORDS=("$sensorctl" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _sensorctl
    echo " ${COMPREPLY[*]} "
}

# line | words offered (each) | words not offered (each)
cases=(
    "se|set serve|"
    "--root /tmp/x se|set serve|"
    "--|--root --quiet --script|--listen --tls-cert"
    "serve --|--listen --user --password-file --tls-cert --tls-key|--root --quiet"
    "serve |--listen --tls-key|set get status"
    "flush se|set|serve"
    "set se|sensor_fps|serve set"
    "set bri|brightness|KEY_BRIGHTNESS"
    "get KEY_BRI|KEY_BRIGHTNESS|brightness"
    "get key_sat|KEY_SATURATION|"
    "get 34 sat|saturation|"
    "range max_sh|max_shutter|"
    "list contr|contrast|"
    "--debug |"
)
for row in "${cases[@]}"; do
    IFS='|' read -r line wanted unwanted <<<"$row"
    read -ra words <<<"$line"
    [[ "$line" == *" " ]] && words+=("")
    got="$(offered "${words[@]}")"
    for word in $wanted; do
        [[ "$got" == *" $word "* ]] || { echo "FAILED: '$line' does not offer $word:$got"; failures=$((failures + 1)); }
    done
    for word in $unwanted; do
        [[ "$got" != *" $word "* ]] || { echo "FAILED: '$line' offers $word:$got"; failures=$((failures + 1)); }
    done
    [[ -n "$wanted$unwanted" || "$got" == "  " ]] || { echo "FAILED: '$line' offers$got"; failures=$((failures + 1)); }
done
if ((failures)); then
    echo "completion: $failures failed"
    exit 1
fi
echo "completion: every case passed"
