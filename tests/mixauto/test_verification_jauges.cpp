// The grading of the master's live measurements and the small corrections of the gauge check:
// master EQ touch, Largeon bands and Crestol ceiling and input.

#include <gtest/gtest.h>

#include "tests/mixauto/MixAuVert.h"

#include "mixauto/VerificationJauges.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
    using Textes = std::vector<std::string>;

    const ZonesBandes zonesVoix = zonesBandesPour (true, nullptr);

    using essai::milieu;
    using essai::mixAuVert;
}

//==============================================================================
TEST (ListeJauges, UnMixAuVertNeSignaleRien)
{
    const auto b = listeJauges (mixAuVert(), zonesVoix, true);

    EXPECT_TRUE (b.horsVert.empty());
    EXPECT_EQ (b.positions, (std::array<int, 6> { 100, 100, 100, 100, 100, 100 }));
    EXPECT_TRUE (b.basse && b.boue && b.presence && b.loudness && b.crete && b.facteurCrete && b.correlation);
}

TEST (ListeJauges, BandesSurLeBordEtAuDela)
{
    struct Cas { double ecart; int position; bool signale; };

    // On the low edge of the Sub zone, then 1 and 2 dB under it.
    for (const auto& c : { Cas { 0.0, 85, false }, Cas { -1.0, 65, true }, Cas { -2.0, 45, true } })
    {
        auto m = mixAuVert();
        m.bandes[0] = zonesVoix[0].bas + c.ecart;
        const auto b = listeJauges (m, zonesVoix, true);

        EXPECT_EQ (b.positions[0], c.position) << c.ecart;
        EXPECT_EQ (! b.horsVert.empty(), c.signale) << c.ecart;

        if (c.signale)
        {
            EXPECT_EQ (b.horsVert.front(), "Sub " + std::to_string (c.position) + " %");
        }
    }
}

TEST (ListeJauges, EquilibreGeneralSousQuatreVingtCinq)
{
    // Every band on an edge of its zone: each is green, the mean score is 85.
    auto m = mixAuVert();

    for (size_t i = 0; i < 6; ++i)
        m.bandes[i] = zonesVoix[i].haut;

    EXPECT_TRUE (listeJauges (m, zonesVoix, true).horsVert.empty());

    // Two of them at the far ends of the green (120 and 80) pull the score under 85.
    m.bandes[0] = zonesVoix[0].haut + 0.25;
    m.bandes[1] = zonesVoix[1].bas - 0.25;
    const auto b = listeJauges (m, zonesVoix, true);

    EXPECT_EQ (b.positions[0], 120);
    EXPECT_EQ (b.positions[1], 80);
    EXPECT_EQ (b.horsVert, (Textes { "Équilibre général" }));
}

TEST (ListeJauges, ControlesEtMesuresDansLOrdre)
{
    auto m = mixAuVert();
    m.basseLargeur = -8.0;          // 0.6 dB over its ceiling: 127
    m.basMedium = -4.0;
    m.presence = -12.0;
    m.loudness = -9.0;
    m.crete = -0.3;
    m.facteurCrete = 7.5;
    m.correlation = -0.25;

    const auto b = listeJauges (m, zonesVoix, true);

    EXPECT_FALSE (b.basse || b.boue || b.presence || b.loudness || b.crete || b.facteurCrete || b.correlation);
    EXPECT_EQ (b.horsVert, (Textes { "Basse en mono", "Clarté du bas-médium", "Présence des voix",
                                      "Loudness −9,0 LUFS", "Crête vraie −0,3 dB",
                                      "Facteur de crête 7,5 dB", "Corrélation mono -0.25" }));

    // Instrumental mode never grades the vocal presence; a mono input never the correlation.
    m.stereo = false;
    const auto instrumental = listeJauges (m, zonesVoix, false);

    EXPECT_TRUE (instrumental.presence);
    EXPECT_TRUE (instrumental.correlation);
    EXPECT_EQ (instrumental.horsVert.size(), 5u);
}

TEST (ListeJauges, LimitesEtValeursNonMesurees)
{
    struct Cas { double loudness, crete, facteur, correlation; bool vert; };

    for (const auto& c : { Cas { -18.0, -1.0, 9.0, 0.3, true }, Cas { -11.0, -1.0, 9.0, 0.95, true },
                           Cas { -18.1, -1.0, 9.0, 0.5, false }, Cas { -12.0, -0.9, 9.0, 0.5, false },
                           Cas { -12.0, -1.0, 8.9, 0.5, false }, Cas { -12.0, -1.0, 9.0, 0.96, false },
                           Cas { Mesures::moinsInfini, Mesures::moinsInfini, Mesures::nonNombre, Mesures::nonNombre, true } })
    {
        auto m = mixAuVert();
        m.loudness = c.loudness;
        m.crete = c.crete;
        m.facteurCrete = c.facteur;
        m.correlation = c.correlation;

        EXPECT_EQ (listeJauges (m, zonesVoix, true).horsVert.empty(), c.vert) << c.loudness << " " << c.crete << " " << c.facteur << " " << c.correlation;
    }

    // Controls that were not measured are not graded.
    auto m = mixAuVert();
    m.controlesValides = false;
    m.basMedium = 0.0;
    EXPECT_TRUE (listeJauges (m, zonesVoix, true).horsVert.empty());
}

//==============================================================================
TEST (ToucheEqMaster, SeulesLesBandesHorsZoneEtPlafonneeA1dB5)
{
    auto m = mixAuVert();
    m.bandes[0] = -12.0;            // Sub far under its zone
    const GainsEqMaster neutre {};

    EXPECT_EQ (toucheEqMasterCalcul (m, zonesVoix, neutre), (GainsEqMaster { 1.5f, 0, 0, 0, 0 }));

    // Already at the limit, or a change under 0.25 dB: nothing moves.
    EXPECT_EQ (toucheEqMasterCalcul (m, zonesVoix, { 1.5f, 0, 0, 0, 0 }), (GainsEqMaster { 1.5f, 0, 0, 0, 0 }));
    EXPECT_EQ (toucheEqMasterCalcul (m, zonesVoix, { 1.3f, 0, 0, 0, 0 }), (GainsEqMaster { 1.3f, 0, 0, 0, 0 }));

    m.bandesValides = false;
    EXPECT_EQ (toucheEqMasterCalcul (m, zonesVoix, neutre), neutre);
}

TEST (ToucheEqMaster, BoueHorsDuVertDansUneBandeJuste)
{
    auto m = mixAuVert();
    m.basMedium = -4.0;             // the control is red, the Bas-médium band stays in its zone

    EXPECT_EQ (toucheEqMasterCalcul (m, zonesVoix, {}), (GainsEqMaster { 0, 0, -1.5f, 0, 0 }));

    m.controlesValides = false;
    EXPECT_EQ (toucheEqMasterCalcul (m, zonesVoix, {}), (GainsEqMaster {}));
}

TEST (ToucheEqMaster, MediumHorsZoneToutesLesBandesBougent)
{
    // The Médium 5.5 dB under its middle: every other band sits too high relative to it.
    auto m = mixAuVert();
    m.bandes[3] = milieu (zonesVoix[3]) - 5.5;

    EXPECT_EQ (toucheEqMasterCalcul (m, zonesVoix, {}), (GainsEqMaster { -1.5f, -1.5f, -1.5f, -1.5f, -1.5f }));
}

//==============================================================================
TEST (Largeon, CorrelationTropHauteOuTropBasse)
{
    const std::array<float, 4> zero {};

    // Too narrow, nothing narrowed: bands 2-4 get 15 % wider.
    auto d = demandesLargeon (true, 0.97, zero, zero);
    ASSERT_EQ (d.size(), 3u);

    for (auto& x : d)
    {
        EXPECT_TRUE (bornerBandeLargeon (x, 0.0f, 0.0f));
        EXPECT_EQ (x.elargir, 15.0f);
        EXPECT_EQ (x.mono, 0.0f);
    }

    // A narrowed band is first un-narrowed and keeps its widening.
    d = demandesLargeon (true, 0.97, { 0, 10, 0, 0 }, { 0, 20, 0, 0 });
    EXPECT_TRUE (bornerBandeLargeon (d[0], 10.0f, 20.0f));
    EXPECT_EQ (d[0].bande, 1);
    EXPECT_EQ (d[0].elargir, 10.0f);
    EXPECT_EQ (d[0].mono, 5.0f);

    // Too wide: widening taken back first, else narrowed by 10, at most 30.
    d = demandesLargeon (true, 0.2, { 0, 10, 0, 0 }, { 0, 0, 25, 0 });
    ASSERT_EQ (d.size(), 3u);
    EXPECT_TRUE (bornerBandeLargeon (d[0], 10.0f, 0.0f));
    EXPECT_EQ (d[0].elargir, 0.0f);
    EXPECT_EQ (d[0].mono, 0.0f);
    EXPECT_TRUE (bornerBandeLargeon (d[1], 0.0f, 25.0f));
    EXPECT_EQ (d[1].mono, 30.0f);

    // Inside 0.32..0.93 nothing; a mono bass alone asks the lowest band fully mono.
    EXPECT_TRUE (demandesLargeon (true, 0.5, zero, zero).empty());
    d = demandesLargeon (false, 0.5, zero, zero);
    ASSERT_EQ (d.size(), 1u);
    EXPECT_TRUE (bornerBandeLargeon (d[0], 0.0f, 0.0f));
    EXPECT_EQ (d[0].bande, 0);
    EXPECT_EQ (d[0].mono, 100.0f);

    // Within 1 of what is set: nothing to send.
    DemandeLargeon proche { 2, 15.5f, 0.0f };
    EXPECT_FALSE (bornerBandeLargeon (proche, 15.0f, 0.0f));
}

//==============================================================================
TEST (Crestol, PlafondEtEntree)
{
    constexpr double nan = Mesures::nonNombre;

    struct Cas
    {
        double loudness, crete, facteur;
        float cible, plafond, entree, entreeMax;
        float plafondVoulu, entreeVoulue;
    };

    const Cas cas[] = {
        { -11.5, -0.8, nan, -11.5f, -1.2f, 5.0f, 24.0f,   -1.4f, 5.0f },   // peak over: ceiling down
        { -11.5, -0.8, nan, -11.5f, -2.0f, 5.0f, 24.0f,   -2.0f, 5.0f },   // no lower than -2
        { -11.5, -1.1, nan, -11.5f, -1.2f, 5.0f, 24.0f,   -1.2f, 5.0f },   // peak fine
        { -9.0, -1.5, nan, -11.5f, -1.2f, 5.0f, 24.0f,    -1.2f, 3.0f },   // too loud: -2.5 x 0.8
        { -20.0, -1.5, nan, -11.5f, -1.2f, 0.0f, 24.0f,   -1.2f, 4.8f },   // far too low: at most 6
        { -20.0, -1.5, nan, -11.5f, -1.2f, 10.0f, 12.0f,  -1.2f, 12.0f },  // within entreeMax
        { -11.5, -1.5, 8.0, -11.5f, -1.2f, 5.0f, 24.0f,   -1.2f, 3.7f },   // crest factor: -1.6
        { -11.3, -1.5, nan, -11.5f, -1.2f, 5.0f, 24.0f,   -1.2f, 5.0f },   // within 0.3 of target
        { -10.5, -1.5, nan, -10.0f, -1.2f, 5.0f, 24.0f,   -1.2f, 4.3f },   // target capped at -11.4
        { nan, nan, nan, -11.5f, -1.2f, 5.0f, 24.0f,      -1.2f, 5.0f },   // nothing measured
    };

    for (const auto& c : cas)
    {
        const auto r = corrigerCrestol (c.loudness, c.crete, c.facteur, c.cible, c.plafond, c.entree, c.entreeMax);

        EXPECT_FLOAT_EQ (r.plafond, c.plafondVoulu) << c.loudness << " " << c.crete;
        EXPECT_NEAR (r.entree, c.entreeVoulue, 1e-5) << c.loudness << " " << c.facteur;
        EXPECT_EQ (r.plafondChange, c.plafondVoulu != c.plafond);
        EXPECT_EQ (r.entreeChange, std::abs (c.entreeVoulue - c.entree) > 1e-4f);
    }
}
