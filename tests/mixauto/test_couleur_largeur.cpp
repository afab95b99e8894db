// The arithmetic of the colour and width step: band zones, the master Largeon's width rule and
// the share of a band's change between the tracks that make it.

#include <gtest/gtest.h>

#include "mixauto/CouleurLargeur.h"
#include "mixauto/Vocabulaire.h"

#include <cmath>
#include <vector>

namespace
{
    ZonesBandes zonesUniformes (double bas, double haut)
    {
        ZonesBandes z {};
        z.fill ({ bas, haut });
        return z;
    }

    Mesures avecBande (int bande, double valeur)
    {
        Mesures m;
        m.valide = m.bandesValides = true;
        m.bandes[(size_t) bande] = valeur;
        return m;
    }

    /** Equal band energies; each Largeon band then measures the width given to its bands. */
    Mesures largeurs (double grave, double basMedium, double medium, double aigu)
    {
        Mesures m;
        m.valide = m.bandesValides = m.largeurBandesValides = true;
        m.bandes.fill (-7.78);
        m.largeurBandes = { grave, grave, basMedium, medium, medium, aigu };
        return m;
    }
}

//==============================================================================
TEST (CouleurLargeur, zonesEtLeursAides)
{
    Mesures reference;
    reference.bandesValides = true;
    reference.bandes = { -5.0, -6.0, -9.0, -10.0, -18.0, -20.0 };

    const auto avecReference = zonesBandesPour (false, &reference);
    EXPECT_DOUBLE_EQ (avecReference[4].bas, -19.0);
    EXPECT_DOUBLE_EQ (avecReference[4].haut, -17.0);

    // A reference whose bands were never measured, or none: the built-in ranges of the mode.
    reference.bandesValides = false;
    EXPECT_DOUBLE_EQ (zonesBandesPour (true, &reference)[0].bas, fourchettesAvecVoix[0].bas);
    EXPECT_DOUBLE_EQ (zonesBandesPour (false, nullptr)[0].bas, fourchettesInstrumental[0].bas);

    const auto z = zonesUniformes (-10.0, -6.0);
    EXPECT_DOUBLE_EQ (pointVise (z, BandeTonale::Sub), -7.6);
    EXPECT_DOUBLE_EQ (pointVise (z, BandeTonale::Basses), -7.6);
    EXPECT_DOUBLE_EQ (pointVise (z, BandeTonale::Medium), -8.0);

    // Gauge positions: edge 115, 117 still good, 121 out.
    struct { double valeur; bool hors; } casHors[] = { { -8.0, false }, { -6.0, false }, { -5.9, false }, { -5.7, true }, { -12.0, true } };

    for (const auto& c : casHors)
        EXPECT_EQ (horsZone (avecBande (2, c.valeur), z, 2), c.hors) << c.valeur;

    // The change that brings the band just inside wins when it points the other way or is larger.
    struct { double valeur, d, attendu; } casEcart[] = {
        { -4.0, 1.0, -2.5 }, { -4.0, -1.0, -2.5 }, { -4.0, -3.0, -3.0 },
        { -12.0, -1.0, 2.5 }, { -8.0, 1.7, 1.7 },
    };

    for (const auto& c : casEcart)
        EXPECT_DOUBLE_EQ (ecartZone (avecBande (1, c.valeur), z, 1, c.d), c.attendu) << c.valeur << " " << c.d;
}

TEST (CouleurLargeur, regleDeLargeurDuLargeon)
{
    // Grave too wide: made more mono (70 % of the 8.5 dB error).
    auto r = reglerBandeLargeon (largeurs (-20.0, -7.0, -8.4, -9.5), 0, 0.0f, 0.0f);
    EXPECT_TRUE (r.change);
    EXPECT_EQ (r.mono, 50.0f);
    EXPECT_EQ (r.elargir, 0.0f);

    // The low band is never widened: a wanted widening only takes its mono away.
    r = reglerBandeLargeon (largeurs (-40.0, -7.0, -8.4, -9.5), 0, 0.0f, 50.0f);
    EXPECT_TRUE (r.change);
    EXPECT_EQ (r.elargir, 0.0f);
    EXPECT_EQ (r.mono, 0.0f);
    EXPECT_FALSE (reglerBandeLargeon (largeurs (-40.0, -7.0, -8.4, -9.5), 0, 0.0f, 0.0f).change);

    // An error of 1.4 dB is left alone. 2 dB too wide asks mono 15 from none; from 28 it asks the
    // limit 30, only 2 away, so nothing is sent; from 26 it is sent.
    EXPECT_FALSE (reglerBandeLargeon (largeurs (-28.5, -7.0, -8.4, -8.1), 3, 0.0f, 0.0f).change);
    EXPECT_EQ (reglerBandeLargeon (largeurs (-28.5, -7.0, -8.4, -7.5), 3, 0.0f, 0.0f).mono, 15.0f);
    EXPECT_FALSE (reglerBandeLargeon (largeurs (-28.5, -7.0, -8.4, -7.5), 3, 0.0f, 28.0f).change);
    r = reglerBandeLargeon (largeurs (-28.5, -7.0, -8.4, -7.5), 3, 0.0f, 26.0f);
    EXPECT_TRUE (r.change);
    EXPECT_EQ (r.mono, 30.0f);

    // Too narrow: widened, up to the band's limit; mono limit 30 on the upper bands.
    r = reglerBandeLargeon (largeurs (-28.5, -40.0, -40.0, -9.5), 1, 0.0f, 0.0f);
    EXPECT_EQ (r.elargir, 100.0f);
    EXPECT_EQ (r.mono, 0.0f);
    r = reglerBandeLargeon (largeurs (-28.5, -7.0, 10.0, -9.5), 2, 0.0f, 0.0f);
    EXPECT_EQ (r.mono, 30.0f);

    // A band without energy is skipped.
    auto muet = largeurs (-20.0, -7.0, -8.4, -9.5);
    muet.bandes[5] = Mesures::moinsInfini;
    EXPECT_FALSE (reglerBandeLargeon (muet, 3, 0.0f, 0.0f).change);
}

TEST (CouleurLargeur, partageDuChangementDeBande)
{
    // One track holds 70 %: it alone passes 0.6 and is the only one taken.
    std::vector<CandidatCouleur> c { { 1, 11, 1.0 }, { 0, 10, 7.0 }, { 2, 12, 2.0 } };
    auto g = gainCouleur (c, 10.0, 1.0);
    ASSERT_EQ (g.nombre, 1u);
    EXPECT_EQ (c[0].index, 0);
    EXPECT_NEAR (g.gain, 10.0 * std::log10 ((std::pow (10.0, 0.1) - 0.3) / 0.7), 1e-9);

    // Half the band asked for -3 dB: the power gain would be about 0.0024, so -6 dB.
    c = { { 0, 10, 5.0 } };
    g = gainCouleur (c, 10.0, -3.0);
    EXPECT_EQ (g.nombre, 1u);
    EXPECT_DOUBLE_EQ (g.gain, -6.0);

    // The running sum stops at 60 %; never more than six tracks.
    c = { { 0, 10, 3.0 }, { 1, 11, 3.0 }, { 2, 12, 2.0 }, { 3, 13, 2.0 } };
    EXPECT_EQ (gainCouleur (c, 10.0, 1.0).nombre, 2u);
    c.assign (8, { 0, 10, 1.0 });
    EXPECT_EQ (gainCouleur (c, 100.0, 2.0).nombre, 6u);
    EXPECT_DOUBLE_EQ (gainCouleur (c, 100.0, 2.0).gain, 4.0);

    c.clear();
    EXPECT_EQ (gainCouleur (c, 10.0, 1.0).nombre, 0u);

    // Boosts skip the tracks that barely play in the band; cuts never do.
    EXPECT_TRUE (exclueDuRenfort (BandeTonale::Sub, Famille::Voix));
    EXPECT_FALSE (exclueDuRenfort (BandeTonale::Sub, Famille::BatterieComplete));
    EXPECT_TRUE (exclueDuRenfort (BandeTonale::BasMedium, Famille::Charleston));
    EXPECT_TRUE (exclueDuRenfort (BandeTonale::Aigus, Famille::Basse));
    EXPECT_FALSE (exclueDuRenfort (BandeTonale::Presence, Famille::Voix));
}

TEST (CouleurLargeur, textes)
{
    EXPECT_EQ (texteLargeon ({ 0.0f, 12.0f, 0.0f, 0.0f }, { 100.0f, 0.0f, 0.0f, 8.0f }),
               "grave mono 100 %, bas-médium +12 %, médium intact, aigu mono 8 %");
    EXPECT_EQ (raisonMasterEqMesuree ({}),
               "la couleur du mix entier, dans les zones d'Vernalux : sub 0,0, basses 0,0, 300 Hz 0,0, présence 0,0, aigus 0,0 dB (mesuré)");
    EXPECT_EQ (statutCouleurTour (2), "Je règle la couleur et la largeur du mix entier (tour 2)…");
}
