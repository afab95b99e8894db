// The whole measurement engine: stereo and spectral rules, the live record against the whole
// run, true peak and crest factor, empty spectra, and independence from how the input is cut.

#include <gtest/gtest.h>

#include "analyse/MoteurMesure.h"
#include "signaux_essai.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>

using essai::Palier;

namespace
{
    constexpr double plancherRapport = -200.0;      // 10 log10 (1e-20)

    std::vector<float> oppose (const std::vector<float>& x)
    {
        std::vector<float> y (x.size());

        for (size_t i = 0; i < x.size(); ++i)
            y[i] = -x[i];

        return y;
    }

    struct Deux
    {
        Mesures morceau, direct;
    };

    Deux mesurer (double frequence, const std::vector<float>& g, const std::vector<float>* d, int canaux = 2)
    {
        MoteurMesure moteur;
        moteur.preparer (frequence, canaux);
        essai::alimenter (moteur, g, d);
        return { moteur.lireMesures(), moteur.lireMesuresDirect() };
    }

    std::vector<double> nombres (const Mesures& m)
    {
        std::vector<double> v = { m.duree, m.loudness, m.courtTerme, m.momentane, m.crete, m.facteurCrete, m.lra,
                                  m.largeur, m.correlation, m.basseLargeur, m.basMedium, m.presence };
        v.insert (v.end(), m.bandes.begin(), m.bandes.end());
        v.insert (v.end(), m.largeurBandes.begin(), m.largeurBandes.end());
        return v;
    }

    /** Two records are the same bit for bit (NaN equal to NaN). */
    bool identiques (const Mesures& a, const Mesures& b)
    {
        const auto x = nombres (a), y = nombres (b);

        if (a.valide != b.valide || a.stereo != b.stereo || a.bandesValides != b.bandesValides
            || a.controlesValides != b.controlesValides || a.largeurBandesValides != b.largeurBandesValides)
            return false;

        return std::memcmp (x.data(), y.data(), x.size() * sizeof (double)) == 0;
    }

    /** The record of a signal with nothing to measure: the defaults, with its duration. */
    Mesures sansSon (double duree)
    {
        Mesures m;
        m.duree = duree;
        return m;
    }
}

TEST (MoteurComplet, reglesStereo)
{
    const auto bruitG = essai::bruit (48000.0, { { 10.0, -12.0 } }, 31, false);
    const auto bruitD = essai::bruit (48000.0, { { 10.0, -12.0 } }, 32, false);
    const auto inverse = oppose (bruitG);

    {
        SCOPED_TRACE ("L = R");
        const auto [m, d] = mesurer (48000.0, bruitG, &bruitG);

        for (const auto& r : { m, d })
        {
            EXPECT_FALSE (r.stereo);
            EXPECT_NEAR (r.correlation, 1.0, 1e-12);
            EXPECT_TRUE (std::isinf (r.largeur) && r.largeur < 0.0);
            EXPECT_EQ (r.basseLargeur, plancherRapport);
            EXPECT_TRUE (r.largeurBandesValides);

            for (double w : r.largeurBandes)
                EXPECT_EQ (w, -60.0);
        }
    }

    {
        // The whole run counts opposite channels as stereo (the side over mid ratio is huge);
        // the live record does not (its mid sum is zero).
        SCOPED_TRACE ("L = -R");
        const auto [m, d] = mesurer (48000.0, bruitG, &inverse);
        EXPECT_NEAR (m.correlation, -1.0, 1e-12);
        EXPECT_NEAR (d.correlation, -1.0, 1e-12);
        EXPECT_TRUE (m.stereo);
        EXPECT_GT (m.largeur, 100.0);
        EXPECT_FALSE (d.stereo);
        EXPECT_TRUE (std::isinf (d.largeur));

        // Nothing in the mid signal: the bands are empty, the defect measures still have the side.
        EXPECT_FALSE (m.bandesValides);
        EXPECT_TRUE (m.controlesValides);

        for (double b : m.bandes)
            EXPECT_EQ (b, -40.0);
    }

    {
        SCOPED_TRACE ("bruits independants");
        const auto [m, d] = mesurer (48000.0, bruitG, &bruitD);
        EXPECT_TRUE (m.stereo && d.stereo);
        EXPECT_NEAR (m.correlation, 0.0, 0.01);
        EXPECT_NEAR (m.largeur, 0.0, 0.05);
        EXPECT_NEAR (d.correlation, 0.0, 0.03);
        EXPECT_NEAR (d.largeur, 0.0, 0.2);
        EXPECT_NEAR (m.basseLargeur, 0.0, 0.5);

        for (double w : m.largeurBandes)
            EXPECT_NEAR (w, 0.0, 1.0);
    }

    {
        SCOPED_TRACE ("mono");
        const auto [m, d] = mesurer (48000.0, bruitG, &bruitD, 1);

        for (const auto& r : { m, d })
        {
            EXPECT_FALSE (r.stereo);
            EXPECT_TRUE (std::isinf (r.largeur) && r.largeur < 0.0);
            EXPECT_EQ (r.correlation, 1.0);
            EXPECT_EQ (r.basseLargeur, -40.0);
            EXPECT_FALSE (r.largeurBandesValides);
            EXPECT_TRUE (r.bandesValides && r.controlesValides);
        }
    }
}

TEST (MoteurComplet, bandesTonales)
{
    // A 100 Hz sine puts everything in "Basses".
    const auto x = essai::sinus (48000.0, 100.0, { { 5.0, -10.0 } });
    const auto [m, d] = mesurer (48000.0, x, &x);
    ASSERT_TRUE (m.bandesValides);
    EXPECT_GT (m.bandes[1], -0.05);

    for (size_t k : { 0u, 2u, 3u, 4u, 5u })
        EXPECT_LT (m.bandes[k], -30.0) << bandesTonales[k].nom;

    // One tone in each band, at 44.1, 48 and 96 kHz: the same bands, since the spectrum is taken
    // at the internal rate with about 11.7 Hz per bin; and the share of each tone in the sum.
    const double tons[6] = { 35.0, 100.0, 250.0, 1000.0, 3500.0, 9000.0 };
    const double amplitudes[6] = { 0.05, 0.2, 0.1, 0.15, 0.1, 0.05 };
    double total = 0.0;

    for (double a : amplitudes)
        total += a * a;

    std::array<double, 6> reference {};

    for (double frequence : { 48000.0, 44100.0, 96000.0 })
    {
        std::vector<float> y ((size_t) (frequence * 10.0));

        for (size_t i = 0; i < y.size(); ++i)
        {
            double v = 0.0;

            for (int k = 0; k < 6; ++k)
                v += amplitudes[k] * std::sin (2.0 * std::numbers::pi * tons[k] * (double) i / frequence + k);

            y[i] = (float) v;
        }

        const auto mesure = mesurer (frequence, y, &y).morceau;
        ASSERT_TRUE (mesure.bandesValides);

        if (frequence == 48000.0)
            reference = mesure.bandes;

        for (size_t k = 0; k < 6; ++k)
        {
            EXPECT_NEAR (mesure.bandes[k], reference[k], 0.05) << frequence << " Hz, " << bandesTonales[k].nom;
            EXPECT_NEAR (mesure.bandes[k], 10.0 * std::log10 (amplitudes[k] * amplitudes[k] / total), 0.3)
                << frequence << " Hz, " << bandesTonales[k].nom;
        }
    }
}

TEST (MoteurComplet, directSuitLeSignalMorceauNon)
{
    // 20 s of identical channels, then opposite ones. The live sums decay by e per 3 s: t seconds
    // after the change the live correlation is 2 e^(-t/3) - 1; the whole run's is (20 - t) / (20 + t).
    const auto a = essai::bruit (48000.0, { { 35.0, -15.0 } }, 51, false);
    std::vector<float> b = a;

    for (size_t i = 20 * 48000; i < b.size(); ++i)
        b[i] = -b[i];

    MoteurMesure moteur;
    moteur.preparer (48000.0, 2);

    const auto jusqua = [&] (double secondes)
    {
        const auto debut = (size_t) moteur.echantillonsTraites();
        const auto fin = (size_t) std::llround (secondes * 48000.0);
        moteur.ajouter (a.data() + debut, b.data() + debut, (int) (fin - debut));
    };

    jusqua (20.0);
    EXPECT_NEAR (moteur.lireMesuresDirect().correlation, 1.0, 1e-9);

    // Read on a hop end, about 3 s after the change (the live sums move at each hop: 2048
    // samples, the first one ending at 4096).
    const double finSaut = 4096.0 + 2048.0 * 537.0;
    jusqua (finSaut / 48000.0);
    const double t = finSaut / 48000.0 - 20.0;
    EXPECT_NEAR (moteur.lireMesuresDirect().correlation, 2.0 * std::exp (-t / 3.0) - 1.0, 0.02);
    EXPECT_NEAR (moteur.lireMesures().correlation, (20.0 - t) / (20.0 + t), 0.01);

    jusqua (35.0);
    EXPECT_NEAR (moteur.lireMesuresDirect().correlation, -1.0, 0.02);
    EXPECT_NEAR (moteur.lireMesures().correlation, 5.0 / 35.0, 0.01);

    // Bands: a 100 Hz tone, then a 3 kHz one. Ten seconds later the live record hears the new
    // tone; the whole run still holds the first, twice as long.
    const auto grave = essai::sinus (48000.0, 100.0, { { 20.0, -10.0 } });
    const auto aigu = essai::sinus (48000.0, 3000.0, { { 10.0, -10.0 } });
    moteur.reinitialiser();
    essai::alimenter (moteur, grave, &grave);
    essai::alimenter (moteur, aigu, &aigu);
    const auto m = moteur.lireMesures(), d = moteur.lireMesuresDirect();
    const double reste = std::exp (-10.0 / 3.0);
    EXPECT_NEAR (d.bandes[1] - d.bandes[4], 10.0 * std::log10 (reste / (1.0 - reste)), 0.5);
    EXPECT_GT (d.bandes[4], -0.5);
    EXPECT_NEAR (m.bandes[1] - m.bandes[4], 10.0 * std::log10 (2.0), 0.3);

    // Loudness: the live record is the last 3 s.
    EXPECT_EQ (d.loudness, d.courtTerme);
    EXPECT_TRUE (std::isnan (d.lra));
}

TEST (MoteurComplet, creteVraieEtFacteurDeCrete)
{
    // Period of four samples, 1 1 -1 -1: a sine at a quarter of the rate through samples at
    // 45 degrees, whose peak is sqrt 2 above them.
    std::vector<float> carre (48000 * 5);

    for (size_t i = 0; i < carre.size(); ++i)
        carre[i] = (i & 2) == 0 ? 0.5f : -0.5f;

    const auto [m, d] = mesurer (48000.0, carre, &carre);
    EXPECT_NEAR (m.crete, 20.0 * std::log10 (0.5 * std::sqrt (2.0)), 0.05);
    EXPECT_NEAR (d.crete, m.crete, 1e-9);
    EXPECT_DOUBLE_EQ (m.facteurCrete, m.crete - m.loudness);

    // A 997 Hz sine at -6 dBFS reads -6 dBTP; after resampling 44.1 kHz too.
    for (double frequence : { 48000.0, 44100.0 })
    {
        const auto x = essai::sinus (frequence, 997.0, { { 5.0, -6.0 } });
        const auto r = mesurer (frequence, x, &x).morceau;
        EXPECT_NEAR (r.crete, -6.0, 0.02) << frequence;
        EXPECT_NEAR (r.facteurCrete, -6.0 - r.loudness, 0.02) << frequence;
    }

    // The live peak forgets a loud start after about 3 s; the whole run keeps it.
    const auto x = essai::sinus (48000.0, 997.0, { { 2.0, -1.0 }, { 6.0, -20.0 } });
    const auto [morceau, direct] = mesurer (48000.0, x, &x);
    EXPECT_NEAR (morceau.crete, -1.0, 0.02);
    EXPECT_NEAR (direct.crete, -20.0, 0.02);
}

TEST (MoteurComplet, spectresVidesDonnentLesPlanchers)
{
    const std::vector<float> silence (48000 * 10, 0.0f);

    for (int canaux : { 2, 1 })
    {
        SCOPED_TRACE (canaux);
        const auto [m, d] = mesurer (48000.0, silence, &silence, canaux);

        // The whole run gates the silence away and reads its empty spectra at their floors.
        EXPECT_FALSE (m.valide);
        EXPECT_TRUE (std::isinf (m.loudness));
        EXPECT_FALSE (m.bandesValides || m.controlesValides || m.largeurBandesValides);

        for (double b : m.bandes)
            EXPECT_EQ (b, -40.0);

        EXPECT_EQ (m.basMedium, plancherRapport);
        EXPECT_EQ (m.presence, plancherRapport);
        EXPECT_EQ (m.basseLargeur, canaux == 2 ? plancherRapport : -40.0);

        if (canaux == 2)
        {
            for (double w : m.largeurBandes)
                EXPECT_EQ (w, -60.0);
        }

        // Nothing but the range (undefined) is NaN.
        auto v = nombres (m);
        v.erase (v.begin() + 6);

        for (double x : v)
            EXPECT_FALSE (std::isnan (x));

        // Live, silence is what no audio is.
        EXPECT_TRUE (identiques (d, sansSon (d.duree)));
    }

    // Before the first frame (N = 4096 samples at 48 kHz) the band fields keep their defaults.
    const auto x = essai::bruit (48000.0, { { 4095.0 / 48000.0, -20.0 } }, 61);
    const auto m = mesurer (48000.0, x, &x).morceau;
    const Mesures defaut;
    EXPECT_FALSE (m.bandesValides || m.controlesValides || m.largeurBandesValides);
    EXPECT_EQ (m.bandes, defaut.bandes);
    EXPECT_EQ (m.basseLargeur, defaut.basseLargeur);
}

TEST (MoteurComplet, resultatsIndependantsDuDecoupage)
{
    // One block, blocks of 8192, and an awkward pattern give the same records bit for bit: the
    // sample order decides, not where the input is cut.
    for (double frequence : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (frequence);
        const auto g = essai::bruit (frequence, { { 6.0, -20.0 }, { 6.0, -30.0 } }, 71);
        const auto r = essai::bruit (frequence, { { 12.0, -25.0 } }, 72, false);

        std::vector<std::function<void (MoteurMesure&)>> facons = {
            [&] (MoteurMesure& m) { m.ajouter (g.data(), r.data(), (int) g.size()); },
            [&] (MoteurMesure& m) { essai::alimenter (m, g, &r); },
            [&] (MoteurMesure& m) { essai::alimenterIrregulier (m, g, &r, { 1, 13, 4096, 777, 2048, 1 }); },
        };

        Mesures premier, premierDirect;

        for (size_t k = 0; k < facons.size(); ++k)
        {
            MoteurMesure moteur;
            moteur.preparer (frequence, 2);
            facons[k] (moteur);

            if (k == 0)
            {
                premier = moteur.lireMesures();
                premierDirect = moteur.lireMesuresDirect();
                EXPECT_TRUE (premier.valide && premier.bandesValides);
                continue;
            }

            EXPECT_TRUE (identiques (moteur.lireMesures(), premier)) << k;
            EXPECT_TRUE (identiques (moteur.lireMesuresDirect(), premierDirect)) << k;
        }
    }
}

TEST (MoteurComplet, spectresCommeUneTrameParSignal)
{
    // With two channels the engine transforms mid and side together and separates them; the
    // result must be that of one frame per signal, hop for hop, in the whole run and live.
    const auto g = essai::bruit (48000.0, { { 4.0, -20.0 }, { 4.0, -35.0 } }, 91);
    const auto d = essai::bruit (48000.0, { { 8.0, -24.0 } }, 92, false);

    MoteurMesure moteur;
    moteur.preparer (48000.0, 2);
    essai::alimenterIrregulier (moteur, g, &d, { 4096, 1, 3000 });

    Spectre spectre;
    spectre.preparer (48000.0);
    const int n = spectre.tailleFft();
    std::vector<float> milieu ((size_t) n), cote ((size_t) n);
    std::vector<double> sm ((size_t) n / 2), smd ((size_t) n / 2), sc ((size_t) n / 2), scd ((size_t) n / 2);
    int position = 0, trames = 0;

    for (size_t i = 0; i < g.size(); ++i)
    {
        const double l = g[i], r = d[i];
        milieu[(size_t) position] = (float) ((l + r) * 0.5);
        cote[(size_t) position] = (float) ((l - r) * 0.5);
        position = (position + 1) % n;
        const auto c = (std::int64_t) i + 1;

        if (c >= n && (c - n) % spectre.sautFft() == 0)
        {
            spectre.trameSpectre (milieu.data(), position, sm.data(), smd.data());
            spectre.trameSpectre (cote.data(), position, sc.data(), scd.data());
            ++trames;
        }
    }

    Mesures morceau, direct;
    calculerBandes (morceau, sm.data(), sc.data(), n, 48000.0, true, trames);
    calculerBandes (direct, smd.data(), scd.data(), n, 48000.0, true, 1.0);

    for (const auto& [attendu, mesure] : { std::pair { morceau, moteur.lireMesures() }, std::pair { direct, moteur.lireMesuresDirect() } })
    {
        for (size_t k = 0; k < 6; ++k)
        {
            EXPECT_NEAR (mesure.bandes[k], attendu.bandes[k], 1e-9) << k;
            EXPECT_NEAR (mesure.largeurBandes[k], attendu.largeurBandes[k], 1e-9) << k;
        }

        EXPECT_NEAR (mesure.basseLargeur, attendu.basseLargeur, 1e-9);
        EXPECT_NEAR (mesure.basMedium, attendu.basMedium, 1e-9);
        EXPECT_NEAR (mesure.presence, attendu.presence, 1e-9);
    }
}

TEST (MoteurComplet, directSansSonApresLaMusique)
{
    // 8 s of a stereo mix, then 6 s of digital silence or of noise far below the absolute gate.
    // The live record ends as a record of no audio; the whole run keeps what it heard.
    const auto g = essai::bruit (48000.0, { { 8.0, -14.0 } }, 81);
    const auto d = essai::bruit (48000.0, { { 8.0, -16.0 } }, 82, false);

    struct Cas { const char* nom; double dbfs; };

    for (const auto& c : { Cas { "silence numerique", -500.0 }, Cas { "bruit sous -70 LUFS", -90.0 } })
    {
        for (int canaux : { 2, 1 })
        {
            SCOPED_TRACE (testing::Message() << c.nom << ", " << canaux << " canaux");
            MoteurMesure moteur;
            moteur.preparer (48000.0, canaux);
            essai::alimenter (moteur, g, &d);
            const auto avant = moteur.lireMesures();
            ASSERT_TRUE (moteur.lireMesuresDirect().valide);

            const auto queueG = c.dbfs < -400.0 ? std::vector<float> (6 * 48000, 0.0f)
                                                : essai::bruit (48000.0, { { 6.0, c.dbfs } }, 83);
            const auto queueD = c.dbfs < -400.0 ? queueG : essai::bruit (48000.0, { { 6.0, c.dbfs } }, 84, false);

            // Step through the tail hop by hop: a level, a peak or a crest factor is either there
            // or -inf / NaN, never a floor; the crest factor needs both the others.
            bool momentaneAvantCourtTerme = false;

            for (size_t i = 0; i < queueG.size(); i += 2048)
            {
                const int n = (int) std::min<size_t> (2048, queueG.size() - i);
                moteur.ajouter (queueG.data() + i, queueD.data() + i, n);
                const auto r = moteur.lireMesuresDirect();

                for (double x : { r.loudness, r.courtTerme, r.momentane })
                    EXPECT_TRUE (x > -70.0 || x == Mesures::moinsInfini) << x;

                EXPECT_TRUE (r.crete > -150.0 || r.crete == Mesures::moinsInfini) << r.crete;

                if (std::isfinite (r.crete) && std::isfinite (r.loudness))
                    EXPECT_EQ (r.facteurCrete, r.crete - r.loudness);
                else
                    EXPECT_TRUE (std::isnan (r.facteurCrete));

                EXPECT_EQ (r.valide, std::isfinite (r.loudness));
                momentaneAvantCourtTerme = momentaneAvantCourtTerme
                                        || (! std::isfinite (r.momentane) && std::isfinite (r.courtTerme) && r.loudness == r.courtTerme);
            }

            // The 400 ms level goes first, the 3 s level holds the live loudness meanwhile.
            EXPECT_TRUE (momentaneAvantCourtTerme);

            const auto direct = moteur.lireMesuresDirect();
            EXPECT_TRUE (identiques (direct, sansSon (14.0)));

            // The whole run is gated as before: the tail changes its loudness by the blocks that
            // straddle the end only, and not its peak.
            const auto apres = moteur.lireMesures();
            EXPECT_TRUE (apres.valide && apres.bandesValides);
            EXPECT_NEAR (apres.loudness, avant.loudness, 0.1);
            EXPECT_EQ (apres.crete, avant.crete);
            EXPECT_NEAR (apres.correlation, avant.correlation, 1e-3);
            EXPECT_EQ (apres.stereo, avant.stereo);

            for (size_t k = 0; k < 6; ++k)
                EXPECT_NEAR (apres.bandes[k], avant.bandes[k], 0.1) << k;
        }
    }
}

TEST (MoteurComplet, directApresUnSilenceSuitLeSon)
{
    // 5 s of digital silence, then half a second of a quiet tone: the last 3 s block (ended at
    // 5.04 s) holds too little of it to pass the gate, so the live loudness is the 400 ms one,
    // and the peak and the crest factor come with it.
    std::vector<float> x (5 * 48000, 0.0f);
    const auto ton = essai::sinus (48000.0, 997.0, { { 0.5, -60.0 } });
    x.insert (x.end(), ton.begin(), ton.end());

    MoteurMesure moteur;
    moteur.preparer (48000.0, 2);
    essai::alimenter (moteur, x, &x);

    const auto r = moteur.lireMesuresDirect();
    EXPECT_TRUE (r.valide);
    EXPECT_EQ (r.courtTerme, Mesures::moinsInfini);
    EXPECT_EQ (r.loudness, r.momentane);
    EXPECT_NEAR (r.loudness, -60.0, 0.1);
    EXPECT_NEAR (r.crete, -60.0, 0.05);
    EXPECT_DOUBLE_EQ (r.facteurCrete, r.crete - r.loudness);
}

TEST (MoteurComplet, sansVueDirecteLeMorceauAuBitPres)
{
    // A reference pass leaves out the live view: the whole run's record must not move by a bit,
    // in mono and stereo, with a silent mid or side, and through the resampler.
    const auto g = essai::bruit (48000.0, { { 6.0, -18.0 }, { 4.0, -40.0 } }, 71);
    const auto d = essai::bruit (48000.0, { { 10.0, -22.0 } }, 72, false);
    const auto moins = oppose (g);

    struct Cas { const char* nom; double frequence; const std::vector<float>* droite; int canaux; };
    const Cas cas[] = {
        { "stereo", 48000.0, &d, 2 },
        { "mono", 48000.0, nullptr, 1 },
        { "cote nul", 48000.0, &g, 2 },
        { "milieu nul", 48000.0, &moins, 2 },
        { "reechantillonne", 44100.0, &d, 2 },
    };

    for (const auto& c : cas)
    {
        MoteurMesure complet, reference;
        reference.sansVueDirecte();
        complet.preparer (c.frequence, c.canaux);
        reference.preparer (c.frequence, c.canaux);
        essai::alimenterIrregulier (complet, g, c.droite, { 4096, 1, 3000 });
        essai::alimenterIrregulier (reference, g, c.droite, { 4096, 1, 3000 });

        const auto attendu = complet.lireMesures();
        EXPECT_TRUE (attendu.valide) << c.nom;
        EXPECT_TRUE (identiques (reference.lireMesures(), attendu)) << c.nom;
        EXPECT_FALSE (reference.lireMesuresDirect().valide) << c.nom;

        // Kept across a reset.
        reference.reinitialiser();
        complet.reinitialiser();
        essai::alimenter (complet, g, c.droite);
        essai::alimenter (reference, g, c.droite);
        EXPECT_TRUE (identiques (reference.lireMesures(), complet.lireMesures())) << c.nom;
    }
}

TEST (MoteurComplet, entrelaceCommeLesCanauxSepares)
{
    // Interleaved frames are separated and admitted in one pass: the records must be those of
    // the separated channels through `ajouter`, faulty samples included, resampled or not.
    auto g = essai::bruit (48000.0, { { 5.0, -18.0 } }, 81);
    auto d = essai::bruit (48000.0, { { 5.0, -24.0 } }, 82, false);
    const auto troisieme = essai::bruit (48000.0, { { 5.0, -6.0 } }, 83, false);
    g[1000] = std::numeric_limits<float>::quiet_NaN();
    d[70000] = std::numeric_limits<float>::infinity();
    g[150000] = 3.0e30f;

    struct Cas { const char* nom; double frequence; int canauxMoteur, canauxSource; };
    const Cas cas[] = {
        { "stereo", 48000.0, 2, 2 },
        { "trois canaux", 48000.0, 2, 3 },
        { "reechantillonne", 44100.0, 2, 3 },
        { "source mono", 48000.0, 2, 1 },
        { "moteur mono", 96000.0, 1, 2 },
    };

    for (const auto& c : cas)
    {
        std::vector<float> trames (g.size() * (size_t) c.canauxSource);
        const std::vector<float>* canal[] = { &g, &d, &troisieme };

        for (size_t i = 0; i < g.size(); ++i)
            for (int k = 0; k < c.canauxSource; ++k)
                trames[i * (size_t) c.canauxSource + (size_t) k] = (*canal[k])[i];

        MoteurMesure separe, entrelace;
        separe.preparer (c.frequence, c.canauxMoteur);
        entrelace.preparer (c.frequence, c.canauxMoteur);
        essai::alimenterIrregulier (separe, g, c.canauxSource >= 2 ? &d : nullptr, { 4096, 1, 9000 });

        const int tailles[] = { 4096, 1, 9000 };
        const auto n = (int) g.size();

        for (int fait = 0, k = 0; fait < n; ++k)
        {
            const int m = std::min (tailles[k % 3], n - fait);
            entrelace.ajouterEntrelace (trames.data() + (size_t) fait * (size_t) c.canauxSource, c.canauxSource, m);
            fait += m;
        }

        EXPECT_TRUE (separe.lireMesures().valide) << c.nom;
        EXPECT_TRUE (identiques (entrelace.lireMesures(), separe.lireMesures())) << c.nom;
        EXPECT_TRUE (identiques (entrelace.lireMesuresDirect(), separe.lireMesuresDirect())) << c.nom;
    }
}
