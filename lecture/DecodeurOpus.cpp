#include "DecodeurOpus.h"

#include <opusfile.h>

#include <cstdio>
#include <tuple>
#include <vector>

#include "DecodeurVorbis.h"
#include "FluxLecture.h"
#include "LectureReference.h"

namespace
{
    int lireSource (void* s, unsigned char* destination, int octets)
    {
        auto& source = *static_cast<FluxLecture*> (s);
        const auto n = source.lire (destination, octets);
        return source.enPanne() ? -1 : (int) n;
    }

    int chercherSource (void* s, opus_int64 decalage, int origine)
    {
        return static_cast<FluxLecture*> (s)->chercher ((std::int64_t) decalage, origine) < 0 ? -1 : 0;
    }

    opus_int64 positionSource (void* s)
    {
        return (opus_int64) static_cast<FluxLecture*> (s)->position();
    }

    struct Fermeture
    {
        void operator() (OggOpusFile* f) const noexcept   { op_free (f); }
    };

    // The longest Opus packet: 120 ms at 48 kHz.
    constexpr int tramesPaquetMaxi = 5760;

    //==============================================================================
    class DecodeurOpus final : public DecodeurReference
    {
    public:
        explicit DecodeurOpus (const juce::File& fichier) : source (fichier) {}

        bool ouvrir()
        {
            if (! source.ouvert())
                return false;

            const OpusFileCallbacks rappels { lireSource, chercherSource, positionSource, nullptr };
            int erreur = 0;
            fichierOpus.reset (op_open_callbacks (&source, &rappels, nullptr, 0, &erreur));

            if (fichierOpus == nullptr)
                return false;

            nCanaux = op_channel_count (fichierOpus.get(), 0);

            if (nCanaux < 1)
                return false;

            canauxLien = nCanaux;
            std::tie (gauche, droite) = canauxAvantVorbis (nCanaux);
            const auto total = op_pcm_total (fichierOpus.get(), -1);
            trames = total > 0 ? (juce::int64) total : 0;

            // Each link costs a decoder set up: links of a few samples each, by the thousand,
            // would keep one block's read going for long. Real chains hold seconds per link.
            liensTropCourts = op_link_count (fichierOpus.get()) > liensLibres
                           && (double) op_link_count (fichierOpus.get()) > (double) trames / 48000.0;
            return true;
        }

        double frequence() const override       { return 48000.0; }
        int canaux() const override             { return nCanaux; }
        juce::int64 longueur() const override   { return trames; }

        int lire (float* g, float* d, int n) override
        {
            if (liensTropCourts)
                return -1;

            // Sized by the channel count, which the caller has bounded: one packet's worth.
            if (entrelaces.empty())
                entrelaces.assign ((size_t) tramesPaquetMaxi * (size_t) nCanaux, 0.0f);

            int ecrits = 0;

            while (ecrits < n)
            {
                if (lus == disponibles)
                {
                    int lien = 0;
                    const int k = op_read_float (fichierOpus.get(), entrelaces.data(), (int) entrelaces.size(), &lien);

                    if (k == 0)
                        break;

                    if (k < 0 || source.enPanne())
                        return -1;

                    // A later link of other channels: its own front pair.
                    if (const int c = op_channel_count (fichierOpus.get(), lien); c != canauxLien)
                    {
                        if (c < 1 || c > LectureReference::canauxMaxi)
                            return -1;

                        canauxLien = c;
                        std::tie (gauche, droite) = canauxAvantVorbis (c);
                    }

                    lus = 0;
                    disponibles = k;
                    continue;
                }

                const int k = juce::jmin (n - ecrits, disponibles - lus);
                deentrelacer (entrelaces.data() + (size_t) lus * (size_t) canauxLien, canauxLien, gauche, droite, g + ecrits,
                              d != nullptr ? d + ecrits : nullptr, k);

                lus += k;
                ecrits += k;
            }

            return ecrits;
        }

    private:
        FluxLecture source;
        std::unique_ptr<OggOpusFile, Fermeture> fichierOpus;
        int nCanaux = 0, canauxLien = 0, gauche = 0, droite = 1;     // the first link's channels, the current one's
        juce::int64 trames = 0;
        bool liensTropCourts = false;
        static constexpr int liensLibres = 16;
        std::vector<float> entrelaces;
        int lus = 0, disponibles = 0;       // frames of entrelaces handed out, and held

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodeurOpus)
    };
}

std::unique_ptr<DecodeurReference> ouvrirDecodeurOpus (const juce::File& fichier)
{
    auto d = std::make_unique<DecodeurOpus> (fichier);

    if (! d->ouvrir())
        return {};

    return d;
}
