#!/usr/bin/env bash
# Cross-builds the C libraries of the Windows build from Debian's source packages, static, into
# one prefix of the cache, and reuses them while their source version and recipe stay the same:
#
#   outils/windows/bibliotheques.sh [NOM...]      (every recipe of recettes/ by default)
#
# The cache is $VERNALUX_CACHE_WINDOWS, else ~/.cache/vernalux-windows:
#   prefix/           include/, lib/ (static archives only), lib/pkgconfig/
#   faits/NOM         "<Debian source version> <sha256 of the recipe>" of the build in prefix/
#   sources/          the Debian source packages, as downloaded
#   apt/              the project's own deb-src list and its indexes
#   journaux/NOM.log  the last build's output
#
# A recipe recettes/NOM.sh, sourced in a subshell inside the unpacked source tree, sets PAQUET
# (the Debian source package) and DEPENDANCES (other recipes), and defines construire, which
# builds static only and installs into $PREFIX. A library is rebuilt when its stamp changes or
# one of its dependencies was rebuilt after it.
set -euo pipefail

ici=$(cd "$(dirname "$0")" && pwd)
recettes=$ici/recettes

CACHE=${VERNALUX_CACHE_WINDOWS:-$HOME/.cache/vernalux-windows}
PREFIX=$CACHE/prefix
mkdir -p "$CACHE"/{prefix/include,prefix/lib/pkgconfig,faits,sources,apt/listes/partial,journaux,travail}
CACHE=$(cd "$CACHE" && pwd)
PREFIX=$CACHE/prefix

# Several builds may share the cache: one driver at a time.
exec 7> "$CACHE/verrou"
if ! flock -n 7; then
    echo "Cache $CACHE : un autre build le remplit, j'attends." >&2
    flock 7
fi

export HOTE=x86_64-w64-mingw32
export PREFIX CACHE
export CHAINE=$ici/mingw-w64-x86_64.cmake
export CC=$HOTE-gcc-posix CXX=$HOTE-g++-posix
export AR=$HOTE-gcc-ar-posix RANLIB=$HOTE-gcc-ranlib-posix NM=$HOTE-gcc-nm-posix STRIP=$HOTE-strip
export RC=$HOTE-windres WINDRES=$HOTE-windres
export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH=""
export CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib"
coeurs=$(nproc)
export JOBS=${JOBS:-$(( coeurs < 6 ? coeurs : 6 ))}

for outil in "$CC" "$CXX" dpkg-source apt-get make; do
    if ! command -v "$outil" > /dev/null; then
        echo "Il manque $outil : lance outils/construire-windows.sh, qui installe ce qu'il faut." >&2
        exit 1
    fi
done

# The project's own deb-src list: the machine's sources, as source indexes.
sources_apt=$CACHE/apt/debian.sources
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$sources_apt.neuf"
else
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb-src\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' > "$sources_apt.neuf"
fi
mv "$sources_apt.neuf" "$sources_apt"
options_apt=(-q -o "Dir::Etc::SourceList=$sources_apt" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$CACHE/apt/listes" -o APT::Sandbox::User=root)
[ "$(id -u)" -eq 0 ] || options_apt+=(-o Debug::NoLocking=1)

# The indexes are refreshed once a day; a machine offline builds from what it has.
if [ -z "$(find "$CACHE/apt/listes" -name '*Sources*' -mtime -1 -print -quit)" ]; then
    if ! apt-get "${options_apt[@]}" update > "$CACHE/journaux/apt-update.log" 2>&1; then
        if [ -z "$(find "$CACHE/apt/listes" -name '*Sources*' -print -quit)" ]; then
            echo "Les index des sources Debian n'ont pas pu etre charges :" >&2
            tail -n 20 "$CACHE/journaux/apt-update.log" >&2
            exit 1
        fi
        echo "Index des sources Debian non rafraichis : je garde ceux du cache." >&2
    fi
fi

champ() { # champ RECETTE VARIABLE: a recipe's PAQUET or DEPENDANCES, read without building
    ( PAQUET=""; DEPENDANCES=(); source "$recettes/$1.sh"
      if [ "$2" = PAQUET ]; then echo "$PAQUET"; else echo "${DEPENDANCES[@]}"; fi )
}

# The recipes asked for and their dependencies, dependencies first.
ordre=()
visite() {
    local nom=$1 dep
    [[ " ${ordre[*]} " == *" $nom "* ]] && return 0
    [[ " ${enCours:-} " == *" $nom "* ]] && { echo "Dependance circulaire par $nom." >&2; exit 1; }
    if [ ! -f "$recettes/$nom.sh" ]; then
        echo "Pas de recette $nom ($recettes/$nom.sh)." >&2
        exit 1
    fi
    enCours="${enCours:-} $nom"
    for dep in $(champ "$nom" DEPENDANCES); do
        visite "$dep"
    done
    ordre+=("$nom")
}
demandes=("$@")
if [ ${#demandes[@]} -eq 0 ]; then
    for r in "$recettes"/*.sh; do
        demandes+=("$(basename "$r" .sh)")
    done
fi
for nom in "${demandes[@]}"; do
    visite "$nom"
done

# The newest version of a source package that Debian serves: some indexes name a version whose
# files the mirror no longer has, then the next one is taken.
source_debian() { # source_debian PAQUET -> prints VERSION, with PAQUET_VERSION.dsc in sources/
    local paquet=$1 v dsc
    local versions="" w trie
    # Newest first, by Debian's ordering.
    for v in $(apt-cache "${options_apt[@]}" showsrc "$paquet" 2> /dev/null | sed -n 's/^Version: //p' | sort -u); do
        trie=""
        for w in $versions; do
            if [ -n "$v" ] && dpkg --compare-versions "$v" gt "$w"; then
                trie+=" $v"
                v=""
            fi
            trie+=" $w"
        done
        versions="$trie${v:+ $v}"
    done
    if [ -z "$versions" ]; then
        echo "Debian ne connait pas le paquet source $paquet." >&2
        return 1
    fi
    for v in $versions; do
        dsc=$CACHE/sources/${paquet}_${v#*:}.dsc
        if [ ! -f "$dsc" ]; then
            journal_source=$CACHE/journaux/source-$paquet.log
            # A mirror may lack an upstream signature (.asc) that the .dsc names: apt-get then
            # fails with every source file there, and the unpacking, which checks nothing,
            # needs only those. Any other missing file is a failed download.
            if ! ( cd "$CACHE/sources" && apt-get "${options_apt[@]}" source --download-only "$paquet=$v" ) \
                    > "$journal_source" 2>&1; then
                if grep '^E: Failed to fetch http' "$journal_source" | grep -qv '\.asc '; then
                    rm -f "$dsc"
                    continue
                fi
            fi
        fi
        [ -f "$dsc" ] && { echo "$v"; return 0; }
    done
    echo "Aucune version de $paquet n'a pu etre telechargee :" >&2
    tail -n 5 "$CACHE/journaux/source-$paquet.log" >&2
    return 1
}

refaits=()
for nom in "${ordre[@]}"; do
    recette=$recettes/$nom.sh
    paquet=$(champ "$nom" PAQUET)
    version=$(source_debian "$paquet")
    empreinte="$version $(sha256sum "$recette" | cut -d' ' -f1)"
    tampon=$CACHE/faits/$nom

    aRefaire=1
    if [ -f "$tampon" ] && [ "$(cat "$tampon")" = "$empreinte" ]; then
        aRefaire=0
        for dep in $(champ "$nom" DEPENDANCES); do
            if [[ " ${refaits[*]} " == *" $dep "* ]] || [ "$CACHE/faits/$dep" -nt "$tampon" ]; then
                aRefaire=1
            fi
        done
    fi
    if [ "$aRefaire" -eq 0 ]; then
        echo "$nom $version : a jour dans le cache."
        continue
    fi

    echo "$nom $version : construction (journal : $CACHE/journaux/$nom.log)"
    debut=$(date +%s)
    rm -f "$tampon"
    arbre=$CACHE/travail/$nom
    rm -rf "$arbre"
    journal=$CACHE/journaux/$nom.log
    if ! dpkg-source --no-check -x "$CACHE/sources/${paquet}_${version#*:}.dsc" "$arbre" > "$journal" 2>&1 ||
       ! bash -euo pipefail -c 'cd "$1"; DEPENDANCES=(); source "$2"; set -x; construire' _ "$arbre" "$recette" \
            >> "$journal" 2>&1; then
        echo "La construction de $nom a echoue ; fin du journal $journal :" >&2
        tail -n 40 "$journal" >&2
        exit 1
    fi
    # Static archives only: libtool's files name the build's paths, and no DLL may be linked.
    find "$PREFIX" \( -name '*.la' -o -name '*.dll.a' -o -name '*.dll' \) -delete
    rm -rf "$arbre"
    echo "$empreinte" > "$tampon"
    refaits+=("$nom")
    echo "$nom : construit en $(( $(date +%s) - debut )) s"
done
