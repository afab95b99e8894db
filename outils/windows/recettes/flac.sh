# libFLAC (C only), for libsndfile: native and Ogg FLAC. No programs; no stack protector or
# fortified calls, which would need MinGW's libssp (its configure adds them unless told).
PAQUET=flac
DEPENDANCES=(ogg)

construire()
{
    CPPFLAGS="$CPPFLAGS -D_FORTIFY_SOURCE=0" ./configure --host="$HOTE" --prefix="$PREFIX" --enable-static --disable-shared \
        --disable-cpplibs --disable-programs --disable-examples --disable-doxygen-docs \
        --disable-stack-smash-protection --disable-thorough-tests --with-ogg="$PREFIX" &&
    make -j"$JOBS" -C src/libFLAC &&
    make -C src/libFLAC install &&
    make -C include install
}
