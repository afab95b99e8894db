// The arithmetic of the master steps: the level shift, the glue threshold and the clipper push.

#include <gtest/gtest.h>

#include "mixauto/ChaineMaster.h"
#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr double nn = std::numeric_limits<double>::quiet_NaN();
    constexpr double moinsInfini = -std::numeric_limits<double>::infinity();
    constexpr double cibleKick = -12.0, cibleMaster = -6.0;
}

//==============================================================================
TEST (DecalageNiveaux, leKickPuisLeMasterBornent)
{
    struct Cas { double kick, master, attendu; };

    for (const auto& c : { Cas { -8.0, -4.0, -4.0 },            // -4 + -4 = -8 stays under -6
                           Cas { -8.0, -1.0, -5.0 },            // the master would end at -5: held at -6
                           Cas { -20.0, nonMesure, 8.0 },
                           Cas { nonMesure, -10.0, 4.0 },       // no kick with a Tranchel: the master alone
                           Cas { -40.0, nonMesure, 12.0 },      // bounded
                           Cas { nonMesure, 15.0, -12.0 } })
    {
        const auto d = decalerNiveaux (c.kick, c.master, {}, cibleKick, cibleMaster);
        EXPECT_TRUE (d.mesure);
        EXPECT_DOUBLE_EQ (d.decalage, c.attendu) << c.kick << " " << c.master;
    }

    const std::vector<double> cretes { nn, -3.0 };
    EXPECT_FALSE (decalerNiveaux (nonMesure, nonMesure, cretes, cibleKick, cibleMaster).mesure);
    EXPECT_FALSE (decalerNiveaux (-600.0, nonMesure, {}, cibleKick, cibleMaster).mesure);
}

TEST (DecalageNiveaux, unePisteAuDessusDuKickEstRabaissee)
{
    // Kick at -8 moved by -4; the hat at -6 ends at -10, 2 dB above the kick; the pad stays under.
    const auto d = decalerNiveaux (-8.0, nonMesure, { nn, -6.0, -8.3, nn }, cibleKick, cibleMaster);

    ASSERT_EQ (d.supplements.size(), 4u);
    EXPECT_DOUBLE_EQ (d.supplements[0], 0.0);
    EXPECT_DOUBLE_EQ (d.supplements[1], -2.0);
    EXPECT_DOUBLE_EQ (d.supplements[2], 0.0);         // 0.3 dB above: within the half dB allowed
    EXPECT_DOUBLE_EQ (d.supplements[3], 0.0);
    EXPECT_DOUBLE_EQ (d.exces, 2.0);
    EXPECT_FALSE (niveauxFinis (d, 0));
}

TEST (DecalageNiveaux, finDesTours)
{
    DecalageNiveaux d;
    d.mesure = true;

    d.decalage = 1.0;
    d.exces = 1.0;
    EXPECT_TRUE (niveauxFinis (d, 0));

    d.decalage = -1.2;
    EXPECT_FALSE (niveauxFinis (d, 3));
    EXPECT_TRUE (niveauxFinis (d, 4));

    d.decalage = 0.0;
    d.exces = 1.5;
    EXPECT_FALSE (niveauxFinis (d, 0));
}

//==============================================================================
TEST (SeuilCollane, departEtCorrection)
{
    EXPECT_FLOAT_EQ (seuilCollaneDepart (-7.0, cibleMaster), -15.0f);
    EXPECT_FLOAT_EQ (seuilCollaneDepart (nn, cibleMaster), -14.0f);
    EXPECT_FLOAT_EQ (seuilCollaneDepart (-30.0, cibleMaster), -30.0f);
    EXPECT_FLOAT_EQ (seuilCollaneDepart (12.0, cibleMaster), 0.0f);

    // Aimed at 2 dB, measuring 3: the threshold rises by 1.7 dB.
    EXPECT_FLOAT_EQ (seuilCollaneCorrige (-14.0f, 1.0), -12.3f);
    EXPECT_FLOAT_EQ (seuilCollaneCorrige (-14.0f, -10.0), -20.0f);     // at most 6 dB a round
    EXPECT_FLOAT_EQ (seuilCollaneCorrige (3.0f, 5.0), 6.0f);
    EXPECT_FLOAT_EQ (seuilCollaneCorrige (-29.0f, -2.0), -30.0f);
}

//==============================================================================
TEST (VolumeFinal, cibleEtMarge)
{
    EXPECT_DOUBLE_EQ (cibleFinale (-14.0), -14.0);
    EXPECT_DOUBLE_EQ (cibleFinale (-11.5), -11.5);
    EXPECT_DOUBLE_EQ (cibleFinale (-10.0), -11.4);

    EtatVolume e;
    e.intensite = Intensite::Fort;
    e.cible = -11.4;

    // Fort, true peak -6 dBTP, ceiling -1.2: the input may go up to 15.8 dB.
    const auto d = deciderVolume (e, -20.0, -6.0);
    EXPECT_EQ (d.action, ActionVolume::Pousser);
    EXPECT_NEAR (d.suite.entreeMax, 15.8f, 1e-5);
    EXPECT_DOUBLE_EQ (d.suite.loudnessPremierTour, -20.0);
    EXPECT_FLOAT_EQ (d.suite.entree, 8.0f);               // +8.6 asked, +8 at most a round
    EXPECT_EQ (d.suite.tour, 1);

    e.intensite = Intensite::Leger;
    EXPECT_NEAR (deciderVolume (e, -20.0, -6.0).suite.entreeMax, 8.8f, 1e-5);
    EXPECT_FLOAT_EQ (deciderVolume (e, -20.0, nn).suite.entreeMax, 24.0f);
}

TEST (VolumeFinal, pasParTour)
{
    EtatVolume e;
    e.tour = 2;
    e.entree = 10.0f;
    e.entreeMax = 12.0f;
    e.loudnessPremierTour = -20.0;
    e.cible = -14.0;

    auto d = deciderVolume (e, -6.0, -1.3);              // 8 dB too loud: down 6 at most
    EXPECT_EQ (d.action, ActionVolume::Pousser);
    EXPECT_FLOAT_EQ (d.suite.entree, 4.0f);

    d = deciderVolume (e, -17.0, -1.3);                  // 3 dB short, bounded by the allowed input
    EXPECT_EQ (d.action, ActionVolume::Pousser);
    EXPECT_FLOAT_EQ (d.suite.entree, 12.0f);

    e.entree = 11.96f;
    d = deciderVolume (e, -17.0, -1.3);
    EXPECT_EQ (d.action, ActionVolume::AuPlafond);
    EXPECT_FLOAT_EQ (d.suite.entree, 11.96f);
}

TEST (VolumeFinal, finsEtMauvaisesInstallations)
{
    struct Cas { int tour; float entree; double loudness, crete; int action; };

    for (const auto& c : { Cas { 1, 4.0f, -14.0, 0.5, ActionVolume::NeLimitePas },
                           Cas { 0, 4.0f, -20.0, 0.5, ActionVolume::Pousser },          // the first round cannot tell
                           Cas { 1, 0.5f, -20.0, 0.5, ActionVolume::Pousser },
                           Cas { 1, 8.0f, -19.0, -3.0, ActionVolume::MauvaisOrdre },     // +8 dB in, +1 dB heard
                           Cas { 1, 8.0f, -17.0, -3.0, ActionVolume::Pousser },          // +3 dB heard: enough
                           Cas { 2, 4.0f, -14.3, -1.3, ActionVolume::Fini },
                           Cas { 7, 4.0f, -18.0, -1.3, ActionVolume::Fini },
                           Cas { 3, 23.95f, -18.0, -1.3, ActionVolume::Fini },
                           Cas { 3, 0.0f, -10.0, -1.3, ActionVolume::Fini },
                           Cas { 3, 4.0f, nn, nn, ActionVolume::SansLoudness },
                           Cas { 4, 4.0f, moinsInfini, nn, ActionVolume::SansLoudnessAbandon } })
    {
        EtatVolume e;
        e.tour = c.tour;
        e.entree = c.entree;
        e.entreeMax = 24.0f;
        e.loudnessPremierTour = -20.0;
        e.cible = -14.0;

        const auto d = deciderVolume (e, c.loudness, c.crete);
        EXPECT_EQ (d.action, c.action) << c.tour << " " << c.entree << " " << c.loudness;

        if (c.action == ActionVolume::NeLimitePas || c.action == ActionVolume::MauvaisOrdre)
        {
            EXPECT_FLOAT_EQ (d.suite.entree, 0.0f);
        }

        if (c.action == ActionVolume::SansLoudness || c.action == ActionVolume::SansLoudnessAbandon)
        {
            EXPECT_EQ (d.suite.tour, c.tour + 1);
        }
    }
}

TEST (VolumeFinal, premierTourAuPremierReleveValide)
{
    // Each round fed back into the next, as the engine does, from a fresh step.
    struct Releve { double loudness, crete; };
    struct Cas { const char* nom; std::vector<Releve> releves; std::vector<int> actions; };

    const Cas cas[] = {
        // The loudness never moves: this plug-in is before the clipper, whatever came first.
        { "valide, puis immobile", { { -24.0, -6.0 }, { -24.0, -6.0 } }, { ActionVolume::Pousser, ActionVolume::MauvaisOrdre } },
        { "sans loudness, puis immobile", { { nn, nn }, { -24.0, -6.0 }, { -24.0, -6.0 } },
          { ActionVolume::SansLoudness, ActionVolume::Pousser, ActionVolume::MauvaisOrdre } },
        { "deux sans loudness, puis immobile", { { moinsInfini, nn }, { nn, nn }, { -24.0, -6.0 }, { -24.0, -6.0 } },
          { ActionVolume::SansLoudness, ActionVolume::SansLoudness, ActionVolume::Pousser, ActionVolume::MauvaisOrdre } },

        // The loudness follows: the input stops at the bound of the first valid round's peak.
        { "valide, puis il suit", { { -24.0, -6.0 }, { -18.0, -2.0 }, { -16.0, -1.3 } },
          { ActionVolume::Pousser, ActionVolume::Pousser, ActionVolume::AuPlafond } },
        { "sans loudness, puis il suit", { { nn, nn }, { -24.0, -6.0 }, { -18.0, -2.0 }, { -16.0, -1.3 } },
          { ActionVolume::SansLoudness, ActionVolume::Pousser, ActionVolume::Pousser, ActionVolume::AuPlafond } },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        EtatVolume e;
        e.cible = -11.4;
        std::vector<int> actions;
        float entreeMaxi = 0.0f;

        for (const auto& r : c.releves)
        {
            const auto d = deciderVolume (e, r.loudness, r.crete);
            actions.push_back (d.action);
            e = d.suite;
            entreeMaxi = std::max (entreeMaxi, e.entree);
        }

        EXPECT_EQ (actions, c.actions);
        EXPECT_DOUBLE_EQ (e.loudnessPremierTour, -24.0);
        EXPECT_NEAR (e.entreeMax, 12.8f, 1e-5);          // -1.2 + 6 + 8 (Normal)
        EXPECT_LE (entreeMaxi, e.entreeMax);
    }
}
