# FFmpeg reduced to what the reader's gate lets through: the MP4/M4A, ADTS and CAF demuxers, the
# AAC, ALAC, IMA4 and MP3 decoders and the parsers their streams go through. Nothing else: no
# programs, devices, filters, network or protocols, nothing found on the machine by itself but
# zlib (MinGW's own), which compressed MP4 headers need, as the Linux system's FFmpeg has it.
PAQUET=ffmpeg
DEPENDANCES=()

construire()
{
    ./configure --prefix="$PREFIX" --enable-cross-compile --target-os=mingw32 --arch=x86_64 \
        --cross-prefix="$HOTE-" --cc="$CC" --cxx="$CXX" --ar="$AR" --ranlib="$RANLIB" --nm="$NM" \
        --pkg-config=pkg-config --enable-static --disable-shared --enable-pic \
        --disable-everything --disable-autodetect --enable-zlib --disable-programs --disable-doc \
        --disable-network --disable-devices --disable-avdevice --disable-avfilter \
        --disable-swscale --disable-swresample --disable-postproc --disable-debug \
        --enable-demuxer=mov,aac,caf \
        --enable-decoder=aac,alac,adpcm_ima_qt,mp3float,mp3 \
        --enable-parser=aac,mpegaudio &&
    make -j"$JOBS" &&
    make install
}
