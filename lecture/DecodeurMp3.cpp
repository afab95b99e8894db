#include "DecodeurMp3.h"

#include <mpg123.h>

#include <cstdio>
#include <vector>

#include "FluxLecture.h"

namespace
{
    constexpr int encodage = MPG123_ENC_FLOAT_32;

    // Quiet; gapless, so that the encoder's delay and padding are not measured; tags skipped,
    // not parsed. No automatic resampling, and no second stream with other parameters glued
    // behind the first: the output keeps the first frame's format.
    constexpr long drapeaux = MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN;

    void initialiserBibliotheque()
    {
        // Needed by older versions of the library only; once, before any handle.
        [[maybe_unused]] static const int fait = mpg123_init();
    }

    struct Supprimeur
    {
        void operator() (mpg123_handle* h) const noexcept   { mpg123_delete (h); }
    };

    using Poignee = std::unique_ptr<mpg123_handle, Supprimeur>;

    mpg123_ssize_t lireSource (void* s, void* destination, size_t octets)
    {
        auto& source = *static_cast<FluxLecture*> (s);
        const auto n = source.lire (destination, (std::int64_t) octets);
        return source.enPanne() ? -1 : (mpg123_ssize_t) n;
    }

    off_t chercherSource (void* s, off_t decalage, int origine)
    {
        return (off_t) static_cast<FluxLecture*> (s)->chercher ((std::int64_t) decalage, origine);
    }

    //==============================================================================
    class DecodeurMp3 final : public DecodeurReference
    {
    public:
        explicit DecodeurMp3 (const juce::File& fichier) : source (fichier) {}

        /** Reads the first frame, which fixes the format. */
        bool ouvrir()
        {
            if (! source.ouvert())
                return false;

            initialiserBibliotheque();
            int erreur = MPG123_OK;
            Poignee h (mpg123_new (nullptr, &erreur));

            if (h == nullptr
                || mpg123_param (h.get(), MPG123_FLAGS, drapeaux, 0.0) != MPG123_OK
                || mpg123_format_none (h.get()) != MPG123_OK
                || mpg123_format2 (h.get(), 0, MPG123_MONO | MPG123_STEREO, encodage) != MPG123_OK
                || mpg123_replace_reader_handle (h.get(), lireSource, chercherSource, nullptr) != MPG123_OK
                || mpg123_open_handle (h.get(), &source) != MPG123_OK)
                return false;

            // The size lets the library estimate the length of a stream whose header states none.
            mpg123_set_filesize (h.get(), (off_t) source.taille());

            long f = 0;
            int c = 0, enc = 0;

            if (mpg123_getformat (h.get(), &f, &c, &enc) != MPG123_OK || f <= 0 || (c != 1 && c != 2) || enc != encodage)
                return false;

            // From here on only this format comes out, never resampled: a frame of another one
            // fails the read.
            if (mpg123_format_none (h.get()) != MPG123_OK
                || mpg123_format (h.get(), f, c == 2 ? MPG123_STEREO : MPG123_MONO, encodage) != MPG123_OK)
                return false;

            const auto bloc = mpg123_outblock (h.get()) / sizeof (float);

            if (bloc < (size_t) c)
                return false;

            // One call's worth of decoded frames, as large as the library says one frame can be.
            tampon.assign (bloc - bloc % (size_t) c, 0.0f);
            taux = (double) f;
            nCanaux = c;
            trames = juce::jmax ((juce::int64) 0, (juce::int64) mpg123_length (h.get()));
            poignee = std::move (h);
            return true;
        }

        double frequence() const override       { return taux; }
        int canaux() const override             { return nCanaux; }
        juce::int64 longueur() const override   { return trames; }

        int lire (float* gauche, float* droite, int n) override
        {
            int ecrits = 0;

            while (ecrits < n)
            {
                if (lus == disponibles)
                {
                    if (fini)
                        break;

                    if (! decoderSuite())
                        return -1;

                    continue;
                }

                const auto k = (int) juce::jmin ((size_t) (n - ecrits), disponibles - lus);
                deentrelacer (tampon.data() + lus * (size_t) nCanaux, nCanaux, 0, 1, gauche + ecrits,
                              droite != nullptr ? droite + ecrits : nullptr, k);

                lus += (size_t) k;
                ecrits += k;
            }

            return ecrits;
        }

    private:
        /** The next decoded frames into the buffer; false when the stream is broken or changes. */
        bool decoderSuite()
        {
            size_t octets = 0;
            const int r = mpg123_read (poignee.get(), tampon.data(), tampon.size() * sizeof (float), &octets);

            lus = 0;
            disponibles = juce::jmin (octets, tampon.size() * sizeof (float)) / (sizeof (float) * (size_t) nCanaux);

            // A read that gives nothing and says all is well would otherwise be asked again forever.
            lecturesVides = disponibles == 0 ? lecturesVides + 1 : 0;

            if (r == MPG123_DONE)
                fini = true;
            else if ((r != MPG123_OK && ! (r == MPG123_NEW_FORMAT && formatInchange())) || lecturesVides > lecturesVidesMaxi)
                return false;

            return true;
        }

        bool formatInchange()
        {
            long f = 0;
            int c = 0, enc = 0;
            return mpg123_getformat (poignee.get(), &f, &c, &enc) == MPG123_OK && (double) f == taux && c == nCanaux && enc == encodage;
        }

        FluxLecture source;     // read by the handle until it is deleted, so declared first
        Poignee poignee;
        double taux = 0.0;
        int nCanaux = 0;
        juce::int64 trames = 0;
        bool fini = false;

        std::vector<float> tampon;              // interleaved frames decoded, not yet handed out
        size_t lus = 0, disponibles = 0;        // sample frames of tampon handed out, and held
        int lecturesVides = 0;                  // in a row
        static constexpr int lecturesVidesMaxi = 1024;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodeurMp3)
    };
}

std::unique_ptr<DecodeurReference> ouvrirDecodeurMp3 (const juce::File& fichier)
{
    auto d = std::make_unique<DecodeurMp3> (fichier);

    if (! d->ouvrir())
        return {};

    return d;
}
