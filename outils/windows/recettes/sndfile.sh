# libsndfile with FLAC, Ogg, Vorbis and Opus; MP3 is libmpg123's, read directly. FLAC is static:
# its headers must not ask for a DLL.
PAQUET=libsndfile
DEPENDANCES=(ogg flac vorbis opus)

construire()
{
    # The toolchain looks for libraries under its own root only: the prefix is a root too.
    printf 'include ("%s")\nlist (APPEND CMAKE_FIND_ROOT_PATH "%s")\n' "$CHAINE" "$PREFIX" > chaine-prefixe.cmake &&
    CFLAGS="$CFLAGS -DFLAC__NO_DLL" cmake -S . -B construction -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/chaine-prefixe.cmake" -DCMAKE_PREFIX_PATH="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
        -DENABLE_CPACK=OFF -DENABLE_PACKAGE_CONFIG=ON -DINSTALL_PKGCONFIG_MODULE=ON -DINSTALL_MANPAGES=OFF \
        -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DENABLE_EXPERIMENTAL=OFF &&
    # Every codec found, or no library: libsndfile would build without those it did not find.
    grep -q '^Requires.private: *flac ogg vorbis vorbisenc opus' construction/sndfile.pc &&
    cmake --build construction -j"$JOBS" &&
    cmake --install construction
}
