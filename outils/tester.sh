#!/usr/bin/env bash
# Builds everything once and runs every test; then the threaded tests again under the address
# (with undefined-behaviour) and thread sanitizers, each in a tree of its own that builds only
# them and what they link; then the Windows x64 bundle, cross-built, and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

outils/installer-dependances.sh
# Most tests spend their time waiting on threads, sockets and windows: twice as many as the cores
# keep a small machine busy.
essais=$(( 2 * $(nproc) ))

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --no-tests=error --output-on-failure -j "$essais"

# Tests labelled "adresse" run in the address tree only.
for s in address thread; do
    exclus=()
    [ "$s" = thread ] && exclus=(-LE adresse)
    cmake -S . -B "build-$s" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERNALUX_SANITIZER="$s" -DVERNALUX_OUTILS=OFF
    cmake --build "build-$s" --target essais_fil
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
        ctest --test-dir "build-$s" --no-tests=error --output-on-failure -L fil "${exclus[@]}" -j "$essais"
done

# Windows: the test hosts and the import check on the module, and the pure core's unit tests,
# each program run under Wine by the toolchain's emulator (outils/windows/wine.sh).
outils/construire-windows.sh --essais
for arbre in build-windows build-windows-coeur; do
    ctest --test-dir "$arbre" --no-tests=error --output-on-failure -j "$essais"
done

# The Windows reader's readings against the Linux reader's, on files the Linux tree makes, and
# the hostile files read by both readers.
cmake -S . -B build -DVERNALUX_ARBRE_WINDOWS="$PWD/build-windows"
cmake --build build --target test_lectures_windows test_reference_hostile
ctest --test-dir build --no-tests=error --output-on-failure -j "$essais" -R '^(test_lectures_windows|test_reference_hostile)$'

