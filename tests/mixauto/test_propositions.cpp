/*
 * Checks the default values of the analysis and proposal records, that a copied proposal line has
 * its own list of settings, and the target returned for each style number.
 */
#include <gtest/gtest.h>

#include "mixauto/Propositions.h"

#include <cmath>

TEST (Propositions, valeursInitiales)
{
    const AnalysePiste p;
    EXPECT_EQ (p.famille, Famille::Autre);
    EXPECT_EQ (p.plageBas, -24.0);
    EXPECT_EQ (p.plageHaut, 12.0);
    EXPECT_FALSE (p.tranchel || p.compActif || p.familleTranchel || p.mesure.valide);
    EXPECT_TRUE (p.eqActuel.coupeBas == 0.0f && p.eqActuel.boue == 0.0f && p.eqActuel.presence == 0.0f && p.eqActuel.air == 0.0f);

    // A default line sends no pan and no colour: those stay NaN until a step sets them.
    const LigneProposition l;
    EXPECT_EQ (l.valeurApres, -1);
    EXPECT_TRUE (std::isnan (l.pan) && std::isnan (l.graveGain) && std::isnan (l.cloche3Gain));
    EXPECT_EQ (l.piste, 0);
    EXPECT_TRUE (l.compSeuil == -18.0f && l.compRatio == 4.0f && l.compAttaque == 10.0f && l.compRelache == 120.0f);
    EXPECT_FALSE (l.eq || l.comp || l.sortie);
    EXPECT_EQ (l.membreTranchel, 0);
    EXPECT_TRUE (l.reglages.empty());
}

TEST (Propositions, copieIndependante)
{
    LigneProposition source;
    source.reglages.push_back ({ "vitesse", 20.0f });

    // The copy is changed both in an existing element and in length, because shared storage could
    // show up either way: as 5 in the source, or as a second entry.
    auto copie = source;
    copie.reglages[0].valeur = 5.0f;
    copie.reglages.push_back ({ "humanize", 1.0f });

    ASSERT_EQ (source.reglages.size(), 1u);
    EXPECT_EQ (source.reglages[0].valeur, 20.0f);
}

TEST (Propositions, colleVisee)
{
    const double attendus[] = { 2.0, 3.5, 3.5, 1.0, 1.5, 2.5, 2.0 };
    for (int style = 0; style <= 6; ++style)
        EXPECT_EQ (colleVisee (style), attendus[style]) << style;
    // A negative style must not be used as an index; it gets 2.0, the same value as style 0.
    EXPECT_EQ (colleVisee (-1), 2.0);
}
