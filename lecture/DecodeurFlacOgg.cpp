#include "DecodeurFlacOgg.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "FluxLecture.h"

namespace
{
    struct Suppression
    {
        void operator() (FLAC__StreamDecoder* d) const noexcept   { FLAC__stream_decoder_delete (d); }
    };

    // Calls in a row that decode no frame (pages of nothing, a stream's end without its flag)
    // before the stream counts as broken.
    constexpr int appelsVidesMaxi = 4096;

    //==============================================================================
    class DecodeurFlacOgg final : public DecodeurReference
    {
    public:
        explicit DecodeurFlacOgg (const juce::File& fichier) : source (fichier) {}

        ~DecodeurFlacOgg() override
        {
            if (decodeur != nullptr)
                FLAC__stream_decoder_finish (decodeur.get());
        }

        bool ouvrir()
        {
            if (! source.ouvert())
                return false;

            decodeur.reset (FLAC__stream_decoder_new());

            if (decodeur == nullptr
                || FLAC__stream_decoder_init_ogg_stream (decodeur.get(), lireRappel, chercherRappel, positionRappel, longueurRappel,
                                                         finRappel, ecrireRappel, metadonneesRappel, erreurRappel, this)
                       != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return false;

            return FLAC__stream_decoder_process_until_end_of_metadata (decodeur.get()) && infoRecue && ! enErreur
                && taux > 0.0 && nCanaux >= 1 && bits >= 4 && bits <= 32;
        }

        double frequence() const override       { return taux; }
        int canaux() const override             { return nCanaux; }
        juce::int64 longueur() const override   { return trames; }

        int lire (float* g, float* d, int n) override
        {
            int ecrits = 0;

            while (ecrits < n)
            {
                if (lus == gauche.size())
                {
                    if (fini)
                        break;

                    if (! decoderSuite())
                        return -1;

                    continue;
                }

                const auto k = juce::jmin ((size_t) (n - ecrits), gauche.size() - lus);
                std::copy_n (gauche.begin() + (long) lus, k, g + ecrits);

                if (d != nullptr)
                    std::copy_n (droite.begin() + (long) lus, k, d + ecrits);

                lus += k;
                ecrits += (int) k;
            }

            return ecrits;
        }

    private:
        /** The next frame into the buffers; false when the stream is damaged or changes. */
        bool decoderSuite()
        {
            lus = 0;
            gauche.clear();
            droite.clear();

            const bool r = FLAC__stream_decoder_process_single (decodeur.get());

            if (! r || enErreur || source.enPanne())
                return false;

            if (FLAC__stream_decoder_get_state (decodeur.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
                fini = true;

            appelsVides = gauche.empty() ? appelsVides + 1 : 0;
            return appelsVides <= appelsVidesMaxi;
        }

        FLAC__StreamDecoderWriteStatus ecrire (const FLAC__Frame& trame, const FLAC__int32* const* echantillons)
        {
            const auto& h = trame.header;

            if ((double) h.sample_rate != taux || (int) h.channels != nCanaux || (int) h.bits_per_sample != bits)
            {
                enErreur = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            // A frame holds at most 65535 samples per channel, whatever it declares.
            const auto n = (size_t) h.blocksize;
            const float echelle = 1.0f / (float) (1u << (bits - 1));
            const auto* a = echantillons[0];
            const auto* b = echantillons[nCanaux >= 2 ? 1 : 0];
            gauche.resize (n);
            droite.resize (n);

            for (size_t i = 0; i < n; ++i)
            {
                gauche[i] = (float) a[i] * echelle;
                droite[i] = (float) b[i] * echelle;
            }

            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        void metadonnees (const FLAC__StreamMetadata& m)
        {
            if (m.type != FLAC__METADATA_TYPE_STREAMINFO || infoRecue)
                return;

            const auto& i = m.data.stream_info;
            taux = (double) i.sample_rate;
            nCanaux = (int) i.channels;
            bits = (int) i.bits_per_sample;
            trames = (juce::int64) i.total_samples;
            infoRecue = true;
        }

        //==============================================================================
        static DecodeurFlacOgg& moi (void* d)   { return *static_cast<DecodeurFlacOgg*> (d); }

        static FLAC__StreamDecoderReadStatus lireRappel (const FLAC__StreamDecoder*, FLAC__byte destination[], size_t* octets, void* d)
        {
            auto& source = moi (d).source;
            const auto n = source.lire (destination, (std::int64_t) *octets);
            *octets = (size_t) juce::jmax ((std::int64_t) 0, n);

            if (source.enPanne())
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

            return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__StreamDecoderSeekStatus chercherRappel (const FLAC__StreamDecoder*, FLAC__uint64 position, void* d)
        {
            return moi (d).source.chercher ((std::int64_t) position, SEEK_SET) < 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
                                                                                  : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
        }

        static FLAC__StreamDecoderTellStatus positionRappel (const FLAC__StreamDecoder*, FLAC__uint64* position, void* d)
        {
            *position = (FLAC__uint64) moi (d).source.position();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus longueurRappel (const FLAC__StreamDecoder*, FLAC__uint64* longueur, void* d)
        {
            *longueur = (FLAC__uint64) moi (d).source.taille();
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool finRappel (const FLAC__StreamDecoder*, void* d)
        {
            auto& source = moi (d).source;
            return source.position() >= source.taille();
        }

        static FLAC__StreamDecoderWriteStatus ecrireRappel (const FLAC__StreamDecoder*, const FLAC__Frame* trame,
                                                            const FLAC__int32* const echantillons[], void* d)
        {
            return moi (d).ecrire (*trame, echantillons);
        }

        static void metadonneesRappel (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* d)
        {
            moi (d).metadonnees (*m);
        }

        // Lost sync, a bad header or checksum: the samples there are lost, not the stream's end.
        static void erreurRappel (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* d)
        {
            moi (d).enErreur = true;
        }

        FluxLecture source;     // read by the decoder until it is deleted, so declared first
        std::unique_ptr<FLAC__StreamDecoder, Suppression> decodeur;
        double taux = 0.0;
        int nCanaux = 0, bits = 0;
        juce::int64 trames = 0;
        bool infoRecue = false, enErreur = false, fini = false;

        std::vector<float> gauche, droite;      // the last frame's front pair, from `lus` on
        size_t lus = 0;
        int appelsVides = 0;                    // in a row

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodeurFlacOgg)
    };
}

std::unique_ptr<DecodeurReference> ouvrirDecodeurFlacOgg (const juce::File& fichier)
{
    auto d = std::make_unique<DecodeurFlacOgg> (fichier);

    if (! d->ouvrir())
        return {};

    return d;
}
