/*
 * Compares the equaliser and compressor rules with tables of expected results. The filter
 * responses are checked first at points where the answer is known; effetDeReference then rebuilds
 * the band effect from those same responses, as a plain sum to hold against the library's figures.
 * pisteBandes makes the tracks that proposerEq and compresseurPropose read, and the last test
 * covers the rounding and limiting helpers by themselves. Expected gains are multiples of half a
 * dB, which a float holds exactly, so EXPECT_EQ can compare them.
 */
#include <gtest/gtest.h>

#include "FabriquePistes.h"
#include "mixauto/EgalisationPiste.h"

#include <cmath>

using namespace essai;

namespace
{
    double enDb (double puissance) { return 10.0 * std::log10 (puissance); }

    /** The band effect integrated plainly from the public responses, as a reference. */
    double effetDeReference (const EqPiste& e, int k)
    {
        const double lo = bandesTonales[(size_t) k].basHz, hi = bandesTonales[(size_t) k].hautHz;
        double somme = 0.0;

        // Forty-eight points spaced evenly in pitch, each at the middle of its slice: from 100 to
        // 200 Hz the first would sit at 100.7 Hz.
        for (int n = 0; n < 48; ++n)
        {
            const double f = lo * std::pow (hi / lo, (n + 0.5) / 48.0);
            // Filters in series multiply their power responses. The mud width is a float turned
            // into a double because 1.2f is not quite 1.2, and the 1e-9 tolerance used below could
            // show the difference.
            somme += reponseCoupeBas (f, e.coupeBas) * reponseCloche (f, 300.0, e.boue, (double) 1.2f)
                   * reponseCloche (f, 3500.0, e.presence, 1.0) * reponsePlateau (f, 10000.0, e.air);
        }

        // The mean is taken on powers and turned to dB once; averaging dB values would give
        // another result. The floor, -300 dB, keeps zero away from log10.
        return enDb (std::max (somme / 48.0, 1e-30));
    }

    AnalysePiste pisteBandes (const char* nom, int famille, Bandes bandes, EqPiste actuel = {})
    {
        // nomComplet keeps its default, so percussion is judged by nom unless a test fills it in.
        AnalysePiste p;
        p.nom = nom;
        p.famille = famille;
        p.tranchel = true;
        p.eqActuel = actuel;
        p.mesure.valide = true;
        p.mesure.loudness = -20.0;
        p.mesure.crete = -6.0;
        p.mesure.bandesValides = true;
        p.mesure.bandes = bandes;      // raw levels: the rules read them as they are
        return p;
    }
}

TEST (EgalisationPiste, reponsesDesFiltres)
{
    for (double gain : { -6.0, -2.5, 3.0, 12.0 })
    {
        // At its centre a bell gives its full gain whatever its width; two decades lower, at 3 Hz,
        // it has to be back to nothing. The shelf is checked the same way, far above and far below
        // 10 kHz.
        EXPECT_NEAR (enDb (reponseCloche (300.0, 300.0, gain, 1.2)), gain, 1e-9);
        EXPECT_NEAR (enDb (reponseCloche (3500.0, 3500.0, gain, 1.0)), gain, 1e-9);
        EXPECT_NEAR (enDb (reponseCloche (3.0, 300.0, gain, 1.2)), 0.0, 0.01);
        EXPECT_NEAR (enDb (reponsePlateau (1.0e6, 10000.0, gain)), gain, 0.01);
        EXPECT_NEAR (enDb (reponsePlateau (20.0, 10000.0, gain)), 0.0, 0.01);
    }

    // Half the power is left at the cut-off. One octave lower, a fourth-order slope loses 10 log10
    // (1 + 2^8) = 24.1 dB.
    EXPECT_NEAR (enDb (reponseCoupeBas (150.0, 150.0)), -3.0103, 1e-4);
    EXPECT_NEAR (enDb (reponseCoupeBas (75.0, 150.0)), -24.1, 0.05);       // 24 dB per octave
    EXPECT_EQ (reponseCoupeBas (25.0, 20.0), 1.0);                          // below 20.5 Hz: off
    EXPECT_EQ (reponseCloche (1234.0, 300.0, 0.0, 1.2), 1.0);
}

TEST (EgalisationPiste, effetSurLesBandes)
{
    const auto plat = effetsEqSurBandes (EqPiste {});
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ (effetEqSurBande (EqPiste {}, k), 0.0) << k;
        EXPECT_EQ (plat[(size_t) k], 0.0) << k;
    }

    // A 20 Hz cut counts as off, and band 6, one past the last, gives zero.
    EXPECT_EQ (effetEqSurBande (EqPiste { 20.0f, 0.0f, 0.0f, 0.0f }, 0), 0.0);
    EXPECT_EQ (effetEqSurBande (EqPiste { 100.0f, 3.0f, 0.0f, 0.0f }, 6), 0.0);

    // Single filters come first, then combinations, so a failure shows whether one filter or their
    // product is wrong.
    const EqPiste cas[] = {
        { 150.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, -3.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 2.5f, 0.0f }, { 0.0f, 0.0f, 0.0f, -3.0f },
        { 90.0f, -4.5f, 1.5f, 1.5f }, { 25.0f, 2.0f, -4.0f, 3.0f },
    };

    for (const auto& e : cas)
    {
        const auto effets = effetsEqSurBandes (e);
        for (int k = 0; k < 6; ++k)
        {
            EXPECT_NEAR (effets[(size_t) k], effetDeReference (e, k), 1e-9) << e.coupeBas << " " << e.boue << " band " << k;
            EXPECT_NEAR (effetEqSurBande (e, k), effets[(size_t) k], 1e-12);
        }
    }

    const auto coupe150 = effetsEqSurBandes (EqPiste { 150.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_LT (coupe150[0], -35.0);                          // nearly the whole Sub band is gone
    EXPECT_GT (coupe150[3], -0.01);
    EXPECT_LT (effetsEqSurBandes (EqPiste { 0.0f, -3.0f, 0.0f, 0.0f })[2], -1.0);
    EXPECT_GT (effetsEqSurBandes (EqPiste { 0.0f, 0.0f, 0.0f, 3.0f })[5], 1.0);
}

// The result is the complete setting for the strip, not a change to add to it, and it depends on
// the setting already in place: a vocal that starts at -6 dB of mud ends at -4.5 in the first Vox
// row.
TEST (EgalisationPiste, proposerEqParFamille)
{
    const struct
    {
        // bandes runs from Sub to Aigus; both settings hold low cut, mud, presence and air, in
        // that order.
        const char* nom; int famille; Bandes bandes; EqPiste actuel; EqPiste attendu;
    } cas[] = {
        // Kick: an existing 30 Hz cut becomes 25; 40 Hz stays (25 is not above 41); presence lift in -36..-24.
        { "Kick", Famille::Kick, { -6, -4, -14, -20, -30, -40 }, { 30, 0, 0, 0 }, { 25, 0, 2, 0 } },
        { "Kick", Famille::Kick, { -6, -4, -8, -20, -40, -40 }, { 40, 0, 0, 0 }, { 40, -2.5, 0, 0 } },
        { "Kick", Famille::Kick, { -6, -4, -11.25, -20, -40, -40 }, {}, { 25, -1.5, 0, 0 } },     // -1.3 rounds to -1.5
        // Bass: a 30 Hz cut is removed, 50 Hz is kept; a deeper mud cut is lifted to -2.
        { "Bass", Famille::Basse, { -3, -2, -12, -25, -30, -40 }, { 30, -6, 0, 0 }, { 0, -2, 0, 0 } },
        { "Bass", Famille::Basse, { -3, -2, -8, -25, -15, -40 }, { 50, 0, 0, 0 }, { 50, -2, -2, 0 } },
        // Snare: real low end gets 40 Hz instead of 70.
        { "Snare", Famille::CaisseClaire, { -20, -5, -10, -8, -12, -20 }, {}, { 40, 0, 0, 0 } },
        { "Snare", Famille::CaisseClaire, { -30, -10, -6, -6, -20, -20 }, {}, { 70, -2, 2, 0 } },
        // Percussion not named as hats or cymbals is cut at 100 Hz (40 with real low end).
        { "Tambourine", Famille::Charleston, { -40, -30, -20, -10, -4, -5 }, {}, { 100, 0, 0, 0 } },
        { "Tambourine", Famille::Charleston, { -10, -5, -20, -10, -4, -8 }, {}, { 40, 0, -2, 0 } },
        { "Shaker", Famille::Charleston, { -40, -30, -20, -10, -4, -5 }, {}, { 250, 0, 0, 0 } },
        // Vocal: a -6 dB mud cut is lifted to -3 first, then cut again, never below -5.
        { "Vox", Famille::Voix, { -40, -20, -8, -6, -16, -30 }, { 0, -6, 0, 0 }, { 90, -4.5, 1.5, 1.5 } },
        { "Vox", Famille::Voix, { -40, -20, -2, -8, -10, -12 }, { 0, -6, 0, 0 }, { 90, -5, 0, 0 } },
        { "Pad", Famille::Accords, { -40, -20, -4, -12, -10, -20 }, {}, { 100, -1, -1.5, 0 } },
        { "Lead", Famille::InstrumentSolo, { -40, -20, -8, -6, -20, -25 }, {}, { 120, 0, 1.5, 0 } },
        { "Drums", Famille::BatterieComplete, { -10, -6, -5, -8, -10, -12 }, { 0, -5, 0, 0 }, { 25, -2, 0, 0 } },
        { "Riser", Famille::Effets, { -30, -20, -5, -5, -5, -5 }, { 0, -6, 0, 0 }, { 150, -3, 0, 0 } },
    };

    for (const auto& c : cas)
    {
        const auto e = proposerEq (pisteBandes (c.nom, c.famille, c.bandes, c.actuel));
        const auto contexte = std::string (c.nom) + " " + nomFamille (c.famille);
        EXPECT_EQ (e.coupeBas, c.attendu.coupeBas) << contexte;
        EXPECT_EQ (e.boue, c.attendu.boue) << contexte;
        EXPECT_EQ (e.presence, c.attendu.presence) << contexte;
        EXPECT_EQ (e.air, c.attendu.air) << contexte;
    }

    // The strip's own name wins over the companion program's for percussion.
    auto hat = pisteBandes ("Perc 1", Famille::Charleston, { -40, -30, -20, -10, -4, -5 });
    // These are the bands of the first Tambourine row, which gets 100 Hz, so the 250 Hz below
    // comes from the name.
    hat.nomComplet = "Closed Hat";
    EXPECT_EQ (proposerEq (hat).coupeBas, 250.0f);

    // Without a valid measurement the current equalisation comes back unchanged.
    auto invalide = pisteBandes ("Vox", Famille::Voix, { -40, -20, -2, -8, -10, -12 }, { 30, -6, 1, 2 });
    // With a valid measurement these bands bring a 90 Hz cut, as in the second Vox row, so the 30
    // Hz kept below shows that the measurement was refused.
    invalide.mesure.valide = false;
    const auto e = proposerEq (invalide);
    EXPECT_TRUE (e.coupeBas == 30.0f && e.boue == -6.0f && e.presence == 1.0f && e.air == 2.0f);
}

TEST (EgalisationPiste, compresseurParFamilleStyleEtIntensite)
{
    // Each group of three is the target gain reduction in dB from Leger to Fort, indexed directly
    // by the intensity.
    const struct { int famille; float rapElectro[3]; float orchestral[3]; float autres[3]; } lignes[] = {
        { Famille::Kick,             { 3.0f, 5.0f, 6.5f }, { 1.0f, 2.0f, 3.0f }, { 2.5f, 4.0f, 5.5f } },
        { Famille::CaisseClaire,     { 3.0f, 5.0f, 6.5f }, { 1.0f, 2.0f, 3.0f }, { 2.5f, 4.0f, 5.5f } },
        { Famille::Basse,            { 3.0f, 5.0f, 6.5f }, { 1.0f, 2.0f, 3.0f }, { 2.5f, 4.0f, 5.5f } },
        { Famille::Choeurs,          { 3.0f, 5.0f, 6.5f }, { 1.0f, 2.0f, 3.0f }, { 2.5f, 4.0f, 5.5f } },
        { Famille::Charleston,       { 1.5f, 2.5f, 3.5f }, { 0.5f, 1.0f, 1.5f }, { 1.0f, 2.0f, 3.0f } },
        { Famille::Accords,          { 1.5f, 2.5f, 3.5f }, { 0.5f, 1.0f, 1.5f }, { 1.0f, 2.0f, 3.0f } },
        { Famille::Autre,            { 1.5f, 2.5f, 3.5f }, { 0.5f, 1.0f, 1.5f }, { 1.0f, 2.0f, 3.0f } },
        { Famille::Sub,              { 2.0f, 3.5f, 5.0f }, { 1.0f, 1.5f, 2.0f }, { 2.0f, 3.0f, 4.0f } },
        { Famille::InstrumentSolo,   { 2.0f, 3.5f, 5.0f }, { 1.0f, 1.5f, 2.0f }, { 2.0f, 3.0f, 4.0f } },
        { Famille::BatterieComplete, { 2.0f, 3.5f, 5.0f }, { 1.0f, 1.5f, 2.0f }, { 2.0f, 3.0f, 4.0f } },
        { Famille::Voix,             { 4.5f, 7.0f, 10.0f }, { 2.0f, 3.0f, 4.0f }, { 3.5f, 6.0f, 8.5f } },
    };

    // Indexed by the family's number, so the rows must stay in the order of Famille; a family
    // inserted in the middle shifts those after it. lignes names its families and can be in any
    // order.
    const struct { float ratio, attaque, relache; } regles[] = {
        { 4, 25, 80 }, { 4, 10, 100 }, { 2, 5, 60 }, { 4, 15, 120 }, { 3, 20, 150 }, { 4, 5, 80 },
        { 3, 10, 120 }, { 3, 10, 120 }, { 2, 30, 200 }, { 0, 0, 0 }, { 3, 15, 120 }, { 2, 20, 150 },
    };

    for (const auto& l : lignes)
    {
        const auto p = pisteBandes ("piste", l.famille, formeNappe);

        for (int style = Style::Auto; style <= Style::TesReferences; ++style)
        {
            const float* attendus = (style == Style::RapTrap || style == Style::Electro) ? l.rapElectro
                                  : (style == Style::Orchestral ? l.orchestral : l.autres);

            for (int intensite = Intensite::Leger; intensite <= Intensite::Fort; ++intensite)
            {
                const auto c = compresseurPropose (p, style, intensite);
                const auto contexte = std::string (nomFamille (l.famille)) + " / " + nomStyle (style) + " / " + std::to_string (intensite);
                EXPECT_EQ (c.reductionVisee, attendus[intensite]) << contexte;
                // Under 1 dB the compressor stays off, but the small target is still reported:
                // Charleston in Orchestral at Leger gives 0.5 with actif false.
                EXPECT_EQ (c.actif, attendus[intensite] >= 1.0f) << contexte;

                const auto& r = regles[l.famille];
                if (c.actif)
                    EXPECT_TRUE (c.ratio == r.ratio && c.attaque == r.attaque && c.relache == r.relache) << contexte;
                else
                    EXPECT_TRUE (c.ratio == 4.0f && c.attaque == 10.0f && c.relache == 120.0f && c.seuil == -18.0f) << contexte;
            }
        }
    }

    // Intensities outside 0..2 count as the nearest end.
    auto voix = pisteBandes ("Vox", Famille::Voix, formeVoix);
    EXPECT_EQ (compresseurPropose (voix, Style::RapTrap, -3).reductionVisee, 4.5f);
    EXPECT_EQ (compresseurPropose (voix, Style::RapTrap, 9).reductionVisee, 10.0f);

    // Threshold: peak -3 after a 0 dB volume, 7 dB at 4:1 -> -3 - 9.33 -> -12.5; bounded to -40..0.
    voix.mesure.crete = -3.0;
    // At 4:1 three quarters of the overshoot is removed, so 7 dB of reduction needs a peak 7 /
    // 0.75 = 9.33 dB above the threshold; -12.33 then rounds to the half dB.
    const auto c = compresseurPropose (voix, Style::RapTrap, Intensite::Normal);
    EXPECT_TRUE (c.actif && c.ratio == 4.0f && c.attaque == 5.0f && c.relache == 80.0f);
    EXPECT_EQ (c.seuil, -12.5f);
    // The volume is taken back out of the peak: -3 + 6 = 3, and 3 - 9.33 = -6.33 rounds to -6.5.
    voix.volumeTranchel = -6.0;
    EXPECT_EQ (compresseurPropose (voix, Style::RapTrap, Intensite::Normal).seuil, -6.5f);
    // The -6 dB volume still counts: 36 - 9.33 = 26.67 stops at 0, and further down -84 - 9.33
    // stops at -40.
    voix.mesure.crete = 30.0;
    EXPECT_EQ (compresseurPropose (voix, Style::RapTrap, Intensite::Normal).seuil, 0.0f);
    voix.mesure.crete = -90.0;
    EXPECT_EQ (compresseurPropose (voix, Style::RapTrap, Intensite::Normal).seuil, -40.0f);
    voix.mesure.crete = -3.0;
    voix.volumeTranchel = NAN;                          // an unread volume counts as 0 dB
    EXPECT_EQ (compresseurPropose (voix, Style::RapTrap, Intensite::Normal).seuil, -12.5f);

    // No compressor without a peak, for effects and buses.
    voix.mesure.crete = -INFINITY;
    EXPECT_FALSE (compresseurPropose (voix, Style::RapTrap, Intensite::Fort).actif);
    EXPECT_EQ (compresseurPropose (voix, Style::RapTrap, Intensite::Fort).reductionVisee, 0.0f);
    for (int f : { (int) Famille::Effets, (int) Famille::BusSortie })
        EXPECT_FALSE (compresseurPropose (pisteBandes ("x", f, formeNappe), Style::RapTrap, Intensite::Fort).actif);
}

TEST (EgalisationPiste, arrondisDuDemiDb)
{
    // Halves go away from zero on both sides: 0.25 becomes 0.5 and -0.25 becomes -0.5. The
    // expected -0.0f equals 0.0f, so the sign of zero is not tested.
    const struct { double x; float attendu; } cas[] = {
        { 0.24, 0.0f }, { 0.25, 0.5f }, { -0.25, -0.5f }, { 1.3, 1.5f }, { -1.3, -1.5f }, { 1.2, 1.0f }, { -0.2, -0.0f }, { 7.75, 8.0f },
    };
    for (const auto& c : cas)
        EXPECT_EQ (arrondiDemi (c.x), c.attendu) << c.x;

    // v is changed by the calls, so the order of these lines matters. 1.0 + 1.3 = 2.3 rounds to
    // 2.5; the next step would pass 3.0 and stops there.
    float v = 1.0f;
    EXPECT_EQ (monterVers (v, 1.3, 3.0), 2.5f);
    EXPECT_EQ (monterVers (v, 1.3, 3.0), 3.0f);
    EXPECT_EQ (monterVers (v, 1.3, 3.0), 3.0f);         // at the bound: untouched
    // A change in the wrong direction returns 0 and leaves v alone, so this 0 is not the new
    // value.
    EXPECT_EQ (monterVers (v, -1.0, 6.0), 0.0f);
    EXPECT_EQ (v, 3.0f);

    // 3.0 - 2.2 = 0.8 rounds to 1.0, then 1.0 - 9.0 = -8.0 stops at the lower bound.
    EXPECT_EQ (descendreVers (v, -2.2, -4.0), 1.0f);
    EXPECT_EQ (descendreVers (v, -9.0, -4.0), -4.0f);
    EXPECT_EQ (descendreVers (v, 1.0, -9.0), 0.0f);
    EXPECT_EQ (v, -4.0f);

    // Zero input gives exactly 0, while a large one stops at the last argument, 5.
    EXPECT_EQ (gainBorne (0.0, 2.0, 1.0, 5.0), 0.0);
    EXPECT_EQ (gainBorne (1.0, 2.0, 1.0, 5.0), 3.0);
    EXPECT_EQ (gainBorne (9.0, 2.0, 1.0, 5.0), 5.0);
}
