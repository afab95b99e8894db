#!/bin/sh
# The module decodes nothing itself: the reader program beside it does. None of the decoding
# libraries may be needed to load it (FFmpeg's, libsndfile, libmpg123, FLAC, Ogg), or a host on a
# machine without them could not load it at all, and a host that loads it would map them in.
# $1: the built VST3 bundle.
set -eu
so=$(find "$1/Contents/x86_64-linux" -name '*.so' | head -n 1)
[ -n "$so" ] || { echo "no shared object in $1"; exit 1; }
[ -x "$1/Contents/x86_64-linux/vernalux-lecteur" ] || { echo "no reader program in $1"; exit 1; }
dependances=$(readelf -d "$so" | grep NEEDED)
echo "$dependances"
# A readelf that printed nothing proves nothing.
echo "$dependances" | grep -q 'libc\.so' || { echo "readelf listed no libc"; exit 1; }
if echo "$dependances" | grep -Eq '\[lib(av|sw)[a-z]*\.so|\[lib(sndfile|mpg123|FLAC|vorbis|vorbisenc|vorbisfile|ogg|opus)[a-z0-9+]*\.so'; then
    echo "$so needs a decoding library"
    exit 1
fi
