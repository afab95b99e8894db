/*
 * Checks the path from a list of sung pitches to the settings of a pitch correction: reading the
 * histogram, finding the key, then choosing the scale, the allowed notes and the speed. The
 * histogram has 120 pitch bins, ten per semitone, followed by two phase sums for the tuning and
 * the seconds sung. A helper builds one from a known key, so the detected key can be compared with
 * the one put in. The confidence of that detection decides whether the later steps use the key or
 * allow all twelve notes.
 */
#include <gtest/gtest.h>

#include "mixauto/Tonalite.h"

#include <cmath>
#include <vector>

namespace
{
    constexpr double deuxPi = 6.283185307179586476925286766559;

    /** Singing weighted like a key profile from its tonic, the bins of each pitch class offset by
        the tuning (semitones), with the phase sums the sibling publishes for that tuning. */
    HistogrammeVoix chant (const ProfilTonal& profil, int tonique, double secondes, double accord = 0.0)
    {
        HistogrammeVoix h;

        for (int k = 0; k < 12; ++k)
        {
            const int classe = (tonique + k) % 12;
            // Adding 120 before the remainder keeps the index from going negative when the tuning
            // is flat: class 0 at -0.3 gives -3 + 120 = 117, the top end of the circle.
            const int bin = (int) std::lround ((classe + accord) * 10.0 + 120.0) % 120;
            h.valeurs[(size_t) bin] = profil[(size_t) k];
        }

        // One semitone is a full turn, so tunings just under +0.5 and just over -0.5 are
        // neighbours. The angle carries the tuning; the factor 50 only sets the length.
        h.valeurs[HistogrammeVoix::indexCosinus] = 50.0 * std::cos (deuxPi * accord);
        h.valeurs[HistogrammeVoix::indexSinus] = 50.0 * std::sin (deuxPi * accord);
        h.valeurs[HistogrammeVoix::indexSecondes] = secondes;
        return h;
    }
}

TEST (Tonalite, lectureDuHistogramme)
{
    std::vector<double> liste (123, 1.0);
    liste[5] = -3.0;
    liste[120] = -0.5;
    liste[121] = -0.25;
    liste[122] = -2.0;

    const auto h = lireHistogramme (liste);
    EXPECT_EQ (h.valeurs[5], 0.0);
    EXPECT_EQ (h.valeurs[6], 1.0);
    EXPECT_EQ (h.valeurs[120], -0.5);       // the phase keeps its sign
    EXPECT_EQ (h.valeurs[121], -0.25);
    EXPECT_EQ (h.valeurs[122], 0.0);

    // Anything but 123 finite numbers is no singing at all.
    for (auto mauvaise : { std::vector<double> (122, 1.0), std::vector<double> (124, 1.0), liste })
    {
        // The first two lists are already wrong by their length. The third has the right length,
        // so the NaN alone must get it rejected, and the loop below expects all its values to be
        // zero, not just that one.
        if (mauvaise.size() == 123)
            mauvaise[40] = NAN;

        const auto vide = lireHistogramme (mauvaise);

        for (double v : vide.valeurs)
            EXPECT_EQ (v, 0.0);
    }

    HistogrammeVoix somme;
    ajouterHistogramme (somme, h);
    ajouterHistogramme (somme, h);
    EXPECT_EQ (somme.valeurs[6], 2.0);
    EXPECT_EQ (somme.valeurs[120], -1.0);
}

TEST (Tonalite, masquesEtNoms)
{
    struct Cas { int tonique, gamme, masque; };

    // Bit n stands for pitch class n, with C as 0. C major is 0 2 4 5 7 9 11, so 1 + 4 + 16 + 32 +
    // 128 + 512 + 2048 = 2741. Tonics wrap around the octave: -3 is read as 9 and 14 as 2.
    for (const auto& c : { Cas { 9, 2, 2741 },      // A minor and C major share their notes
                           Cas { 0, 1, 2741 },
                           Cas { 2, 1, 2774 },      // D major: 1 2 4 6 7 9 11
                           Cas { 5, 0, 4095 },
                           Cas { 0, 15, 1257 },     // scale index clamped: Blues
                           Cas { -3, 1, 2902 },      // A major
                           Cas { 14, 2, 1717 } })   // D minor
        EXPECT_EQ (masqueNotes (c.tonique, c.gamme), c.masque) << c.tonique << " " << c.gamme;

    EXPECT_EQ (nomTonalite ({ true, 9, true, 0.8 }), "A Minor");
    EXPECT_EQ (nomTonalite ({ true, 3, false, 0.8 }), "Eb Major");
    // Here the tonic is clamped, not wrapped: 40 becomes 11, B, whereas wrapping would give 4, E.
    EXPECT_EQ (nomTonalite ({ true, 40, false, 0.8 }), "B Major");

    EXPECT_NEAR (correlationProfil (profilMajeur, profilMajeur, 0), 1.0, 1e-12);
    // An all-zero profile has no variance to divide by, so the result must be 0 and not NaN.
    EXPECT_EQ (correlationProfil ({}, profilMajeur, 0), 0.0);      // no spread
}

TEST (Tonalite, tonaliteTrouvee)
{
    struct Cas { const ProfilTonal* profil; int tonique; double accord; bool mineur; };

    // The tuning has to be removed before bins are assigned to notes. At -0.45 the tonic D sits
    // near bin 15.5, about halfway between C sharp at 10 and D at 20.
    for (const auto& c : { Cas { &profilMajeur, 0, 0.0, false },
                           Cas { &profilMineur, 9, 0.0, true },
                           Cas { &profilMajeur, 7, 0.4, false },      // sung 0.4 semitone sharp
                           Cas { &profilMineur, 2, -0.45, true },
                           Cas { &profilMajeur, 11, -0.3, false } })
    {
        const auto r = detecterTonalite (chant (*c.profil, c.tonique, 12.0, c.accord));
        ASSERT_TRUE (r.trouve);
        EXPECT_EQ (r.tonique, c.tonique) << c.accord;
        EXPECT_EQ (r.mineur, c.mineur);
        EXPECT_GE (r.confiance, confianceMin);
        EXPECT_LE (r.confiance, 1.0);
    }
}

TEST (Tonalite, assezDeChantEtConfiance)
{
    EXPECT_FALSE (detecterTonalite (chant (profilMajeur, 0, 1.4)).trouve);
    EXPECT_TRUE (detecterTonalite (chant (profilMajeur, 0, 1.5)).trouve);

    // Every pitch class equally sung: nothing to choose, the first key, no confidence.
    HistogrammeVoix plat;
    // A step of ten fills the centre bin of each pitch class. The seconds are set separately,
    // since too little singing would be refused before any key is compared.
    for (int b = 0; b < 120; b += 10)
        plat.valeurs[(size_t) b] = 1.0;
    plat.valeurs[122] = 10.0;

    const auto r = detecterTonalite (plat);
    // Being found only means that there was enough singing; whether the key can be relied on is
    // told by the confidence.
    EXPECT_TRUE (r.trouve);
    EXPECT_EQ (r.tonique, 0);
    EXPECT_FALSE (r.mineur);
    EXPECT_EQ (r.confiance, 0.0);

    // Two keys a tritone apart sung as much: the best barely beats another key, so it is unsure.
    auto melange = chant (profilMajeur, 0, 6.0);
    const auto autre = chant (profilMajeur, 6, 6.0);
    // Only the pitch bins are added. The phase sums and the 6 seconds of the first singing stay as
    // they are, which fits because both have the same tuning.
    for (int b = 0; b < 120; ++b)
        melange.valeurs[(size_t) b] += autre.valeurs[(size_t) b];

    const auto incertain = detecterTonalite (melange);
    EXPECT_TRUE (incertain.trouve);
    EXPECT_LT (incertain.confiance, confianceMin);
}

TEST (Tonalite, gammeEtVitesse)
{
    struct Cas { ResultatTonalite r; int gamme; bool confiant; int masque; };

    // The threshold is inclusive: 0.55 keeps the key, 0.549 falls back to scale 0 with all twelve
    // bits set, 4095. A high confidence does not help when no key was found. The tonic is passed
    // on in each case.
    for (const auto& c : { Cas { { true, 9, true, 0.55 }, 2, true, 2741 },
                           Cas { { true, 9, true, 0.549 }, 0, false, 4095 },
                           Cas { { true, 2, false, 0.9 }, 1, true, 2774 },
                           Cas { { false, 2, false, 0.9 }, 0, false, 4095 } })
    {
        const auto g = gammeEtNotes (c.r);
        EXPECT_EQ (g.gamme, c.gamme);
        EXPECT_EQ (g.confiant, c.confiant);
        EXPECT_EQ (g.masque, c.masque);
        EXPECT_EQ (g.tonique, c.r.tonique);
    }

    struct Vitesse { bool confiant; int intensite, vitesse, humanize; };

    // An uncertain key gets larger values for both settings than a confident one at the same
    // intensity. Intensities outside 0 to 2 are clamped, so 7 acts as 2 and -1 as 0.
    for (const auto& v : { Vitesse { false, 0, 120, 50 }, Vitesse { false, 1, 100, 40 }, Vitesse { false, 2, 80, 30 },
                           Vitesse { true, 0, 60, 40 }, Vitesse { true, 1, 50, 30 }, Vitesse { true, 2, 40, 20 },
                           Vitesse { true, 7, 40, 20 }, Vitesse { false, -1, 120, 50 } })
    {
        const auto r = vitesseCorrection (v.confiant, v.intensite);
        EXPECT_EQ (r.vitesse, v.vitesse);
        EXPECT_EQ (r.humanize, v.humanize);
    }
}
