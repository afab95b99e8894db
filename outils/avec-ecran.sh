#!/usr/bin/env bash
# Runs a command on an X display: the current one when there is one (unless --neuf is given),
# else a fresh virtual display (Xvfb) with the openbox window manager, stopped afterwards. The
# framework's windows need a window manager: on a bare Xvfb they die of an X error.
#
#   outils/avec-ecran.sh [--neuf] commande [arguments...]
set -uo pipefail

neuf=0
if [ "${1:-}" = "--neuf" ]; then
    neuf=1
    shift
fi

if [ "$neuf" -eq 0 ] && [ -n "${DISPLAY:-}" ] && xprop -root > /dev/null 2>&1; then
    exec "$@"
fi

for outil in Xvfb openbox xprop; do
    if ! command -v "$outil" > /dev/null; then
        echo "Il manque $outil : lance outils/installer-dependances.sh." >&2
        exit 1
    fi
done

numero=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$numero" > /dev/null 2>&1 &
xvfb=$!
gestionnaire=""

arreter() {
    [ -n "$gestionnaire" ] && kill "$gestionnaire" 2> /dev/null
    kill "$xvfb" 2> /dev/null
    wait 2> /dev/null
    rm -f "$numero"
}
trap arreter EXIT

# Xvfb writes the number of the free display it took once it accepts connections. A loaded
# machine may take long to start either server: 60 s each.
for _ in $(seq 1200); do
    [ -s "$numero" ] && break
    sleep 0.05
done

if [ ! -s "$numero" ]; then
    echo "Xvfb n'a pas demarre." >&2
    exit 1
fi

export DISPLAY=":$(head -n 1 "$numero")"
openbox > /dev/null 2>&1 &
gestionnaire=$!

for _ in $(seq 1200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && break
    sleep 0.05
done

# Without it the framework's first window dies of an X error: say so rather than run.
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id"; then
    echo "Le gestionnaire de fenetres (openbox) n'a pas demarre." >&2
    exit 1
fi

"$@"
