#!/usr/bin/env bash
# End to end on a real X display (a fresh Xvfb with a window manager): test_bout_en_bout writes
# a generated mix, the test host plays it through the built module with its window open and
# screenshots the window once it stands still; test_bout_en_bout then measures the same file
# offline, renders the real editor with that record and compares the cards and the status bar.
#
#   bout_en_bout.sh <VernaluxHote> <Vernalux.vst3> <test_bout_en_bout> <dossier de sortie>
set -euo pipefail

. "$(dirname "$0")/pilote_hote.sh" "$@"

hote="$1"
module="$2"
comparateur="$3"
sortie="$4"
mkdir -p "$sortie"
rm -f "$sortie"/*.png "$sortie"/*.xml "$sortie"/*.wav

# 12 s: a whole number of seconds, so that the status bar tells a complete analysis from one
# sample short.
"$comparateur" --ecrire-mix "$sortie/mix.wav" || echec "le mix ne s'ecrit pas"

# The pointer away from where the window opens: no hovered look, no tooltip.
xdotool mousemove 1590 990

lancer_hote "$hote" "$module" --fenetre --commandes --jouer "$sortie/mix.wav"

# "pret" comes once the whole file has gone through the module and the transport has stopped.
attendre_fenetre 120

# A fresh instance: voice mode and the whole-track view.
commande "etat $sortie/etat.xml"
grep -q 'vueDirect="0"' "$sortie/etat.xml" || echec "la vue n'est pas celle du morceau entier"
grep -q 'modeVoix="1"' "$sortie/etat.xml" || echec "le mode n'est pas « avec voix »"

# The analysis thread drains what is left of the queue and publishes every 80 ms, the window
# copies it every 83 ms: wait until the picture stops changing over a second. The comparison
# then proves from the status bar ("12 s analysées", stopped, nothing dropped) that it shows
# the whole file.
commande "capture $sortie/fenetre.png"
stable=0
for _ in $(seq 30); do
    sleep 1
    commande "capture $sortie/suivante.png"

    if cmp -s "$sortie/fenetre.png" "$sortie/suivante.png"; then
        stable=1
        break
    fi

    mv "$sortie/suivante.png" "$sortie/fenetre.png"
done
rm -f "$sortie/suivante.png"
[ "$stable" -eq 1 ] || echec "la fenetre change encore apres 30 s"

terminer_hote

VERNALUX_BOUT_MIX="$sortie/mix.wav" VERNALUX_BOUT_CAPTURE="$sortie/fenetre.png" VERNALUX_IMAGES="$sortie" \
    "$comparateur" || echec "la fenetre ne montre pas la mesure hors ligne (images dans $sortie)"
echo "Bout en bout : les cartes montrent la mesure hors ligne (images dans $sortie)."
