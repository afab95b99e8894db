# libopus, for libsndfile and libopusfile. No programs or documentation; no stack protector or
# fortified calls, which would need MinGW's libssp (its configure adds them unless told).
PAQUET=opus
DEPENDANCES=()

construire()
{
    CPPFLAGS="$CPPFLAGS -D_FORTIFY_SOURCE=0" ./configure --host="$HOTE" --prefix="$PREFIX" --enable-static --disable-shared \
        --disable-doc --disable-extra-programs --disable-stack-protector &&
    make -j"$JOBS" &&
    make install
}
