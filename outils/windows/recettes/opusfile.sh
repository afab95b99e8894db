# libopusfile, which reads chained Ogg Opus whole. Files only: no HTTP.
PAQUET=opusfile
DEPENDANCES=(ogg opus)

construire()
{
    ./configure --host="$HOTE" --prefix="$PREFIX" --enable-static --disable-shared \
        --disable-http --disable-examples --disable-doc &&
    make -j"$JOBS" &&
    make install
}
