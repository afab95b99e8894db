# Xiph's Ogg container, for FLAC, Vorbis and Opus in Ogg.
PAQUET=libogg
DEPENDANCES=()

construire()
{
    ./configure --host="$HOTE" --prefix="$PREFIX" --enable-static --disable-shared &&
    make -j"$JOBS" &&
    make install
}
