#pragma once

// FFmpeg's headers give the types and the version the module was built against; none of their
// functions is called directly: the reader does not link the libraries, it opens them on first
// use. On Windows it links them, static (see BibliothequesFfmpeg.cpp).
extern "C"
{
   #include <libavcodec/avcodec.h>
   #include <libavformat/avformat.h>
   #include <libavutil/avutil.h>
}

/** The functions of the system's FFmpeg libraries that the reference decoder calls, resolved
    once per process, each named as the library names it. */
struct FonctionsFfmpeg
{
    // libavutil
    decltype (&::av_malloc) av_malloc;
    decltype (&::av_free) av_free;
    decltype (&::av_dict_set) av_dict_set;
    decltype (&::av_dict_free) av_dict_free;
    decltype (&::av_frame_alloc) av_frame_alloc;
    decltype (&::av_frame_free) av_frame_free;
    decltype (&::av_frame_unref) av_frame_unref;
    decltype (&::av_channel_layout_index_from_channel) av_channel_layout_index_from_channel;

    // libavcodec
    decltype (&::avcodec_find_decoder_by_name) avcodec_find_decoder_by_name;
    decltype (&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype (&::avcodec_parameters_to_context) avcodec_parameters_to_context;
    decltype (&::avcodec_open2) avcodec_open2;
    decltype (&::avcodec_free_context) avcodec_free_context;
    decltype (&::avcodec_send_packet) avcodec_send_packet;
    decltype (&::avcodec_receive_frame) avcodec_receive_frame;
    decltype (&::av_packet_alloc) av_packet_alloc;
    decltype (&::av_packet_free) av_packet_free;
    decltype (&::av_packet_unref) av_packet_unref;

    // libavformat
    decltype (&::av_find_input_format) av_find_input_format;
    decltype (&::avformat_alloc_context) avformat_alloc_context;
    decltype (&::avformat_open_input) avformat_open_input;
    decltype (&::avformat_close_input) avformat_close_input;
    decltype (&::av_read_frame) av_read_frame;
    decltype (&::avio_alloc_context) avio_alloc_context;
    decltype (&::avio_context_free) avio_context_free;
};

/** The table, or null when the libraries are missing, are not the major version the module
    was built against, are older than its headers, or lack a function. Opened on the first call,
    once, whichever thread calls; kept open for the process's life. Their log is silenced.

    VERNALUX_ESSAI_SANS_FFMPEG=1 in the environment makes the first call fail as if the libraries
    were missing: the tests' way to see what a machine without them does. */
const FonctionsFfmpeg* fonctionsFfmpeg();
