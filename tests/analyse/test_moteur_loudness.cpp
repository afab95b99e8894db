// Loudness half of the measurement engine: the EBU test programmes synthesised here, block
// timing, the resampler, rate handling, and an independent reference (libebur128).

#include <gtest/gtest.h>

#include "analyse/MoteurMesure.h"
#include "signaux_essai.h"

#include <ebur128.h>

#include <cmath>
#include <limits>
#include <memory>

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
        EXPECT_EQ (moteur.blocsLoudness().energiesMomentanees().size(), 97u);
    }

    // Short-term blocks end at 3, 4.02, 5.04, 6.06 and 7.08 s: four blocks leave the range
    // undefined, the fifth gives it.
    for (const auto& [secondes, defini] : { std::pair { 7.07, false }, std::pair { 7.08, true } })
    {
        const auto m = mesurerSinus (48000.0, true, { { secondes, -20.0 } });
        EXPECT_EQ (std::isnan (m.lra), ! defini) << secondes;
        EXPECT_TRUE (m.valide);
    }
}

TEST (MoteurLoudness, cadenceDesBlocs)
{
    // Block counts after exactly n samples at 48 kHz, fed in awkward pieces.
    struct { int n; size_t momentanes; size_t courtTerme; } cas[] = {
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

        EXPECT_EQ (moteur.blocsLoudness().energiesMomentanees().size(), c.momentanes) << c.n;
        EXPECT_EQ (moteur.blocsLoudness().energiesCourtTerme().size(), c.courtTerme) << c.n;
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

        const ReferenceNaive reference (moteur.blocsLoudness(), frequence, g, d);
        const auto& mm = moteur.blocsLoudness().energiesMomentanees();
        const auto& ct = moteur.blocsLoudness().energiesCourtTerme();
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
