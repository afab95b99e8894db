#include "DecodeurSndfile.h"

#include <sndfile.h>

#include <tuple>
#include <vector>

#include "FluxLecture.h"

namespace
{
    sf_count_t longueurSource (void* s)
    {
        return (sf_count_t) static_cast<FluxLecture*> (s)->taille();
    }

    sf_count_t chercherSource (sf_count_t decalage, int origine, void* s)
    {
        return (sf_count_t) static_cast<FluxLecture*> (s)->chercher ((std::int64_t) decalage, origine);
    }

    sf_count_t lireSource (void* destination, sf_count_t octets, void* s)
    {
        return (sf_count_t) static_cast<FluxLecture*> (s)->lire (destination, (std::int64_t) octets);
    }

    sf_count_t positionSource (void* s)
    {
        return (sf_count_t) static_cast<FluxLecture*> (s)->position();
    }

    struct Fermeture
    {
        void operator() (SNDFILE* f) const noexcept   { sf_close (f); }
    };

    using Poignee = std::unique_ptr<SNDFILE, Fermeture>;

    /** The kinds libsndfile may find behind each container's first bytes. */
    bool memeConteneur (int format, ConteneurAudio conteneur)
    {
        switch (format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_WAV:
            case SF_FORMAT_WAVEX:
            case SF_FORMAT_RF64:    return conteneur == ConteneurAudio::wav;
            case SF_FORMAT_AIFF:    return conteneur == ConteneurAudio::aiff;
            case SF_FORMAT_CAF:     return conteneur == ConteneurAudio::caf;
            case SF_FORMAT_FLAC:    return conteneur == ConteneurAudio::flac;
            default:                return false;
        }
    }

    /** An AIFF encoding of fixed-size packets: their bytes, and the frames each holds. */
    struct PaquetAiff
    {
        juce::int64 octets = 0, trames = 1;
    };

    /** The packet of a fixed-size AIFF encoding; 0 bytes for the others. */
    PaquetAiff paquetAiff (const SF_INFO& info)
    {
        int octets = 0;

        switch (info.format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW:    octets = 1; break;
            case SF_FORMAT_PCM_16:  octets = 2; break;
            case SF_FORMAT_PCM_24:  octets = 3; break;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT:   octets = 4; break;
            case SF_FORMAT_DOUBLE:  octets = 8; break;

            // AIFC "ima4": 64 frames per channel in packets of 34 bytes.
            case SF_FORMAT_IMA_ADPCM:   return { 34 * (juce::int64) info.channels, 64 };

            default:                return {};
        }

        return { (juce::int64) octets * info.channels, 1 };
    }

    /** The frames that an AIFF's first sound chunk holds, by the file's own chunk list: what it
        declares, cut to what the file holds, in whole packets. -1 when there is none before the
        walk's bound. */
    juce::int64 tramesSsnd (const juce::File& fichier, PaquetAiff paquet)
    {
        juce::FileInputStream f (fichier);
        juce::BufferedInputStream flux (f, 1 << 14);
        const auto taille = f.getTotalLength();
        juce::int64 p = 12;

        // Each chunk takes at least 8 bytes: a file of tiny chunks is refused, not walked for long.
        for (int i = 0; i < 100000 && p + 16 <= taille; ++i)
        {
            char entete[16];

            if (! flux.setPosition (p) || flux.read (entete, 16) != 16)
                return -1;

            const auto declares = (juce::int64) juce::ByteOrder::bigEndianInt (entete + 4);

            if (memcmp (entete, "SSND", 4) == 0)
            {
                const auto decalage = (juce::int64) juce::ByteOrder::bigEndianInt (entete + 8);
                const auto debut = p + 16 + decalage;
                const auto fin = juce::jmin (p + 8 + declares, taille);
                return debut <= fin ? (fin - debut) / paquet.octets * paquet.trames : 0;
            }

            p += 8 + declares + (declares & 1);
        }

        return -1;
    }

    /** libsndfile 1.2.0 misreads an AIFF comment of odd length (it does not skip its pad byte),
        then takes the samples from the wrong place, silently: its log notes a mismatch, but the
        log is cut after 2 kB. The frames it finds must be those that the sound chunk holds. */
    bool echantillonsBienPlaces (const juce::File& fichier, const SF_INFO& info)
    {
        const auto paquet = paquetAiff (info);
        return paquet.octets > 0 && tramesSsnd (fichier, paquet) == (juce::int64) info.frames;
    }

    /** The front left and right channels by the file's channel map (a WAV's mask, a CAF's
        layout); the first two when it gives none. */
    std::pair<int, int> canauxAvant (SNDFILE* f, int canaux)
    {
        if (canaux < 2)
            return { 0, 0 };

        std::vector<int> carte ((size_t) canaux, 0);

        if (sf_command (f, SFC_GET_CHANNEL_MAP_INFO, carte.data(), (int) (carte.size() * sizeof (int))) != SF_TRUE)
            return { 0, 1 };

        int gauche = -1, droite = -1;

        for (int i = 0; i < canaux; ++i)
        {
            if (gauche < 0 && (carte[(size_t) i] == SF_CHANNEL_MAP_LEFT || carte[(size_t) i] == SF_CHANNEL_MAP_FRONT_LEFT))
                gauche = i;
            else if (droite < 0 && (carte[(size_t) i] == SF_CHANNEL_MAP_RIGHT || carte[(size_t) i] == SF_CHANNEL_MAP_FRONT_RIGHT))
                droite = i;
        }

        if (gauche < 0 || droite < 0)
            return { 0, 1 };

        return { gauche, droite };
    }

    //==============================================================================
    class DecodeurSndfile final : public DecodeurReference
    {
    public:
        DecodeurSndfile (std::unique_ptr<FluxLecture> s, Poignee p, const SF_INFO& i)
            : source (std::move (s)), poignee (std::move (p)), info (i)
        {
            std::tie (gauche, droite) = canauxAvant (poignee.get(), info.channels);
        }

        double frequence() const override       { return (double) info.samplerate; }
        int canaux() const override             { return info.channels; }
        juce::int64 longueur() const override   { return (juce::int64) info.frames; }

        int lire (float* g, float* d, int n) override
        {
            // A fixed buffer whatever the channel count: more channels, fewer frames per read.
            if (entrelaces.empty())
                entrelaces.assign (2 * (size_t) tailleLecture, 0.0f);

            const auto c = (size_t) info.channels;
            const int parLecture = juce::jmax (1, (int) (entrelaces.size() / c));
            int faits = 0;

            while (faits < n)
            {
                const int demandes = juce::jmin (n - faits, parLecture);
                const auto lus = (int) sf_readf_float (poignee.get(), entrelaces.data(), demandes);

                // A short read is the end only when libsndfile saw no fault: a damaged frame, a
                // failed read of the disk, are not the samples' end.
                if (lus < 0 || source->enPanne() || sf_error (poignee.get()) != SF_ERR_NO_ERROR)
                    return -1;

                deentrelacer (entrelaces.data(), (int) c, gauche, droite, g + faits, d != nullptr ? d + faits : nullptr,
                              juce::jmax (0, lus));

                faits += lus;

                if (lus < demandes)
                    break;
            }

            return faits;
        }

        static constexpr int tailleLecture = 65536;

    private:
        std::unique_ptr<FluxLecture> source;    // read by libsndfile until the handle is closed
        Poignee poignee;
        SF_INFO info;
        int gauche = 0, droite = 1;
        std::vector<float> entrelaces;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodeurSndfile)
    };

    Poignee ouvrirVirtuel (FluxLecture& source, SF_INFO& info)
    {
        // Through the stream rather than by path: opened by path, libsndfile also looks beside the
        // file for a resource fork, and a file that a Mac has copied there then fails to open.
        SF_VIRTUAL_IO io { longueurSource, chercherSource, lireSource, nullptr, positionSource };
        return Poignee (sf_open_virtual (&io, SFM_READ, &info, &source));
    }

    /** Where a WAV's samples start and how they are coded, when its data chunk declares 0 bytes
        and bytes follow its header, as a recorder that stopped before closing the file leaves
        it: the "fmt " chunk's PCM or float parameters as libsndfile's raw kind, and the offset.
        Format 0 otherwise. */
    struct DonneesSansTaille
    {
        int format = 0, canaux = 0, frequence = 0;
        juce::int64 debut = 0;
    };

    DonneesSansTaille donneesSansTaille (const juce::File& fichier)
    {
        juce::FileInputStream f (fichier);
        juce::BufferedInputStream flux (f, 1 << 14);
        const auto taille = f.getTotalLength();
        DonneesSansTaille r;
        int codage = 0, bits = 0, bloc = 0;
        juce::int64 p = 12;

        for (int i = 0; i < 1000 && p + 8 <= taille; ++i)
        {
            char entete[8];

            if (! flux.setPosition (p) || flux.read (entete, 8) != 8)
                return {};

            const auto declares = (juce::int64) juce::ByteOrder::littleEndianInt (entete + 4);

            if (memcmp (entete, "fmt ", 4) == 0 && declares >= 16)
            {
                char fmt[40] {};

                if (flux.read (fmt, (int) juce::jmin ((juce::int64) 40, declares)) < 16)
                    return {};

                codage = juce::ByteOrder::littleEndianShort (fmt);
                r.canaux = juce::ByteOrder::littleEndianShort (fmt + 2);
                r.frequence = (int) juce::ByteOrder::littleEndianInt (fmt + 4);
                bloc = juce::ByteOrder::littleEndianShort (fmt + 12);
                bits = juce::ByteOrder::littleEndianShort (fmt + 14);

                // EXTENSIBLE: the coding in the sub-format's first two bytes.
                if ((codage & 0xffff) == 0xfffe && declares >= 40)
                    codage = juce::ByteOrder::littleEndianShort (fmt + 24);
            }
            else if (memcmp (entete, "data", 4) == 0)
            {
                if (declares != 0 || p + 8 >= taille || r.canaux < 1 || bloc != r.canaux * ((bits + 7) / 8))
                    return {};

                const auto entier = codage == 1;
                const auto flottant = codage == 3;

                if (entier && bits == 8)            r.format = SF_FORMAT_PCM_U8;
                else if (entier && bits == 16)      r.format = SF_FORMAT_PCM_16;
                else if (entier && bits == 24)      r.format = SF_FORMAT_PCM_24;
                else if (entier && bits == 32)      r.format = SF_FORMAT_PCM_32;
                else if (flottant && bits == 32)    r.format = SF_FORMAT_FLOAT;
                else if (flottant && bits == 64)    r.format = SF_FORMAT_DOUBLE;
                else                                return {};

                r.format |= SF_FORMAT_RAW | SF_ENDIAN_LITTLE;
                r.debut = p + 8;
                return r;
            }

            p += 8 + declares + (declares & 1);
        }

        return {};
    }
}

//==============================================================================
std::unique_ptr<DecodeurReference> ouvrirDecodeurSndfile (const juce::File& fichier, ConteneurAudio conteneur)
{
    auto source = std::make_unique<FluxLecture> (fichier);

    if (! source->ouvert())
        return {};

    SF_INFO info {};
    auto poignee = ouvrirVirtuel (*source, info);

    if (source->enPanne())
        return {};

    // libsndfile reads a WAV whose data size is 0 as no samples at all.
    if (conteneur == ConteneurAudio::wav && (poignee == nullptr || info.frames == 0))
    {
        if (const auto brut = donneesSansTaille (fichier); brut.format != 0)
        {
            poignee.reset();
            source = std::make_unique<FluxLecture> (fichier, (std::uint64_t) brut.debut);
            info = {};
            info.format = brut.format;
            info.channels = brut.canaux;
            info.samplerate = brut.frequence;

            if (! source->ouvert() || (poignee = ouvrirVirtuel (*source, info)) == nullptr || source->enPanne())
                return {};

            sf_command (poignee.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
            return std::make_unique<DecodeurSndfile> (std::move (source), std::move (poignee), info);
        }
    }

    if (poignee == nullptr || ! memeConteneur (info.format, conteneur))
        return {};

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF && ! echantillonsBienPlaces (fichier, info))
        return {};

    sf_command (poignee.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return std::make_unique<DecodeurSndfile> (std::move (source), std::move (poignee), info);
}
