// Loudness half of the measurement engine: the EBU test programmes synthesised here, block
// timing, the resampler, rate handling, and an independent reference (libebur128).

#include <gtest/gtest.h>

#include "analyse/MoteurMesure.h"
#include "AccesEssaiMoteur.h"
#include "signaux_essai.h"

#if VERNALUX_ESSAI_EBUR128
 #include <ebur128.h>
#endif

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <random>

using essai::Palier;

namespace
{
    const double troisDb = 10.0 * std::log10 (2.0);

    /** Measures a 1 kHz programme fed as identical stereo or as mono. */
    Mesures mesurerSinus (double frequence, bool stereo, std::initializer_list<Palier> paliers, double hz = 1000.0)
    {
        MoteurMesure moteur;
        moteur.preparer (frequence, stereo ? 2 : 1);
        const auto x = essai::sinus (frequence, hz, paliers);
        essai::alimenter (moteur, x, stereo ? &x : nullptr);
        return moteur.lireMesures();
    }

    struct Cas
    {
        const char* nom;
        std::initializer_list<Palier> paliers;
        double loudness;        // LUFS for the stereo programme, NaN when not checked
        double lra;             // LU, NaN when not checked
        bool constant;          // momentary and short-term must equal the integrated value
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();

    /** Equal within `ecart`, or both the same infinity, or both NaN. */
    void procheOuEgal (double obtenu, double attendu, double ecart, const char* quoi)
    {
        if (std::isnan (attendu))
            EXPECT_TRUE (std::isnan (obtenu)) << quoi << ": " << obtenu;
        else if (std::isinf (attendu))
            EXPECT_EQ (obtenu, attendu) << quoi;
        else
            EXPECT_NEAR (obtenu, attendu, ecart) << quoi;
    }

    /** The whole-run loudness, range and validity against the plain definitions applied to the
        given block energies (in any order: neither the gates nor the percentiles depend on it). */
    void commeLesDefinitions (const Mesures& m, const std::vector<double>& momentanees, const std::vector<double>& courtTerme,
                              double ecart = 0.001)
    {
        const double loudness = MoteurMesure::loudnessAvecPortes (momentanees, -10.0).loudness;
        procheOuEgal (m.loudness, loudness, ecart, "loudness");
        procheOuEgal (m.lra, MoteurMesure::plageLoudness (courtTerme), ecart, "lra");
        EXPECT_EQ (m.valide, ! momentanees.empty() && std::isfinite (loudness));
    }

    /** The same on the blocks the engine holds. */
    void commeLesDefinitions (const MoteurMesure& moteur, double ecart = 0.001)
    {
        const auto& blocs = moteur.blocsLoudness();
        commeLesDefinitions (moteur.lireMesures(), blocs.momentanees().copie(), blocs.courtTerme().copie(), ecart);
    }

    const Cas casEbu[] = {
        // Tech 3341, cases 1 and 2: stereo sine at -23 and -33 dBFS, 20 s.
        { "3341-1", { { 20.0, -23.0 } }, -23.0, nan, true },
        { "3341-2", { { 20.0, -33.0 } }, -33.0, nan, true },
        // Tech 3341, case 3: -36 / -23 / -36 dBFS, 10 / 60 / 10 s: the relative gate.
        { "3341-3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0, nan, false },
        // Tech 3341, case 4: the same framed by -72 dBFS: the absolute gate.
        { "3341-4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, -23.0, nan, false },
        // Tech 3342, cases 1 to 4: 20 s steps.
        { "3342-1", { { 20.0, -20.0 }, { 20.0, -30.0 } }, nan, 10.0, false },
        { "3342-2", { { 20.0, -20.0 }, { 20.0, -15.0 } }, nan, 5.0, false },
        { "3342-3", { { 20.0, -40.0 }, { 20.0, -20.0 } }, nan, 20.0, false },
        { "3342-4", { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, nan, 15.0, false },
    };
}

TEST (MoteurLoudness, programmesEbuAuxTroisFrequencesEnStereoEtMono)
{
    for (double frequence : { 44100.0, 48000.0, 96000.0 })
    {
        std::vector<std::vector<float>> programmes;

        for (const auto& c : casEbu)
            programmes.push_back (essai::sinus (frequence, 1000.0, c.paliers));

        for (bool stereo : { true, false })
        {
            for (const auto& c : casEbu)
            {
                SCOPED_TRACE (testing::Message() << c.nom << " @ " << frequence << (stereo ? " stereo" : " mono"));
                MoteurMesure moteur;
                moteur.preparer (frequence, stereo ? 2 : 1);
                essai::alimenter (moteur, programmes[&c - casEbu], stereo ? &programmes[&c - casEbu] : nullptr);
                const auto m = moteur.lireMesures();
                commeLesDefinitions (moteur);

                // One channel carries half the energy of two identical ones; the range is unchanged.
                const double attendu = c.loudness - (stereo ? 0.0 : troisDb);

                if (! std::isnan (c.loudness))
                {
                    EXPECT_TRUE (m.valide);
                    EXPECT_NEAR (m.loudness, attendu, 0.1);
                }

                if (c.constant)
                {
                    EXPECT_NEAR (m.momentane, attendu, 0.1);
                    EXPECT_NEAR (m.courtTerme, attendu, 0.1);
                }

                if (! std::isnan (c.lra))
                {
                    EXPECT_NEAR (m.lra, c.lra, 1.0);
                }
            }
        }
    }
}

TEST (MoteurLoudness, liveDUnTonConstantEgaleLIntegre)
{
    MoteurMesure moteur;
    moteur.preparer (48000.0, 2);
    const auto x = essai::sinus (48000.0, 1000.0, { { 5.0, -23.0 } });
    essai::alimenter (moteur, x, &x);

    const auto direct = moteur.lireMesuresDirect();
    EXPECT_NEAR (direct.loudness, -23.0, 0.1);
    EXPECT_NEAR (direct.momentane, -23.0, 0.1);
    EXPECT_NEAR (direct.courtTerme, -23.0, 0.1);
    EXPECT_TRUE (std::isnan (direct.lra));
}

TEST (MoteurLoudness, sinus997HzPleineEchelle)
{
    // Stereo 0 dBFS on both channels reads 0.00; on one channel, or prepared as mono, -3.01.
    const auto x = essai::sinus (48000.0, 997.0, { { 10.0, 0.0 } });
    const std::vector<float> zero (x.size(), 0.0f);

    struct { int canaux; const std::vector<float>* droite; double attendu; } cas[] = {
        { 2, &x, 0.0 }, { 2, &zero, -troisDb }, { 1, nullptr, -troisDb },
    };

    for (const auto& c : cas)
    {
        MoteurMesure moteur;
        moteur.preparer (48000.0, c.canaux);
        essai::alimenter (moteur, x, c.droite);
        EXPECT_NEAR (moteur.lireMesures().loudness, c.attendu, 0.01) << c.canaux << " canaux";
    }

    // Stereo without a right pointer measures the left channel twice.
    MoteurMesure moteur;
    moteur.preparer (48000.0, 2);
    essai::alimenter (moteur, x, nullptr);
    EXPECT_NEAR (moteur.lireMesures().loudness, 0.0, 0.01);
}

TEST (MoteurLoudness, silenceEtPeuDeBlocsCourtTerme)
{
    {
        MoteurMesure moteur;
        moteur.preparer (48000.0, 2);
        const std::vector<float> silence (48000 * 10, 0.0f);
        essai::alimenter (moteur, silence, &silence);
        const auto m = moteur.lireMesures();
        EXPECT_TRUE (std::isinf (m.loudness) && m.loudness < 0.0);
        EXPECT_FALSE (m.valide);
        EXPECT_TRUE (std::isnan (m.lra));
        EXPECT_EQ (moteur.blocsLoudness().nombreMomentanees(), 97);
        commeLesDefinitions (moteur);
    }

    // Short-term blocks end at 3, 4.02, 5.04, 6.06 and 7.08 s: four blocks leave the range
    // undefined, the fifth gives it.
    for (const auto& [secondes, defini] : { std::pair { 7.07, false }, std::pair { 7.08, true } })
    {
        MoteurMesure moteur;
        moteur.preparer (48000.0, 2);
        const auto x = essai::sinus (48000.0, 1000.0, { { secondes, -20.0 } });
        essai::alimenter (moteur, x, &x);
        const auto m = moteur.lireMesures();
        EXPECT_EQ (std::isnan (m.lra), ! defini) << secondes;
        EXPECT_TRUE (m.valide);
        commeLesDefinitions (moteur);
    }
}

TEST (MoteurLoudness, cadenceDesBlocs)
{
    // Block counts after exactly n samples at 48 kHz, fed in awkward pieces.
    struct { int n; std::int64_t momentanes; std::int64_t courtTerme; } cas[] = {
        { 19199, 0, 0 }, { 19200, 1, 0 }, { 23999, 1, 0 }, { 24000, 2, 0 },
        { 143999, 26, 0 }, { 144000, 27, 1 }, { 192959, 37, 1 }, { 192960, 37, 2 },
    };

    const auto x = essai::bruit (48000.0, { { 5.0, -20.0 } }, 3);

    for (const auto& c : cas)
    {
        MoteurMesure moteur;
        moteur.preparer (48000.0, 2);
        const std::vector<float> debut (x.begin(), x.begin() + c.n);
        essai::alimenterIrregulier (moteur, debut, &debut, { 1, 13, 4096, 777, 8192 });

        EXPECT_EQ (moteur.blocsLoudness().nombreMomentanees(), c.momentanes) << c.n;
        EXPECT_EQ (moteur.blocsLoudness().nombreCourtTerme(), c.courtTerme) << c.n;
        EXPECT_EQ (moteur.blocsLoudness().momentanees().taille(), c.momentanes) << c.n;
        EXPECT_EQ (moteur.blocsLoudness().courtTerme().taille(), c.courtTerme) << c.n;
        EXPECT_EQ (moteur.echantillonsTraites(), c.n);
    }

    MoteurMesure moteur;
    moteur.preparer (48000.0, 2);
    EXPECT_EQ (moteur.blocsLoudness().tailleMomentane(), 19200);
    EXPECT_EQ (moteur.blocsLoudness().sautMomentane(), 4800);
    EXPECT_EQ (moteur.blocsLoudness().tailleCourtTerme(), 144000);
    EXPECT_EQ (moteur.blocsLoudness().sautCourtTerme(), 48960);
}

namespace
{
    /** The block energies computed the plain way: K-weighting sample by sample into rings of the
        last 3 s, each block the mean of the squares of its samples re-read from the ring. */
    struct ReferenceNaive
    {
        std::vector<double> momentanees, courtTerme;

        ReferenceNaive (const MesureLoudness& forme, double frequence, const std::vector<float>& g, const std::vector<float>& d)
        {
            PonderationK plateau, passeHaut;
            concevoirPonderationK (frequence, plateau, passeHaut);
            const int tm = forme.tailleMomentane(), sm = forme.sautMomentane();
            const int tc = forme.tailleCourtTerme(), sc = forme.sautCourtTerme();
            std::vector<float> anneaux[2] = { std::vector<float> ((size_t) tc), std::vector<float> ((size_t) tc) };
            int position = 0;

            auto moyenne = [&] (int n)
            {
                double total = 0.0;

                for (auto& a : anneaux)
                {
                    double s = 0.0;

                    for (int j = 0; j < n; ++j)
                    {
                        const double v = a[(size_t) (((position - n + j) % tc + tc) % tc)];
                        s += v * v;
                    }

                    total += s / n;
                }

                return total;
            };

            for (size_t i = 0; i < g.size(); ++i)
            {
                const float x[2] = { g[i], d[i] };

                for (int k = 0; k < 2; ++k)
                {
                    const auto u = (double) (float) plateau.canal[(size_t) k].traiter (x[k]);
                    anneaux[k][(size_t) position] = (float) passeHaut.canal[(size_t) k].traiter (u);
                }

                position = (position + 1) % tc;
                const auto c = (std::int64_t) i + 1;

                if (c >= tm && (c - tm) % sm == 0)
                    momentanees.push_back (moyenne (tm));

                if (c >= tc && (c - tc) % sc == 0)
                    courtTerme.push_back (moyenne (tc));
            }
        }
    };
}

TEST (MoteurLoudness, energiesDesBlocsCommeLaMethodeDirecte)
{
    // 48 kHz slices blocks by 960 samples; 96 kHz by 1920; 44,101 Hz cannot be resampled and is
    // measured as it is, with other slices.
    for (double frequence : { 48000.0, 96000.0, 44101.0 })
    {
        SCOPED_TRACE (frequence);
        MoteurMesure moteur;
        moteur.preparer (frequence, 2);
        ASSERT_FALSE (moteur.reechantillonner());

        const auto g = essai::bruit (frequence, { { 4.0, -20.0 }, { 4.0, -40.0 } }, 11);
        const auto d = essai::bruit (frequence, { { 8.0, -25.0 } }, 12, false);
        essai::alimenterIrregulier (moteur, g, &d, { 1, 13, 4096, 777, 8192 });

        ReferenceNaive reference (moteur.blocsLoudness(), frequence, g, d);
        const auto& blocs = moteur.blocsLoudness();
        ASSERT_EQ (blocs.nombreMomentanees(), (std::int64_t) reference.momentanees.size());
        ASSERT_EQ (blocs.nombreCourtTerme(), (std::int64_t) reference.courtTerme.size());

        // The last block of each kind, as the live read-out takes it; then every block, in the
        // ascending order the engine keeps them in.
        EXPECT_NEAR (blocs.derniereMomentanee(), reference.momentanees.back(), 1e-10 * reference.momentanees.back());
        EXPECT_NEAR (blocs.derniereCourtTerme(), reference.courtTerme.back(), 1e-10 * reference.courtTerme.back());

        const auto mm = blocs.momentanees().copie();
        const auto ct = blocs.courtTerme().copie();
        std::sort (reference.momentanees.begin(), reference.momentanees.end());
        std::sort (reference.courtTerme.begin(), reference.courtTerme.end());
        ASSERT_EQ (mm.size(), reference.momentanees.size());
        ASSERT_EQ (ct.size(), reference.courtTerme.size());

        for (size_t j = 0; j < mm.size(); ++j)
            ASSERT_NEAR (mm[j], reference.momentanees[j], 1e-10 * reference.momentanees[j]) << j;

        for (size_t j = 0; j < ct.size(); ++j)
            ASSERT_NEAR (ct[j], reference.courtTerme[j], 1e-10 * reference.courtTerme[j]) << j;
    }
}

//==============================================================================
TEST (Reechantillonneur, phasesNormaliseesEtCadence)
{
    Reechantillonneur r;
    r.concevoir (160, 147);

    for (int p = 0; p < 160; ++p)
    {
        double somme = 0.0;

        for (int k = 0; k < Reechantillonneur::prises; ++k)
            somme += r.phase (p)[k];

        ASSERT_NEAR (somme, 1.0, 1e-5) << p;
    }

    // No output for the first 32 inputs; the first ones (at input times 0 and 147/160) come
    // with the 33rd.
    std::vector<float> sortie;
    sortie.reserve (50000);
    const std::vector<float> un (44100, 1.0f);
    r.traiter (un.data(), 32, sortie);
    EXPECT_EQ (sortie.size(), 0u);
    r.traiter (un.data(), 1, sortie);
    EXPECT_EQ (sortie.size(), 2u);
    r.traiter (un.data(), 44100 - 33, sortie);
    EXPECT_EQ (sortie.size(), 47966u);

    // A constant passes unchanged once the history is full.
    EXPECT_NEAR (sortie.back(), 1.0f, 1e-6f);

    // 48,000 outputs for every 44,100 inputs in the long run.
    for (int s = 0; s < 9; ++s)
        r.traiter (un.data(), 44100, sortie);

    EXPECT_EQ (r.sorties(), r.entrees() * 160 / 147 - 34);
}

TEST (Reechantillonneur, sinusDe1kEt18kPassentA44k1)
{
    for (double hz : { 1000.0, 18000.0 })
    {
        Reechantillonneur r;
        r.concevoir (160, 147);
        const auto x = essai::sinus (44100.0, hz, { { 2.0, -6.0 } });
        std::vector<float> y;
        r.traiter (x.data(), (int) x.size(), y);

        // Output k is the input at time k x 147/160: compare with the ideal sine there, and
        // the RMS, past the filter's start-up.
        double erreur = 0.0, energie = 0.0;
        const double a = essai::gain (-6.0);
        const size_t debut = 1000, fin = y.size() - 1000;

        for (size_t k = debut; k < fin; ++k)
        {
            const double t = (double) k * 147.0 / 160.0 / 44100.0;
            erreur = std::max (erreur, std::abs (y[k] - a * std::sin (2.0 * std::numbers::pi * hz * t)));
            energie += (double) y[k] * y[k];
        }

        const double rms = std::sqrt (energie / (double) (fin - debut));
        EXPECT_NEAR (20.0 * std::log10 (rms / (a / std::sqrt (2.0))), 0.0, 0.01) << hz;
        EXPECT_LT (erreur, a * 2e-3) << hz;     // right time, right shape
    }
}

//==============================================================================
TEST (MoteurLoudness, frequencesInternes)
{
    const double inf = std::numeric_limits<double>::infinity();

    struct { double entree; double interne; int L; int M; } cas[] = {
        { 44100.0, 48000.0, 160, 147 }, { 88200.0, 96000.0, 160, 147 }, { 22050.0, 24000.0, 160, 147 },
        { 11025.0, 12000.0, 160, 147 }, { 176400.0, 192000.0, 160, 147 },
        // Below 48 kHz the rate goes up, never down: no part of the input band is lost.
        { 32000.0, 48000.0, 3, 2 }, { 16000.0, 24000.0, 3, 2 }, { 8000.0, 12000.0, 3, 2 },
        { 36000.0, 48000.0, 4, 3 }, { 4000.0, 12000.0, 3, 1 },
        { 64000.0, 48000.0, 3, 4 }, { 384000.0, 192000.0, 1, 2 }, { 768000.0, 192000.0, 1, 4 },
        // Measured as they are: the family itself, within 0.5 Hz of it, fractions, and ratios
        // that need more than 1024 phases.
        { 48000.0, 48000.0, 0, 0 }, { 96000.0, 96000.0, 0, 0 }, { 192000.0, 192000.0, 0, 0 },
        { 47999.6, 47999.6, 0, 0 }, { 44100.5, 44100.5, 0, 0 }, { 44101.0, 44101.0, 0, 0 },
        // Not a rate: 48 kHz.
        { 0.0, 48000.0, 0, 0 }, { -44100.0, 48000.0, 0, 0 }, { std::nan (""), 48000.0, 0, 0 }, { inf, 48000.0, 0, 0 },
    };

    for (const auto& c : cas)
    {
        MoteurMesure moteur;
        moteur.preparer (c.entree, 2);
        EXPECT_DOUBLE_EQ (moteur.frequenceInterne(), c.interne) << c.entree;
        EXPECT_EQ (moteur.reechantillonner(), c.L > 0) << c.entree;

        if (c.L > 0)
        {
            EXPECT_EQ (moteur.reechantillonneur (0).interpolation(), c.L) << c.entree;
            EXPECT_EQ (moteur.reechantillonneur (0).decimation(), c.M) << c.entree;
        }
    }

    // 32 kHz input keeps its 12-16 kHz octave: a 14 kHz tone reads the same as at 48 kHz.
    const double a32 = mesurerSinus (32000.0, true, { { 5.0, -20.0 } }, 14000.0).loudness;
    const double a48 = mesurerSinus (48000.0, true, { { 5.0, -20.0 } }, 14000.0).loudness;
    EXPECT_NEAR (a32, a48, 0.05);
}

TEST (MoteurLoudness, ponderationKTabuleeOuCalculee)
{
    auto coefficients = [] (double frequence)
    {
        MoteurMesure moteur;
        moteur.preparer (frequence, 1);
        return std::pair { moteur.blocsLoudness().plateau().canal[0], moteur.blocsLoudness().passeHaut().canal[0] };
    };

    // BS.1770-4 tables 1 and 2 at 48 kHz, within 0.5 Hz of it, and after resampling 44.1 kHz.
    for (double f : { 48000.0, 47999.6, 44100.0 })
    {
        const auto [p, h] = coefficients (f);
        EXPECT_EQ (p.b0, 1.53512485958697) << f;
        EXPECT_EQ (p.a2, 0.73248077421585) << f;
        EXPECT_EQ (h.a1, -1.99004745483398) << f;
    }

    // The bilinear designs reproduce the table just beside 48 kHz.
    const auto [p, h] = coefficients (48000.6);
    const double table[] = { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
    const double calcul[] = { p.b0, p.b1, p.b2, p.a1, p.a2 };

    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR (calcul[k], table[k], 1e-4) << k;

    EXPECT_NEAR (h.a1, -1.99004745483398, 1e-6);
    EXPECT_NEAR (h.a2, 0.99007225036621, 1e-6);
}

TEST (MoteurLoudness, toutesLesFrequencesSontSures)
{
    const double inf = std::numeric_limits<double>::infinity();

    for (double f : { 1e-300, 0.3, 1.0, 3.0, 7.0, 11.3, 100.0, 1000.5, 3333.0, 44101.0, 192001.0,
                      1e6 + 1.0, 6144001.0, 1e12, 1e300, inf })
    {
        for (int canaux : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << f << " Hz, " << canaux << " canaux");
            MoteurMesure moteur;
            moteur.preparer (f, canaux);

            const auto& b = moteur.blocsLoudness();
            EXPECT_GE (b.tailleMomentane(), 1);
            EXPECT_GE (b.sautMomentane(), 1);
            EXPECT_GE (b.tailleCourtTerme(), 1);
            EXPECT_GE (b.sautCourtTerme(), 1);
            EXPECT_LE (b.tailleCourtTerme(), 3 * (int) MesureLoudness::frequenceTaillesMax);
            EXPECT_GE (moteur.tailleFft(), 2);
            EXPECT_LE (moteur.tailleFft(), 32768);

            const auto x = essai::bruit (1000.0, { { 9.0, -20.0 } }, 5);
            essai::alimenter (moteur, x, &x, 4096);

            for (const auto& m : { moteur.lireMesures(), moteur.lireMesuresDirect() })
            {
                EXPECT_FALSE (std::isnan (m.loudness));
                EXPECT_FALSE (std::isnan (m.momentane));
                EXPECT_TRUE (std::isfinite (m.duree));
                EXPECT_FALSE (std::isnan (m.crete));
                EXPECT_FALSE (std::isnan (m.correlation));
            }
        }
    }
}

//==============================================================================
// Only where the reference library is built (Linux).
#if VERNALUX_ESSAI_EBUR128
namespace
{
    struct Reference
    {
        double loudness, lra;
    };

    Reference mesurerEbur128 (double frequence, const std::vector<float>& g, const std::vector<float>* d)
    {
        const unsigned canaux = d != nullptr ? 2u : 1u;
        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> etat (
            ebur128_init (canaux, (unsigned long) frequence, EBUR128_MODE_I | EBUR128_MODE_LRA),
            [] (ebur128_state* s) { ebur128_destroy (&s); });

        std::vector<float> entrelace;
        entrelace.reserve (g.size() * canaux);

        for (size_t i = 0; i < g.size(); ++i)
        {
            entrelace.push_back (g[i]);

            if (d != nullptr)
                entrelace.push_back ((*d)[i]);
        }

        ebur128_add_frames_float (etat.get(), entrelace.data(), g.size());
        Reference r {};
        ebur128_loudness_global (etat.get(), &r.loudness);
        ebur128_loudness_range (etat.get(), &r.lra);
        return r;
    }
}

TEST (MoteurLoudness, accordAvecUneReferenceIndependante)
{
    // libebur128 differs by design in two places, which only the range feels: short-term
    // blocks every 1 s where this engine hops 1.02 s, and nearest-rank percentiles where this
    // engine interpolates. Hence 0.1 LU on the integrated loudness and 0.5 LU on the range.
    // The 3 s windows of both see the same steps; the programmes hold each level long enough for
    // the percentiles to fall on a plateau rather than on a transition.
    struct Programme
    {
        const char* nom;
        double frequence;
        std::vector<float> g, d;
        bool stereo;
    };

    const auto paliers = { Palier { 15.0, -20.0 }, Palier { 15.0, -32.0 }, Palier { 10.0, -60.0 },
                           Palier { 15.0, -26.0 }, Palier { 15.0, -14.0 }, Palier { 10.0, -23.0 } };

    std::vector<Programme> programmes;
    programmes.push_back ({ "bruit rose en paliers", 48000.0, essai::bruit (48000.0, paliers, 21), essai::bruit (48000.0, paliers, 22), true });
    programmes.push_back ({ "bruit rose mono", 48000.0, essai::bruit (48000.0, paliers, 23), {}, false });
    programmes.push_back ({ "bruit rose a 44,1 kHz", 44100.0, essai::bruit (44100.0, paliers, 24), essai::bruit (44100.0, paliers, 25), true });

    {
        // Tone bursts: 1 kHz, 0.4 s on and 0.6 s off at three levels, then steady. A 3 s window
        // holds three whole periods wherever it starts, so the two hops see the same values;
        // with a period that does not divide 3 s, each hop would sample other phases of it.
        std::vector<float> x;

        for (double niveau : { -18.0, -30.0, -24.0 })
            for (int k = 0; k < 15; ++k)
            {
                const auto salve = essai::sinus (48000.0, 1000.0, { { 0.4, niveau }, { 0.6, -200.0 } });
                x.insert (x.end(), salve.begin(), salve.end());
            }

        const auto fin = essai::sinus (48000.0, 1000.0, { { 20.0, -21.0 } });
        x.insert (x.end(), fin.begin(), fin.end());
        programmes.push_back ({ "salves", 48000.0, x, x, true });
    }

    for (const auto& p : programmes)
    {
        SCOPED_TRACE (p.nom);
        MoteurMesure moteur;
        moteur.preparer (p.frequence, p.stereo ? 2 : 1);
        essai::alimenter (moteur, p.g, p.stereo ? &p.d : nullptr);
        const auto m = moteur.lireMesures();
        const auto r = mesurerEbur128 (p.frequence, p.g, p.stereo ? &p.d : nullptr);

        EXPECT_NEAR (m.loudness, r.loudness, 0.1);
        EXPECT_NEAR (m.lra, r.lra, 0.5);
        std::printf ("  %-24s moteur %.3f LUFS %.3f LU   libebur128 %.3f LUFS %.3f LU\n",
                     p.nom, m.loudness, m.lra, r.loudness, r.lra);
    }
}
#endif

TEST (MoteurLoudness, reinitialiserEtRepreparer)
{
    MoteurMesure moteur;
    moteur.preparer (44100.0, 2);
    const auto fort = essai::sinus (44100.0, 1000.0, { { 5.0, -10.0 } });
    const auto doux = essai::sinus (44100.0, 1000.0, { { 5.0, -30.0 } });
    essai::alimenter (moteur, fort, &fort);
    moteur.reinitialiser();
    EXPECT_EQ (moteur.echantillonsTraites(), 0);
    EXPECT_FALSE (moteur.lireMesures().valide);
    essai::alimenter (moteur, doux, &doux);
    EXPECT_NEAR (moteur.lireMesures().loudness, -30.0, 0.1);

    // Re-preparation at another rate and channel count starts afresh.
    moteur.preparer (96000.0, 1);
    EXPECT_EQ (moteur.echantillonsTraites(), 0);
    EXPECT_EQ (moteur.canaux(), 1);
    EXPECT_DOUBLE_EQ (moteur.frequenceEntree(), 96000.0);
    const auto x = essai::sinus (96000.0, 1000.0, { { 5.0, -20.0 } });
    essai::alimenter (moteur, x, &x);
    EXPECT_NEAR (moteur.lireMesures().loudness, -20.0 - troisDb, 0.1);
}

//==============================================================================
// The whole-run gates and loudness range, read from the sorted block energies, against the plain
// definitions applied block by block.

TEST (EnergiesOrdonnees, ordreRangsPortesEtSommesQuelQueSoitLOrdreDArrivee)
{
    constexpr int n = 10000;
    constexpr int capacite = EnergiesOrdonnees::capaciteSeau;
    std::mt19937_64 alea (31);
    std::uniform_real_distribution<double> u (0.0, 1.0);

    // Value i of each arrival order; runs that only climb, only fall or repeat themselves fill
    // whole buckets.
    struct Motif { const char* nom; std::function<double (int)> valeur; bool seauxPleins; };
    const Motif motifs[] = {
        { "croissant", [] (int i) { return 1e-6 * (i + 1); }, true },
        { "decroissant", [] (int i) { return 1e-6 * (n - i); }, true },
        { "constant", [] (int) { return 0.25; }, true },
        { "aleatoire sur 60 dB", [&] (int) { return std::pow (10.0, -6.0 * u (alea)); }, false },
        { "cinq valeurs", [&] (int) { return (double) (alea() % 5) * 0.5; }, false },
        { "zeros puis aleatoire", [&] (int i) { return i < n / 2 ? 0.0 : u (alea); }, false },
        { "extremes en alternance", [] (int i) { return i % 2 == 0 ? 1.0 + i : 1.0 / (1.0 + i); }, false },
        // A full bucket whose neighbour has much room, the new values landing among those it hands over.
        { "sous le sommet", [] (int i) { return i <= capacite ? i + 1.0 : capacite - 1.0 + (double) (i - capacite) / n; }, false },
        { "au-dessus du fond", [] (int i) { return i <= capacite ? capacite + 1.0 - i : 2.0 + (double) (i - capacite) / n; }, false },
    };

    for (const auto& motif : motifs)
    {
        SCOPED_TRACE (motif.nom);
        std::vector<double> valeurs;

        for (int i = 0; i < n; ++i)
            valeurs.push_back (motif.valeur (i));

        EnergiesOrdonnees tri;
        tri.reserver (1);
        size_t octetsPremierTour = 0;

        // A second run after vider takes the same buckets again.
        for (int tour = 0; tour < 2; ++tour)
        {
            tri.vider();
            EXPECT_EQ (tri.taille(), 0);
            EXPECT_EQ (tri.premierGarde ([] (double) { return true; }), 0);

            for (double v : valeurs)
                ASSERT_TRUE (tri.ajouter (v));

            auto triees = valeurs;
            std::sort (triees.begin(), triees.end());
            ASSERT_EQ (tri.taille(), n);
            ASSERT_EQ (tri.copie(), triees);

            // Buckets at least half full, and whole ones for the monotone runs.
            const auto seaux = (int) tri.nombreSeaux();
            EXPECT_LE (seaux * capacite, 2 * n + capacite) << seaux;

            if (motif.seauxPleins)
            {
                EXPECT_EQ (seaux, (n + capacite - 1) / capacite);
            }

            for (int r = 0; r < n; r += 97)
                ASSERT_EQ (tri.aRang (r), triees[(size_t) r]) << r;

            ASSERT_EQ (tri.aRang (n - 1), triees.back());

            // Gates at the values themselves (the strict inequality among ties) and between them.
            for (int k = 0; k < 300; ++k)
            {
                const double v = triees[(size_t) (alea() % n)];
                for (double seuil : { v, v * (1.0 + 1e-9), std::nextafter (v, -1.0) })
                {
                    const auto attendu = std::upper_bound (triees.begin(), triees.end(), seuil) - triees.begin();
                    ASSERT_EQ (tri.premierGarde ([seuil] (double e) { return e > seuil; }), attendu) << seuil;
                }
            }

            for (int r : { 0, 1, 2047, 2048, 2049, n / 2, n - 1, n })
            {
                const double attendu = std::accumulate (triees.begin() + r, triees.end(), 0.0);
                EXPECT_NEAR (tri.sommeDepuis (r), attendu, 1e-12 * attendu) << r;
            }

            if (tour == 0)
                octetsPremierTour = tri.octets();
            else
                EXPECT_EQ (tri.octets(), octetsPremierTour);
        }
    }

    // A NaN has no place in the order: refused, and nothing changes.
    EnergiesOrdonnees tri;
    tri.reserver (1);
    EXPECT_TRUE (tri.ajouter (1.0));
    EXPECT_FALSE (tri.ajouter (Mesures::nonNombre));
    EXPECT_EQ (tri.taille(), 1);
}

namespace
{
    double energieDe (double lufs)      { return std::pow (10.0, (lufs + 0.691) / 10.0); }

    /** Loudness, range, last blocks and validity, bit for bit (NaN equal to NaN). */
    bool memesLoudness (const Mesures& a, const Mesures& b)
    {
        auto meme = [] (double x, double y) { return (std::isnan (x) && std::isnan (y)) || x == y; };
        return meme (a.loudness, b.loudness) && meme (a.lra, b.lra) && meme (a.momentane, b.momentane)
            && meme (a.courtTerme, b.courtTerme) && a.valide == b.valide;
    }

    /** An engine prepared at 48 kHz that holds only the given block energies. */
    std::unique_ptr<MoteurMesure> moteurDeBlocs (const std::vector<double>& momentanees, const std::vector<double>& courtTerme)
    {
        auto moteur = std::make_unique<MoteurMesure>();
        moteur->preparer (48000.0, 2);
        AccesEssaiMoteur acces (*moteur);
        acces.ajouterMomentanees (momentanees);
        acces.ajouterCourtTerme (courtTerme);
        return moteur;
    }

    /** A programme as block energies, without the audio: sections of 10 s to 5 min at levels from
        -80 to -5 LUFS, one in eight of digital silence, each block scattered around its
        section's level (2 dB momentary, 0.5 dB short-term). Blocks at the engine's 48 kHz
        cadence: momentary every 0.1 s from 0.4 s, short-term every 1.02 s from 3 s. */
    struct ProgrammeBlocs
    {
        std::vector<double> momentanees, courtTerme;
    };

    ProgrammeBlocs programmeEnSections (double secondes, std::uint64_t graine)
    {
        std::mt19937_64 alea (graine);
        std::uniform_real_distribution<double> niveau (-80.0, -5.0), duree (10.0, 300.0), u (0.0, 1.0);
        std::normal_distribution<double> ecart (0.0, 1.0);

        struct Section { double fin, lufs; bool silence; };
        std::vector<Section> sections;

        for (double t = 0.0; t < secondes;)
        {
            t += duree (alea);
            sections.push_back ({ t, niveau (alea), u (alea) < 0.125 });
        }

        auto bloc = [&] (double t, double dispersion)
        {
            const auto s = std::find_if (sections.begin(), sections.end(), [t] (const Section& x) { return t < x.fin; });
            return s->silence ? 0.0 : energieDe (s->lufs + dispersion * ecart (alea));
        };

        ProgrammeBlocs p;

        for (std::int64_t i = 0; 0.4 + 0.1 * (double) i <= secondes; ++i)
            p.momentanees.push_back (bloc (0.4 + 0.1 * (double) i, 2.0));

        for (std::int64_t j = 0; 3.0 + 1.02 * (double) j <= secondes; ++j)
            p.courtTerme.push_back (bloc (3.0 + 1.02 * (double) j, 0.5));

        return p;
    }
}

TEST (MoteurLoudness, lectureCommeLesDefinitionsQuelsQueSoientLesBlocs)
{
    std::mt19937_64 alea (32);
    std::uniform_real_distribution<double> niveau (-90.0, 0.0);

    auto auHasard = [&] (int n)
    {
        std::vector<double> v;

        for (int i = 0; i < n; ++i)
            v.push_back (energieDe (niveau (alea)));

        return v;
    };

    struct Cas { const char* nom; std::vector<double> momentanees, courtTerme; };
    std::vector<Cas> cas = {
        { "aucun bloc", {}, {} },
        { "un bloc", { energieDe (-23.0) }, { energieDe (-23.0) } },
        { "un bloc sous la porte absolue", { energieDe (-80.0) }, { energieDe (-80.0) } },
        { "silence numerique seul", std::vector<double> (3000, 0.0), std::vector<double> (300, 0.0) },
        { "quatre blocs court terme", auHasard (40), { energieDe (-20.0), energieDe (-30.0), energieDe (-25.0), energieDe (-22.0) } },
        { "cinq blocs court terme", auHasard (50), { energieDe (-20.0), energieDe (-30.0), energieDe (-25.0), energieDe (-22.0), energieDe (-40.0) } },
    };

    // Lengths around the buckets' size.
    for (int n : { 2047, 2048, 2049, 4097, 20000 })
        cas.push_back ({ "au hasard", auHasard (n), auHasard (n / 3) });

    // So quiet that the relative gates fall below the absolute one, which then decides.
    niveau = std::uniform_real_distribution<double> (-78.0, -62.0);
    cas.push_back ({ "tres bas", auHasard (5000), auHasard (500) });

    for (const auto& c : cas)
    {
        SCOPED_TRACE (testing::Message() << c.nom << ", " << c.momentanees.size() << " blocs");
        const auto moteur = moteurDeBlocs (c.momentanees, c.courtTerme);
        const auto m = moteur->lireMesures();
        commeLesDefinitions (m, c.momentanees, c.courtTerme, 1e-9);

        // The last block of each kind, as it came.
        procheOuEgal (m.momentane, c.momentanees.empty() ? Mesures::moinsInfini : MoteurMesure::loudnessDeBloc (c.momentanees.back()), 0.0, "momentane");
        procheOuEgal (m.courtTerme, c.courtTerme.empty() ? Mesures::moinsInfini : MoteurMesure::loudnessDeBloc (c.courtTerme.back()), 0.0, "court terme");

        // Reading changes nothing.
        EXPECT_TRUE (memesLoudness (moteur->lireMesures(), m));
    }
}

TEST (MoteurLoudness, troisHeuresPuisReinitialiser)
{
    const auto programme = programmeEnSections (3.0 * 3600.0, 33);
    ASSERT_EQ (programme.momentanees.size(), 107997u);

    // One engine read after every thousand blocks, as the analysis thread reads as it goes, and
    // one read only at the end: the same records.
    MoteurMesure luSouvent;
    luSouvent.preparer (48000.0, 2);
    AccesEssaiMoteur acces (luSouvent);

    for (size_t i = 0; i < programme.momentanees.size(); ++i)
    {
        acces.blocs.ajouterMomentanee (programme.momentanees[i]);

        if (i % 10 == 0 && i / 10 < programme.courtTerme.size())
            acces.blocs.ajouterCourtTerme (programme.courtTerme[i / 10]);

        if (i % 1000 == 0)
            luSouvent.lireMesures();
    }

    const auto moteur = moteurDeBlocs (programme.momentanees, programme.courtTerme);
    const auto m = moteur->lireMesures();
    EXPECT_GT (moteur->blocsLoudness().momentanees().nombreSeaux(), 50u);
    commeLesDefinitions (m, programme.momentanees, programme.courtTerme, 1e-9);
    EXPECT_TRUE (std::isfinite (m.lra) && m.lra > 10.0) << m.lra;
    EXPECT_TRUE (memesLoudness (luSouvent.lireMesures(), m));

    // After a reset, only what follows counts, as in an engine that never saw the three hours.
    moteur->reinitialiser();
    commeLesDefinitions (moteur->lireMesures(), {}, {}, 1e-9);

    const auto suite = programmeEnSections (3600.0, 34);
    AccesEssaiMoteur (*moteur).ajouterMomentanees (suite.momentanees);
    AccesEssaiMoteur (*moteur).ajouterCourtTerme (suite.courtTerme);
    commeLesDefinitions (moteur->lireMesures(), suite.momentanees, suite.courtTerme, 1e-9);
    EXPECT_TRUE (memesLoudness (moteur->lireMesures(), moteurDeBlocs (suite.momentanees, suite.courtTerme)->lireMesures()));
}

TEST (MoteurLoudness, paliersSur60DbApresUneMarqueDeRedemarrage)
{
    // Noise steps from -8 to -75 dBFS, so that both gates cut through them, after 10 s of
    // another programme: reset on the marked sample, in the middle of a block, as the analysis
    // thread does at a restart mark.
    const auto paliers = { Palier { 8.0, -8.0 }, Palier { 8.0, -20.0 }, Palier { 8.0, -32.0 }, Palier { 8.0, -44.0 },
                           Palier { 8.0, -56.0 }, Palier { 8.0, -68.0 }, Palier { 8.0, -75.0 }, Palier { 8.0, -26.0 } };

    for (double frequence : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (frequence);
        const auto avant = essai::bruit (frequence, { { 10.0, -10.0 } }, 41);
        const auto g = essai::bruit (frequence, paliers, 42);
        const auto d = essai::bruit (frequence, paliers, 43);

        MoteurMesure redemarre;
        redemarre.preparer (frequence, 2);
        std::vector<float> tout = avant, toutD = avant;
        tout.insert (tout.end(), g.begin(), g.end());
        toutD.insert (toutD.end(), d.begin(), d.end());

        const size_t marque = avant.size();
        ASSERT_NE (marque % 8192, 0u);

        for (size_t i = 0; i < tout.size();)
        {
            // The drain stops at the mark.
            const size_t fin = i < marque ? std::min (i + 8192, marque) : std::min (i + 8192, tout.size());
            redemarre.ajouter (tout.data() + i, toutD.data() + i, (int) (fin - i));
            i = fin;

            if (i == marque)
                redemarre.reinitialiser();
        }

        MoteurMesure neuf;
        neuf.preparer (frequence, 2);
        essai::alimenter (neuf, g, &d);

        const auto m = redemarre.lireMesures();
        EXPECT_TRUE (memesLoudness (m, neuf.lireMesures()));
        commeLesDefinitions (redemarre);
        EXPECT_TRUE (m.valide && m.lra > 20.0) << m.lra;
    }
}

namespace
{
    /** Energies whose relative threshold, `decalage` below the loudness of the absolutely gated
        ones, is exactly the loudness of `copies` of them; `sousLaPorte` more lie exactly on the
        -70 LUFS gate or below it. Every energy above the gate is a multiple of one power of two
        and their sum stays below 2^53 of it, so every sum is exact in any order: the threshold
        is the same bits however the blocks are added up. */
    struct Frontiere
    {
        std::vector<double> energies;
        double surLeSeuil = 0.0;
        double surLaPorte = 0.0;
        size_t gardes = 0;          // blocks strictly above the relative threshold
    };

    /** The double nearest to `depart` where f equals `cible` exactly, or 0 when there is none. */
    template <typename F>
    double antecedentExact (F f, double depart, double cible)
    {
        double x = depart;

        for (int k = 0; k < 100000; ++k)
        {
            const double y = f (x);

            if (y == cible)
                return x;

            x = std::nextafter (x, y < cible ? INFINITY : 0.0);
        }

        return 0.0;
    }

    Frontiere frontiereExacte (double decalage, int n, int copies, int sousLaPorte, std::uint64_t graine)
    {
        std::mt19937_64 alea (graine);
        std::uniform_real_distribution<double> u (0.3, 1.7);
        Frontiere r;

        // The mean M of the n blocks above the gate, n a power of two: M = sum / n exactly.
        r.surLeSeuil = std::ldexp (1.0, -10);
        const double cible = MoteurMesure::loudnessDeBloc (r.surLeSeuil);
        const double moyenne = antecedentExact ([decalage] (double m) { return MoteurMesure::loudnessDeBloc (m) + decalage; },
                                                r.surLeSeuil * std::pow (10.0, -decalage / 10.0), cible);
        const double grain = (double) n * (std::nextafter (moyenne, INFINITY) - moyenne);
        auto surLaGrille = [grain] (double x) { return grain * std::round (x / grain); };

        if (moyenne == 0.0 || std::fmod (r.surLeSeuil, grain) != 0.0)
            return r;

        for (int k = 0; k < copies; ++k)
            r.energies.push_back (r.surLeSeuil);

        // The others in pairs around their mean, the last one making the sum exact.
        const double reste = (double) n * moyenne - copies * r.surLeSeuil;
        const int autres = n - copies;
        const double centre = surLaGrille (reste / autres);
        double somme = 0.0;

        for (int k = 0; k + 1 < autres; ++k)
        {
            const double x = k % 2 == 0 ? surLaGrille (centre * u (alea)) : 2.0 * centre - r.energies.back();
            r.energies.push_back (x);
            somme += x;
        }

        r.energies.push_back (reste - somme);
        r.gardes = (size_t) autres;

        // Exactly on the absolute gate, and below it down to digital silence.
        r.surLaPorte = antecedentExact ([] (double e) { return MoteurMesure::loudnessDeBloc (e); }, energieDe (-70.0), -70.0);

        for (int k = 0; k < sousLaPorte; ++k)
            r.energies.push_back (k % 3 == 0 ? r.surLaPorte : (k % 3 == 1 ? 0.0 : energieDe (-70.5 - k % 40)));

        std::shuffle (r.energies.begin(), r.energies.end(), alea);
        return r;
    }
}

TEST (MoteurLoudness, porteRelativeStricteQuandLeSeuilTombeSurUnBloc)
{
    // Integrated loudness (-10 LU, momentary blocks) and range (-20 LU, short-term blocks); a
    // few blocks, and thousands with the boundary inside a bucket.
    struct { double decalage; int n; int copies; int sousLaPorte; } cas[] = {
        { -10.0, 8, 1, 0 }, { -10.0, 4096, 3, 3000 }, { -20.0, 8, 1, 0 }, { -20.0, 4096, 3, 3000 },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (testing::Message() << c.decalage << " LU, " << c.n << " blocs");
        const auto f = frontiereExacte (c.decalage, c.n, c.copies, c.sousLaPorte, 35);
        ASSERT_FALSE (f.energies.empty()) << "no exact threshold found";
        ASSERT_EQ (MoteurMesure::loudnessDeBloc (f.surLaPorte), -70.0);

        // The row is what it claims: the threshold is the loudness of those blocks, and the plain
        // gates keep only the blocks strictly above it.
        const auto portes = MoteurMesure::loudnessAvecPortes (f.energies, c.decalage);
        ASSERT_EQ (portes.indices.size(), f.gardes);

        const bool integre = c.decalage == -10.0;
        const auto moteur = integre ? moteurDeBlocs (f.energies, {}) : moteurDeBlocs ({ energieDe (-23.0) }, f.energies);
        const auto m = moteur->lireMesures();

        // Every sum is exact, so the engine's figures are the definitions' bit for bit.
        if (integre)
        {
            EXPECT_EQ (m.loudness, portes.loudness);
            EXPECT_NE (m.loudness, MoteurMesure::loudnessDeBloc (f.surLeSeuil) - c.decalage);   // what >= would give
        }
        else
        {
            EXPECT_EQ (m.lra, MoteurMesure::plageLoudness (f.energies));
        }
    }
}
