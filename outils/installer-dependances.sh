#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the module; with --windows,
# what it lacks to cross-build the Windows bundle and run its tests under Wine.
set -euo pipefail

if [ "${1:-}" = "--windows" ]; then
    paquets=(
        build-essential dpkg-dev cmake ninja-build pkg-config
        juce-modules-source
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
        nasm wine wine64 xvfb openbox x11-utils imagemagick googletest
    )
else
    paquets=(
        build-essential cmake ninja-build pkg-config git
        juce-modules-source
        libflac-dev libvorbis-dev libogg-dev libopusfile-dev libmpg123-dev libsndfile1-dev
        libavformat-dev libavcodec-dev libavutil-dev
        libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
        fonts-dejavu-core locales-all
        libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev libfftw3-dev
        xvfb openbox x11-utils xdotool imagemagick sox libsox-fmt-mp3 ffmpeg
    )
fi

manquants=()
for p in "${paquets[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done

if [ ${#manquants[@]} -gt 0 ]; then
    sudo_=""
    [ "$(id -u)" -eq 0 ] || sudo_="sudo"
    $sudo_ apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -q --no-install-recommends "${manquants[@]}"
fi
