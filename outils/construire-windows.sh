#!/usr/bin/env bash
# Builds the Windows x64 bundle on a Debian 12 machine: installs the cross compiler, Wine and
# nasm, cross-builds the C libraries into the cache (reused while their versions do not change),
# then builds build-windows/Vernalux_artefacts/Release/VST3/Vernalux.vst3.
#
#   outils/construire-windows.sh [--essais]
#
# --essais also builds the tests that outils/tester.sh runs under Wine: the test hosts and the
# import check in build-windows/, the pure core's unit tests in build-windows-coeur/.
set -euo pipefail
cd "$(dirname "$0")/.."

cibles=(Vernalux_VST3)
[ "${1:-}" = "--essais" ] && cibles=(all)

outils/installer-dependances.sh --windows

outils/windows/bibliotheques.sh

cache=${VERNALUX_CACHE_WINDOWS:-$HOME/.cache/vernalux-windows}
options=(-G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE="$PWD/outils/windows/mingw-w64-x86_64.cmake"
    -DCMAKE_PREFIX_PATH="$cache/prefix" -DVERNALUX_PREFIXE_WINDOWS="$cache/prefix"
    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5)
coeurs=$(nproc)
travaux=$(( coeurs < 6 ? coeurs : 6 ))

cmake -S . -B build-windows "${options[@]}"
cmake --build build-windows --target "${cibles[@]}" -j "$travaux"

if [ "${1:-}" = "--essais" ]; then
    cmake -S . -B build-windows-coeur "${options[@]}" -DVERNALUX_MODULE=OFF
    cmake --build build-windows-coeur -j "$travaux"
fi

echo "Paquet Windows : build-windows/Vernalux_artefacts/Release/VST3/Vernalux.vst3"
