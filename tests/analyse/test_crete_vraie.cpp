#include <gtest/gtest.h>

#include "analyse/CreteVraie.h"
#include "analyse/Mesures.h"
#include "analyse/MoteurMesure.h"
#include "tests/analyse/CalculsAnciens.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = std::numbers::pi;

    std::vector<float> sinus (double frequenceEch, double frequence, double amplitude, double phaseDegres, int n)
    {
        std::vector<float> x ((size_t) n);

        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequence * i / frequenceEch + phaseDegres * pi / 180.0));

        return x;
    }

    double lireDbtp (const std::vector<float>& x)
    {
        CreteVraie crete;
        return amplitudeEnDb (crete.traiterBloc (x.data(), (int) x.size()));
    }

    // The +0.2 / -0.4 dB window of EBU Tech 3341 around the signal's true peak.
    void verifierFenetre (double lu, double attendu, const char* cas)
    {
        EXPECT_LE (lu, attendu + 0.2) << cas;
        EXPECT_GE (lu, attendu - 0.4) << cas;
    }
}

//==============================================================================
TEST (CreteVraie, sinusDeVingtHzASeizeKHzATouteLaPhase)
{
    const double amplitude = 0.5;
    const double attendu = amplitudeEnDb (amplitude);

    for (double fe : { 44100.0, 48000.0, 96000.0 })
    {
        for (double f : { 20.0, 100.0, 997.0, 3000.0, 6000.0, 8000.0, 11025.0, 12000.0, 14000.0, 15000.0, 16000.0 })
        {
            double pire = 0.0;

            for (double phase = 0.0; phase < 180.0; phase += 7.5)
            {
                const double lu = lireDbtp (sinus (fe, f, amplitude, phase, (int) (0.11 * fe)));
                pire = std::min (pire, lu - attendu);
                const auto cas = std::to_string (fe) + " Hz, " + std::to_string (f) + " Hz, " + std::to_string (phase);
                verifierFenetre (lu, attendu, cas.c_str());
            }

            // A 4x grid alone loses at most 1 - cos (pi f / 4 fe) (0.30 dB at fs/3); the filter adds almost nothing.
            const double grille = amplitudeEnDb (std::cos (pi * f / (4.0 * fe)));
            EXPECT_GE (pire, grille - 0.02) << fe << " Hz, " << f << " Hz";
        }
    }
}

TEST (CreteVraie, tonsDeCreteVraieTech3341)
{
    struct Cas { const char* nom; double diviseur; double amplitude; double phaseDegres; };

    // Tech 3341, cases 15 to 19: fs/4, fs/6 and fs/8 with the phases that put the samples
    // away from the crests.
    const Cas cas[] = {
        { "15: fs/4, 0.5, 0 deg",     4.0, 0.5,  0.0 },
        { "16: fs/4, 0.5, 45 deg",    4.0, 0.5,  45.0 },
        { "17: fs/6, 0.5, 60 deg",    6.0, 0.5,  60.0 },
        { "18: fs/8, 0.5, 67.5 deg",  8.0, 0.5,  67.5 },
        { "19: fs/4, 1.41, 45 deg",   4.0, 1.41, 45.0 },
    };

    for (double fe : { 48000.0, 96000.0 })
        for (const auto& c : cas)
            verifierFenetre (lireDbtp (sinus (fe, fe / c.diviseur, c.amplitude, c.phaseDegres, (int) fe)),
                             amplitudeEnDb (c.amplitude), c.nom);

    // At fs/4 and 45 degrees every sample sits 3 dB under the crest: the meter must see between them.
    const auto x = sinus (48000.0, 12000.0, 0.5, 45.0, 4800);
    float echantillonMax = 0.0f;

    for (float v : x)
        echantillonMax = std::max (echantillonMax, std::abs (v));

    EXPECT_NEAR (amplitudeEnDb (echantillonMax), amplitudeEnDb (0.5) - 3.01, 0.01);
}

TEST (CreteVraie, origineA44100HzReechantillonneeA48kHz)
{
    // The engine measures 44.1 kHz input at 48 kHz. Here the 44.1 kHz samples are reconstructed
    // at the 48 kHz instants with a long windowed sinc, a stand-in for the engine's resampler.
    const double fe = 44100.0, fs = 48000.0;

    for (double f : { 1000.0, 11025.0, 14700.0, 16000.0 })
    {
        for (double phase : { 0.0, 45.0, 60.0 })
        {
            const auto entree = sinus (fe, f, 0.5, phase, 8000);
            std::vector<float> sortie;
            const int demiLongueur = 128;

            for (int k = 0;; ++k)
            {
                const double t = k * fe / fs;           // in input samples
                const int centre = (int) std::floor (t);

                if (centre + demiLongueur >= (int) entree.size())
                    break;

                if (centre < demiLongueur)
                    continue;

                double y = 0.0;

                for (int m = centre - demiLongueur + 1; m <= centre + demiLongueur; ++m)
                {
                    const double d = t - m;
                    const double u = d / demiLongueur;
                    const double fenetre = 0.42 + 0.5 * std::cos (pi * u) + 0.08 * std::cos (2.0 * pi * u);
                    y += entree[(size_t) m] * (std::abs (d) < 1e-12 ? 1.0 : std::sin (pi * d) / (pi * d)) * fenetre;
                }

                sortie.push_back ((float) y);
            }

            verifierFenetre (lireDbtp (sortie), amplitudeEnDb (0.5), (std::to_string (f) + " Hz").c_str());
        }
    }
}

//==============================================================================
TEST (CreteVraie, carreDeQuatreEchantillons)
{
    // 1, 1, -1, -1 ... is a sine at fs/4 of amplitude sqrt 2 sampled at 45 degrees: +3.01 dBTP.
    std::vector<float> x (4800);

    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i % 4) < 2 ? 1.0f : -1.0f;

    EXPECT_NEAR (lireDbtp (x), 3.0, 0.2);
    EXPECT_NEAR (lireDbtp (x), 3.01, 0.02);
}

TEST (CreteVraie, impulsionIsoleeLitSonNiveau)
{
    for (float niveau : { 1.0f, -1.0f, 0.5f, -0.25f, 0.001f })
    {
        std::vector<float> x (2000, 0.0f);
        x[1000] = niveau;
        EXPECT_NEAR (lireDbtp (x), amplitudeEnDb (std::abs (niveau)), 0.2) << niveau;
    }
}

TEST (CreteVraie, demarrageSansLeSilenceSuppose)
{
    CreteVraie crete;

    // Nothing is examined until the history holds real samples only...
    for (int i = 0; i < CreteVraie::prisesParPhase - 1; ++i)
        EXPECT_EQ (crete.traiter (1.0f), 0.0f) << i;

    // ...so a constant that starts at the reset reads as itself, with no ringing from the step.
    EXPECT_NEAR (crete.traiter (1.0f), 1.0f, 1e-5f);
    std::vector<float> constante (1000, 1.0f);
    EXPECT_NEAR (crete.traiterBloc (constante.data(), (int) constante.size()), 1.0f, 1e-5f);

    // A reset forgets the loud past and starts over.
    crete.reinitialiser();
    std::vector<float> faible (1000, 0.125f);
    EXPECT_NEAR (crete.traiterBloc (faible.data(), (int) faible.size()), 0.125f, 1e-6f);

    // A click on the very first sample lies before the first examined point.
    crete.reinitialiser();
    std::vector<float> x (100, 0.0f);
    x[0] = 1.0f;
    EXPECT_LT (crete.traiterBloc (x.data(), (int) x.size()), 0.01f);
}

TEST (CreteVraie, decoupageDesBlocsSansEffet)
{
    const auto x = sinus (48000.0, 9876.0, 0.8, 10.0, 10000);

    CreteVraie parEchantillon;
    float attendu = 0.0f;

    for (float v : x)
        attendu = std::max (attendu, parEchantillon.traiter (v));

    for (int taille : { 1, 13, 4096 })
    {
        CreteVraie crete;
        float lu = 0.0f;

        for (size_t debut = 0; debut < x.size(); debut += (size_t) taille)
            lu = std::max (lu, crete.traiterBloc (x.data() + debut, (int) std::min ((size_t) taille, x.size() - debut)));

        EXPECT_EQ (lu, attendu) << taille;
    }

    // Single samples and blocks mixed share one history.
    CreteVraie melange;
    float lu = 0.0f;

    for (size_t debut = 0; debut < x.size(); debut += 8)
    {
        lu = std::max (lu, melange.traiter (x[debut]));
        lu = std::max (lu, melange.traiterBloc (x.data() + debut + 1, (int) std::min ((size_t) 7, x.size() - debut - 1)));
    }

    EXPECT_EQ (lu, attendu);

    CreteVraie crete;
    EXPECT_EQ (crete.traiterBloc (x.data(), 0), 0.0f);
    EXPECT_EQ (crete.traiterBloc (x.data(), -5), 0.0f);
}

TEST (CreteVraie, unNaNNeFaussePasLaLecture)
{
    auto x = sinus (48000.0, 1000.0, 0.5, 0.0, 4800);
    x[2000] = std::numeric_limits<float>::quiet_NaN();

    const double lu = lireDbtp (x);
    EXPECT_TRUE (std::isfinite (lu));
    verifierFenetre (lu, amplitudeEnDb (0.5), "NaN");
}

TEST (CreteVraie, cheminVectorielCommeLAncienneBoucleBitPourBit)
{
    // This binary runs twice, once with VERNALUX_ESSAI_SANS_AVX2=1: each run must be on the
    // path it names, and both must give the scalar loop's peaks bit for bit, block by block.
    const char* e = std::getenv ("VERNALUX_ESSAI_SANS_AVX2");
    const bool sansAvx2 = e != nullptr && std::strcmp (e, "1") == 0;
    EXPECT_EQ (CreteVraie::avx2Actif(), ! sansAvx2 && __builtin_cpu_supports ("avx2"));

    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    std::mt19937 alea (41);
    std::uniform_real_distribution<float> valeur (-1.0f, 1.0f);
    const int n = 48000;

    auto bruit = [&] (float a)
    {
        std::vector<float> x ((size_t) n);

        for (auto& v : x)
            v = a * valeur (alea);

        return x;
    };

    auto salves = [&] (std::initializer_list<float> valeurs)
    {
        auto x = bruit (0.5f);
        size_t i = 1000;

        for (float v : valeurs)
        {
            for (size_t j = 0; j < 37; ++j)
                x[i + j] = (j % 3 == 1) ? -v : v;

            i += 5003;
        }

        return x;
    };

    struct Cas { const char* nom; std::vector<float> x; };
    std::vector<Cas> cas;
    cas.push_back ({ "bruit", bruit (1.0f) });
    cas.push_back ({ "bruit faible", bruit (1e-6f) });
    cas.push_back ({ "sinus fs/4 a 45 deg", sinus (48000.0, 12000.0, 0.999, 45.0, n) });
    cas.push_back ({ "sinus 997 Hz", sinus (48000.0, 997.0, 1.0, 10.0, n) });
    cas.push_back ({ "sinus 19 kHz", sinus (48000.0, 19000.0, 0.99, 30.0, n) });
    cas.push_back ({ "salves non finies", salves ({ nan, inf, -inf, nan }) });
    cas.push_back ({ "salves extremes", salves ({ FLT_MAX, -FLT_MAX, MoteurMesure::borneEntree, 1e-45f, 1.1754942e-38f }) });
    cas.push_back ({ "denormaux", bruit (1e-39f) });

    // The engine admits its samples first: the same cases as it feeds them too.
    for (size_t k = 0, fin = cas.size(); k < fin; ++k)
    {
        auto admis = cas[k].x;

        for (auto& v : admis)
            v = std::isfinite (v) ? std::clamp (v, -MoteurMesure::borneEntree, MoteurMesure::borneEntree) : 0.0f;

        cas.push_back ({ cas[k].nom, std::move (admis) });
    }

    // Blocks of every remainder modulo 8, one across a tranche, the FFT hop.
    const int blocs[] = { 1, 7, 8, 9, 2048, 300, 15, 4, 3, 257, 1023, 16, 5 };

    for (const auto& c : cas)
    {
        CreteVraie nouveau;
        ancien::CreteVraie reference;
        int b = 0;

        for (int fait = 0; fait < n; ++b)
        {
            const int m = std::min (blocs[b % std::size (blocs)], n - fait);
            const float lu = nouveau.traiterBloc (c.x.data() + fait, m);
            const float attendu = reference.traiterBloc (c.x.data() + fait, m);
            ASSERT_EQ (std::bit_cast<std::uint32_t> (lu), std::bit_cast<std::uint32_t> (attendu))
                << c.nom << ", bloc " << b << ": " << lu << " / " << attendu;
            fait += m;
        }
    }
}
