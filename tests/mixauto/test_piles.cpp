/*
 * Checks how pilesDePistes finds a track that is the sum of the tracks after it, so that the same
 * sound is not treated twice. The function edits the list in place, giving the family BusSortie to
 * whichever side is to be left alone, and returns one description per stack found. A stack with
 * its own strip takes the role and its sources become buses; without one, the stack becomes the
 * bus, provided its sources carry strips. Order matters throughout: the stack comes first, and the
 * scan of the following tracks ends at a strip, an output or a track that does not fit.
 */
#include <gtest/gtest.h>

#include "FabriquePistes.h"
#include "mixauto/PilesDePistes.h"

using namespace essai;

namespace
{
    const std::string pileReglee = " » (réglée par son Tranchel, ses ";
    const std::string pileLaissee = " » (laissée telle quelle : ce sont ses pistes qui sont réglées)";

    // The count covers every track absorbed, silent ones included, and the wording stays plural
    // even for one.
    std::string descriptionReglee (const std::string& nom, int pistes)
    {
        return "« " + nom + pileReglee + std::to_string (pistes) + " pistes laissées telles quelles)";
    }

    /** Three drum sources of equal level, and a track that is exactly their sum. */
    struct Batterie
    {
        // Not const, so a test can change the levels of one source before building the list.
        AnalysePiste kick = piste ("Kick", Famille::Kick, mesure (-20.0, formeKick));
        AnalysePiste caisse = piste ("Snare", Famille::CaisseClaire, mesure (-20.0, formeCaisse));
        AnalysePiste charley = piste ("Hats", Famille::Charleston, mesure (-20.0, formeCharley));

        // The sum is computed at each call, so it follows any change made to the sources and the
        // stack always matches them.
        AnalysePiste pile (bool tranchel) const
        {
            return piste ("Drums", Famille::BatterieComplete, somme ({ kick, caisse, charley }), tranchel);
        }

        std::vector<AnalysePiste> liste (bool tranchelPile, bool tranchelSources) const
        {
            // Works on copies, so the strip flag set here does not reach the members and one
            // Batterie can serve several lists.
            auto sources = std::vector<AnalysePiste> { kick, caisse, charley };
            for (auto& s : sources)
                s.tranchel = tranchelSources;

            std::vector<AnalysePiste> pistes { pile (tranchelPile) };
            pistes.insert (pistes.end(), sources.begin(), sources.end());
            return pistes;
        }
    };

    std::vector<int> familles (const std::vector<AnalysePiste>& pistes)
    {
        std::vector<int> f;
        for (const auto& p : pistes)
            f.push_back (p.famille);
        return f;
    }

    constexpr int bus = Famille::BusSortie;
}

TEST (PilesDePistes, pileAvecTranchelEtTroisSources)
{
    const Batterie b;
    auto pistes = b.liste (true, false);
    // Carries its own strip, which ends the scan, so it keeps its family and is not counted among
    // the three.
    pistes.push_back (piste ("Pad", Famille::Accords, mesure (-20.0, formeNappe), true));

    const auto descriptions = pilesDePistes (pistes);
    ASSERT_EQ (descriptions.size(), 1u);
    EXPECT_EQ (descriptions[0], descriptionReglee ("Drums", 3));
    EXPECT_EQ (familles (pistes), (std::vector<int> { Famille::BatterieComplete, bus, bus, bus, Famille::Accords }));

    // A kick that carries 70 % of the stack names it, unless the strip chose the family.
    Batterie fort;
    // Levels are in dB: -16 is about 0.0251 in energy and each -24 about 0.0040, so the kick holds
    // roughly 0.0251 / 0.0331 = 76 %, above the 70 % needed.
    fort.kick.mesure = mesure (-16.0, formeKick);
    fort.caisse.mesure = mesure (-24.0, formeCaisse);
    fort.charley.mesure = mesure (-24.0, formeCharley);
    auto pistesKick = fort.liste (true, false);
    // When a full name is set, the description uses it instead of the short one.
    pistesKick[0].nomComplet = "Drums (strip)";
    EXPECT_EQ (pilesDePistes (pistesKick), (std::vector<std::string> { descriptionReglee ("Drums (strip)", 3) }));
    EXPECT_EQ (pistesKick[0].famille, Famille::Kick);

    auto pistesChoisies = fort.liste (true, false);
    pistesChoisies[0].familleTranchel = true;
    pilesDePistes (pistesChoisies);
    EXPECT_EQ (pistesChoisies[0].famille, Famille::BatterieComplete);
}

TEST (PilesDePistes, pileSansTranchel)
{
    const Batterie b;

    // The roles are reversed: the stack has no strip and its sources do, so the stack turns into
    // the bus and the sources keep their families.
    auto reglees = b.liste (false, true);
    const auto descriptions = pilesDePistes (reglees);
    EXPECT_EQ (descriptions, (std::vector<std::string> { "« Drums" + pileLaissee }));
    EXPECT_EQ (familles (reglees), (std::vector<int> { bus, Famille::Kick, Famille::CaisseClaire, Famille::Charleston }));

    // Without a strip on the stack, every source must carry one.
    auto sansTranchel = b.liste (false, false);
    EXPECT_TRUE (pilesDePistes (sansTranchel).empty());
    EXPECT_EQ (sansTranchel[0].famille, Famille::BatterieComplete);

    // A candidate with a strip stops at the first following strip.
    auto arretee = b.liste (true, true);
    EXPECT_TRUE (pilesDePistes (arretee).empty());
}

TEST (PilesDePistes, pistesMuettesApresUnePile)
{
    const Batterie b;
    // Silent tracks add nothing to the sum, yet following the sources they join the stack: 3 + 2 =
    // 5. The strip on "Vox" ends it there.
    auto pistes = b.liste (true, false);
    pistes.push_back (muette ("Tom 1", Famille::Charleston));
    pistes.push_back (muette ("Tom 2", Famille::Charleston));
    pistes.push_back (piste ("Vox", Famille::Voix, mesure (-18.0, formeVoix), true));

    EXPECT_EQ (pilesDePistes (pistes), (std::vector<std::string> { descriptionReglee ("Drums", 5) }));
    EXPECT_EQ (familles (pistes), (std::vector<int> { Famille::BatterieComplete, bus, bus, bus, bus, bus, Famille::Voix }));

    // A silent track that follows a track left outside the stack stays outside too.
    auto apresUnIntrus = b.liste (true, false);
    Bandes formeBoueuse { -40, -30, -1, -20, -30, -40 };
    // The stack is at about -15.2 dB, three equal sources at -20 giving 4.8 dB more. This track
    // has 30 % of that energy, about -20.4 dB, in a shape the stack does not have, so adding it
    // would spoil the match.
    apresUnIntrus.push_back (piste ("Pad", Famille::Accords, mesure (-15.2 + 10.0 * std::log10 (0.3), formeBoueuse)));
    apresUnIntrus.push_back (muette ("Tom 1", Famille::Charleston));

    EXPECT_EQ (pilesDePistes (apresUnIntrus), (std::vector<std::string> { descriptionReglee ("Drums", 3) }));
    EXPECT_EQ (familles (apresUnIntrus), (std::vector<int> { Famille::BatterieComplete, bus, bus, bus, Famille::Accords, Famille::Charleston }));
}

TEST (PilesDePistes, unVoisinFortNeRebaptisePasLaPile)
{
    // An 808 4 dB above the drum stack stops the scan; it is not part of the stack and must not
    // make the stack a "sub" (it would hold over 70 % of the scanned energy).
    const Batterie b;
    auto pistes = b.liste (true, false);
    // At 4 dB above the stack it has 2.5 times its energy, 2.5 / 3.5 = 72 % of the two together.
    pistes.push_back (piste ("808", Famille::Sub, mesure (pistes[0].mesure.loudness + 4.0, formeBasse)));

    EXPECT_EQ (pilesDePistes (pistes), (std::vector<std::string> { descriptionReglee ("Drums", 3) }));
    EXPECT_EQ (familles (pistes), (std::vector<int> { Famille::BatterieComplete, bus, bus, bus, Famille::Sub }));
}

TEST (PilesDePistes, arretALaPisteDeSortie)
{
    const Batterie b;
    auto sources = b.liste (false, true);
    // The output sits before the hats, so only kick and snare can be reached, and they do not add
    // up to the stack.
    std::vector<AnalysePiste> pistes { sources[0], sources[1], sources[2], muette ("Master", bus), sources[3] };

    EXPECT_TRUE (pilesDePistes (pistes).empty());
    EXPECT_EQ (familles (pistes), (std::vector<int> { Famille::BatterieComplete, Famille::Kick, Famille::CaisseClaire, bus, Famille::Charleston }));

    // A bus is never a candidate; it stays as it is.
    auto busEnTete = b.liste (true, false);
    busEnTete[0].famille = bus;
    EXPECT_TRUE (pilesDePistes (busEnTete).empty());
    EXPECT_EQ (familles (busEnTete), (std::vector<int> { bus, Famille::Kick, Famille::CaisseClaire, Famille::Charleston }));
}

TEST (PilesDePistes, uneSeuleSource)
{
    const auto source = piste ("Vox", Famille::Voix, mesure (-18.0, formeVoix, -6.0));
    // Level and last argument both drop by 0.5, so the gap between them stays 12 and the track is
    // the same sound, slightly quieter.
    auto rendu = piste ("Vox Print", Famille::Voix, mesure (-18.5, formeVoix, -6.5), true);

    std::vector<AnalysePiste> pistes { rendu, source };
    EXPECT_EQ (pilesDePistes (pistes), (std::vector<std::string> { descriptionReglee ("Vox Print", 1) }));
    EXPECT_EQ (pistes[1].famille, bus);

    rendu.mesure.facteurCrete += 2.0;           // a different crest is another sound
    pistes = { rendu, source };
    EXPECT_TRUE (pilesDePistes (pistes).empty());

    // Without a strip, one source is never enough.
    auto sansTranchel = piste ("Vox Print", Famille::Voix, mesure (-18.5, formeVoix, -6.5));
    auto sourceReglee = source;
    sourceReglee.tranchel = true;
    // The source carries a strip here, so the refusal comes from the count alone: this kind of
    // stack needs at least two sources.
    pistes = { sansTranchel, sourceReglee };
    EXPECT_TRUE (pilesDePistes (pistes).empty());

    // Named lists are needed because the function modifies its argument. An empty list, a track
    // with nothing after it and silent tracks alone must all give no stack.
    std::vector<AnalysePiste> vide;
    EXPECT_TRUE (pilesDePistes (vide).empty());
    std::vector<AnalysePiste> seule { rendu };
    EXPECT_TRUE (pilesDePistes (seule).empty());
    std::vector<AnalysePiste> muettes { muette ("a", Famille::Kick, true), muette ("b", Famille::Kick) };
    EXPECT_TRUE (pilesDePistes (muettes).empty());
}
