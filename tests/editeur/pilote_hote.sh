# Sourced by the real-window scripts, after their `set -euo pipefail`: runs the calling script
# again on a fresh virtual display with a window manager (outils/avec-ecran.sh --neuf), then
# drives the test host's command mode.
#
#   . "$(dirname "$0")/pilote_hote.sh" "$@"

racine="$(cd "$(dirname "$0")/../.." && pwd)"

if [ -z "${VERNALUX_ECRAN_NEUF:-}" ]; then
    VERNALUX_ECRAN_NEUF=1 exec "$racine/outils/avec-ecran.sh" --neuf "$0" "$@"
fi

echec() {
    echo "ECHEC : $*" >&2
    exit 1
}

# lancer_hote commande [arguments...]: the host as a coprocess. Its pipes and pid are kept here,
# since bash drops the coprocess's variables once it ends.
lancer_hote() {
    coproc HOTE { "$@"; }
    vers_hote=${HOTE[1]}
    depuis_hote=${HOTE[0]}
    pid_hote=$HOTE_PID
}

# One command line to the host and its one-line answer; an answer "echec ..." fails the script.
commande() {
    echo "$1" >&"$vers_hote"
    local reponse
    read -r -t 30 -u "$depuis_hote" reponse || echec "pas de reponse a « $1 »"
    case "$reponse" in
        echec*) echec "$1 : $reponse" ;;
    esac
}

# attendre_etat fichier motif: the host's state chunk, asked again until it holds the pattern.
# The host reads its X events and its commands separately: a state is waited for, never assumed.
attendre_etat() {
    local limite=$((SECONDS + 30))
    while :; do
        commande "etat $1"
        grep -q "$2" "$1" && return 0
        [ "$SECONDS" -lt "$limite" ] || echec "etat $(basename "$1") sans $2 : $(tr -d '\n' < "$1")"
        sleep 0.05
    done
}

# attendre_image fichier condition...: captures the window into the file until the condition
# (a command and its arguments, run on each capture) holds; 30 s at most.
attendre_image() {
    local image="$1" limite=$((SECONDS + 30))
    shift
    while :; do
        commande "capture $image"
        "$@" && return 0
        [ "$SECONDS" -lt "$limite" ] || return 1
        sleep 0.05
    done
}

# attendre_fenetre secondes: the host's "pret X Y W H" once its window shows and the file is
# played; sets x, y, largeur and hauteur (the editor's screen rectangle).
attendre_fenetre() {
    local ligne
    read -r -t "$1" -u "$depuis_hote" ligne || echec "la fenetre ne s'ouvre pas"
    read -r pret x y largeur hauteur <<< "$ligne"
    [ "$pret" = "pret" ] || echec "reponse inattendue : $ligne"
    echo "Fenetre du module a ($x, $y), $largeur x $hauteur"
}

# "fin" to the host, then its exit code.
terminer_hote() {
    commande "fin"
    wait "$pid_hote" || echec "l'hote se termine en erreur"
}
