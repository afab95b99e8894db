/*
 * Checks the mix balancer by building small track lists of known weighted level, running them
 * through equilibrer and reading back the offset, the changes, their reasons and the notes.
 * Helpers at the top make the input (one track at an exact level, the mix as a sum of tracks) and
 * recompute loudness and master peak from the returned gains, so results are judged by a separate
 * calculation. The cases share no state apart from the process locale, which two of them switch
 * and put back. The last case feeds broken and random input and checks only general rules.
 */
#include <gtest/gtest.h>

#include "FabriquePistes.h"
#include "mixauto/Equilibre.h"

#include <algorithm>
#include <clocale>
#include <random>

using namespace essai;

namespace
{
    // Passed as a master or kick target to mean that no target is set. The engine then has no peak
    // to aim at and keeps the mix loudness instead.
    constexpr double sansCible = NAN;

    /** A track whose flat level (volumePondere) is exactly niveau; peak at loudness + crest. */
    AnalysePiste aNiveau (const std::string& nom, int famille, const Bandes& forme, double niveau, double facteurCrete = 12.0)
    {
        // The shape is measured at loudness 0 to learn how far its weighted level lies from its
        // loudness. Removing that difference from niveau gives the loudness to use. This works
        // because the weighted level moves dB for dB with loudness, so two tracks of different
        // shapes can be set to compare exactly. The crest is then counted from loudness, not from
        // niveau, so the gap between peak and weighted level also depends on the shape.
        const double decalageForme = volumePondere (mesure (0.0, forme));
        const double loudness = niveau - decalageForme;
        return piste (nom, famille, mesure (loudness, forme, loudness + facteurCrete));
    }

    /** The mix as the sum of its measured tracks (no summing correction). */
    Mesures mixDe (const std::vector<AnalysePiste>& pistes)
    {
        // Buses are left out because they already carry the other tracks and would count them
        // twice. Invalid or non-finite tracks are left out so that one NaN does not spoil the
        // whole sum.
        std::vector<AnalysePiste> jouees;
        for (const auto& p : pistes)
            if (p.famille != Famille::BusSortie && p.mesure.valide && std::isfinite (p.mesure.loudness))
                jouees.push_back (p);
        return somme (jouees);
    }

    // Turns the list of changes, which is sorted and may skip tracks, into one gain per track
    // index. A track without a change keeps 0 dB. The gains include the common offset, and nombre
    // must cover each index found in the result.
    std::vector<double> gainsParPiste (const ResultatEquilibre& r, size_t nombre)
    {
        std::vector<double> gains (nombre, 0.0);
        for (const auto& c : r.changements)
            gains[(size_t) c.piste] += c.gain;
        return gains;
    }

    // Returns the first change for the track, or null when the track is left as it is. The pointer
    // refers to an element inside r, so r has to outlive it.
    const ChangementPiste* changementDe (const ResultatEquilibre& r, int piste)
    {
        for (const auto& c : r.changements)
            if (c.piste == piste)
                return &c;
        return nullptr;
    }

    // The whole note must match, byte for byte; a note that merely contains the text does not
    // count.
    bool contientNote (const ResultatEquilibre& r, const std::string& note)
    {
        return std::find (r.notes.begin(), r.notes.end(), note) != r.notes.end();
    }

    // Reference level models for tracks without a strip, from the final gains.
    double volumeAvecGains (const std::vector<AnalysePiste>& pistes, const std::vector<double>& gains, double mixL)
    {
        // Sums the track powers without and with the gains, then adds the ratio in dB to the given
        // mix loudness. Any gap between mixL and the plain sum of tracks is therefore kept: with
        // +3 dB on each track the result is mixL + 3, whatever mixL is. Buses are skipped, so the
        // gain of an output fader has to be added by the caller.
        double w = 0.0, wGains = 0.0;
        for (size_t i = 0; i < pistes.size(); ++i)
        {
            const auto& m = pistes[i].mesure;
            if (pistes[i].famille == Famille::BusSortie || ! m.valide || ! std::isfinite (m.loudness))
                continue;
            w += dbEnPuissance (m.loudness);
            wGains += dbEnPuissance (m.loudness + gains[i]);
        }
        return 10.0 * std::log10 (wGains) + mixL - 10.0 * std::log10 (w);
    }

    // Predicts the master peak as the higher of two estimates: the loudest single track peak plus
    // 1 dB, and the summed level plus a crest. That crest is the power-weighted mean of the track
    // crests plus 2 dB, held within 6 to 24. One track at -20 with its peak at -8 gives -7 by the
    // first and -20 + 14 = -6 by the second, so -6 is returned.
    double creteMasterAvecGains (const std::vector<AnalysePiste>& pistes, const std::vector<double>& gains)
    {
        double w = 0.0, x = 0.0, crete = -200.0;
        for (size_t i = 0; i < pistes.size(); ++i)
        {
            const auto& m = pistes[i].mesure;
            if (pistes[i].famille == Famille::BusSortie || ! m.valide || ! std::isfinite (m.crete))
                continue;
            const double niveau = volumePondere (m) + gains[i];
            // A track this far down adds nothing measurable to the sum, and skipping it also keeps
            // its peak out of the maximum.
            if (niveau < -150.0)
                continue;
            w += dbEnPuissance (niveau);
            x += std::max (m.crete - volumePondere (m), 0.0) * dbEnPuissance (niveau);
            crete = std::max (crete, m.crete + gains[i]);
        }
        return std::max (crete + 1.0, 10.0 * std::log10 (w) + std::clamp (x / w + 2.0, 6.0, 24.0));
    }

    // Separates the parts of a reason. Being a std::string, it lets the tests join it to plain
    // literals with +, which two literals alone do not allow.
    const std::string pointMedian = " · ";
}

//==============================================================================
TEST (Equilibre, tablesEtModelesDeNiveau)
{
    EXPECT_EQ (decalageStyle (Famille::Voix, Style::PopVariete), 3.0);
    EXPECT_EQ (decalageStyle (Famille::Charleston, Style::TesReferences), -15.8);
    EXPECT_EQ (decalageStyle (Famille::Voix, 9), -6.8);             // style clamped to 0..6
    EXPECT_EQ (decalageStyle (Famille::Sub, -2), -1.0);
    // A bus and an unknown family get 0 dB, a neutral value, whereas an unknown style is brought
    // back to the nearest valid one.
    EXPECT_EQ (decalageStyle (Famille::BusSortie, 1), 0.0);
    EXPECT_EQ (decalageStyle (-1, 1), 0.0);

    // The learned column is the learned group table applied to each family's group.
    for (int f = 0; f < 12; ++f)
        EXPECT_EQ (decalageStyle (f, Style::TesReferences), equilibreAppris (groupeFamille (f))) << f;
    EXPECT_EQ (equilibreAppris (-1), 0.0);

    Mesures m;
    // Without a loudness the level is -200, a finite floor that later arithmetic can still use.
    // With a loudness but no valid bands, only a fixed 0.691 dB is added: -20 becomes -19.309.
    EXPECT_EQ (volumePondere (m), -200.0);
    m.loudness = -20.0;
    EXPECT_DOUBLE_EQ (volumePondere (m), -19.309);
    m.bandesValides = true;
    // Six equal bands of one sixth each, about -7.78 dB, add up to a power of 1. The band
    // weighting then reduces to the mean of the weights in power, which the test subtracts in dB.
    m.bandes.fill (10.0 * std::log10 (1.0 / 6.0));
    double s = 0.0;
    for (double w : ponderationBandes)
        s += dbEnPuissance (w) / 6.0;
    EXPECT_NEAR (volumePondere (m), -19.309 - 10.0 * std::log10 (s), 1e-12);
    // A single non-finite band cancels the whole weighting, even with bandesValides set, and the
    // level falls back to the unweighted -19.309.
    m.bandes[2] = NAN;
    EXPECT_DOUBLE_EQ (volumePondere (m), -19.309);

    const auto bandes = normaliser (formeKick);
    // A level of -10 dB is a power of 0.1, which is the amount to be shared among the six groups.
    // pBas is the part of the shape held by the two lowest bands.
    const double e = dbEnPuissance (-10.0);
    const double pBas = dbEnPuissance (bandes[0]) + dbEnPuissance (bandes[1]);

    // The sub is not split by band: its whole power goes to group 3, even with a kick shape. The
    // kick instead puts its two lowest bands in group 0 and nothing in groups 1 to 3.
    const auto basse = energiesGroupes (Famille::Sub, bandes, -10.0);
    EXPECT_EQ (basse, (std::array<double, 6> { 0, 0, 0, e, 0, 0 }));

    const auto kick = energiesGroupes (Famille::Kick, bandes, -10.0);
    EXPECT_NEAR (kick[0], pBas * e, 1e-15);
    EXPECT_TRUE (kick[1] == 0.0 && kick[2] == 0.0 && kick[3] == 0.0);

    // The snare is spread over three groups: its two lowest bands count with the kick group, its
    // top band goes to group 2 and the rest to group 1. The last check makes sure no power is lost
    // or counted twice in that split.
    const auto caisse = energiesGroupes (Famille::CaisseClaire, bandes, -10.0);
    EXPECT_NEAR (caisse[0], pBas * e, 1e-15);
    EXPECT_NEAR (caisse[2], dbEnPuissance (bandes[5]) * e, 1e-15);
    EXPECT_NEAR (caisse[0] + caisse[1] + caisse[2], e, 1e-12);

    // A bus or a NaN level gives six zeros, so it can be added to group totals without changing
    // them.
    EXPECT_EQ (energiesGroupes (Famille::BusSortie, bandes, -10.0), (std::array<double, 6> {}));
    EXPECT_EQ (energiesGroupes (Famille::Voix, bandes, NAN), (std::array<double, 6> {}));
}

// Formatted numbers must use a decimal comma whatever the C locale, since they end up in texts
// shown to the user.
TEST (Equilibre, formatsDesTextes)
{
    const auto controle = []
    {
        // Rounding keeps the sign of the input, so -0.04 is written "-0,0" and not "+0,0". NaN and
        // infinity are written as zero, with a plus only when a sign is asked for.
        const struct { double x; int d; bool signe; const char* attendu; } cas[] = {
            { 2.5, 1, true, "+2,5" }, { -12.0, 0, false, "-12" }, { 6.0, 1, false, "6,0" }, { 0.0, 1, true, "+0,0" },
            { -0.04, 1, true, "-0,0" }, { 12.25, 2, false, "12,25" }, { NAN, 1, true, "+0,0" }, { INFINITY, 0, false, "0" },
        };
        for (const auto& c : cas)
            EXPECT_EQ (formaterNombreVirgule (c.x, c.d, c.signe), c.attendu) << c.x;

        // The whole-number form carries a sign even for zero, and the sign is taken before
        // rounding: -0.3 gives "-0".
        const struct { double x; const char* attendu; } entiers[] = {
            { 2.0, "+2" }, { -10.0, "-10" }, { 0.0, "+0" }, { -0.3, "-0" }, { 12.7, "+13" }, { -6.8, "-7" },
        };
        for (const auto& c : entiers)
            EXPECT_EQ (formaterGainEntier (c.x), c.attendu) << c.x;
    };

    controle();
    // Repeats the same checks in a locale whose own decimal mark is a comma. The pass is skipped
    // when the system does not have that locale. The locale belongs to the whole process, so it is
    // set back to "C" before other tests run.
    if (std::setlocale (LC_ALL, "fr_FR.UTF-8") != nullptr)
    {
        controle();
        std::setlocale (LC_ALL, "C");
    }
}

//==============================================================================
TEST (Equilibre, rienAEquilibrer)
{
    // An empty list must still give a complete result: zero offset, no output track, no anchor and
    // a style already resolved, with Auto becoming PopVariete here.
    const auto vide = equilibrer ({}, Mesures(), Intensite::Normal, Style::Auto, sansCible, sansCible);
    EXPECT_TRUE (vide.changements.empty());
    EXPECT_EQ (vide.decalage, 0.0);
    EXPECT_EQ (vide.styleResolu, Style::PopVariete);
    EXPECT_EQ (vide.indexSortie, -1);
    EXPECT_TRUE (vide.ancre.empty());
    EXPECT_EQ (vide.notes, (std::vector<std::string> { "Aucune piste écoutée ne joue sur ce passage : rien à régler." }));

    // Only families that never anchor, a bus and a silent track: the same single note.
    const std::vector<AnalysePiste> pistes {
        piste ("master", Famille::BusSortie, mesure (-10.0, formeNappe)),
        aNiveau ("Hats", Famille::Charleston, formeCharley, -25.0),
        aNiveau ("Riser", Famille::Effets, formeNappe, -30.0),
        muette ("Kick", Famille::Kick),
    };
    // Both targets are finite and the intensity is the strongest, yet nothing moves: without an
    // anchor there is no reference to balance against. The output index and the style are still
    // filled in, and the bus and the silent track get no note of their own.
    const auto r = equilibrer (pistes, mixDe (pistes), Intensite::Fort, Style::Rock, -6.0, -12.0);
    EXPECT_TRUE (r.changements.empty());
    EXPECT_EQ (r.notes, vide.notes);
    EXPECT_EQ (r.indexSortie, 0);
    EXPECT_EQ (r.styleResolu, Style::Rock);
}

TEST (Equilibre, classesDePistes)
{
    // A track that sounds like the whole mix is left alone only from six measured tracks.
    std::vector<AnalysePiste> pistes {
        aNiveau ("Kick", Famille::Kick, formeKick, -20.0),
        aNiveau ("Snare", Famille::CaisseClaire, formeCaisse, -19.0),
        aNiveau ("Bass", Famille::Basse, formeBasse, -21.0),
        aNiveau ("Vox", Famille::Voix, formeVoix, -17.0),
    };
    // The printed track is given the measurement of the sum of the others, so its level and its
    // bands are those of the mix itself.
    auto impression = piste ("Print", Famille::Autre, mixDe (pistes));
    const std::string noteMixEntier = "Print : seule, elle sonne comme le mix entier (sans doute un bus ou une pile), pas touchée";

    auto cinq = pistes;
    cinq.push_back (impression);
    // Four tracks and the print make five measured tracks, one short of the number needed, so the
    // print is balanced as an ordinary track at index 4.
    const auto r5 = equilibrer (cinq, mixDe (pistes), Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    EXPECT_FALSE (contientNote (r5, noteMixEntier));
    EXPECT_NE (changementDe (r5, 4), nullptr);          // balanced like any other track

    auto six = pistes;
    six.push_back (aNiveau ("Pad", Famille::Accords, formeNappe, -26.0));
    // The mix is summed before the print joins the list, and the print then receives that same
    // measurement. Adding it first would make the mix louder than the print and blur the match
    // under test.
    const auto mixSix = mixDe (six);
    impression.mesure = mixSix;
    six.push_back (impression);
    const auto r6 = equilibrer (six, mixSix, Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    EXPECT_TRUE (contientNote (r6, noteMixEntier));
    EXPECT_EQ (changementDe (r6, 5), nullptr);

    // Not adjustable: a bus, an unmeasured track, one without valid bands, one at -60 LUFS.
    auto sansBandes = aNiveau ("Keys", Famille::Accords, formeNappe, -26.0);
    // The loudness stays finite here; the missing bands alone are enough for the track to be
    // reported as silent. The same wording covers a track sitting exactly at -60.
    sansBandes.mesure.bandesValides = false;
    auto tropBas = piste ("Room", Famille::Autre, mesure (-60.0, formeNappe));
    std::vector<AnalysePiste> melange = pistes;
    melange.push_back (piste ("Drum Bus", Famille::BusSortie, mesure (-15.0, formeCaisse)));
    melange.push_back (muette ("Gtr", Famille::InstrumentSolo));
    melange.push_back (sansBandes);
    melange.push_back (tropBas);

    const auto r = equilibrer (melange, mixDe (pistes), Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    EXPECT_TRUE (contientNote (r, "Drum Bus : bus / sortie, pas touché"));
    for (const char* nom : { "Gtr", "Keys", "Room" })
        EXPECT_TRUE (contientNote (r, std::string (nom) + " : muette sur ce passage, pas touchée")) << nom;
    EXPECT_EQ (r.notes.size(), 5u);             // four tracks left alone, then the summary
}

TEST (Equilibre, niveauxCorrigesParLEgalisation)
{
    // The voice sits exactly where the style expects it; the cuts proposed for its strip lower
    // it, and the balance gives that back.
    const Bandes voixBoueuse { -12.0, -8.0, -2.0, -6.0, -16.0, -30.0 };
    std::vector<AnalysePiste> pistes {
        aNiveau ("Kick", Famille::Kick, formeKick, -20.0, 10.0),
        aNiveau ("Vox", Famille::Voix, voixBoueuse, -17.0, 10.0),
    };

    const auto sansTranchel = equilibrer (pistes, mixDe (pistes), Intensite::Fort, Style::PopVariete, sansCible, sansCible);
    EXPECT_TRUE (sansTranchel.changements.empty());

    // Without a strip no EQ is proposed and the measured level is used as it is. Once the strip is
    // there, the level being balanced is the one expected after the proposed EQ.
    pistes[1].tranchel = true;
    pistes[1].compActif = true;
    const auto proposee = proposerEq (pistes[1]);
    // Recomputes the loss by adding the band powers before and after the EQ effects and taking the
    // ratio in dB. The loss must exceed 1 dB, so that it clears the small gaps that are left
    // alone.
    double avant = 0.0, apres = 0.0;
    const auto effets = effetsEqSurBandes (proposee);
    for (size_t k = 0; k < 6; ++k)
    {
        avant += dbEnPuissance (pistes[1].mesure.bandes[k]);
        apres += dbEnPuissance (pistes[1].mesure.bandes[k] + effets[k]);
    }
    const double perte = 10.0 * std::log10 (avant / apres);
    ASSERT_GT (perte, 1.0);

    const auto avecTranchel = equilibrer (pistes, mixDe (pistes), Intensite::Fort, Style::PopVariete, sansCible, sansCible);
    const auto* voix = changementDe (avecTranchel, 1);
    ASSERT_NE (voix, nullptr);
    EXPECT_TRUE (voix->eq && ! voix->comp);
    EXPECT_EQ (voix->eqPropose.boue, proposee.boue);
    EXPECT_EQ (voix->eqPropose.coupeBas, proposee.coupeBas);
    // The offset is part of each gain, so it is removed to leave the correction of the voice
    // alone. Fort gives the loss back in full, rounded to the half dB.
    EXPECT_EQ (voix->gain - avecTranchel.decalage, arrondiDemi (perte));
    EXPECT_NE (voix->raison.find ("dB vers 300 Hz (la boue)"), std::string::npos) << voix->raison;
}

// Reads the order of preference for the anchor: kick, snare, full drums, sub, bass, voice, chords,
// then other. In the first seven lists the anchor is not the first track, and in the first five
// the voice is the loudest, so neither list position nor level can explain the choice.
TEST (Equilibre, ordreDeLAncre)
{
    auto ancre = [] (std::vector<AnalysePiste> pistes)
    {
        return equilibrer (pistes, mixDe (pistes), Intensite::Normal, Style::PopVariete, sansCible, sansCible).ancre;
    };

    const auto voix = aNiveau ("Vox", Famille::Voix, formeVoix, -17.0);
    const auto basse = aNiveau ("Bass", Famille::Basse, formeBasse, -21.0);
    const auto sub = aNiveau ("808", Famille::Sub, formeBasse, -22.0);
    const auto nappe = aNiveau ("Pad", Famille::Accords, formeNappe, -26.0);
    const auto synthe = aNiveau ("Synth", Famille::Autre, formeNappe, -26.0);
    const auto kick = aNiveau ("Kick", Famille::Kick, formeKick, -20.0);
    const auto kick2 = aNiveau ("Kick 2", Famille::Kick, formeKick, -24.0);
    const auto caisse = aNiveau ("Snare", Famille::CaisseClaire, formeCaisse, -19.0);
    const auto batterie = aNiveau ("Loop", Famille::BatterieComplete, formeCaisse, -19.0);
    const auto choeurs = aNiveau ("BGV", Famille::Choeurs, formeVoix, -24.0);

    // The anchor is a family, not a track: both kicks are named, joined with a plus, and serve as
    // one reference.
    EXPECT_EQ (ancre ({ voix, basse, kick, kick2 }), "le kick (Kick + Kick 2)");
    EXPECT_EQ (ancre ({ voix, batterie, caisse }), "caisse claire / batterie (Snare)");
    EXPECT_EQ (ancre ({ voix, sub, batterie }), "batterie complète (Loop)");
    EXPECT_EQ (ancre ({ voix, basse, sub }), "sub (808)");
    EXPECT_EQ (ancre ({ nappe, voix, basse }), "basse (Bass)");
    EXPECT_EQ (ancre ({ choeurs, nappe, voix }), "voix (Vox)");
    EXPECT_EQ (ancre ({ synthe, nappe, choeurs }), "accords / nappes (Pad)");
    EXPECT_EQ (ancre ({ synthe, choeurs }), "autre (Synth)");
    EXPECT_EQ (ancre ({ choeurs }), "");        // backing vocals never anchor

    // The anchor family's reason.
    std::vector<AnalysePiste> pistes { kick, kick2, aNiveau ("Pad", Famille::Accords, formeNappe, -10.0) };
    const auto r = equilibrer (pistes, mixDe (pistes), Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    const auto* k = changementDe (r, 0);
    ASSERT_NE (k, nullptr);
    EXPECT_EQ (k->raison, "la référence du mix (2 pistes ensemble)");
}

TEST (Equilibre, seuilsEtPlafondsDIntensite)
{
    // Kick-anchored at its own peak: the offset is 0, so each gain is the family correction.
    // The pad is set off its expected level (-6 dB in pop) by ecart dB.
    const struct { int intensite; double ecart; double plageBas; double attendu; } cas[] = {
        { Intensite::Leger, -3.0, -24.0, 0.0 }, { Intensite::Leger, -6.0, -24.0, 2.0 }, { Intensite::Leger, -9.0, -24.0, 3.0 },
        { Intensite::Leger, 10.0, -24.0, -6.0 }, { Intensite::Leger, 4.2, -24.0, 0.0 },
        { Intensite::Normal, -1.4, -24.0, 0.0 }, { Intensite::Normal, 1.4, -24.0, 0.0 }, { Intensite::Normal, -8.0, -24.0, 6.0 },
        { Intensite::Normal, 12.0, -24.0, -12.0 }, { Intensite::Normal, 12.0, -10.0, -10.0 }, { Intensite::Normal, 20.0, -24.0, -20.0 },
        { Intensite::Fort, -0.6, -24.0, 0.5 }, { Intensite::Fort, 0.4, -24.0, 0.0 }, { Intensite::Fort, -9.0, -24.0, 6.0 },
        { Intensite::Normal, 12.0, -10.3, -10.0 },      // range ends off the half dB: the gain stays inside
    };

    for (const auto& c : cas)
    {
        // Both tracks share one shape, so only their levels differ. The pad has no crest, which
        // keeps its peak well below the kick and leaves the rule that holds peaks under the kick
        // out of these numbers.
        std::vector<AnalysePiste> pistes {
            aNiveau ("Kick", Famille::Kick, formeKick, -20.0),
            aNiveau ("Pad", Famille::Accords, formeKick, -26.0 + c.ecart, 0.0),
        };
        pistes[0].mesure.crete = -12.0;
        pistes[1].plageBas = c.plageBas;

        const auto r = equilibrer (pistes, mixDe (pistes), c.intensite, Style::PopVariete, sansCible, -12.0);
        const auto contexte = std::to_string (c.intensite) + " / " + std::to_string (c.ecart);
        EXPECT_EQ (r.decalage, 0.0) << contexte;
        EXPECT_EQ (changementDe (r, 0), nullptr) << contexte;

        const auto* pad = changementDe (r, 1);
        // A track that needs nothing has no entry at all, so a null change is read as a gain of 0.
        EXPECT_EQ (pad != nullptr ? pad->gain : 0.0, c.attendu) << contexte;
    }
}

TEST (Equilibre, equilibreApprisDesGroupes)
{
    std::vector<AnalysePiste> pistes {
        aNiveau ("Kick", Famille::Kick, formeKick, -20.0),
        aNiveau ("Snare", Famille::CaisseClaire, formeCaisse, -16.0),
        aNiveau ("Hats", Famille::Charleston, formeCharley, -36.0),
        aNiveau ("Bass", Famille::Basse, formeBasse, -26.0),
        aNiveau ("Vox", Famille::Voix, formeVoix, -18.0),
        aNiveau ("Pad", Famille::Accords, formeNappe, -22.0),
    };

    // With all these families playing, Auto must reach the same learned balance as the explicit
    // style, though it resolves to pop for an empty list.
    for (int style : { (int) Style::TesReferences, (int) Style::Auto })
    {
        const auto r = equilibrer (pistes, mixDe (pistes), Intensite::Fort, style, sansCible, sansCible);
        const auto gains = gainsParPiste (r, pistes.size());

        // With the gains applied, every group sits near its learned level against the kick group.
        std::array<double, 6> s {};
        // Powers are added by group rather than by track, because one track can feed several
        // groups: the snare also adds to the kick group.
        for (size_t i = 0; i < pistes.size(); ++i)
        {
            const auto e = energiesGroupes (pistes[i].famille, pistes[i].mesure.bandes, volumePondere (pistes[i].mesure) + gains[i]);
            for (size_t g = 0; g < 6; ++g)
                s[g] += e[g];
        }

        // Each group is compared with group 0, so the common offset cancels out and only the
        // balance is tested. The 0.75 dB margin leaves room for gains rounded to the half dB.
        for (int g = 1; g < 5; ++g)
            EXPECT_NEAR (10.0 * std::log10 (s[(size_t) g] / s[0]), equilibreAppris (g), 0.75) << nomGroupe (g) << " style " << style;
        EXPECT_NEAR (10.0 * std::log10 (s[5] / s[0]), equilibreAppris (5), 0.75);

        const auto* caisse = changementDe (r, 1);
        ASSERT_NE (caisse, nullptr);
        EXPECT_NE (caisse->raison.find (", dans les mix pros appris -10"), std::string::npos) << caisse->raison;
    }
}

TEST (Equilibre, couleurApriseDesGroupes)
{
    // A voice far below the learned presence gets more than the track rule alone gives.
    const Bandes voixTerne { -40.0, -22.0, -6.6, -2.0, -17.0, -10.6 };
    // The voice needs a strip, since its EQ is what is compared. Both runs get the same tracks and
    // intensity, so the difference in presence comes from the style alone.
    std::vector<AnalysePiste> pistes {
        aNiveau ("Kick", Famille::Kick, formeKick, -20.0),
        aNiveau ("Vox", Famille::Voix, voixTerne, -27.0),
    };
    pistes[1].tranchel = true;

    const auto regle = equilibrer (pistes, mixDe (pistes), Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    const auto apprise = equilibrer (pistes, mixDe (pistes), Intensite::Normal, Style::TesReferences, sansCible, sansCible);
    const auto* v1 = changementDe (regle, 1);
    const auto* v2 = changementDe (apprise, 1);
    ASSERT_TRUE (v1 != nullptr && v2 != nullptr);

    EXPECT_EQ (v1->eqPropose.presence, 1.5f);
    // At 0.8 dB per dB of gap, the cap of 4 is reached once the presence is 5 dB or more below the
    // learned colour.
    EXPECT_EQ (v2->eqPropose.presence, 4.0f);       // +0.8 x the gap, capped at +4
    EXPECT_EQ (v2->eqPropose.boue, 0.0f);           // a gap under 1.5 dB is left
    EXPECT_EQ (v2->eqPropose.air, 0.0f);
    EXPECT_EQ (v2->eqPropose.coupeBas, 90.0f);
}

//==============================================================================
TEST (Equilibre, creteDuKickEtPlafondDuMaster)
{
    // The kick lands at its target; a snare whose peak would pass it is held under it.
    std::vector<AnalysePiste> pistes {
        aNiveau ("Kick", Famille::Kick, formeKick, -26.0),
        aNiveau ("Snare", Famille::CaisseClaire, formeCaisse, -25.0, 22.0),
        aNiveau ("Bass", Famille::Basse, formeBasse, -27.0, 8.0),
    };
    pistes[0].mesure.crete = -6.0;
    const double creteCaisse = pistes[1].mesure.crete;

    // The master target comes before the kick target in the arguments: -6 is the ceiling of the
    // master and -12 the aim for the kick. The kick peaks at -6, so the whole mix moves by -6 dB.
    const auto r = equilibrer (pistes, mixDe (pistes), Intensite::Normal, Style::PopVariete, -6.0, -12.0);
    const auto gains = gainsParPiste (r, pistes.size());
    EXPECT_EQ (r.decalage, -6.0);
    // Gains move in half-dB steps, so a peak can miss its exact aim by up to 0.25 dB. The bass is
    // 1 dB under the kick, its place in pop, and therefore takes the offset and nothing more.
    EXPECT_NEAR (pistes[0].mesure.crete + gains[0], -12.0, 0.25);
    EXPECT_LE (creteCaisse + gains[1], -12.0 + 0.25);
    EXPECT_EQ (gains[2], -6.0);
    EXPECT_LE (creteMasterAvecGains (pistes, gains), -6.0 + 0.25);

    const auto* caisse = changementDe (r, 1);
    ASSERT_NE (caisse, nullptr);
    // The two parts of the reason are independent: the level of the snare is right, yet its 22 dB
    // crest still calls for a lower gain.
    EXPECT_EQ (caisse->raison, "caisse claire / batterie déjà à sa place (+1 dB RMS du kick)" + pointMedian
                               + "crête ramenée sous celle du kick (-12 dB)");
    EXPECT_EQ (r.notes.back(), "Tout le mix -6,0 dB d'un bloc : le kick tape à -12 dB, les autres pistes autour, "
                               "le master sous -6 dB avant Collane et Crestol");

    // Louder tracks, every family at its place: the master ceiling binds and the kick stays
    // under its target.
    std::vector<AnalysePiste> fortes {
        aNiveau ("Vox", Famille::Voix, formeKick, -17.0, 8.0),
        aNiveau ("Snare", Famille::CaisseClaire, formeKick, -19.0, 8.0),
        aNiveau ("Loop", Famille::BatterieComplete, formeKick, -20.0, 8.0),
        aNiveau ("Bass", Famille::Basse, formeKick, -21.0, 8.0),
        aNiveau ("808", Famille::Sub, formeKick, -22.0, 8.0),
        aNiveau ("Lead", Famille::InstrumentSolo, formeKick, -23.0, 8.0),
        aNiveau ("Kick", Famille::Kick, formeKick, -20.0, 12.0),
    };

    // The levels sit at +3, +1, 0, -1, -2 and -3 dB around the kick, so no family needs a
    // correction. Together with the kick their powers add up to about 8.6 dB above it. That sum
    // makes the master ceiling ask for a deeper cut than the kick target does, and the lower of
    // the two offsets wins.
    const auto plafond = equilibrer (fortes, mixDe (fortes), Intensite::Normal, Style::PopVariete, -6.0, -12.0);
    const auto gainsPlafond = gainsParPiste (plafond, fortes.size());
    EXPECT_LT (plafond.decalage, 0.0);
    EXPECT_LT (fortes.back().mesure.crete + gainsPlafond.back(), -12.0);
    EXPECT_LE (creteMasterAvecGains (fortes, gainsPlafond), -6.0 + 0.25);
    // The lower bound matters too: the mix may not be pulled down more than about half a dB
    // further than the ceiling requires.
    EXPECT_GT (creteMasterAvecGains (fortes, gainsPlafond), -6.0 - 0.5);

    // A kick target without a kick: the offset puts the predicted master peak at its target.
    fortes.pop_back();
    // The kick was put last in the list so that back() reads it above and pop_back() removes it
    // here. What remains is still in place, and only the master target is left to set the offset.
    const auto sansKick = equilibrer (fortes, mixDe (fortes), Intensite::Normal, Style::PopVariete, -6.0, -12.0);
    const auto gainsSansKick = gainsParPiste (sansKick, fortes.size());
    EXPECT_NEAR (creteMasterAvecGains (fortes, gainsSansKick), -6.0, 0.25);
    EXPECT_EQ (sansKick.notes.back(), "Tout le mix " + formaterNombreVirgule (sansKick.decalage, 1, true)
                                      + " dB d'un bloc : ses crêtes arrivent au master vers -6 dB, avant tout traitement "
                                        "(Collane et Crestol font le volume final)");
}

TEST (Equilibre, sansCiblesLeVolumeResteLeMeme)
{
    // The voice is 10 dB above its place; the offset gives the loudness back.
    std::vector<AnalysePiste> pistes {
        aNiveau ("Kick", Famille::Kick, formeKick, -24.0),
        aNiveau ("Vox", Famille::Voix, formeKick, -11.0),
    };
    // The voice is 13 dB above the kick where 3 is expected, so it loses 10. The sum then drops
    // from about 13.2 to 4.8 dB above the kick, and an offset of +8.5 makes up for it: the kick
    // ends at +8.5 and the voice at -1.5.
    auto mix = mixDe (pistes);
    mix.loudness += 1.0;        // the summing correction is carried through

    const auto r = equilibrer (pistes, mix, Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    const auto gains = gainsParPiste (r, pistes.size());
    EXPECT_GE (r.decalage, 0.5);
    EXPECT_EQ (gains[1] - gains[0], -10.0);
    EXPECT_NEAR (volumeAvecGains (pistes, gains, mix.loudness), mix.loudness, 0.25);
    EXPECT_EQ (r.notes.back(), "Tout le mix " + formaterNombreVirgule (r.decalage, 1, true) + " dB d'un bloc : le même volume qu'avant");

    // With an output track, its fader takes the difference at offset 0 and its change comes last.
    std::vector<AnalysePiste> avecSortie {
        aNiveau ("Kick", Famille::Kick, formeKick, -24.0),
        aNiveau ("Vox", Famille::Voix, formeKick, -18.0),
        piste ("Master", Famille::BusSortie, mesure (-8.0, formeNappe)),
    };
    // The voice comes down 3 dB, which costs the sum about 2.2 dB, and the output fader gives back
    // +2. The tracks keep an offset of 0 because the fader can do the whole job.
    mix = mixDe (avecSortie);
    const auto s = equilibrer (avecSortie, mix, Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    ASSERT_FALSE (s.changements.empty());
    EXPECT_EQ (s.indexSortie, 2);
    EXPECT_EQ (s.decalage, 0.0);
    const auto& derniere = s.changements.back();
    EXPECT_EQ (derniere.piste, 2);
    EXPECT_EQ (derniere.raison, "garde le volume général du mix (pour comparer avant / après à volume égal)");
    const auto gainsSortie = gainsParPiste (s, avecSortie.size());
    EXPECT_EQ (gainsSortie[1] - gainsSortie[0], -3.0);
    // The helper skips buses, so the gain of the output fader is added on top of its result.
    EXPECT_NEAR (volumeAvecGains (avecSortie, gainsSortie, mix.loudness) + derniere.gain, mix.loudness, 0.25);
    EXPECT_FALSE (contientNote (s, "Master : bus / sortie, pas touché"));

    // The output fader stays within -12..+6 dB and its own range.
    avecSortie[1] = aNiveau ("Vox", Famille::Voix, formeKick, 10.0);
    avecSortie[1].plageBas = -48.0;
    const auto plafonne = equilibrer (avecSortie, mixDe (avecSortie), Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    ASSERT_FALSE (plafonne.changements.empty());
    EXPECT_EQ (plafonne.changements.back().piste, 2);
    EXPECT_EQ (plafonne.changements.back().gain, 6.0);
    EXPECT_GT (plafonne.decalage, 0.0);

    avecSortie[2].plageHaut = 2.2;
    const auto bornee = equilibrer (avecSortie, mixDe (avecSortie), Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    // A range end of 2.2 gives 2.0, the highest half dB inside it, and not the nearer-looking
    // limit itself.
    EXPECT_EQ (bornee.changements.back().gain, 2.0);
}

TEST (Equilibre, arrondiDuDecalageEtPistesMuettes)
{
    auto liste = [] (double creteKick)
    {
        std::vector<AnalysePiste> pistes {
            aNiveau ("Kick", Famille::Kick, formeKick, -20.0),
            aNiveau ("Snare", Famille::CaisseClaire, formeCaisse, -19.0, 4.0),
            muette ("Tom 1", Famille::Charleston),
            muette ("Tom 2", Famille::Charleston),
            piste ("Room", Famille::Autre, mesure (-64.0, formeNappe)),
        };
        pistes[0].mesure.crete = creteKick;
        // Only the second of the two silent tracks gets a short range, so the same run shows one
        // following the offset freely and one stopped at -2.
        pistes[3].plageBas = -2.0;
        return pistes;
    };

    // The raw offset is -12 minus the kick peak, rounded to the half dB. A peak of -11.76 gives
    // -0.24, hence 0, while -11.75 gives -0.25, which rounds away from zero to -0.5. A peak of
    // -18.3 gives 6.3, hence 6.5.
    const struct { double creteKick, decalage; } cas[] = {
        { -11.76, 0.0 }, { -12.24, 0.0 }, { -11.75, -0.5 }, { -11.5, -0.5 }, { -18.3, 6.5 }, { -6.0, -6.0 },
    };

    for (const auto& c : cas)
    {
        const auto pistes = liste (c.creteKick);
        const auto r = equilibrer (pistes, mixDe (pistes), Intensite::Normal, Style::PopVariete, sansCible, -12.0);
        EXPECT_EQ (r.decalage, c.decalage) << c.creteKick;

        if (r.decalage == 0.0)
        {
            // With a zero offset silent tracks get no change, and their note says they are left
            // alone; with any other offset the wording changes to say that they follow the mix.
            EXPECT_TRUE (r.changements.empty());
            EXPECT_TRUE (contientNote (r, "Tom 1 : muette sur ce passage, pas touchée"));
            EXPECT_EQ (r.notes.back(), "Chaque famille est déjà à sa place par rapport au kick : rien à bouger.");
            continue;
        }

        // Silent tracks follow the offset within their range; the one at -64 LUFS too.
        const auto gains = gainsParPiste (r, pistes.size());
        EXPECT_EQ (gains[2], r.decalage);
        EXPECT_EQ (gains[3], std::max (r.decalage, -2.0));
        EXPECT_EQ (gains[4], r.decalage);
        EXPECT_EQ (changementDe (r, 2)->raison, "muette sur ce passage : suit le mix d'un bloc");
        for (const char* nom : { "Tom 1", "Tom 2", "Room" })
            EXPECT_TRUE (contientNote (r, std::string (nom) + " : muette sur ce passage, suit le mix d'un bloc")) << nom;
    }
}

TEST (Equilibre, triStableDesChangements)
{
    // Offset +2: a -1 dB change without EQ (key 3), then +2 with EQ (key 1), then the +2 changes
    // without EQ (key 0) in list order.
    const Bandes voixClaire { -40.0, -22.0, -9.0, -4.0, -9.0, -12.0 };
    // The pad is 3 dB under the kick where pop expects 6, so it loses 3, and with the +2 offset
    // its gain is -1. That is 3 dB away from the offset, hence its key. The voice is in place and
    // differs only by its EQ, which gives 1. The highest key comes first.
    std::vector<AnalysePiste> pistes {
        aNiveau ("Kick", Famille::Kick, formeKick, -30.0),
        aNiveau ("Bass", Famille::Basse, formeKick, -31.0, 6.0),
        aNiveau ("Vox", Famille::Voix, voixClaire, -27.0, 6.0),
        aNiveau ("Sub", Famille::Sub, formeKick, -32.0, 6.0),
        aNiveau ("Pad", Famille::Accords, formeKick, -33.0, 6.0),
    };
    pistes[0].mesure.crete = -14.0;
    pistes[2].tranchel = true;
    pistes[2].compActif = true;

    const auto r = equilibrer (pistes, mixDe (pistes), Intensite::Normal, Style::PopVariete, sansCible, -12.0);
    EXPECT_EQ (r.decalage, 2.0);

    std::vector<int> ordre;
    std::vector<double> gains;
    for (const auto& c : r.changements)
    {
        ordre.push_back (c.piste);
        gains.push_back (c.gain);
    }
    EXPECT_EQ (ordre, (std::vector<int> { 4, 2, 0, 1, 3 }));
    EXPECT_EQ (gains, (std::vector<double> { -1.0, 2.0, 2.0, 2.0, 2.0 }));
    EXPECT_TRUE (r.changements[1].eq);

    // Many equal keys (beyond the sizes that any sort handles by insertion) keep list order.
    auto longue = pistes;
    // Each bass is lowered by 10 log10(25), about 14 dB, so that 25 of them add up to the single
    // bass of before. The family stays in place and each one just takes the offset, which gives a
    // long run of equal keys.
    for (int n = 0; n < 24; ++n)
        longue.push_back (aNiveau ("Bass " + std::to_string (n), Famille::Basse, formeKick, -31.0 - 10.0 * std::log10 (25.0), 6.0));
    // The first bass joins the lowered group. Its peak goes down with its loudness, or its crest
    // would grow by 14 dB.
    longue[1].mesure.loudness -= 10.0 * std::log10 (25.0);
    longue[1].mesure.crete -= 10.0 * std::log10 (25.0);

    const auto l = equilibrer (longue, mixDe (longue), Intensite::Normal, Style::PopVariete, sansCible, -12.0);
    std::vector<int> ordreLong;
    for (const auto& c : l.changements)
        ordreLong.push_back (c.piste);
    std::vector<int> attendu { 4, 2, 0, 1, 3 };
    for (int n = 0; n < 24; ++n)
        attendu.push_back (5 + n);
    EXPECT_EQ (ordreLong, attendu);
}

TEST (Equilibre, raisonsALOctetPres)
{
    const Bandes voixClaire { -40.0, -22.0, -9.0, -4.0, -14.0, -20.0 };
    // The kick peaks at -6 against a target of -12, and the voice is both 10 dB above its place
    // and very peaky. One track thus produces all five parts of a reason in a single text: level,
    // low cut, presence, peak, compressor.
    std::vector<AnalysePiste> pistes {
        aNiveau ("Kick", Famille::Kick, formeKick, -24.0),
        aNiveau ("Vox", Famille::Voix, voixClaire, -11.0, 20.0),
        aNiveau ("Synth", Famille::Autre, formeKick, -25.0, 6.0),
        aNiveau ("Synth 2", Famille::Autre, formeKick, -25.0, 6.0),
    };
    pistes[0].mesure.crete = -6.0;
    pistes[1].tranchel = true;

    const auto controle = [&pistes]
    {
        const auto r = equilibrer (pistes, mixDe (pistes), Intensite::Normal, Style::PopVariete, -6.0, -12.0);
        const auto* voix = changementDe (r, 1);
        // A failed ASSERT leaves only this lambda; the test itself goes on with the rest.
        ASSERT_NE (voix, nullptr);
        EXPECT_EQ (voix->raison,
                   "voix à +13 dB RMS du kick, d'habitude +3 en pop / variété" + pointMedian
                   + "coupe-bas 90 Hz (grave inutile)" + pointMedian
                   + "+1,5 dB vers 3,5 kHz (plus de présence)" + pointMedian
                   + "crête ramenée sous celle du kick (-12 dB)" + pointMedian
                   + "comp 4:1, attaque 5 ms, ~6,0 dB sur les coups");
        EXPECT_TRUE (voix->comp && voix->eq);

        const auto* synth = changementDe (r, 2);
        ASSERT_NE (synth, nullptr);
        // Two synths at -25 add up to about -22, which is 2 dB above the kick. The reason gives
        // this family level, not the level of each track.
        EXPECT_EQ (synth->raison, "autres instruments (2 pistes ensemble) à +2 dB RMS du kick, d'habitude -6 en pop / variété");
    };

    controle();
    if (std::setlocale (LC_ALL, "fr_FR.UTF-8") != nullptr)
    {
        controle();
        std::setlocale (LC_ALL, "C");
    }

    // A low cut lowered or removed, and cuts written as such.
    auto basse = aNiveau ("Bass", Famille::Basse, { -3, -2, -8, -25, -15, -40 }, -22.0, 6.0);
    basse.tranchel = true;
    basse.compActif = true;
    // A low cut is already set at 30 Hz on both tracks, so the proposal has something to remove on
    // the bass and something to lower on the kick.
    basse.eqActuel.coupeBas = 30.0f;
    auto kick = aNiveau ("Kick", Famille::Kick, formeKick, -20.0);
    kick.tranchel = true;
    kick.compActif = true;
    kick.eqActuel.coupeBas = 30.0f;
    std::vector<AnalysePiste> deux { kick, basse };
    const auto r = equilibrer (deux, mixDe (deux), Intensite::Normal, Style::PopVariete, sansCible, sansCible);
    const auto* b = changementDe (r, 1);
    ASSERT_NE (b, nullptr);
    // Only the EQ part of the text is searched for, so the sentence about the level can vary
    // without affecting this check.
    EXPECT_NE (b->raison.find ("coupe-bas retiré (le sub revient)" + pointMedian + "-2,0 dB vers 300 Hz (la boue)" + pointMedian
                               + "-2,0 dB vers 3,5 kHz (moins dur)"), std::string::npos) << b->raison;
    const auto* k = changementDe (r, 0);
    ASSERT_NE (k, nullptr);
    EXPECT_NE (k->raison.find ("coupe-bas descendu à 25 Hz (le sub revient)"), std::string::npos) << k->raison;
}

//==============================================================================
TEST (Equilibre, entreesNonFiniesEtInvariants)
{
    // The fixed seed repeats the same mixes on each run with a given standard library, so a
    // failing case can be found again by its number.
    std::mt19937 alea (1234);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    // The order matters: the random part below draws from the first three values only, while the
    // broken tracks are run against all five, infinities included.
    const std::vector<double> cibles { NAN, -12.0, -6.0, INFINITY, -INFINITY };

    auto verifier = [] (const std::vector<AnalysePiste>& pistes, const ResultatEquilibre& r, const std::string& contexte)
    {
        // Doubling a value and rounding it shows whether it lies on the half dB, without a
        // tolerance, since halves are exact in binary.
        EXPECT_TRUE (std::isfinite (r.decalage) && std::round (2.0 * r.decalage) == 2.0 * r.decalage) << contexte;
        EXPECT_TRUE (r.decalage == 0.0 || std::abs (r.decalage) >= 0.5) << contexte;

        for (const auto& c : r.changements)
        {
            // Checked first and with ASSERT, because the next line uses the index to reach the
            // track.
            ASSERT_TRUE (c.piste >= 0 && c.piste < (int) pistes.size()) << contexte;
            const auto& p = pistes[(size_t) c.piste];
            // A range end that is not finite counts as -24 or +12. The output fader is recognised
            // by the start of its reason and held to the tighter limits of -12 and +6.
            double bas = std::isfinite (p.plageBas) ? p.plageBas : -24.0, haut = std::isfinite (p.plageHaut) ? p.plageHaut : 12.0;
            if (c.raison.rfind ("garde le volume", 0) == 0)
            {
                bas = std::max (bas, -12.0);
                haut = std::min (haut, 6.0);
            }

            EXPECT_TRUE (std::isfinite (c.gain)) << contexte;
            EXPECT_EQ (std::round (2.0 * c.gain), 2.0 * c.gain) << contexte;
            EXPECT_TRUE (c.gain >= bas && c.gain <= haut) << contexte << " " << c.gain << " in " << bas << ".." << haut;
            EXPECT_TRUE (std::isfinite (c.eqPropose.coupeBas) && std::isfinite (c.eqPropose.boue)
                         && std::isfinite (c.eqPropose.presence) && std::isfinite (c.eqPropose.air)) << contexte;
            EXPECT_EQ (c.comp, c.compresseur.actif);
            EXPECT_TRUE (std::isfinite (c.compresseur.seuil)) << contexte;

            // A dot is refused along with the NaN and infinity spellings because numbers are
            // written with a comma: a dot would betray a number formatted another way.
            for (const char* mauvais : { "nan", "inf", "NaN", "." })
                EXPECT_EQ (c.raison.find (mauvais), std::string::npos) << c.raison;
        }

        for (const auto& n : r.notes)
            for (const char* mauvais : { "nan", "inf" })
                EXPECT_EQ (n.find (mauvais), std::string::npos) << n;
    };

    // Broken measurements next to sound ones.
    std::vector<AnalysePiste> abimees {
        aNiveau ("Kick", Famille::Kick, formeKick, -20.0),
        aNiveau ("Vox", Famille::Voix, formeVoix, -14.0),
    };
    // Each track below breaks one kind of field and keeps the rest plausible: one band, the
    // loudness, the peak with its strip settings, the range, the family number. The validity flags
    // are not cleared, so the engine cannot rely on them alone.
    auto bandesNaN = aNiveau ("Keys", Famille::Accords, formeNappe, -22.0);
    bandesNaN.mesure.bandes[3] = NAN;
    auto loudnessNaN = aNiveau ("Gtr", Famille::InstrumentSolo, formeNappe, -22.0);
    loudnessNaN.mesure.loudness = NAN;
    auto creteNaN = aNiveau ("Snare", Famille::CaisseClaire, formeCaisse, -18.0);
    creteNaN.mesure.crete = NAN;
    creteNaN.tranchel = true;
    creteNaN.eqActuel = { NAN, NAN, INFINITY, NAN };
    creteNaN.volumeTranchel = NAN;
    auto plageNaN = aNiveau ("Bass", Famille::Basse, formeBasse, -10.0);
    plageNaN.plageBas = NAN;
    plageNaN.plageHaut = NAN;
    auto familleHors = aNiveau ("Odd", 42, formeNappe, -24.0);
    for (auto p : { bandesNaN, loudnessNaN, creteNaN, plageNaN, familleHors })
        abimees.push_back (p);

    Mesures mixNaN = mixDe (abimees);
    mixNaN.loudness = NAN;
    mixNaN.bandes.fill (NAN);

    // Three mixes, five kick targets, five master targets and three styles make 225 runs. The
    // default Mesures stands for a mix that was not measured at all.
    for (const auto& mix : { mixDe (abimees), mixNaN, Mesures() })
        for (double cibleKick : cibles)
            for (double cibleMaster : cibles)
                for (int style : { 0, 4, 6 })
                    verifier (abimees, equilibrer (abimees, mix, Intensite::Fort, style, cibleMaster, cibleKick), "abimees");

    // Random mixes: every gain on the half dB inside its range, whatever the inputs.
    const std::vector<Bandes> formes { formeKick, formeCaisse, formeCharley, formeBasse, formeVoix, formeNappe };
    for (int essaiN = 0; essaiN < 300; ++essaiN)
    {
        std::vector<AnalysePiste> pistes;
        const int nombre = 1 + (int) (u (alea) * 14);
        for (int n = 0; n < nombre; ++n)
        {
            // The distribution excludes 1, so the families run from 0 to 12 and the shape index
            // stays within the six shapes.
            const int famille = (int) (u (alea) * 13);
            auto p = aNiveau (std::to_string (n), famille, formes[(size_t) (u (alea) * 6)], -70.0 + 65.0 * u (alea), 3.0 + 15.0 * u (alea));
            p.tranchel = u (alea) < 0.5;
            p.compActif = u (alea) < 0.3;
            // The ranges contain 0 but their ends rarely fall on a half dB. At the narrowest, -0.3
            // to 0.3, the only gain allowed is 0.
            p.plageBas = -30.0 + 29.7 * u (alea);
            p.plageHaut = 0.3 + 12.0 * u (alea);
            // Blank measurements are mixed in with sound ones, so a short list may have no playing
            // track at all. Naming some tracks "master", whatever family was drawn, also covers a
            // name and a family that disagree.
            if (u (alea) < 0.1)
                p.mesure = Mesures();
            if (u (alea) < 0.1)
                p.nom = "master";
            pistes.push_back (p);
        }

        const double kick = cibles[(size_t) (u (alea) * 3)], master = cibles[(size_t) (u (alea) * 3)];
        const int style = (int) (u (alea) * 7), intensite = (int) (u (alea) * 3);
        verifier (pistes, equilibrer (pistes, mixDe (pistes), intensite, style, master, kick), "aleatoire " + std::to_string (essaiN));
    }
}
