#include "DecodeurMp3.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FluxLecture.h"
#include "RaccordLiens.h"

namespace
{
    constexpr int encodage = MPG123_ENC_FLOAT_32;

    // Quiet; gapless, so that the first stream's encoder delay is not measured; tags skipped,
    // not parsed. No automatic resampling: a later stream at another rate comes out at its own,
    // which RaccordLiens converts. Files glued end to end are read to the data's end, past the
    // frame count that the first one's Info frame announces.
    constexpr long drapeaux = MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2;

    /** Whether the frame just parsed is a Xing or Info frame: a Layer III frame whose side
        information is all zeros (its first two bytes aside, as the library checks it), then the
        tag. The library reads the stream's first as a header; one further on starts a file glued
        behind, and decodes to nothing that was encoded. */
    bool trameInfo (mpg123_handle* h)
    {
        unsigned long entete = 0;
        unsigned char* corps = nullptr;
        size_t octets = 0;

        if (mpg123_framedata (h, &entete, &corps, &octets) != MPG123_OK || corps == nullptr || ((entete >> 17) & 3) != 1)
            return false;

        const bool mpeg1 = ((entete >> 19) & 3) == 3, mono = ((entete >> 6) & 3) == 3;
        const size_t decalage = mono ? (mpeg1 ? 17 : 9) : (mpeg1 ? 32 : 17);

        if (octets < decalage + 8 || std::any_of (corps + 2, corps + decalage, [] (unsigned char o) { return o != 0; }))
            return false;

        return std::memcmp (corps + decalage, "Xing", 4) == 0 || std::memcmp (corps + decalage, "Info", 4) == 0;
    }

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

        /** Reads the first frame, which fixes the reading's rate and channels. */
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

            taux = (double) f;
            nCanaux = canauxFlux = c;
            raccord = RaccordLiens (taux);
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
                ecrits += raccord.donner (gauche + ecrits, droite != nullptr ? droite + ecrits : nullptr, n - ecrits);

                if (ecrits == n)
                    break;

                if (lus == disponibles)
                {
                    if (fini)
                        break;

                    if (! decoderSuite())
                        return -1;

                    continue;
                }

                // The stream's front left and right: its one channel twice when it is mono.
                const auto k = (int) juce::jmin ((size_t) (n - ecrits), disponibles - lus);
                deentrelacer (trame + lus * (size_t) canauxFlux, canauxFlux, 0, canauxFlux - 1, gauche + ecrits,
                              droite != nullptr ? droite + ecrits : nullptr, k);

                lus += (size_t) k;
                ecrits += k;
            }

            return ecrits;
        }

    private:
        /** The next frame decoded: handed out from the library's buffer, or through the raccord
            when its stream is converted. False when the stream is broken, or its format one we
            cannot follow. */
        bool decoderSuite()
        {
            lus = disponibles = 0;

            // Frame by frame, so that a frame is seen before it is decoded; the first was parsed
            // at opening, and waits.
            if (! premiere)
            {
                const int r = mpg123_framebyframe_next (poignee.get());

                if (r == MPG123_DONE)
                {
                    fini = true;
                    raccord.finir();
                    return true;
                }

                // A stream of another rate or channel count glued behind: it comes out as it is.
                if ((r != MPG123_OK && r != MPG123_NEW_FORMAT) || (r == MPG123_NEW_FORMAT && ! changerFormat()))
                    return false;

                // Skipped, not decoded: what follows decodes as if the file had none.
                if (trameInfo (poignee.get()))
                    return ++lecturesVides <= lecturesVidesMaxi;
            }

            premiere = false;
            off_t numero = 0;
            unsigned char* audio = nullptr;
            size_t octets = 0;

            if (mpg123_framebyframe_decode (poignee.get(), &numero, &audio, &octets) != MPG123_OK)
                return false;

            const auto decodees = audio == nullptr ? 0 : octets / (sizeof (float) * (size_t) canauxFlux);

            // Frames that give nothing and say all is well would otherwise be asked for forever.
            lecturesVides = decodees == 0 ? lecturesVides + 1 : 0;

            if (lecturesVides > lecturesVidesMaxi)
                return false;

            const auto* echantillons = reinterpret_cast<const float*> (audio);

            if (raccord.direct() && raccord.vide())
            {
                trame = echantillons;
                disponibles = decodees;
            }
            else if (decodees > 0)
            {
                raccord.ajouter (echantillons, echantillons + canauxFlux - 1, canauxFlux, (int) decodees);
            }

            return true;
        }

        bool changerFormat()
        {
            long f = 0;
            int c = 0, enc = 0;

            if (mpg123_getformat (poignee.get(), &f, &c, &enc) != MPG123_OK || (c != 1 && c != 2) || enc != encodage
                || ! raccord.changerLien ((double) f))
                return false;

            canauxFlux = c;
            return true;
        }

        FluxLecture source;     // read by the handle until it is deleted, so declared first
        Poignee poignee;
        double taux = 0.0;
        int nCanaux = 0, canauxFlux = 0;        // the first frame's channels, the current stream's
        juce::int64 trames = 0;
        bool fini = false, premiere = true;
        RaccordLiens raccord { 0.0 };

        const float* trame = nullptr;           // interleaved frames in the library's buffer, not yet handed out
        size_t lus = 0, disponibles = 0;        // sample frames of trame handed out, and held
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
