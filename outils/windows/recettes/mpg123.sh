# libmpg123 alone: no player, no output library or modules, no network. Its x86-64 code chooses
# SSE or AVX at run time.
PAQUET=mpg123
DEPENDANCES=()

construire()
{
    ./configure --host="$HOTE" --prefix="$PREFIX" --enable-static --disable-shared \
        --with-cpu=x86-64 --enable-modules=no --enable-network=no &&
    make -j"$JOBS" src/libmpg123/libmpg123.la &&
    make install-libLTLIBRARIES install-includeHEADERS install-nodist_includeHEADERS install-pkgconfigDATA \
        lib_LTLIBRARIES=src/libmpg123/libmpg123.la include_HEADERS=src/libmpg123/fmt123.h \
        nodist_include_HEADERS=src/libmpg123/mpg123.h pkgconfig_DATA=libmpg123.pc
}
