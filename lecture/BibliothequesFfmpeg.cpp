#include "BibliothequesFfmpeg.h"

#include <juce_core/juce_core.h>

#include "plateforme/Plateforme.h"

#include <new>

namespace
{
   #if ! JUCE_WINDOWS
    /** A library's file name for its major version, as the system's loader looks it up. */
    juce::String nomFichier (const char* nom, int majeure)
    {
       #if JUCE_MAC
        return juce::String ("lib") + nom + "." + juce::String (majeure) + ".dylib";
       #else
        return juce::String ("lib") + nom + ".so." + juce::String (majeure);
       #endif
    }

    /** One library; closed again, and false, when it is not the version the headers describe.
        Opened local: its symbols stay out of the host's namespace. */
    bool ouvrir (juce::DynamicLibrary& bibliotheque, const char* nom, int majeure, unsigned int versionEntetes,
                 const char* symboleVersion)
    {
        if (! bibliotheque.open (nomFichier (nom, majeure)))
            return false;

        using FonctionVersion = unsigned int (*)();
        const auto version = reinterpret_cast<FonctionVersion> (bibliotheque.getFunction (symboleVersion));

        // Same major: the same ABI. Not older than the headers: every field the module reads exists.
        if (version == nullptr || (version() >> 16) != (unsigned int) majeure || version() < versionEntetes)
        {
            bibliotheque.close();
            return false;
        }

        return true;
    }

    template <typename Fonction>
    bool resoudre (juce::DynamicLibrary& bibliotheque, const char* nom, Fonction& f)
    {
        f = reinterpret_cast<Fonction> (bibliotheque.getFunction (nom));
        return f != nullptr;
    }
   #endif

    const FonctionsFfmpeg* charger()
    {
        if (const auto v = plateforme::variableEnvironnement ("VERNALUX_ESSAI_SANS_FFMPEG"); v.isNotEmpty() && v != "0")
            return nullptr;

       #if JUCE_WINDOWS
        // Linked into the reader program, which alone decodes on Windows: the host never loads
        // FFmpeg there, so there is no host to keep loadable without it.
        static FonctionsFfmpeg t {};
       #define VERNALUX_RESOUDRE(bibliotheque, fonction)   t.fonction = &::fonction
       #else
        // Built in static storage and never destroyed once loaded, not even at exit: the
        // libraries stay loaded for the process's life, and their functions with them, for a
        // worker that would still be decoding then. This runs once.
        struct Bibliotheques { juce::DynamicLibrary util, codec, format; };
        alignas (Bibliotheques) static unsigned char stockage[sizeof (Bibliotheques)];
        auto* const bibliotheques = new (stockage) Bibliotheques();
        auto& [util, codec, format] = *bibliotheques;
        const bool ouvertes = ouvrir (util, "avutil", LIBAVUTIL_VERSION_MAJOR, LIBAVUTIL_VERSION_INT, "avutil_version")
                           && ouvrir (codec, "avcodec", LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_INT, "avcodec_version")
                           && ouvrir (format, "avformat", LIBAVFORMAT_VERSION_MAJOR, LIBAVFORMAT_VERSION_INT, "avformat_version");

        static FonctionsFfmpeg t {};
        bool ok = ouvertes;

       #define VERNALUX_RESOUDRE(bibliotheque, fonction)   ok = ok && resoudre (bibliotheque, #fonction, t.fonction)
       #endif
        VERNALUX_RESOUDRE (util, av_malloc);
        VERNALUX_RESOUDRE (util, av_free);
        VERNALUX_RESOUDRE (util, av_dict_set);
        VERNALUX_RESOUDRE (util, av_dict_free);
        VERNALUX_RESOUDRE (util, av_frame_alloc);
        VERNALUX_RESOUDRE (util, av_frame_free);
        VERNALUX_RESOUDRE (util, av_frame_unref);
        VERNALUX_RESOUDRE (util, av_channel_layout_index_from_channel);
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

       #if JUCE_WINDOWS
        ::av_log_set_level (AV_LOG_QUIET);
        return &t;
       #else
        using FonctionNiveau = void (*) (int);
        FonctionNiveau niveau = nullptr;
        ok = ok && resoudre (util, "av_log_set_level", niveau);

        if (! ok)
        {
            bibliotheques->~Bibliotheques();
            return nullptr;
        }

        // A level rather than a callback of ours: the host may unload the module and keep using
        // the same libraries, which would then call into unmapped code. Quiet, so that a host's
        // terminal does not fill with a line per damaged packet or estimated duration.
        niveau (AV_LOG_QUIET);
        return &t;
       #endif
    }
}

const FonctionsFfmpeg* fonctionsFfmpeg()
{
    static const FonctionsFfmpeg* const table = charger();
    return table;
}
