# The Windows x64 tree's libraries (included by the top-level CMakeLists.txt when cross-building
# with outils/windows/mingw-w64-x86_64.cmake). Everything is linked statically, so that the module
# imports only Windows' own DLLs: FFTW, libpng and libjpeg-turbo from the library cache that
# outils/windows/bibliotheques.sh fills, zlib from the cross compiler's own (libz-mingw-w64-dev),
# the framework from Debian's sources with its native juceaide.

if (NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    message (FATAL_ERROR "Windows x64 only: configure with outils/windows/mingw-w64-x86_64.cmake.")
endif()

set (VERNALUX_CACHE_WINDOWS_DEFAUT "$ENV{HOME}/.cache/vernalux-windows")
if (DEFINED ENV{VERNALUX_CACHE_WINDOWS})
    set (VERNALUX_CACHE_WINDOWS_DEFAUT "$ENV{VERNALUX_CACHE_WINDOWS}")
endif()
set (VERNALUX_PREFIXE_WINDOWS "${VERNALUX_CACHE_WINDOWS_DEFAUT}/prefix" CACHE PATH
    "The library cache's install prefix (outils/windows/bibliotheques.sh)")

if (NOT EXISTS "${VERNALUX_PREFIXE_WINDOWS}/lib/libfftw3.a")
    message (FATAL_ERROR "FFTW is not in the library cache ${VERNALUX_PREFIXE_WINDOWS}: "
        "run outils/windows/bibliotheques.sh (outils/construire-windows.sh does).")
endif()

# Static archives only, wherever a library is looked for: a .dll.a would make the module import
# that library's DLL.
set (CMAKE_FIND_LIBRARY_SUFFIXES .a)

# The cache's pkg-config files only, never the build machine's.
set (ENV{PKG_CONFIG_LIBDIR} "${VERNALUX_PREFIXE_WINDOWS}/lib/pkgconfig")
set (ENV{PKG_CONFIG_PATH} "")
list (APPEND CMAKE_PREFIX_PATH "${VERNALUX_PREFIXE_WINDOWS}")
list (APPEND CMAKE_FIND_ROOT_PATH "${VERNALUX_PREFIXE_WINDOWS}")

find_package (PkgConfig REQUIRED)

# vernalux_statique (cible archive): an archive of the cache as an imported target.
function (vernalux_statique cible archive)
    set (chemin "${VERNALUX_PREFIXE_WINDOWS}/lib/${archive}")

    if (NOT EXISTS "${chemin}")
        message (FATAL_ERROR "${chemin} is missing: run outils/windows/bibliotheques.sh.")
    endif()

    add_library (${cible} STATIC IMPORTED GLOBAL)
    set_target_properties (${cible} PROPERTIES
        IMPORTED_LOCATION "${chemin}"
        INTERFACE_INCLUDE_DIRECTORIES "${VERNALUX_PREFIXE_WINDOWS}/include")
endfunction()

# The spectrum's transform: the same names as the Linux tree's (PkgConfig::FFTW, fftw3_threads).
vernalux_statique (PkgConfig::FFTW libfftw3.a)
vernalux_statique (fftw3_threads libfftw3_threads.a)
# The planner's thread safety lives in the threads library, which must come before FFTW itself.
set_property (TARGET fftw3_threads APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::FFTW)

# The pure core's tree (VERNALUX_MODULE off) needs nothing more.
if (NOT VERNALUX_MODULE)
    return()
endif()

if (NOT JUCE_DIR)
    set (JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5)
endif()
find_package (JUCE 7.0.5 CONFIG REQUIRED)

# The framework's image codecs and its zip and gzip streams: Debian's framework has none of its
# bundled copies (JUCE_INCLUDE_*_CODE are 0), so it includes the libraries' own headers.
find_package (ZLIB REQUIRED)
vernalux_statique (vernalux_png libpng16.a)
vernalux_statique (vernalux_jpeg libjpeg.a)
set_property (TARGET vernalux_png APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
target_link_libraries (juce_graphics INTERFACE vernalux_png vernalux_jpeg)
target_link_libraries (juce_core INTERFACE ZLIB::ZLIB)

# The reading room and the reader program, with the decoders of the cache (libsndfile,
# libmpg123, libvorbisfile, libopusfile, libFLAC, FFmpeg).
option (VERNALUX_LECTEUR "Windows: build the reading room and the reader program (needs the decoders in the cache)" ON)

if (VERNALUX_LECTEUR)
    pkg_check_modules (SNDFILE REQUIRED IMPORTED_TARGET sndfile)
    pkg_check_modules (MPG123 REQUIRED IMPORTED_TARGET libmpg123)
    pkg_check_modules (OGGLECTURE REQUIRED IMPORTED_TARGET vorbisfile opusfile flac)
    pkg_check_modules (FFMPEG REQUIRED libavformat libavcodec libavutil)
endif()
