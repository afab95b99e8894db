# libjpeg-turbo with its SIMD code (nasm). The framework reads the library's internals too
# (JPEG_INTERNALS), so jpegint.h goes beside jpeglib.h.
PAQUET=libjpeg-turbo
DEPENDANCES=()

construire()
{
    # The framework includes jpeglib.h inside a namespace of its own, once windows.h has been
    # read, and names that namespace's boolean: it is declared there always, as rpcndr.h declares
    # it (unsigned char), where the library's header would leave rpcndr.h's alone.
    sed -i '/#ifndef __RPCNDR_H__/,/#endif/c\typedef unsigned char boolean;  /* as rpcndr.h has it */' win/jconfig.h.in
    grep -q '^typedef unsigned char boolean;' win/jconfig.h.in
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
