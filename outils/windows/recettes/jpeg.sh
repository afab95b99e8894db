# libjpeg-turbo with its SIMD code (nasm). The framework reads the library's internals too
# (JPEG_INTERNALS), so jpegint.h goes beside jpeglib.h.
PAQUET=libjpeg-turbo
DEPENDANCES=()

construire()
{
    # The framework includes jpeglib.h inside a namespace once windows.h has been read: the
    # library's boolean must be rpcndr.h's, in the library as in the framework.
    # Windows builds take win/jconfig.h.in.
    cat >> win/jconfig.h.in <<'FIN'

#if defined(_WIN32) && !defined(HAVE_BOOLEAN)
typedef unsigned char boolean;  /* as rpcndr.h, which windows.h reads */
#define HAVE_BOOLEAN
#endif
FIN
    cmake -S . -B construction -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$CHAINE" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON \
        -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_CROSSCOMPILING_EMULATOR=""
    cmake --build construction -j"$JOBS"
    cmake --install construction
    install -m 644 jpegint.h "$PREFIX/include/"
    # The library's own programs are not ours to ship.
    rm -f "$PREFIX"/bin/{cjpeg,djpeg,jpegtran,rdjpgcom,wrjpgcom}.exe
}
