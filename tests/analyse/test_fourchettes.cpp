// Target ranges of the tonal balance, the match score and the grades of the measurement cards.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "analyse/Fourchettes.h"

namespace
{
    constexpr double infini = std::numeric_limits<double>::infinity();
    // NaN compares false with any number, so the order of the comparisons inside a rule decides
    // its grade. The table of grades expects graviteBonne for it.
    constexpr double nonNombre = std::numeric_limits<double>::quiet_NaN();

    // With valides false the levels are still stored, so a test can show that the flag, not the
    // numbers, decides whether a reference is used.
    Mesures avecBandes (std::array<double, 6> bandes, bool valides = true)
    {
        Mesures m;
        m.bandesValides = valides;
        m.bandes = bandes;
        return m;
    }
}

//==============================================================================
TEST (Fourchettes, positionsDesBandesContreLesFourchettesIntegrees)
{
    // Every band on its own range's edges, 1 dB and 2 dB outside, with and without vocals.
    struct Cas { bool voix; double decalage; bool basse; int attendu; };
    // An edge gives 85 or 115, and outside the range the position moves 20 points per dB: 2 dB
    // under the low edge is 85 - 40 = 45, 2 dB over the high edge 115 + 40 = 155. basse set to
    // true selects the high edge, haut.
    const Cas cas[] = {
        { true, 0.0, false, 85 },   { true, 0.0, true, 115 },
        { true, 1.0, false, 65 },   { true, 1.0, true, 135 },
        { true, 2.0, false, 45 },   { true, 2.0, true, 155 },
        { false, 0.0, false, 85 },  { false, 1.0, true, 135 },
    };

    for (const auto& c : cas)
    {
        const auto& table = c.voix ? fourchettesAvecVoix : fourchettesInstrumental;
        Mesures m = avecBandes ({});

        for (size_t i = 0; i < 6; ++i)
            m.bandes[i] = c.basse ? table[i].haut + c.decalage : table[i].bas - c.decalage;

        const auto p = positionsBandes (m, c.voix, nullptr);

        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ (p[i], c.attendu) << (c.voix ? "voix " : "instrumental ") << i << " " << c.decalage;
    }

    // Bas-médium is -11.2..-7.6 in both tables.
    Mesures m = avecBandes ({ -6.0, -5.0, -7.6, -10.0, -18.0, -19.0 });
    EXPECT_EQ (positionsBandes (m, true, nullptr)[2], 115);
    m.bandes[2] = -12.2;
    EXPECT_EQ (positionsBandes (m, true, nullptr)[2], 65);
    EXPECT_EQ (positionsBandes (m, false, nullptr)[2], 65);

    // The low end is where the two tables part: -8 dB of sub suits a mix with vocals only.
    m.bandes[0] = -8.0;
    // -8 dB lies inside the vocal range, so the position stays between 85 and 115. For the
    // instrumental one, 53 = 85 - 32 puts it 1.6 dB under the low edge at 20 points per dB.
    EXPECT_EQ (positionsBandes (m, true, nullptr)[0], 92);
    EXPECT_EQ (positionsBandes (m, false, nullptr)[0], 53);
}

TEST (Fourchettes, uneReferencePreteRemplaceLesFourchettesParSesBandesPlusOuMoinsUnDb)
{
    const Mesures reference = avecBandes ({ -3.0, -4.0, -10.0, -9.0, -20.0, -22.0 });

    for (size_t i = 0; i < 6; ++i)
    {
        const auto f = fourchetteBande (i, true, &reference);
        EXPECT_DOUBLE_EQ (f.bas, reference.bandes[i] - 1.0) << i;
        EXPECT_DOUBLE_EQ (f.haut, reference.bandes[i] + 1.0) << i;
    }

    // Same as the reference, its edge, 1 dB beyond the edge, 2 dB under it.
    const Mesures mix = avecBandes ({ -3.0, -3.0, -8.0, -11.0, -23.0, -22.4 });
    // The range is 2 dB wide and spans 85 to 115, so a decibel inside it is worth 15 points: the
    // last band, 0.4 dB under its reference, gives 100 - 6 = 94. Past an edge the slope is 20: -23
    // is 2 dB under the low edge of -21, so 85 - 40 = 45.
    const std::array<int, 6> attendu { 100, 115, 135, 65, 45, 94 };
    EXPECT_EQ (positionsBandes (mix, true, &reference), attendu);
    EXPECT_EQ (positionsBandes (mix, false, &reference), attendu);   // the vocal mode no longer matters

    // A ready reference without measured bands has nothing to compare: the built-in ranges stay.
    const Mesures silence = avecBandes ({}, false);
    EXPECT_FALSE (referenceComparable (&silence));
    EXPECT_FALSE (referenceComparable (nullptr));
    EXPECT_EQ (positionsBandes (mix, true, &silence), positionsBandes (mix, true, nullptr));
    EXPECT_DOUBLE_EQ (fourchetteBande (0, false, &silence).bas, fourchettesInstrumental[0].bas);
}

TEST (Fourchettes, scoreDEquilibreEtSaGravite)
{
    struct Cas { std::array<int, 6> positions; int score; int gravite; };
    // A band loses one point per point away from 100, on either side, and the score is the rounded
    // mean: the first row sums 100 + 100 + 85 + 85 + 70 + 60. The grade comes from the rounded
    // score, good from 85 and attention from 65, so 84.5 passes as good.
    const Cas cas[] = {
        { { 100, 100, 85, 115, 130, 60 }, 83, graviteAttention },   // 500 / 6 = 83.33
        { { 100, 100, 100, 100, 100, 100 }, 100, graviteBonne },
        { { 0, 200, 0, 200, 0, 200 }, 0, graviteProbleme },          // the band score never goes negative
        { { 100, 100, 100, 100, 100, 10 }, 85, graviteBonne },       // 510 / 6 = 85
        { { 100, 100, 100, 100, 100, 7 }, 85, graviteBonne },        // 507 / 6 = 84.5, rounded up
        { { 100, 100, 100, 100, 100, 6 }, 84, graviteAttention },    // 84.33
        { { 100, 100, 100, 90, 0, 0 }, 65, graviteAttention },       // 390 / 6 = 65
        { { 100, 100, 100, 85, 0, 0 }, 64, graviteProbleme },        // 64.17
    };

    for (const auto& c : cas)
    {
        EXPECT_EQ (scoreEquilibre (c.positions), c.score) << c.score;
        EXPECT_EQ (graviteScoreEquilibre (scoreEquilibre (c.positions)), c.gravite) << c.score;
    }

    EXPECT_EQ (scoreBande (130), 70);
    EXPECT_EQ (scoreBande (45), 45);
}

//==============================================================================
TEST (Fourchettes, gravitesDesCartesAuxBornes)
{
    // noexcept is part of the pointer's type since C++17, so a rule that lost it would no longer
    // compile in this table.
    struct Cas { const char* carte; int (*regle) (double) noexcept; double valeur; int attendu; };
    // The rows show which side owns a limit: a loudness of exactly -8.0 is still attention while
    // -7.9 is a problem, and both -11.0 and -18.0 belong to the good range. Loudness and
    // correlation leave that range at either end.
    const Cas cas[] = {
        { "loudness", graviteLoudness, -7.9, graviteProbleme },
        { "loudness", graviteLoudness, -8.0, graviteAttention },
        { "loudness", graviteLoudness, -10.9, graviteAttention },
        { "loudness", graviteLoudness, -11.0, graviteBonne },
        { "loudness", graviteLoudness, -18.0, graviteBonne },
        { "loudness", graviteLoudness, -18.1, graviteAttention },
        { "loudness", graviteLoudness, nonNombre, graviteBonne },
        { "crete", graviteCreteVraie, -1.0, graviteBonne },
        { "crete", graviteCreteVraie, -0.99, graviteAttention },
        { "crete", graviteCreteVraie, -0.1, graviteAttention },
        { "crete", graviteCreteVraie, -0.09, graviteProbleme },
        { "crete", graviteCreteVraie, 3.0, graviteProbleme },
        { "crete", graviteCreteVraie, -infini, graviteBonne },
        { "facteur", graviteFacteurCrete, 5.99, graviteProbleme },
        { "facteur", graviteFacteurCrete, 6.0, graviteAttention },
        { "facteur", graviteFacteurCrete, 8.99, graviteAttention },
        { "facteur", graviteFacteurCrete, 9.0, graviteBonne },
        { "facteur", graviteFacteurCrete, nonNombre, graviteBonne },
        { "correlation", graviteCorrelation, -0.01, graviteProbleme },
        { "correlation", graviteCorrelation, 0.0, graviteAttention },
        { "correlation", graviteCorrelation, 0.29, graviteAttention },
        { "correlation", graviteCorrelation, 0.3, graviteBonne },
        { "correlation", graviteCorrelation, 0.95, graviteBonne },
        { "correlation", graviteCorrelation, 0.951, graviteAttention },
        { "correlation", graviteCorrelation, 1.0, graviteAttention },
    };

    for (const auto& c : cas)
        EXPECT_EQ (c.regle (c.valeur), c.attendu) << c.carte << " " << c.valeur;
}

TEST (Fourchettes, controlesAppliquesEtMesuresLues)
{
    // Three different values, so a control reading another one's field fails the value check.
    Mesures m;
    m.basseLargeur = -12.0;
    m.basMedium = -7.0;
    m.presence = -16.5;

    struct Cas { const char* cle; double valeur; bool avecVoix; bool sansVoix; };
    const Cas cas[] = {
        { "basse", -12.0, true, true },
        { "boue", -7.0, true, true },
        { "durete", -16.5, true, false },
    };

    // A mismatch must stop the test here: the loop runs over controles and indexes cas with the
    // same i, so a longer controles would read past its end.
    ASSERT_EQ (controles.size(), std::size (cas));

    for (size_t i = 0; i < controles.size(); ++i)
    {
        ASSERT_STREQ (controles[i].cle, cas[i].cle);
        EXPECT_DOUBLE_EQ (valeurControle (m, controles[i]), cas[i].valeur) << cas[i].cle;
        EXPECT_EQ (controleApplicable (controles[i], true), cas[i].avecVoix) << cas[i].cle;
        EXPECT_EQ (controleApplicable (controles[i], false), cas[i].sansVoix) << cas[i].cle;
    }
}
