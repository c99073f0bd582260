#!/usr/bin/env bash
# Durability of a flush as the kernel sees it: strace records the file calls of
# `sensorctl --root D --create "set 34 61" flush`, and every stored file put in place by a rename
# must have had its bytes flushed (fsync after its last write) before the rename, and its folder
# flushed after it. Skips (77) where strace is missing or may not trace.
#
#   tests/flush_durability.sh SENSORCTL
set -uo pipefail

sensorctl="$1"
command -v strace >/dev/null || { echo "strace not found (.ci/run installs it): skipped"; exit 77; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

if ! strace -qq -f -o "$scratch/probe" -e trace=getpid true 2>"$scratch/probe.err"; then
    echo "strace may not trace here: skipped ($(head -n 1 "$scratch/probe.err"))"
    exit 77
fi

# LeakSanitizer cannot work under ptrace: a sanitizer build runs traced without it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
strace -qq -f -s 0 -o "$scratch/trace" -e signal=none \
    -e trace=open,openat,creat,write,pwrite64,fsync,fdatasync,close,rename,renameat,renameat2 \
    "$sensorctl" --root "$scratch/cam" --create "set 34 61" flush >"$scratch/out" 2>&1
status=$?
if [[ $status -ne 0 ]] || ! grep -qx 'flush: ok' "$scratch/out"; then
    echo "FAILED: sensorctl ended with $status:"
    sed 's/^/    | /' "$scratch/out"
    exit 1
fi

# One pass over the trace (calls split by another thread's are joined first). Per path: the line
# of its last write and of its last fsync; per rename: the new name's folder must be fsync'ed
# on a later line.
awk '
    / <unfinished \.\.\.>$/ { pending[$1] = substr($0, 1, length($0) - 17); next }
    / resumed>/ {
        rest = $0
        sub(/^[0-9]+ +<\.\.\. [a-z0-9_]+ resumed>/, "", rest)
        $0 = pending[$1] rest
        delete pending[$1]
    }
    function quoted(text, n,   i, parts) { split(text, parts, "\""); return parts[2 * n] }
    function result() { return $NF }
    {
        call = $2
        sub(/\(.*/, "", call)
        args = substr($0, index($0, "(") + 1)
    }
    (call == "openat" || call == "open" || call == "creat") && result() ~ /^[0-9]+$/ {
        path = quoted(args, 1)
        open_path[$1 "/" result()] = path
        if (args ~ /O_DIRECTORY/) is_folder[path] = 1
        next
    }
    (call == "write" || call == "pwrite64") && result() ~ /^[0-9]+$/ {
        split(args, a, ",")
        path = open_path[$1 "/" a[1]]
        if (path != "") last_write[path] = NR
        next
    }
    (call == "fsync" || call == "fdatasync") && result() == "0" {
        split(args, a, ")")
        path = open_path[$1 "/" a[1]]
        if (path != "") last_sync[path] = NR
        next
    }
    call == "close" { split(args, a, ")"); delete open_path[$1 "/" a[1]]; next }
    call ~ /^rename/ && result() == "0" {
        from = quoted(args, 1)
        to = quoted(args, 2)
        if (to !~ /^\/mnt\/mtd\//) next
        ++renames
        if (!(from in last_sync) || last_sync[from] < last_write[from]) {
            print "FAILED: " from " renamed to " to " before its bytes were flushed"
            ++failures
        }
        folder = to
        sub(/\/[^\/]*$/, "", folder)
        waiting[to] = folder
        renamed_at[to] = NR
        next
    }
    END {
        for (to in waiting) {
            folder = waiting[to]
            if (!(folder in last_sync) || !(folder in is_folder) || last_sync[folder] < renamed_at[to]) {
                print "FAILED: the folder " folder " was not flushed after " to " was put in place"
                ++failures
            }
        }
        if (renames == 0) { print "FAILED: no stored file was put in place by a rename"; ++failures }
        if (failures) exit 1
        printf "%d stored files flushed before their rename, their folders after it\n", renames
    }' "$scratch/trace" || { echo "trace: $(wc -l <"$scratch/trace") lines"; exit 1; }
