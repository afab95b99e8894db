#include "FormatMp3.h"

#include <mpg123.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
    constexpr int encodage = MPG123_ENC_FLOAT_32;

    // Quiet; gapless, so that the encoder's delay and padding are not measured; tags skipped,
    // not parsed. No automatic resampling, and no second stream with other parameters glued
    // behind the first: the output keeps the first frame's format.
    constexpr long drapeaux = MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN;

    // A seek decodes this many frames before its target and drops them. A Layer III frame's data
    // may start up to 511 bytes back (255 in MPEG-2), which at the lowest rates is some twenty
    // frames: with fewer, the first frames after a seek come out silent.
    constexpr long framesAvantSaut = 32;

    void initialiserBibliotheque()
    {
        // Needed by older versions of the library only; once, before any handle.
        [[maybe_unused]] static const int fait = mpg123_init();
    }

    struct Supprimeur
    {
        void operator() (mpg123_handle* h) const noexcept   { mpg123_delete (h); }
    };

    using Decodeur = std::unique_ptr<mpg123_handle, Supprimeur>;

    /** The reader's stream as libmpg123 sees it: positions count from where the stream stood
        when it was handed over. */
    struct Source
    {
        juce::InputStream* flux = nullptr;
        juce::int64 debut = 0;
    };

    mpg123_ssize_t lireSource (void* s, void* destination, size_t octets)
    {
        auto& source = *static_cast<Source*> (s);
        const auto n = source.flux->read (destination, (int) juce::jmin (octets, (size_t) (1 << 30)));
        return n < 0 ? -1 : (mpg123_ssize_t) n;
    }

    /** Like lseek; -1 when the stream cannot go there, which tells libmpg123 that it cannot seek. */
    off_t chercherSource (void* s, off_t decalage, int origine)
    {
        auto& source = *static_cast<Source*> (s);
        juce::int64 base = source.debut;

        if (origine == SEEK_CUR)
        {
            base = source.flux->getPosition();
        }
        else if (origine == SEEK_END)
        {
            base = source.flux->getTotalLength();

            if (base < 0)
                return -1;
        }
        else if (origine != SEEK_SET)
        {
            return -1;
        }

        const auto cible = base + (juce::int64) decalage;

        if (cible < source.debut || ! source.flux->setPosition (cible))
            return -1;

        return (off_t) (source.flux->getPosition() - source.debut);
    }

    //==============================================================================
    class LecteurMp3 final : public juce::AudioFormatReader
    {
    public:
        explicit LecteurMp3 (juce::InputStream* flux)
            : juce::AudioFormatReader (flux, FormatMp3::nomFormat)
        {
            source.flux = flux;
            source.debut = flux->getPosition();
            ouvrir();
        }

        bool estOuvert() const noexcept   { return decodeur != nullptr; }

        bool readSamples (int* const* destinations, int canauxDestination, int decalageDestination,
                          juce::int64 debutDansFichier, int n) override
        {
            if (decodeur == nullptr || enPanne)
                return false;

            if (debutDansFichier != position && ! allerA (debutDansFichier))
                return false;

            const int canauxCopies = juce::jmin (canauxDestination, canaux);

            while (n > 0)
            {
                if (lus == disponibles)
                {
                    if (fini)
                    {
                        // Past the last frame, announced samples read as silence.
                        for (int c = 0; c < canauxDestination; ++c)
                            if (destinations[c] != nullptr)
                                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destinations[c]) + decalageDestination, n);

                        position += n;
                        return true;
                    }

                    if (! decoderSuite())
                        return false;

                    continue;
                }

                const auto k = (int) juce::jmin ((size_t) n, disponibles - lus);
                const float* entrelaces = tampon.data() + lus * (size_t) canaux;

                for (int c = 0; c < canauxCopies; ++c)
                {
                    if (destinations[c] == nullptr)
                        continue;

                    auto* d = reinterpret_cast<float*> (destinations[c]) + decalageDestination;

                    for (int i = 0; i < k; ++i)
                        d[i] = entrelaces[(size_t) i * (size_t) canaux + (size_t) c];
                }

                for (int c = canauxCopies; c < canauxDestination; ++c)
                    if (destinations[c] != nullptr)
                        juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destinations[c]) + decalageDestination, k);

                lus += (size_t) k;
                position += k;
                decalageDestination += k;
                n -= k;
            }

            return true;
        }

    private:
        void ouvrir()
        {
            initialiserBibliotheque();
            int erreur = MPG123_OK;
            Decodeur h (mpg123_new (nullptr, &erreur));

            if (h == nullptr
                || mpg123_param (h.get(), MPG123_FLAGS, drapeaux, 0.0) != MPG123_OK
                || mpg123_param (h.get(), MPG123_PREFRAMES, framesAvantSaut, 0.0) != MPG123_OK
                || mpg123_format_none (h.get()) != MPG123_OK
                || mpg123_format2 (h.get(), 0, MPG123_MONO | MPG123_STEREO, encodage) != MPG123_OK
                || mpg123_replace_reader_handle (h.get(), lireSource, chercherSource, nullptr) != MPG123_OK
                || mpg123_open_handle (h.get(), &source) != MPG123_OK)
                return;

            // Reading the first frame gives the format; none means nothing here is MP3.
            long frequence = 0;
            int nCanaux = 0, enc = 0;

            if (mpg123_getformat (h.get(), &frequence, &nCanaux, &enc) != MPG123_OK
                || frequence <= 0 || (nCanaux != 1 && nCanaux != 2) || enc != encodage)
                return;

            // From here on only this format comes out, never resampled: decoding stops where a
            // stream with other parameters begins, and a frame that slips through fails the read.
            if (mpg123_format_none (h.get()) != MPG123_OK
                || mpg123_format (h.get(), frequence, nCanaux == 2 ? MPG123_STEREO : MPG123_MONO, encodage) != MPG123_OK)
                return;

            // A seekable stream is walked once, without decoding, for its exact length: a Xing
            // header may claim any number of frames. Otherwise the header's word, or an estimate from
            // the stream's size.
            peutChercher = mpg123_scan (h.get()) == MPG123_OK;

            if (! peutChercher)
                if (const auto total = source.flux->getTotalLength(); total > source.debut)
                    mpg123_set_filesize (h.get(), (off_t) (total - source.debut));

            const auto longueur = (juce::int64) mpg123_length (h.get());
            const auto bloc = mpg123_outblock (h.get()) / sizeof (float);

            if (longueur < 1 || bloc < (size_t) nCanaux)
                return;

            // One call's worth of decoded frames, as large as the library says one frame can be.
            tampon.assign (bloc - bloc % (size_t) nCanaux, 0.0f);
            canaux = nCanaux;
            sampleRate = (double) frequence;
            numChannels = (unsigned int) nCanaux;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = longueur;
            decodeur = std::move (h);
        }

        /** The next decoded frames into the buffer; false when the stream is broken or changes. */
        bool decoderSuite()
        {
            size_t octets = 0;
            const int r = mpg123_read (decodeur.get(), tampon.data(), tampon.size() * sizeof (float), &octets);

            lus = 0;
            disponibles = juce::jmin (octets, tampon.size() * sizeof (float)) / (sizeof (float) * (size_t) canaux);

            // A read that gives nothing and says all is well would otherwise be asked again forever.
            lecturesVides = disponibles == 0 ? lecturesVides + 1 : 0;

            if (r == MPG123_DONE)
                fini = true;
            else if ((r != MPG123_OK && ! (r == MPG123_NEW_FORMAT && formatInchange())) || lecturesVides > lecturesVidesMaxi)
                enPanne = true;

            return ! enPanne;
        }

        bool formatInchange()
        {
            long frequence = 0;
            int nCanaux = 0, enc = 0;
            return mpg123_getformat (decodeur.get(), &frequence, &nCanaux, &enc) == MPG123_OK
                && (double) frequence == sampleRate && nCanaux == canaux && enc == encodage;
        }

        /** Moves the read position; backwards only on a seekable stream. */
        bool allerA (juce::int64 cible)
        {
            if (peutChercher)
            {
                const auto p = (juce::int64) mpg123_seek (decodeur.get(), (off_t) cible, SEEK_SET);

                if (p < 0 || p > cible)
                    return false;

                position = p;
                lus = disponibles = 0;
                fini = false;
            }
            else if (cible < position)
            {
                return false;
            }

            // Forward by decoding and dropping.
            while (position < cible)
            {
                if (lus == disponibles)
                {
                    if (fini)
                    {
                        position = cible;
                        break;
                    }

                    if (! decoderSuite())
                        return false;

                    continue;
                }

                const auto k = (size_t) juce::jmin ((juce::int64) (disponibles - lus), cible - position);
                lus += k;
                position += (juce::int64) k;
            }

            return true;
        }

        Source source;
        Decodeur decodeur;
        int canaux = 0;
        bool peutChercher = false, fini = false, enPanne = false;

        std::vector<float> tampon;              // interleaved frames decoded, not yet handed out
        size_t lus = 0, disponibles = 0;        // sample frames of tampon handed out, and held
        int lecturesVides = 0;                  // in a row
        static constexpr int lecturesVidesMaxi = 1024;
        juce::int64 position = 0;               // the file's sample frame at tampon[lus]

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LecteurMp3)
    };
}

//==============================================================================
FormatMp3::FormatMp3() : juce::AudioFormat (nomFormat, ".mp3")
{
}

juce::AudioFormatReader* FormatMp3::createReaderFor (juce::InputStream* flux, bool effacerFluxSiEchec)
{
    if (flux == nullptr)
        return nullptr;

    auto lecteur = std::make_unique<LecteurMp3> (flux);

    if (lecteur->estOuvert())
        return lecteur.release();

    if (! effacerFluxSiEchec)
        lecteur->input = nullptr;   // the caller keeps its stream

    return nullptr;
}

//==============================================================================
namespace
{
    class DecodeurMp3 final : public DecodeurReference
    {
    public:
        explicit DecodeurMp3 (std::unique_ptr<juce::AudioFormatReader> l) : lecteur (std::move (l)) {}

        double frequence() const override       { return lecteur->sampleRate; }
        int canaux() const override             { return (int) lecteur->numChannels; }
        juce::int64 longueur() const override   { return lecteur->lengthInSamples; }

        int lire (float* gauche, float* droite, int n) override
        {
            float* const destinations[2] = { gauche, droite };

            if (! lecteur->read (destinations, droite != nullptr ? 2 : 1, position, n))
                return -1;

            position += n;
            return n;
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> lecteur;
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecodeurMp3)
    };
}

std::unique_ptr<DecodeurReference> ouvrirDecodeurMp3 (const juce::File& fichier)
{
    auto flux = std::make_unique<juce::FileInputStream> (fichier);

    if (! flux->openedOk())
        return {};

    FormatMp3 format;
    std::unique_ptr<juce::AudioFormatReader> lecteur (format.createReaderFor (flux.release(), true));

    if (lecteur == nullptr)
        return {};

    return std::make_unique<DecodeurMp3> (std::move (lecteur));
}
