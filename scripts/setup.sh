#!/usr/bin/env bash
# Installs the Debian packages the native build, the tests, the tool and the benchmarks need,
# only those that are missing (apt-get; run as root or with sudo available).
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libtinyxml-dev libgtest-dev libgmock-dev
          googletest libbenchmark-dev)
missing=()
for package in "${packages[@]}" "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    echo "installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
