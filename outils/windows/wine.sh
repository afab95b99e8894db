#!/usr/bin/env bash
# Runs a Windows program under Wine and returns its exit code:
#
#   outils/windows/wine.sh PROGRAMME.exe [arguments...]
#
# The prefix is $WINEPREFIX, else the folder "wine" of the build tree that holds the program
# (else build-windows/wine), made on first use. Windows go to the current display when it has a
# window manager, else to a virtual display (Xvfb with openbox) shared by every program of the
# prefix and stopped once the last one has ended: the prefix's desktop process keeps the display
# it started on. Wine's own messages on standard error are kept out of the program's.
set -uo pipefail

ici=$(cd "$(dirname "$0")" && pwd)
racine=$(cd "$ici/../.." && pwd)

if [ $# -lt 1 ]; then
    echo "usage : $0 programme.exe [arguments...]" >&2
    exit 2
fi

for outil in wine wineserver; do
    if ! command -v "$outil" > /dev/null; then
        echo "Wine est absent ($outil introuvable) : lance outils/construire-windows.sh, qui l'installe." >&2
        exit 1
    fi
done
if [ ! -x /usr/lib/wine/wine64 ]; then
    echo "Wine 64 bits est absent (/usr/lib/wine/wine64) : lance outils/construire-windows.sh." >&2
    exit 1
fi

if [ -z "${WINEPREFIX:-}" ]; then
    arbre=""
    dossier=$(cd "$(dirname "$1")" 2> /dev/null && pwd)
    while [ -n "$dossier" ] && [ "$dossier" != / ]; do
        if [ -f "$dossier/CMakeCache.txt" ]; then
            arbre=$dossier
            break
        fi
        dossier=$(dirname "$dossier")
    done
    WINEPREFIX=${arbre:-$racine/build-windows}/wine
fi
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer on a new prefix: nothing here needs them, and they would ask.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

if ! mkdir -p "$(dirname "$WINEPREFIX")" 2> /dev/null || ! touch "$WINEPREFIX.verrou" 2> /dev/null; then
    echo "Le prefixe Wine $WINEPREFIX ne peut pas etre cree la." >&2
    exit 1
fi
verrou=$WINEPREFIX.verrou
occupe=$WINEPREFIX.occupe
ecran=$WINEPREFIX.ecran

# Wine's lines: its loader's and its debug channels', and the X11 and audio drivers' complaints
# on a virtual display. Everything else on standard error is the program's. Wine's own are kept
# aside, and shown when the program fails.
motifWine='^(wine: |wine client error|[0-9a-f]{4}:(err|fixme|warn|trace):|err:|fixme:|MESA|ALSA lib |Xlib: |X Error|  (Major|Minor|Serial|Resource|Current serial))'
filtrer() { # filtrer FICHIER: Wine's lines into FICHIER, the program's to standard error
    local ligne
    while IFS= read -r ligne || [ -n "$ligne" ]; do
        if [[ "$ligne" =~ $motifWine ]]; then
            printf '%s\n' "$ligne" >> "$1"
        else
            printf '%s\n' "$ligne" >&2
        fi
    done
    return 0
}

ecran_vivant() {
    [ -s "$ecran" ] && DISPLAY=$(cat "$ecran") xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"
}

# Every run holds a shared lock on $occupe; the display's keeper waits for the exclusive one, so
# it outlives the last run, then lets the prefix's processes end before its display goes.
exec 8> "$occupe"
exec 9> "$verrou"
flock 9

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Nouveau prefixe Wine : $WINEPREFIX" >&2
    if ! wineboot -i < /dev/null > "$WINEPREFIX.wineboot.log" 2>&1 || ! wineserver -w; then
        echo "Le prefixe Wine $WINEPREFIX n'a pas demarre (wineboot) :" >&2
        tail -n 20 "$WINEPREFIX.wineboot.log" >&2
        rm -rf "$WINEPREFIX"
        exit 1
    fi
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Le prefixe Wine $WINEPREFIX n'a pas demarre : pas de registre apres wineboot." >&2
        cat "$WINEPREFIX.wineboot.log" >&2
        rm -rf "$WINEPREFIX"
        exit 1
    fi
fi

flock -s 8
if [ -n "${DISPLAY:-}" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; then
    :
else
    if ! ecran_vivant; then
        rm -f "$ecran"
        # The keeper is detached from the caller's pipes, so that a test's output ends with it.
        setsid "$racine/outils/avec-ecran.sh" --neuf bash -c '
            echo "$DISPLAY" > "$1.tmp" && mv "$1.tmp" "$1"
            exec 8> "$2"
            flock -x 8
            wineserver -w
            rm -f "$1"' gardien "$ecran" "$occupe" < /dev/null > /dev/null 2> "$WINEPREFIX.ecran.log" 8>&- 9>&- &
        for _ in $(seq 1200); do
            ecran_vivant && break
            kill -0 $! 2> /dev/null || break
            sleep 0.05
        done
        if ! ecran_vivant; then
            echo "L'ecran virtuel de Wine (Xvfb avec openbox) n'a pas demarre :" >&2
            cat "$WINEPREFIX.ecran.log" >&2
            exit 1
        fi
    fi
    DISPLAY=$(cat "$ecran")
    export DISPLAY
fi

# The prefix's server, started here with no link to the caller's output: it and the desktop
# process outlive the program by a few seconds, and a test's output would stay open meanwhile.
wineserver -p2 < /dev/null > /dev/null 2>&1 8>&- 9>&-
exec 9>&-

messagesWine=$(mktemp)
trap 'rm -f "$messagesWine"' EXIT
{ wine "$@" 2>&1 1>&3 3>&- 8>&- | filtrer "$messagesWine"; } 3>&1
code=${PIPESTATUS[0]}
if [ "$code" -ne 0 ] && [ -s "$messagesWine" ]; then
    echo "Sous Wine, $1 a fini avec le code $code ; messages de Wine :" >&2
    tail -n 20 "$messagesWine" >&2
fi
exit "$code"
