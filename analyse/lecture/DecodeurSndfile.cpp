#include "DecodeurSndfile.h"

#include <sndfile.h>

#include <vector>

namespace
{
    /** The file as libsndfile reads it: buffered, since it reads headers a few bytes at a time. A
        failed read of the disk is remembered, so that it is not taken for the end of the file. */
    struct Source
    {
        explicit Source (const juce::File& f) : fichier (f), tampon (fichier, 1 << 16) {}

        juce::FileInputStream fichier;
        juce::BufferedInputStream tampon;
        juce::int64 taille = 0;
        bool enPanne = false;
    };

    sf_count_t longueurSource (void* s)
    {
        return static_cast<Source*> (s)->taille;
    }

    sf_count_t chercherSource (sf_count_t decalage, int origine, void* s)
    {
        auto& source = *static_cast<Source*> (s);
        juce::int64 base = 0;

        if (origine == SEEK_CUR)
            base = source.tampon.getPosition();
        else if (origine == SEEK_END)
            base = source.taille;
        else if (origine != SEEK_SET)
            return -1;

        const auto cible = base + (juce::int64) decalage;

        if (cible < 0 || ! source.tampon.setPosition (cible))
            return -1;

        return (sf_count_t) source.tampon.getPosition();
    }

    sf_count_t lireSource (void* destination, sf_count_t octets, void* s)
    {
        auto& source = *static_cast<Source*> (s);
        auto* d = static_cast<char*> (destination);
        sf_count_t lus = 0;

        while (lus < octets)
        {
            const auto k = source.tampon.read (d + lus, (int) juce::jmin (octets - lus, (sf_count_t) (1 << 30)));

            if (k <= 0)
                break;

            lus += k;
        }

        if (lus < octets && source.fichier.getStatus().failed())
            source.enPanne = true;

        return lus;
    }

    sf_count_t positionSource (void* s)
    {
        return (sf_count_t) static_cast<Source*> (s)->tampon.getPosition();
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
            case SF_FORMAT_OGG:     return conteneur == ConteneurAudio::ogg;
            default:                return false;
        }
    }

    /** Bytes of one frame of a fixed-size AIFF encoding; 0 for the others. */
    int octetsParTrameAiff (const SF_INFO& info)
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
            default:                return 0;
        }

        return octets * info.channels;
    }

    /** The frames that an AIFF's first sound chunk holds, by the file's own chunk list: what it
        declares, cut to what the file holds. -1 when there is none before the walk's bound. */
    juce::int64 tramesSsnd (const juce::File& fichier, juce::int64 octetsParTrame)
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
                return debut <= fin ? (fin - debut) / octetsParTrame : 0;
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
        const auto octetsParTrame = octetsParTrameAiff (info);
        return octetsParTrame > 0 && tramesSsnd (fichier, octetsParTrame) == (juce::int64) info.frames;
    }

    //==============================================================================
    class DecodeurSndfile final : public DecodeurReference
    {
    public:
        DecodeurSndfile (std::unique_ptr<Source> s, Poignee p, const SF_INFO& i)
            : source (std::move (s)), poignee (std::move (p)), info (i)
        {
        }

        double frequence() const override       { return (double) info.samplerate; }
        int canaux() const override             { return info.channels; }
        juce::int64 longueur() const override   { return (juce::int64) info.frames; }

        int lire (float* gauche, float* droite, int n) override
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

                if (lus < 0 || source->enPanne)
                    return -1;

                for (int i = 0; i < lus; ++i)
                    gauche[faits + i] = entrelaces[(size_t) i * c];

                if (droite != nullptr)
                    for (int i = 0; i < lus; ++i)
                        droite[faits + i] = entrelaces[(size_t) i * c + 1];

                faits += lus;

                if (lus < demandes)
                    break;
            }

            return faits;
        }

        static constexpr int tailleLecture = 65536;

    private:
        std::unique_ptr<Source> source;     // read by libsndfile until the handle is closed
        Poignee poignee;
        SF_INFO info;
        std::vector<float> entrelaces;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodeurSndfile)
    };
}

//==============================================================================
std::unique_ptr<DecodeurReference> ouvrirDecodeurSndfile (const juce::File& fichier, ConteneurAudio conteneur)
{
    auto source = std::make_unique<Source> (fichier);

    if (! source->fichier.openedOk())
        return {};

    source->taille = source->fichier.getTotalLength();

    // Through the stream rather than by path: opened by path, libsndfile also looks beside the
    // file for a resource fork, and a file that a Mac has copied there then fails to open.
    SF_VIRTUAL_IO io { longueurSource, chercherSource, lireSource, nullptr, positionSource };
    SF_INFO info {};
    Poignee poignee (sf_open_virtual (&io, SFM_READ, &info, source.get()));

    if (poignee == nullptr || source->enPanne || ! memeConteneur (info.format, conteneur))
        return {};

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF && ! echantillonsBienPlaces (fichier, info))
        return {};

    sf_command (poignee.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return std::make_unique<DecodeurSndfile> (std::move (source), std::move (poignee), info);
}
