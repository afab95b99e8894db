// M4A and ADTS references decoded through FFmpeg's libraries: files Debian's ffmpeg makes decode
// to their sources' samples and loudness, from their first real sample; other codecs, other
// streams and hostile files end quickly in no decoder, an error or a reading, without memory
// their samples do not need.

#include <gtest/gtest.h>

#include "analyse/DecodeurFfmpeg.h"
#include "tests/analyse/fichiers_reference.h"

#include <limits>

namespace
{
    struct Dossier
    {
        juce::File d = essai::dossierEssai ("m4a");
        ~Dossier()   { d.deleteRecursively(); }
        juce::File operator/ (const juce::String& nom) const   { return d.getChildFile (nom); }
    };

    /** Runs Debian's ffmpeg, quiet, overwriting its output; false when it fails. */
    bool ffmpeg (const juce::StringArray& arguments)
    {
        juce::ChildProcess p;
        juce::StringArray ligne { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        ligne.addArray (arguments);

        if (! p.start (ligne, juce::ChildProcess::wantStdErr))
            return false;

        const auto sortie = p.readAllProcessOutput();
        const bool ok = p.waitForProcessToFinish (120000) && p.getExitCode() == 0;

        if (! ok)
            std::cout << ligne.joinIntoString (" ") << "\n" << sortie << "\n";

        return ok;
    }

    /** Two low tones per channel, different on each side, over quiet noise: the tones keep their
        level through any AAC encoder, the noise makes every bit of a lossless one count. */
    essai::Canaux signal (double frequence, int canaux, double secondes)
    {
        const double hz[2][2] = { { 220.0, 550.0 }, { 330.0, 770.0 } };
        auto c = essai::bruit (canaux, (int) (frequence * secondes), 17, 0.02f);

        for (size_t k = 0; k < c.size(); ++k)
            for (size_t i = 0; i < c[k].size(); ++i)
            {
                const double t = (double) i / frequence;
                c[k][i] += (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * hz[k][0] * t)
                                    + 0.2 * std::sin (juce::MathConstants<double>::twoPi * hz[k][1] * t));
            }

        return c;
    }

    /** All a decoder gives, read in blocks of `bloc` frames. */
    struct Decode
    {
        bool ouvert = false, erreur = false;
        double frequence = 0.0;
        int canaux = 0;
        juce::int64 longueur = 0;
        essai::Canaux c;
    };

    Decode decoderTout (const juce::File& f, int bloc = FilReference::tailleBloc)
    {
        Decode r;
        const auto d = ouvrirDecodeurFfmpeg (f);

        if (d == nullptr)
            return r;

        r.ouvert = true;
        r.frequence = d->frequence();
        r.canaux = d->canaux();
        r.longueur = d->longueur();

        const bool stereo = r.canaux >= 2;
        r.c.resize (stereo ? 2 : 1);
        std::vector<float> g ((size_t) bloc), dr ((size_t) bloc);

        // Bounded like the caller: no test file holds more.
        for (juce::int64 total = 0; total < (juce::int64) 48000 * 3600;)
        {
            const int n = d->lire (g.data(), stereo ? dr.data() : nullptr, bloc);

            if (n < 0)
            {
                r.erreur = true;
                break;
            }

            r.c[0].insert (r.c[0].end(), g.begin(), g.begin() + n);

            if (stereo)
                r.c[1].insert (r.c[1].end(), dr.begin(), dr.begin() + n);

            total += n;

            if (n < bloc)
            {
                // Past the end nothing more comes.
                EXPECT_EQ (d->lire (g.data(), stereo ? dr.data() : nullptr, bloc), 0) << f.getFileName();
                break;
            }
        }

        return r;
    }

    /** The shift, in frames, that best lines the decoded channel up with the source (least
        squared difference: the tones repeat, the noise does not): 0 when the first decoded
        sample is the first real one. */
    int decalage (const std::vector<float>& source, const std::vector<float>& decode, int maxi)
    {
        int meilleur = 0;
        double moindre = std::numeric_limits<double>::max();
        const int n = (int) juce::jmin (source.size(), decode.size(), (size_t) 16 * (size_t) maxi) - maxi;

        for (int k = -maxi; k <= maxi; ++k)
        {
            double e = 0.0;

            for (int i = maxi; i < n; ++i)
                e += juce::square ((double) source[(size_t) i] - (double) decode[(size_t) (i + k)]);

            if (e < moindre)
            {
                moindre = e;
                meilleur = k;
            }
        }

        return meilleur;
    }

    long frames (const essai::Canaux& c)   { return c.empty() ? 0L : (long) c[0].size(); }
}

//==============================================================================
// AAC-LC and ALAC in M4A, and AAC in ADTS, at both usual rates, mono and stereo: ALAC gives its
// source's samples exactly, AAC its loudness within 0.1 LU, starting on the first real sample.
TEST (ReferenceM4a, fichiersReels)
{
    Dossier d;

    struct Cas { const char* nom; const char* codec; double frequence; int canaux; int bits; };
    const Cas cas[] = {
        { "aac44s.m4a", "aac", 44100.0, 2, 16 },
        { "aac48m.m4a", "aac", 48000.0, 1, 16 },
        { "alac44s.m4a", "alac", 44100.0, 2, 16 },
        { "alac48m.m4a", "alac", 48000.0, 1, 24 },
        { "adts44s.aac", "aac", 44100.0, 2, 16 },
        { "adts48m.aac", "aac", 48000.0, 1, 16 },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto wav = d / (juce::String (c.nom) + ".wav");
        ASSERT_TRUE (essai::ecrireWav (wav, c.frequence, signal (c.frequence, c.canaux, 5.0 + 777.0 / c.frequence), c.bits));
        const auto source = essai::lire (wav);
        const auto attendu = essai::mesurerDirectement (c.frequence, source);

        const auto f = d / c.nom;
        ASSERT_TRUE (ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", c.codec, f.getFullPathName() }));

        const auto r = decoderTout (f);
        ASSERT_TRUE (r.ouvert);
        EXPECT_FALSE (r.erreur);
        EXPECT_EQ (r.frequence, c.frequence);
        EXPECT_EQ (r.canaux, c.canaux);
        ASSERT_EQ (r.c.size(), source.size());

        if (juce::String (c.codec) == "alac")
        {
            EXPECT_EQ (r.c, source);
            EXPECT_EQ (r.longueur, frames (source));
        }
        else
        {
            EXPECT_LE (std::abs (frames (r.c) - frames (source)), 1024L);
            EXPECT_NEAR (essai::mesurerDirectement (c.frequence, r.c).loudness, attendu.loudness, 0.1);
            EXPECT_EQ (decalage (source[0], r.c[0], 2048), 0);
        }
    }
}
