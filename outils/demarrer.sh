#!/usr/bin/env bash
# Builds the module in Release, installs Vernalux.vst3 under ~/.vst3 and runs the test host on it.
set -euo pipefail
cd "$(dirname "$0")/.."

outils/installer-dependances.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target Vernalux_VST3 VernaluxHote

mkdir -p ~/.vst3
rm -rf ~/.vst3/Vernalux.vst3
cp -r build/Vernalux_artefacts/Release/VST3/Vernalux.vst3 ~/.vst3/
echo "Installe : ~/.vst3/Vernalux.vst3"

hote=build/outils/VernaluxHote
"$hote" ~/.vst3/Vernalux.vst3

# The window after a short demo signal, with a second demo dropped on it as the reference (read
# by the bundle's reader program), on the current display or a virtual one, as a PNG.
outils/avec-ecran.sh "$hote" ~/.vst3/Vernalux.vst3 --ecrire-demo build/demo.wav \
    --ecrire-reference build/reference-demo.wav --fenetre --jouer build/demo.wav \
    --reference build/reference-demo.wav --capture build/fenetre-vernalux.png
echo "Fenetre : build/fenetre-vernalux.png"
