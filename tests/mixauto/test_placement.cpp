/*
 * Checks how tracks are spread in stereo: which candidates get a pan, in what order and on which
 * side, and how that pan is then written into the proposal lines. The small helpers turn a family
 * and its scores into candidates, then turn the sparse result back into one value per track, so a
 * table row can be read by track position. In those tables NaN means that the track received no
 * pan, which is different from a pan of 0.
 */
#include <gtest/gtest.h>

#include "mixauto/Placement.h"
#include "mixauto/Vocabulaire.h"

#include <cmath>
#include <vector>

namespace
{
    /** Candidates of one family, the scores given in track order. */
    std::vector<CandidatPlacement> pistes (int famille, std::vector<double> scores)
    {
        std::vector<CandidatPlacement> c;

        // The position in the list becomes the track number, and the 0.0f pan makes each candidate
        // centred, so none is skipped as already panned.
        for (size_t i = 0; i < scores.size(); ++i)
            c.push_back ({ (int) i, famille, 0.0f, scores[i] });

        return c;
    }

    std::vector<float> pansParPiste (const std::vector<PanPiste>& pans, size_t nombre)
    {
        // Tracks missing from the result keep NaN. The track number is used directly as the index,
        // so nombre must be larger than the highest one in pans.
        std::vector<float> resultat (nombre, NAN);

        for (const auto& p : pans)
            resultat[(size_t) p.piste] = p.pan;

        return resultat;
    }

    void attendrePans (const std::vector<float>& obtenus, const std::vector<float>& attendus)
    {
        // This has to stop the helper, because the loop reads both vectors up to the expected
        // size. It leaves only the helper, not the test that called it.
        ASSERT_EQ (obtenus.size(), attendus.size());

        for (size_t i = 0; i < attendus.size(); ++i)
        {
            // NaN is not equal to itself, so EXPECT_EQ would fail even when both sides say that
            // the track was not moved.
            if (std::isnan (attendus[i]))
                EXPECT_TRUE (std::isnan (obtenus[i])) << "piste " << i << " : " << obtenus[i];
            else
                EXPECT_EQ (obtenus[i], attendus[i]) << "piste " << i;
        }
    }
}

TEST (Placement, groupesEtAlternance)
{
    struct Cas { int famille; std::vector<double> scores; std::vector<float> pans; };

    // Sides are dealt out from the loudest down, right first. In { -25, -20 } track 1 is louder
    // and takes 35, leaving -35 for track 0. In the Accords row track 1 stays central, track 2
    // takes 40 and track 0 takes -40.
    for (const auto& c : std::vector<Cas> {
             { Famille::Charleston, { -20 }, { 20 } },
             { Famille::Charleston, { -25, -20 }, { -35, 35 } },
             { Famille::Charleston, { -20, -21, -22, -23, -24 }, { 35, -35, 55, -55, 55 } },
             { Famille::Charleston, { -200, -30, -40 }, { 55, 35, -35 } },      // unmeasured sorts last
             { Famille::Charleston, { -20, -20 }, { 35, -35 } },                // a tie keeps track order
             { Famille::InstrumentSolo, { -20 }, { NAN } },
             { Famille::Accords, { -30, -20, -25 }, { -40, NAN, 40 } },       // the loudest stays central
             { Famille::Autre, { -20, -21, -22, -23, -24, -25 }, { NAN, 40, -40, 60, -60, 60 } },
             { Famille::Choeurs, { -20, -21, -22, -23 }, { 60, -60, 70, -70 } },
             { Famille::Choeurs, { -20 }, { 60 } },
             { Famille::Effets, { -20, -21, -22 }, { 50, -50, 65 } } })
    {
        // The comparison happens in a shared helper, so without this trace a failure would not
        // tell which family's row it came from.
        SCOPED_TRACE (nomFamille (c.famille));
        attendrePans (pansParPiste (placementsStereo (pistes (c.famille, c.scores)), c.scores.size()), c.pans);
    }

    // Never moved, however many there are.
    for (int famille : { (int) Famille::Kick, (int) Famille::CaisseClaire, (int) Famille::Basse, (int) Famille::Sub,
                         (int) Famille::Voix, (int) Famille::BatterieComplete, (int) Famille::BusSortie })
        EXPECT_TRUE (placementsStereo (pistes (famille, { -20, -21, -22, -23 })).empty()) << famille;
}

TEST (Placement, dejaPanoteEtGroupesMeles)
{
    // Already panned at -10: left alone, and the group places the others; 0.4 counts as centred.
    std::vector<CandidatPlacement> c { { 0, Famille::Charleston, -10.0f, -10.0 },
                                       { 1, Famille::Charleston, 0.4f, -30.0 },
                                       { 2, Famille::Choeurs, 0.0f, -25.0 },
                                       { 3, Famille::Charleston, 0.0f, -20.0 },
                                       { 4, Famille::Effets, 0.0f, -28.0 },
                                       { 5, Famille::Kick, 0.0f, -5.0 } };

    const auto pans = placementsStereo (c);
    // Tracks 0 and 5 drop out. Track 0 must not count in its group either: with the loudest score
    // there, it would otherwise take the first place on the right from track 3.
    ASSERT_EQ (pans.size(), 4u);

    // Group by group: percussion, then backing vocals, then effects.
    EXPECT_EQ (pans[0].piste, 3);   EXPECT_EQ (pans[0].pan, 35.0f);
    EXPECT_EQ (pans[1].piste, 1);   EXPECT_EQ (pans[1].pan, -35.0f);
    EXPECT_EQ (pans[2].piste, 2);   EXPECT_EQ (pans[2].pan, 60.0f);
    EXPECT_EQ (pans[3].piste, 4);   EXPECT_EQ (pans[3].pan, 50.0f);

    // A default measurement is not valid, so it scores -200. Minus infinity, even when valid,
    // falls to the same floor, which ranks such a track with the unmeasured ones.
    Mesures m;
    EXPECT_EQ (scorePlacement (m), -200.0);
    m.valide = true;
    m.loudness = -23.5;
    EXPECT_EQ (scorePlacement (m), -23.5);
    m.loudness = -INFINITY;
    EXPECT_EQ (scorePlacement (m), -200.0);
}

TEST (Placement, ligneDuTranchel)
{
    EXPECT_EQ (textePan (20.0f), " · pan R20");
    EXPECT_EQ (textePan (-35.0f), " · pan L35");
    EXPECT_EQ (textePan (0.0f), " · pan R0");
    EXPECT_EQ (textePan (-2.5f), " · pan L2");      // halves to even
    EXPECT_EQ (textePan (3.5f), " · pan R4");

    // The pan is left at its default, so a number found there later can only come from poserPan.
    auto ligne = [] (int piste, int membre, const char* raison)
    {
        LigneProposition l;
        l.piste = piste;
        l.membreTranchel = membre;
        l.raison = raison;
        return l;
    };

    std::vector<LigneProposition> lignes { ligne (3, 7, "plus fort"), ligne (4, 0, "fader"), ligne (-1, 0, "Master EQ"), ligne (-1, 0, "Collane") };

    // The track's balance line takes the pan.
    poserPan (lignes, 7, -35.0f, ligne (3, 7, "placement stéréo"));
    // Member 7 already has a line, so the fourth argument goes unused and the count stays at 4.
    // The pan text is added to the existing reason.
    ASSERT_EQ (lignes.size(), 4u);
    EXPECT_EQ (lignes[0].pan, -35.0f);
    EXPECT_EQ (lignes[0].raison, "plus fort · pan L35");

    // Without one, a placement line goes after the track lines, before the extra lines.
    poserPan (lignes, 9, 20.0f, ligne (5, 9, "placement stéréo"));
    // The two lines with track -1 mark where the track lines end, so the new one lands at index 2
    // and pushes "Master EQ" to 3.
    ASSERT_EQ (lignes.size(), 5u);
    EXPECT_EQ (lignes[2].membreTranchel, 9);
    EXPECT_EQ (lignes[2].pan, 20.0f);
    EXPECT_EQ (lignes[2].raison, "placement stéréo · pan R20");
    EXPECT_EQ (lignes[3].raison, "Master EQ");

    // No extra line: appended.
    std::vector<LigneProposition> seules { ligne (1, 2, "a") };
    poserPan (seules, 8, 40.0f, ligne (6, 8, "placement stéréo"));
    ASSERT_EQ (seules.size(), 2u);
    EXPECT_EQ (seules[1].membreTranchel, 8);
    // The line of another member must stay without a pan.
    EXPECT_TRUE (std::isnan (seules[0].pan));
}
