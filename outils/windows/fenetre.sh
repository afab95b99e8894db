#!/usr/bin/env bash
# The Windows test host's window under Wine: a demo signal played through the module's editor,
# the window saved as a PNG, which must show a painted window (not one flat colour).
#
#   outils/windows/fenetre.sh VernaluxHote.exe Vernalux.vst3 sortie.png
set -euo pipefail
ici=$(cd "$(dirname "$0")" && pwd)
hote=$1 module=$2 png=$3
demo=${png%.png}-demo.wav

rm -f "$png"
"$ici/wine.sh" "$hote" "$module" --ecrire-demo "$demo" --fenetre --jouer "$demo" --capture "$png"

if [ ! -s "$png" ]; then
    echo "L'hote n'a pas ecrit $png." >&2
    exit 1
fi
couleurs=$(identify -format '%k' "$png")
echo "Fenetre : $png ($(identify -format '%wx%h' "$png"), $couleurs couleurs)"
if [ "$couleurs" -lt 64 ]; then
    echo "La fenetre capturee n'a que $couleurs couleurs : elle n'est pas peinte." >&2
    exit 1
fi
