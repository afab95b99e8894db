#!/bin/sh
# The module opens FFmpeg's libraries on first use: none of them may be needed to load it, or a
# host on a machine without them could not load it at all. $1: the built VST3 bundle.
set -eu
so=$(find "$1/Contents/x86_64-linux" -name '*.so' | head -n 1)
[ -n "$so" ] || { echo "no shared object in $1"; exit 1; }
dependances=$(readelf -d "$so" | grep NEEDED)
echo "$dependances"
# A readelf that printed nothing proves nothing.
echo "$dependances" | grep -q 'libc\.so' || { echo "readelf listed no libc"; exit 1; }
if echo "$dependances" | grep -Eq '\[lib(av|sw)[a-z]*\.so'; then
    echo "$so needs FFmpeg's libraries"
    exit 1
fi
