#!/usr/bin/env bash
# Checks that a Windows module or program imports only Windows' own DLLs: the compiler's runtime
# and every library are linked in, so that it loads on a machine with nothing else installed.
#
#   outils/windows/imports.sh OBJDUMP FICHIER...
set -euo pipefail

objdump=$1
shift

# Windows' system DLLs that the framework and our code use; msvcrt is the system's C runtime.
permises=" advapi32.dll comdlg32.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll
 oleaut32.dll rpcrt4.dll shell32.dll shlwapi.dll user32.dll version.dll wininet.dll winmm.dll
 ws2_32.dll wsock32.dll crypt32.dll bcrypt.dll dwmapi.dll uxtheme.dll setupapi.dll psapi.dll "
permises=" $(echo $permises) "

code=0
for f in "$@"; do
    if ! sortie=$("$objdump" -p "$f"); then
        echo "$objdump n'a pas pu lire $f." >&2
        exit 1
    fi
    dll=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<< "$sortie" | tr 'A-Z' 'a-z' | sort -u)
    if [ -z "$dll" ]; then
        echo "$f : aucune DLL importee, ce n'est pas un module Windows lie." >&2
        code=1
        continue
    fi
    for d in $dll; do
        if [[ "$permises" != *" $d "* ]]; then
            echo "$f importe $d, qui n'est pas une DLL de Windows." >&2
            code=1
        fi
    done
    [ "$code" -eq 0 ] && echo "$(basename "$f") : $(echo $dll)"
done
exit "$code"
