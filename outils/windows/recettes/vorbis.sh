# libvorbis, libvorbisenc (libsndfile links it) and libvorbisfile, which reads chained files whole.
PAQUET=libvorbis
DEPENDANCES=(ogg)

construire()
{
    ./configure --host="$HOTE" --prefix="$PREFIX" --enable-static --disable-shared \
        --disable-docs --disable-examples --disable-oggtest --with-ogg="$PREFIX" &&
    make -j"$JOBS" &&
    make install
}
