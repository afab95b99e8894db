#include <gtest/gtest.h>

#include "mixauto/Appariement.h"
#include "mixauto/ConstructionProposition.h"
#include "mixauto/Vocabulaire.h"
#include "tests/mixauto/FabriquePistes.h"

#include <cmath>
#include <map>
#include <string>

namespace
{
    /** A Tranchel that publishes only these values. */
    LireTranchel tranchel (std::map<std::string, float> valeurs)
    {
        return [valeurs] (const char* id, float defaut)
        {
            const auto v = valeurs.find (id);
            return v != valeurs.end() ? v->second : defaut;
        };
    }

    bool commencePar (const std::string& texte, const std::string& debut)   { return texte.rfind (debut, 0) == 0; }
}

TEST (ConstructionProposition, plagesEtMesure)
{
    const auto solo = essai::mesure (-22.0, essai::formeCharley);

    struct Cas { double fader; LireTranchel tranchel; double bas, haut; };

    for (const auto& c : { Cas { -6.0, {}, -40.0, 12.0 },
                           Cas { -30.0, {}, -30.0, 36.0 },
                           Cas { 0.0, {}, -40.0, 6.0 },
                           Cas { -30.0, tranchel ({ { "volume", 2.0f } }), -50.0, 10.0 },
                           Cas { 4.0, tranchel ({}), -48.0, 12.0 } })
    {
        const auto a = analyserPiste ("Hats", c.fader, solo, "", c.tranchel);
        EXPECT_EQ (a.plageBas, c.bas) << c.fader;
        EXPECT_EQ (a.plageHaut, c.haut) << c.fader;
        EXPECT_EQ (a.fader, c.fader);
        EXPECT_EQ (a.tranchel, (bool) c.tranchel);
        EXPECT_TRUE (a.mesure.valide);
    }

    // Quieter than -60 LUFS counts as not heard.
    EXPECT_FALSE (analyserPiste ("Hats", 0.0, essai::mesure (-65.0, essai::formeCharley), "", {}).mesure.valide);
    EXPECT_TRUE (analyserPiste ("Hats", 0.0, essai::mesure (-60.0, essai::formeCharley), "", {}).mesure.valide);

    // The Tranchel's name wins over the companion's for the family.
    EXPECT_EQ (analyserPiste ("Audio 3", 0.0, essai::mesure (-18.0, essai::formeVoix), "Lead Vox", {}).famille, Famille::Voix);
    EXPECT_EQ (analyserPiste ("Audio 3", 0.0, essai::mesure (-18.0, essai::formeVoix), "Lead Vox", {}).nomComplet, "Lead Vox");
}

TEST (ConstructionProposition, egalisationEtInstrumentDuTranchel)
{
    const auto solo = essai::mesure (-18.0, essai::formeNappe);

    const auto enPlace = analyserPiste ("Pad", 0.0, solo, "", tranchel ({ { "coupeBas", 80.0f }, { "cloche1Gain", -2.0f }, { "cloche1Freq", 340.0f },
                                                                           { "cloche2Gain", 1.5f }, { "cloche2Freq", 2900.0f },
                                                                           { "aiguGain", 2.0f }, { "aiguFreq", 11500.0f },
                                                                           { "volume", -3.0f }, { "compActif", 1.0f }, { "instrument", 2.4f } }));
    EXPECT_EQ (enPlace.eqActuel.coupeBas, 80.0f);
    EXPECT_EQ (enPlace.eqActuel.boue, -2.0f);
    EXPECT_EQ (enPlace.eqActuel.presence, 1.5f);
    EXPECT_EQ (enPlace.eqActuel.air, 2.0f);
    EXPECT_EQ (enPlace.volumeTranchel, -3.0);
    EXPECT_TRUE (enPlace.compActif);
    EXPECT_TRUE (enPlace.familleTranchel);
    EXPECT_EQ (enPlace.famille, familleInstrument (2));

    // Bands moved away from their place count as flat; the defaults leave everything off.
    const auto deplace = analyserPiste ("Pad", 0.0, solo, "", tranchel ({ { "coupeBas", 20.5f }, { "cloche1Gain", -2.0f }, { "cloche1Freq", 360.0f },
                                                                            { "cloche2Gain", 1.5f }, { "cloche2Freq", 4200.0f },
                                                                            { "aiguGain", 2.0f }, { "aiguFreq", 8000.0f }, { "instrument", 13.0f } }));
    EXPECT_EQ (deplace.eqActuel.coupeBas, 0.0f);
    EXPECT_EQ (deplace.eqActuel.boue, 0.0f);
    EXPECT_EQ (deplace.eqActuel.presence, 0.0f);
    EXPECT_EQ (deplace.eqActuel.air, 0.0f);
    EXPECT_FALSE (deplace.familleTranchel);

    const auto neutre = analyserPiste ("Pad", 0.0, solo, "", tranchel ({}));
    EXPECT_TRUE (neutre.tranchel);
    EXPECT_FALSE (neutre.compActif || neutre.familleTranchel);
    EXPECT_EQ (neutre.eqActuel.boue, 0.0f);
    EXPECT_EQ (neutre.volumeTranchel, 0.0);
}

TEST (ConstructionProposition, lignesDEquilibre)
{
    std::vector<AnalysePiste> analyses (4);
    analyses[0].fader = 0.0;
    analyses[1].volumeTranchel = -40.0;
    analyses[2].fader = -3.0;
    analyses[3].fader = -1.0;

    const std::vector<PisteTable> table { { 11, "Kick", 90 }, { 12, "Lead", 70 }, { 13, "Pad", 60 }, { 14, "Stereo Out", 100 } };

    ResultatEquilibre r;
    r.indexSortie = 3;

    ChangementPiste kick;
    kick.piste = 0;
    kick.gain = 8.0;
    kick.raison = "plus fort";
    kick.eq = true;                          // no Tranchel: the equalisation is not carried
    ChangementPiste voix;
    voix.piste = 1;
    voix.gain = -20.0;
    voix.raison = "moins fort";
    voix.eq = true;
    voix.eqPropose = { 90.0f, -1.5f, 1.0f, 0.5f };
    voix.comp = true;
    voix.compresseur = { true, -22.0f, 3.0f, 5.0f, 80.0f, 4.0f };
    ChangementPiste pad;
    pad.piste = 2;
    pad.gain = -100.0;
    ChangementPiste sortie;
    sortie.piste = 3;
    sortie.gain = -2.0;
    r.changements = { kick, voix, pad, sortie };

    const std::map<int, int> tranchels { { 1, 21 } };
    const auto lignes = lignesEquilibre (r, analyses, table, tranchels, false);
    ASSERT_EQ (lignes.size(), 4u);

    EXPECT_EQ (lignes[0].plugin, "fader");
    EXPECT_EQ (lignes[0].piste, 11);
    EXPECT_EQ (lignes[0].nom, "Kick");
    EXPECT_EQ (lignes[0].nouveau, 6.0);
    EXPECT_EQ (lignes[0].valeurAvant, 90);
    EXPECT_FALSE (lignes[0].eq || lignes[0].comp);
    EXPECT_EQ (lignes[0].raison, "plus fort");

    EXPECT_EQ (lignes[1].plugin, "Tranchel");
    EXPECT_EQ (lignes[1].membreTranchel, 21);
    EXPECT_EQ (lignes[1].ancien, -40.0);
    EXPECT_EQ (lignes[1].nouveau, -48.0);
    EXPECT_EQ (lignes[1].gain, -20.0);
    EXPECT_TRUE (lignes[1].eq && lignes[1].comp);
    EXPECT_EQ (lignes[1].coupeBas, 90.0f);
    EXPECT_EQ (lignes[1].boue, -1.5f);
    EXPECT_EQ (lignes[1].compSeuil, -22.0f);
    EXPECT_EQ (lignes[1].compRatio, 3.0f);
    EXPECT_EQ (lignes[1].compAttaque, 5.0f);
    EXPECT_EQ (lignes[1].compRelache, 80.0f);
    EXPECT_EQ (lignes[1].reductionVisee, 4.0f);
    EXPECT_EQ (lignes[1].valeurAvant, 0);

    EXPECT_EQ (lignes[2].nouveau, -90.0);
    EXPECT_EQ (lignes[3].plugin, "sortie");
    EXPECT_TRUE (lignes[3].sortie);
    EXPECT_EQ (lignes[3].nouveau, -3.0);

    // A clipper on the master sets the final volume: the output's change gives no line...
    EXPECT_EQ (lignesEquilibre (r, analyses, table, tranchels, true).size(), 3u);

    // ...and without one, an output with a Tranchel is set there.
    const auto avecTranchel = lignesEquilibre (r, analyses, table, { { 1, 21 }, { 3, 22 } }, false);
    EXPECT_EQ (avecTranchel[3].plugin, "Tranchel");
    EXPECT_TRUE (avecTranchel[3].sortie);
}

TEST (ConstructionProposition, textes)
{
    EXPECT_EQ (raisonCrestol (-14.0), "le volume final : −14,0 LUFS (le plus fort qui reste au vert dans Vernalux), Ceiling −1,2 dBTP, réglé à l'écoute");
    EXPECT_PRED2 (commencePar, raisonCrestol ((double) -11.5f), "le volume final : −11,5");
    EXPECT_PRED2 (commencePar, raisonCrestol (-10.0), "le volume final : −11,4");

    EXPECT_EQ (raisonCollane (-12.0, -6.0, 3.5), "le kick à −12 dB, le mix lui arrive sous −6 dB (mesuré), puis la colle : ~3,5 dB de réduction (2:1 · 30 ms · release Auto · SC HPF 90 Hz), réglée à l'écoute");
    EXPECT_PRED2 (commencePar, raisonResonel (1), "les résonances calmées sur 1 piste dès");
    EXPECT_PRED2 (commencePar, raisonResonel (3), "les résonances calmées sur 3 pistes dès");
    EXPECT_PRED2 (commencePar, raisonRoles (4), "4 plugins ");

    EXPECT_EQ (notePiles ({}), "");
    EXPECT_EQ (notePiles ({ "a", "b" }), "Piles de pistes reconnues, réglées une seule fois (sinon double correction) : a, b.");

    const auto extra = ligneSupplementaire ("Collane", "Collane", "x");
    EXPECT_EQ (extra.piste, -1);
    EXPECT_EQ (extra.gain, 0.0);
    EXPECT_EQ (extra.nouveau, 0.0);
}

TEST (ConstructionProposition, statut)
{
    EXPECT_EQ (statutProposition ({}, "le kick (Kick)", 1, 1), "Ton mix est déjà équilibré pour Vernalux : rien à bouger.");

    LigneProposition piste, sortie, extra;
    piste.piste = 4;
    sortie.piste = 9;
    sortie.sortie = true;
    extra.piste = -1;

    const std::string fin = ". Clique sur « Écouter l'après » : tout se règle, tu compares, tu gardes ou tu annules.";

    EXPECT_EQ (statutProposition ({ extra }, "le kick (Kick)", Style::Rock, Style::Rock),
               "0 piste à régler · référence : le kick (Kick) · style rock" + fin);
    EXPECT_EQ (statutProposition ({ piste, sortie, extra }, "la voix", Style::Auto, Style::RapTrap),
               "1 piste à régler · référence : la voix · style équilibre appris sur des mix pros (rap / trap deviné)" + fin);
    EXPECT_EQ (statutProposition ({ piste, piste }, "la voix", Style::TesReferences, Style::TesReferences),
               "2 pistes à régler · référence : la voix · style équilibre appris sur des mix pros (tes références deviné)" + fin);
}
