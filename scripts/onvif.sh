#!/usr/bin/env bash
# The ONVIF client tests: sensorctl serve driven by the npm package `onvif` on 127.0.0.1.
# Builds sensorctl in build/ (BUILD_DIR overrides) when SENSORCTL names no program, installs the
# pinned npm packages of tests/onvif/ with `npm ci` when they are missing or older than the
# lock file, and runs the tests with Node's test runner. Without Node and npm it exits with 77,
# which CTest reports as skipped. The WS-Discovery tests run inside a network namespace of their
# own (unshare -rn: a loopback interface with multicast and a veth pair), so that no multicast
# leaves the machine; where no such namespace can be made they are skipped.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
export SENSORCTL="${SENSORCTL:-$build/tools/sensorctl/sensorctl}"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "node and npm are not installed: the ONVIF client tests are skipped"
    exit 77
fi
if [[ ! -x "$SENSORCTL" ]]; then
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
    cmake --build "$build" --target sensorctl -j"$(nproc)"
fi
cd "$root/tests/onvif"
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund
fi
node --test
if unshare -rn true 2>/dev/null; then
    # Beside loopback a veth pair, v0 10.9.0.1 and v1 10.9.0.2: a network the device does not
    # listen on, whose probes it must not answer (v0 takes datagrams from v1's address, which
    # is one of this namespace's own).
    timeout 120 unshare -rn sh -c 'ip link set lo up && ip link set lo multicast on &&
        ip route add 224.0.0.0/4 dev lo &&
        ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 &&
        ip addr add 10.9.0.2/24 dev v1 && ip link set v0 up && ip link set v1 up &&
        sysctl -qw net.ipv4.conf.v0.accept_local=1 net.ipv4.conf.v0.rp_filter=0 &&
        ONVIF_NETNS=1 node --test discovery.test.js'
else
    echo "no network namespace can be made here: the WS-Discovery tests are skipped"
fi
