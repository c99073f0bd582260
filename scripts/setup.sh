#!/usr/bin/env bash
# Installs the Debian packages that the native build, the tests (tmux drives sensorctl's
# prompt; ffmpeg's ffprobe reads the picture's streams), sensorctl (libedit; its HTTP server:
# libmicrohttpd, cpp-httplib, nlohmann-json, OpenSSL; the simulated picture: libjpeg-turbo, and
# GStreamer's RTSP server with the RTP/JPEG payloader of plugins-good for its stream) and
# the benchmarks need, plus any packages named as arguments (e.g. libtinyxml-dev:armhf), only
# those missing.
# Uses apt-get: run as root or with sudo available. An armhf package named as an argument adds
# the armhf architecture first.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libtinyxml-dev libedit-dev libgtest-dev
    libgmock-dev googletest libbenchmark-dev tmux libcpp-httplib-dev nlohmann-json3-dev libssl-dev
    openssl libturbojpeg0-dev ffmpeg libmicrohttpd-dev libgstrtspserver-1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    "$@")

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)

# Installed, as named; a plain name that also has an armhf instance is asked for the native one.
installed() {
    dpkg -s "$1" >/dev/null 2>&1 && return
    [[ "$1" != *:* ]] && dpkg -s "$1:$(dpkg --print-architecture)" >/dev/null 2>&1
}

if [[ " ${packages[*]} " == *:armhf\ * ]] &&
    ! dpkg --print-foreign-architectures | grep -qx armhf; then
    "${sudo[@]}" dpkg --add-architecture armhf
fi
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
    echo "packages: all present"
    exit 0
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
