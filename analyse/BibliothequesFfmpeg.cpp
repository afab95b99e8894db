#include "BibliothequesFfmpeg.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace
{
   #if JUCE_LINUX
    /** One library by its soname; closed again, and null, when it is not the version the
        headers describe. RTLD_LOCAL: its symbols stay out of the host's namespace. */
    void* ouvrir (const char* nom, int majeure, unsigned int versionEntetes, const char* symboleVersion)
    {
        const auto soname = juce::String ("lib") + nom + ".so." + juce::String (majeure);
        void* h = ::dlopen (soname.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (h == nullptr)
            return nullptr;

        using FonctionVersion = unsigned int (*)();
        const auto version = reinterpret_cast<FonctionVersion> (::dlsym (h, symboleVersion));

        // Same major: the same ABI. Not older than the headers: every field the module reads exists.
        if (version == nullptr || (version() >> 16) != (unsigned int) majeure || version() < versionEntetes)
        {
            ::dlclose (h);
            return nullptr;
        }

        return h;
    }

    template <typename Fonction>
    bool resoudre (void* h, const char* nom, Fonction& f)
    {
        f = reinterpret_cast<Fonction> (::dlsym (h, nom));
        return f != nullptr;
    }

    const FonctionsFfmpeg* charger()
    {
        if (const char* v = std::getenv ("VERNALUX_ESSAI_SANS_FFMPEG"); v != nullptr && *v != '\0' && *v != '0')
            return nullptr;

        void* util = ouvrir ("avutil", LIBAVUTIL_VERSION_MAJOR, LIBAVUTIL_VERSION_INT, "avutil_version");
        void* codec = util != nullptr ? ouvrir ("avcodec", LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_INT, "avcodec_version") : nullptr;
        void* format = codec != nullptr ? ouvrir ("avformat", LIBAVFORMAT_VERSION_MAJOR, LIBAVFORMAT_VERSION_INT, "avformat_version") : nullptr;

        // Never freed: the libraries stay loaded for the process's life, and their functions with them.
        static FonctionsFfmpeg t {};
        bool ok = format != nullptr;

       #define VERNALUX_RESOUDRE(bibliotheque, fonction)   ok = ok && resoudre (bibliotheque, #fonction, t.fonction)
        VERNALUX_RESOUDRE (util, av_malloc);
        VERNALUX_RESOUDRE (util, av_free);
        VERNALUX_RESOUDRE (util, av_dict_set);
        VERNALUX_RESOUDRE (util, av_dict_free);
        VERNALUX_RESOUDRE (util, av_frame_alloc);
        VERNALUX_RESOUDRE (util, av_frame_free);
        VERNALUX_RESOUDRE (util, av_frame_unref);
        VERNALUX_RESOUDRE (codec, avcodec_find_decoder_by_name);
        VERNALUX_RESOUDRE (codec, avcodec_alloc_context3);
        VERNALUX_RESOUDRE (codec, avcodec_parameters_to_context);
        VERNALUX_RESOUDRE (codec, avcodec_open2);
        VERNALUX_RESOUDRE (codec, avcodec_free_context);
        VERNALUX_RESOUDRE (codec, avcodec_send_packet);
        VERNALUX_RESOUDRE (codec, avcodec_receive_frame);
        VERNALUX_RESOUDRE (codec, av_packet_alloc);
        VERNALUX_RESOUDRE (codec, av_packet_free);
        VERNALUX_RESOUDRE (codec, av_packet_unref);
        VERNALUX_RESOUDRE (format, av_find_input_format);
        VERNALUX_RESOUDRE (format, avformat_alloc_context);
        VERNALUX_RESOUDRE (format, avformat_open_input);
        VERNALUX_RESOUDRE (format, avformat_close_input);
        VERNALUX_RESOUDRE (format, av_read_frame);
        VERNALUX_RESOUDRE (format, avio_alloc_context);
        VERNALUX_RESOUDRE (format, avio_context_free);
       #undef VERNALUX_RESOUDRE

        using FonctionNiveau = void (*) (int);
        FonctionNiveau niveau = nullptr;
        ok = ok && resoudre (util, "av_log_set_level", niveau);

        if (! ok)
        {
            for (void* h : { format, codec, util })
                if (h != nullptr)
                    ::dlclose (h);

            return nullptr;
        }

        // A level rather than a callback of ours: the host may unload the module and keep using
        // the same libraries, which would then call into unmapped code. Quiet, so that a host's
        // terminal does not fill with a line per damaged packet or estimated duration.
        niveau (AV_LOG_QUIET);
        return &t;
    }
   #endif
}

const FonctionsFfmpeg* fonctionsFfmpeg()
{
   #if JUCE_LINUX
    static const FonctionsFfmpeg* const table = charger();
    return table;
   #else
    return nullptr;
   #endif
}
