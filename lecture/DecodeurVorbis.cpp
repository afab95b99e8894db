#include "DecodeurVorbis.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <tuple>

#include "FluxLecture.h"
#include "LectureReference.h"
#include "RaccordLiens.h"

std::pair<int, int> canauxAvantVorbis (int canaux) noexcept
{
    if (canaux < 2)
        return { 0, 0 };

    // Four channels are front left, front right, rear left, rear right; three and five to eight
    // put the centre between the front pair.
    if (canaux == 3 || (canaux >= 5 && canaux <= 8))
        return { 0, 2 };

    return { 0, 1 };
}

namespace
{
    size_t lireSource (void* destination, size_t taille, size_t nombre, void* s)
    {
        auto& source = *static_cast<FluxLecture*> (s);

        if (taille == 0)
            return 0;

        const auto n = source.lire (destination, (std::int64_t) (taille * nombre));

        // libvorbisfile tells a failed read from the end by errno.
        if (source.enPanne())
        {
            errno = EIO;
            return 0;
        }

        return (size_t) n / taille;
    }

    int chercherSource (void* s, ogg_int64_t decalage, int origine)
    {
        return static_cast<FluxLecture*> (s)->chercher ((std::int64_t) decalage, origine) < 0 ? -1 : 0;
    }

    long positionSource (void* s)
    {
        return (long) static_cast<FluxLecture*> (s)->position();
    }

    //==============================================================================
    class DecodeurVorbis final : public DecodeurReference
    {
    public:
        explicit DecodeurVorbis (const juce::File& fichier) : source (fichier) {}

        ~DecodeurVorbis() override
        {
            if (ouvert)
                ov_clear (&fichierOgg);
        }

        bool ouvrir()
        {
            if (! source.ouvert())
                return false;

            errno = 0;
            const ov_callbacks rappels { lireSource, chercherSource, nullptr, positionSource };

            if (ov_open_callbacks (&source, &fichierOgg, nullptr, 0, rappels) != 0)
                return false;

            ouvert = true;
            const auto* info = ov_info (&fichierOgg, 0);

            if (info == nullptr || info->channels < 1 || info->rate <= 0)
                return false;

            taux = (double) info->rate;
            nCanaux = info->channels;
            raccord = RaccordLiens (taux);
            std::tie (gauche, droite) = canauxAvantVorbis (nCanaux);

            // Every link's length, from the granule positions the opening found.
            const auto total = ov_pcm_total (&fichierOgg, -1);
            trames = total > 0 ? (juce::int64) total : 0;

            // Each link costs a decoder set up from its codebooks: links of a few samples each
            // would keep one block's read going for minutes. Real chains (a radio dump, one link
            // a song) hold seconds per link.
            liensTropCourts = ov_streams (&fichierOgg) > liensLibres && (double) ov_streams (&fichierOgg) > (double) trames / taux;
            return true;
        }

        double frequence() const override       { return taux; }
        int canaux() const override             { return nCanaux; }
        juce::int64 longueur() const override   { return trames; }

        int lire (float* g, float* d, int n) override
        {
            if (liensTropCourts)
                return -1;

            int ecrits = 0;

            while (ecrits < n)
            {
                ecrits += raccord.donner (g + ecrits, d != nullptr ? d + ecrits : nullptr, n - ecrits);

                if (ecrits == n || fini)
                    break;

                // A converted link's frames are held before they are handed out: a bounded share.
                float** pcm = nullptr;
                int lien = 0;
                const auto k = ov_read_float (&fichierOgg, &pcm, raccord.direct() ? n - ecrits : juce::jmin (n - ecrits, morceauConverti),
                                              &lien);

                if (k == 0)
                {
                    fini = true;
                    raccord.finir();
                    continue;
                }

                // A hole (lost or damaged pages) or a bad link is not the samples' end.
                if (k < 0 || source.enPanne())
                    return -1;

                if (lien != lienCourant && ! changerLien (lien))
                    return -1;

                if (raccord.direct() && raccord.vide())
                {
                    std::copy (pcm[gauche], pcm[gauche] + k, g + ecrits);

                    if (d != nullptr)
                        std::copy (pcm[droite], pcm[droite] + k, d + ecrits);

                    ecrits += (int) k;
                }
                else
                {
                    raccord.ajouter (pcm[gauche], pcm[droite], 1, (int) k);
                }
            }

            return ecrits;
        }

    private:
        /** A later link, of its own rate and channels: its front pair by the Vorbis order, at the
            first link's rate. */
        bool changerLien (int lien)
        {
            const auto* info = ov_info (&fichierOgg, lien);

            if (info == nullptr || info->channels < 1 || info->channels > LectureReference::canauxMaxi
                || ! raccord.changerLien ((double) info->rate))
                return false;

            std::tie (gauche, droite) = canauxAvantVorbis (info->channels);
            lienCourant = lien;
            return true;
        }

        FluxLecture source;
        OggVorbis_File fichierOgg {};
        bool ouvert = false, liensTropCourts = false;
        static constexpr long liensLibres = 16;
        double taux = 0.0;
        int nCanaux = 0, gauche = 0, droite = 1, lienCourant = 0;
        juce::int64 trames = 0;
        RaccordLiens raccord { 0.0 };
        bool fini = false;
        static constexpr int morceauConverti = 4096;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodeurVorbis)
    };
}

std::unique_ptr<DecodeurReference> ouvrirDecodeurVorbis (const juce::File& fichier)
{
    auto d = std::make_unique<DecodeurVorbis> (fichier);

    if (! d->ouvrir())
        return {};

    return d;
}
