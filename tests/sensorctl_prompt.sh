#!/usr/bin/env bash
# sensorctl's prompt on a real terminal: tmux runs it, send-keys types, capture-pane reads the
# screen. Every wait is bounded. Proves: Up recalls the last command (also from the history of an
# earlier session, and of one that a signal ended), Tab completes a key name (with or without
# KEY_), Ctrl-C cancels the line being typed and a running wait, leaving with values not saved
# says how many and asks, quit and Ctrl-D end with status 0 unless the last command failed.
#
#   tests/sensorctl_prompt.sh SENSORCTL
set -uo pipefail

sensorctl="$1"
command -v tmux >/dev/null || { echo "tmux not found (scripts/setup.sh installs it)"; exit 1; }
scratch="$(mktemp -d)"
socket="$scratch/tmux.socket"
tmux() { command tmux -S "$socket" "$@"; }
trap 'tmux kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAILED: $*"
    tmux capture-pane -p -t prompt 2>/dev/null | sed '/^$/d; s/^/    | /'
    failures=$((failures + 1))
}

# Starts a session at the prompt on the device kept in the scratch folder.
start() {
    rm -f "$scratch/status"
    tmux kill-session -t prompt 2>/dev/null
    tmux new-session -d -s prompt -x 150 -y 50 \
        "NO_COLOR=1 '$sensorctl' --root '$scratch/cam' --create --sleep-scale 0.01; echo \$? >'$scratch/status'; sleep 30"
    wait_screen 'sensorctl>$' || fail "no prompt"
}

# True once the last line on the screen matches the pattern (capture-pane drops the blanks at
# the end of a line); 60 s at most, for loaded or emulated machines.
wait_screen() {
    local pattern="$1" tries
    for ((tries = 0; tries < 600; tries++)); do
        tmux capture-pane -p -t prompt | sed '/^$/d' | tail -n 1 | grep -qE -- "$pattern" && return 0
        sleep 0.1
    done
    return 1
}
# The same for any line on the screen.
wait_anywhere() {
    local pattern="$1" tries
    for ((tries = 0; tries < 600; tries++)); do
        tmux capture-pane -p -t prompt | grep -qE -- "$pattern" && return 0
        sleep 0.1
    done
    return 1
}
type_line() {
    tmux send-keys -t prompt -l "$1"
    tmux send-keys -t prompt Enter
}
exit_status() {
    local tries
    for ((tries = 0; tries < 600; tries++)); do
        [[ -s "$scratch/status" ]] && { cat "$scratch/status"; return; }
        sleep 0.1
    done
    echo "none"
}
expect_status() {
    local status
    status="$(exit_status)"
    [[ "$status" == "$1" ]] || fail "$2: status $status, expected $1"
}

# Up recalls the last command; Tab completes KEY_BRI; quit after a clean command is 0.
start
type_line "get 34"
wait_screen 'sensorctl>$' || fail "get 34 gave no new prompt"
tmux send-keys -t prompt Up
wait_screen 'sensorctl> get 34$' || fail "Up did not recall 'get 34'"
tmux send-keys -t prompt Enter
wait_screen 'sensorctl>$'
[[ "$(tmux capture-pane -p -t prompt | grep -c '^KEY_BRIGHTNESS (34) = 50$')" == 2 ]] ||
    fail "the recalled line did not run again"
tmux send-keys -t prompt -l "set KEY_BRI"
tmux send-keys -t prompt Tab
wait_screen 'sensorctl> set KEY_BRIGHTNESS$' || fail "Tab did not complete KEY_BRI"
type_line "60"
wait_anywhere '^set: ok$' || fail "the completed line did not run"
tmux send-keys -t prompt -l "set bri"
tmux send-keys -t prompt Tab
wait_screen 'sensorctl> set brightness ?$' || fail "Tab did not complete bri to brightness"
tmux send-keys -t prompt C-u
# Leaving with a value not saved says so and asks; no keeps the prompt, yes leaves it unsaved.
type_line "quit"
wait_anywhere '^1 value of scheme 0 is not saved: flush saves it' || fail "no unsaved warning"
wait_screen 'Leave without saving\? \[y/N\]$' || fail "no question before leaving"
type_line "n"
wait_screen 'sensorctl>$' || fail "no answered no: the prompt did not come back"
type_line "quit"
wait_screen 'Leave without saving\? \[y/N\]$' || fail "no question on the second quit"
type_line "y"
expect_status 0 "quit after a clean command"

# Ctrl-C cancels the line being typed and a running wait; the prompt goes on. The history of a
# prompt that a signal ends (the terminal closed) is kept, the cancelled line not in it.
start
type_line "get 2337"
wait_anywhere '^KEY_SATURATION \(2337\) = 50$' || fail "get 2337"
tmux send-keys -t prompt -l "set 34 99"
tmux send-keys -t prompt C-c
wait_screen 'sensorctl>$' || fail "Ctrl-C did not give a new prompt"
type_line "get 34"
wait_anywhere '^KEY_BRIGHTNESS \(34\) = 50$' || fail "the cancelled set ran, or get 34 did not"
type_line "wait 600"
sleep 0.5
tmux send-keys -t prompt C-c
wait_anywhere 'error: wait cancelled after' || fail "Ctrl-C did not cancel the wait"
wait_screen 'sensorctl>$' || fail "no prompt after the cancelled wait"
type_line "get 2353"
wait_anywhere '^KEY_CONTRAST \(2353\) = 50$' || fail "the prompt did not go on after Ctrl-C"
tmux kill-session -t prompt
start
tmux send-keys -t prompt Up
wait_screen 'sensorctl> get 2353$' || fail "the history of a prompt ended by a signal was lost"
grep -q 'set.040034.04099' "$scratch/cam/sensorctl_history" && fail "the cancelled line is in the history"
tmux send-keys -t prompt C-u
# The end of input (Ctrl-D) at the question leaves.
type_line "set 34 55"
wait_anywhere '^set: ok$' || fail "set 34 55"
type_line "quit"
wait_screen 'Leave without saving\? \[y/N\]$' || fail "quit did not ask about the value not saved"
tmux send-keys -t prompt C-d
expect_status 0 "Ctrl-D at the question"

# An earlier failure does not count; a failing last command does; Ctrl-D ends like quit.
start
tmux send-keys -t prompt Up
wait_screen 'sensorctl> quit$' || fail "the history of the earlier session was not kept"
tmux send-keys -t prompt C-u
type_line "set 34 1000"
wait_anywhere 'error: value 1000 of key 34' || fail "no error for set 34 1000"
type_line "get brightness"
wait_anywhere '^KEY_BRIGHTNESS \(34\) = 50$' || fail "get brightness"
tmux send-keys -t prompt C-d
expect_status 0 "Ctrl-D after a clean command following a failure"

start
type_line "daynight 2"
wait_anywhere 'usage: daynight 0\|1' || fail "no error for daynight 2"
type_line "quit"
expect_status 1 "quit after a failed command"

if ((failures)); then
    echo "prompt: $failures failed"
    exit 1
fi
echo "prompt: every check passed"
