# libpng, on the cross compiler's own zlib (libz-mingw-w64-dev).
PAQUET=libpng1.6
DEPENDANCES=()

construire()
{
    ./configure --host="$HOTE" --prefix="$PREFIX" --enable-static --disable-shared --disable-tools
    make -j"$JOBS"
    make install
}
