#!/usr/bin/env bash
# The window on a real X display (a fresh Xvfb with a window manager): the in-process window
# tests, then the test host opens the module's own editor through the VST3 boundary, plays a
# demo signal, drops a second one on the reference strip (read by the bundle's reader program),
# and real pointer clicks (xdotool) on the voice selector, the view selector and the reset pill
# change the module's state chunk and the picture. A file that is no audio, dropped the same way,
# ends the host in error.
#
#   fenetre_reelle.sh <VernaluxHote> <Vernalux.vst3> <test_editeur_fenetre> <dossier de sortie>
set -euo pipefail

. "$(dirname "$0")/pilote_hote.sh" "$@"

hote="$1"
module="$2"
essai_fenetre="$3"
sortie="$4"
mkdir -p "$sortie"
rm -f "$sortie"/*.png "$sortie"/*.xml "$sortie"/*.wav

# 1. Pills and tooltips, in-process.
"$essai_fenetre"

# 2. The module through the host, driven line by line; "pret" comes once the strip shows the
#    dropped reference ready.
"$hote" --ecrire-demo "$sortie/demo.wav" --ecrire-reference "$sortie/reference.wav" --secondes 6
xdotool mousemove 1590 990   # away from the window: no tooltip over the strip
lancer_hote env KOLMERI_PORT_ESSAI=31710 "$hote" "$module" --fenetre --commandes --jouer "$sortie/demo.wav" \
    --reference "$sortie/reference.wav"

attendre_fenetre 90
[ "$largeur" -eq 960 ] && [ "$hauteur" -eq 660 ] || echec "taille $largeur x $hauteur au lieu de 960 x 660"

# "r,g,b" of a pixel of a picture (window coordinates).
pixel() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# The accent gradient is blue-cyan: far more blue than red.
accent() {
    local r g b
    IFS=, read -r r g b <<< "$(pixel "$1" "$2" "$3")"
    [ "$b" -gt $((r + 80)) ] && [ "$b" -gt 150 ]
}

egal() {
    [ "$(pixel "$1" "$2" "$3")" = "$4" ] || echec "$5 : pixel ($2, $3) de $(basename "$1") = $(pixel "$1" "$2" "$3"), attendu $4"
}

etat_contient() {
    grep -q "$2" "$1" || echec "etat $(basename "$1") sans $2 : $(tr -d '\n' < "$1")"
}

# X events reach the host in order: a click needs no pause, what it changes is waited for.
clic() {
    xdotool mousemove $((x + $1)) $((y + $2)) click 1
}

pixel_egal() {
    [ "$(pixel "$1" "$2" "$3")" = "$4" ]
}

ligne=38   # the middle of the header's controls
commande "capture $sortie/avant.png"
commande "etat $sortie/avant.xml"
etat_contient "$sortie/avant.xml" 'modeVoix="1"'
etat_contient "$sortie/avant.xml" 'vueDirect="0"'
etat_contient "$sortie/avant.xml" "reference=\"$sortie/reference.wav\""

# The reference strip (16, 70, 928 x 46) ready: its dashed top edge in the soft accent, 5 on
# 4 off, so more than a third of it past the corners.
en_accent=$(convert "$sortie/avant.png" -crop "$((largeur - 56))x1+28+70" +repage -depth 8 txt:- |
    awk -F'[,:() ]+' 'NR > 1 && $5 > $3 + 60 && $4 > $3 + 40 { n++ } END { print n + 0 }')
[ "$en_accent" -gt $(((largeur - 56) / 3)) ] || echec "la reference n'est pas montree prete ($en_accent pixels du bord en accent)"

# The voice selector's chosen segment is the first accent pixel of the header row after the
# logo (which ends at 154) and the "Mix auto" pill (its plain fill, then the background); it ends
# where the selector's plain fill (0x141414) starts again.
read -r debut_voix fin_voix <<< "$(convert "$sortie/avant.png" -crop "${largeur}x1+0+$ligne" +repage -depth 8 txt:- |
    awk -F'[,:() ]+' 'NR > 1 && $1 >= 170 {
        x = $1; r = $3; g = $4; b = $5
        if (etat == 0 && r == 20 && g == 20 && b == 20) etat = 1
        else if (etat == 1 && r == 10 && g == 10 && b == 10) etat = 2
        else if (etat == 2 && debut == "" && b > r + 80 && b > 150) debut = x
        else if (debut != "" && r == 20 && g == 20 && b == 20) { print debut, x - 1; exit }
    }')"
[ -n "${fin_voix:-}" ] || echec "selecteur de voix introuvable"
demi=$((fin_voix - debut_voix + 7))               # half the selector: segment + insets
instrumental=$((debut_voix - 3 + demi + demi / 2))  # middle of its right half
echo "Selecteur de voix : segment choisi de $debut_voix a $fin_voix, clic a $instrumental"

# The controls card (x 529, y 224 at 960 x 660) is 176 high with vocals: 144 below its top, in
# its padding column, it still is card, not gap.
egal "$sortie/avant.png" 537 368 "20,20,20" "carte des controles avec voix"

# Voice selector: the choice changes on the press, before the release.
xdotool mousemove $((x + instrumental)) $((y + ligne)) mousedown 1
attendre_etat "$sortie/appui.xml" 'modeVoix="0"'
appui_peint() {
    accent "$1" "$instrumental" "$ligne" && pixel_egal "$1" 537 368 "10,10,10"
}
attendre_image "$sortie/appui.png" appui_peint "$sortie/appui.png" || true
xdotool mouseup 1
accent "$sortie/appui.png" "$instrumental" "$ligne" || echec "« Instrumental » n'est pas choisi a l'appui"
accent "$sortie/appui.png" $((debut_voix + 2)) "$ligne" && echec "« Avec voix » reste choisi"
egal "$sortie/appui.png" 537 368 "10,10,10" "carte des controles sans voix (138 de haut)"

# View selector: its right half ends 10 before the reset pill (x 794 at 960 wide).
clic $((largeur - 16 - 150 - 10 - 20)) "$ligne"

# Reset pill: pressed, dragged away and released outside, then a real click; the pointer
# stays over it, which shows its hovered look.
remise=$((largeur - 16 - 75))
xdotool mousemove $((x + remise)) $((y + ligne)) mousedown 1 mousemove $((x + remise)) $((y + 140)) mouseup 1
clic "$remise" "$ligne"

attendre_etat "$sortie/apres.xml" 'vueDirect="1"'
etat_contient "$sortie/apres.xml" 'modeVoix="0"'
apres_peint() {
    accent "$1" $((largeur - 16 - 150 - 10 - 8)) "$ligne" && pixel_egal "$1" $((largeur - 16 - 150 + 5)) "$ligne" "42,42,42"
}
attendre_image "$sortie/apres.png" apres_peint "$sortie/apres.png" || true
accent "$sortie/apres.png" $((largeur - 16 - 150 - 10 - 8)) "$ligne" || echec "« En direct » n'est pas choisi"
egal "$sortie/apres.png" $((largeur - 16 - 150 + 5)) "$ligne" "42,42,42" "pilule de remise a zero survolee"

terminer_hote

# 3. A file that is no audio, under an accepted name: the strip shows the reader's error, and the
#    host says so and ends in error, well before its minute.
printf "pas du son %.0s" $(seq 4000) > "$sortie/pas-audio.wav"
debut=$SECONDS
code=0
message=$(env KOLMERI_PORT_ESSAI=31710 "$hote" "$module" --fenetre --attente 0 --reference "$sortie/pas-audio.wav" \
    --capture "$sortie/erreur.png") || code=$?
[ "$code" -eq 1 ] || echec "l'hote finit avec $code sur une reference illisible : $message"
grep -q "La reference est en erreur" <<< "$message" || echec "message inattendu sur une reference illisible : $message"
[ $((SECONDS - debut)) -lt 50 ] || echec "l'erreur de la reference n'est vue qu'apres $((SECONDS - debut)) s"
[ -s "$sortie/erreur.png" ] || echec "pas d'image de la fenetre en erreur"

echo "Fenetre reelle : tout est bon (images dans $sortie)."
