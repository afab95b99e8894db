# FFTW in double precision, with its SSE2, AVX and AVX2 codelets chosen at run time, and its
# threads library on Windows' own threads.
PAQUET=fftw3
DEPENDANCES=()

construire()
{
    ./configure --host="$HOTE" --prefix="$PREFIX" --enable-static --disable-shared \
        --enable-sse2 --enable-avx --enable-avx2 --enable-threads --with-our-malloc \
        --disable-fortran --disable-doc
    make -j"$JOBS"
    make install
}
