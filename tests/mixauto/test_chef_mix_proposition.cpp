// The proposal built by the engine from synthetic listening records, against the real link
// leader with fake siblings on the real member side: no listening run is needed.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "mixauto/Propositions.h"
#include "mixauto/Tonalite.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FabriquePistes.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    // The 0 keeps a value set outside, so this is a default. SetUp asserts the constant, which the
    // comma expression makes true.
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "31910", 0), true);

    using essai::FauxFrere;

    // The name is read as UTF-8, so accents are allowed; db is the fader's level and valeur its
    // position.
    juce::var piste (int id, const char* nom, double db, int valeur)
    {
        return objetVar ({ { "piste", id }, { "nom", juce::String::fromUTF8 (nom) }, { "db", db }, { "valeur", valeur } });
    }

    // Builds the record a voice listen would leave: twelve notes of ten places each, then three
    // more places, the last holding the seconds sung.
    juce::var histogrammeLaMineur (double secondes)
    {
        juce::Array<juce::var> valeurs;

        // All 123 places must exist first, since juce::Array::set appends when the index is past
        // the end and the values would land in the wrong place.
        for (int b = 0; b < 123; ++b)
            valeurs.add (0.0);

        // The minor profile is turned to start on A, note 9 when C is 0: k = 0 goes to place 90,
        // and k = 3 wraps round to place 0, the C.
        for (int k = 0; k < 12; ++k)
            valeurs.set ((9 + k) % 12 * 10, profilMineur[(size_t) k]);

        valeurs.set (120, 1.0);
        // The 8.0 given by the test comes back in the note as "8,0 s de chant".
        valeurs.set (122, secondes);
        return valeurs;
    }

    // Gives the first line that fits, or null; a membre of 0 accepts any. Tranchel lines hold
    // their number in membreTranchel, so both fields are tried. The pointer leads into the vector
    // of lines and must be looked up again after a rebuild.
    const LigneProposition* ligneDe (const SuiviMix& s, const char* plugin, int membre = 0)
    {
        for (const auto& l : s.lignes)
            if (l.plugin == plugin && (membre == 0 || l.membre == membre || l.membreTranchel == membre))
                return &l;

        return nullptr;
    }

    // Looks for a part of a note, so the tests need not repeat figures they do not check, such as
    // the percentage of the key.
    bool contient (const std::vector<std::string>& textes, const std::string& morceau)
    {
        for (const auto& t : textes)
            if (t.find (morceau) != std::string::npos)
                return true;

        return false;
    }

    bool finitPar (const std::string& texte, const std::string& fin)
    {
        // The size test must come first: with a shorter text the unsigned subtraction would wrap,
        // and compare would throw.
        return texte.size() >= fin.size() && texte.compare (texte.size() - fin.size(), fin.size(), fin) == 0;
    }

    // Stands in for the listening phase. A test fills the records through ecouter, then calls a
    // setter (style, intensity or target), which builds the proposal from them.
    class PropositionMix : public essai::MoteurEssai
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi);
            MoteurEssai::SetUp();       // the clock stays where it is: no listening run
        }

        /** What the listening phase leaves: the inventory, one solo per track, the whole mix. */
        void ecouter (juce::Array<juce::var> inventaire, std::vector<Mesures> solos)
        {
            // Inventory and solos run in parallel: entry i of one belongs to entry i of the other,
            // and a track without a solo still needs an empty Mesures in its place.
            acces().places.pistes = inventaire;
            acces().entendu.mesuresPistes = std::move (solos);
            acces().entendu.mesureMix = essai::mesure (-9.0, essai::formeNappe);
            // Links the members to the tracks, so the inventory must be in place and the fakes
            // already joined.
            acces().trouverPlugins();
            // Set last: the setters called next rebuild the proposal from this state, with all the
            // records present.
            acces().suivi.etat = EtatChef::Proposition;
        }
    };

    // The common end of the status, kept apart because what comes before it depends on the case.
    const std::string finStatut = ". Clique sur « Écouter l'après » : tout se règle, tu compares, tu gardes ou tu annules.";
}

//==============================================================================
TEST_F (PropositionMix, propositionCompleteEtReconstruite)
{
    FauxFrere kick ("Tranchel", "Kick", { { "volume", 0.0f }, { "instrument", 1.0f } });
    // A pan of 0.4 still counts as centred, so the hat may be placed; the -10 of the pad counts as
    // the user's own choice.
    FauxFrere hat ("Tranchel", "Hat", { { "volume", -2.0f }, { "instrument", 3.0f }, { "pan", 0.4f } });
    FauxFrere shaker ("Tranchel", "Shaker", { { "volume", 1.0f }, { "instrument", 3.0f } });
    FauxFrere pad ("Tranchel", "Pad", { { "volume", 0.0f }, { "instrument", 10.0f }, { "pan", -10.0f } });
    FauxFrere justel ("Justel", "Lead Vox", { { "tonique", 0.0f }, { "gamme", 0.0f }, { "vitesse", 20.0f }, { "humanize", 0.0f },
                                              { "n0", 1.0f }, { "n1", 1.0f }, { "n2", 1.0f }, { "n3", 1.0f }, { "n4", 1.0f }, { "n5", 1.0f },
                                              { "n6", 1.0f }, { "n7", 1.0f }, { "n8", 1.0f }, { "n9", 1.0f }, { "n10", 1.0f }, { "n11", 1.0f } });
    FauxFrere souflan ("Souflan", "Lead Vox");
    FauxFrere portane ("Portane", "Lead Vox");
    FauxFrere collane ("Collane", "Stereo Out");
    FauxFrere crestol ("Crestol", "Stereo Out");
    // One for each fake above. ecouter has to come after this, or some of them would not be found
    // on their tracks.
    attendreMembres (9);

    ecouter ({ piste (101, "Kick", 0.0, 90), piste (102, "Hat", -3.0, 80), piste (103, "Shaker", -6.0, 70),
               piste (104, "Pad", -2.0, 85), piste (105, "Lead Vox", -1.0, 88), piste (106, "Stereo Out", 0.0, 100) },
             { essai::mesure (-14.0, essai::formeKick), essai::mesure (-24.0, essai::formeCharley), essai::mesure (-28.0, essai::formeCharley),
               essai::mesure (-20.0, essai::formeNappe), essai::mesure (-16.0, essai::formeVoix), Mesures() });

    const int nJustel = justel.numero (chef()), nSouflan = souflan.numero (chef()), nPortane = portane.numero (chef());
    // Listening results are put straight where a finished listen leaves them, under the member's
    // number.
    acces().ecoutesFreres.resultatsEcoute[nJustel] = objetVar ({ { "n", 1 }, { "fini", true }, { "resultat", objetVar ({ { "histogramme", histogrammeLaMineur (8.0) } }) } });
    acces().ecoutesFreres.souflansEcoute = { nSouflan };
    // hum is 0 but still a setting: the line must carry both values.
    acces().ecoutesFreres.resultatsEcoute[nSouflan] = juce::JSON::parse (R"({"n":2,"fini":true,"resultat":{"resume":"Reduction 4 dB","reglages":{"reduction":4,"hum":0}}})");
    acces().ecoutesFreres.instrumentsEcoute[nPortane] = "voix";
    // Marks the Portane as heard after the noise remover, which is why its note says so.
    acces().ecoutesFreres.ecoutesApresDebruiteur.insert (nPortane);
    acces().ecoutesFreres.resultatsEcoute[nPortane] = juce::JSON::parse (R"({"n":3,"fini":true,"erreur":"trop de souffle"})");

    const int avant = changements;
    // Setting the style is what triggers the build, with a single change notice.
    mix().reglerStyle (1);
    // A reference to the live state, not a copy: the later rebuilds are read through the same s.
    const auto& s = mix().lireSuivi();

    EXPECT_EQ (changements, avant + 1);
    EXPECT_EQ (s.etat, EtatChef::Proposition);
    EXPECT_FALSE (s.coteApres);
    ASSERT_EQ (acces().conclusions.famillesPistes.size(), 6u);
    EXPECT_EQ (acces().conclusions.famillesPistes[1], Famille::Charleston);
    EXPECT_EQ (acces().conclusions.famillesRetenues.size(), 6u);

    // Track lines first, extra lines after.
    bool extraVue = false;

    // Once an extra line has gone by, a track line fails the test, whatever the number of lines.
    for (const auto& l : s.lignes)
    {
        if (l.piste < 0)
            extraVue = true;
        else
            EXPECT_FALSE (extraVue) << l.nom;
    }

    // The louder hat right, the shaker left; the pad was already panned by the user.
    const auto* ligneHat = ligneDe (s, "Tranchel", hat.numero (chef()));
    const auto* ligneShaker = ligneDe (s, "Tranchel", shaker.numero (chef()));
    ASSERT_NE (ligneHat, nullptr);
    ASSERT_NE (ligneShaker, nullptr);
    // Of the two cymbal tracks, the hat was heard at -24 and the shaker at -28, so the hat is the
    // louder one.
    EXPECT_EQ (ligneHat->pan, 35.0f);
    EXPECT_TRUE (finitPar (ligneHat->raison, " · pan R35")) << ligneHat->raison;
    EXPECT_EQ (ligneShaker->pan, -35.0f);
    EXPECT_TRUE (finitPar (ligneShaker->raison, " · pan L35")) << ligneShaker->raison;
    EXPECT_EQ (ligneShaker->piste, 103);

    const auto* lignePad = ligneDe (s, "Tranchel", pad.numero (chef()));
    ASSERT_NE (lignePad, nullptr);
    // NaN means that the pan is not touched, which a 0 could not say, as that would be the centre.
    EXPECT_TRUE (std::isnan (lignePad->pan));

    // The output's change gives no line: the clipper sets the final volume.
    for (const auto& l : s.lignes)
        EXPECT_NE (l.piste, 106);

    // The voice siblings.
    const auto* ligneJustel = ligneDe (s, "Justel", nJustel);
    ASSERT_NE (ligneJustel, nullptr);
    EXPECT_EQ (ligneJustel->nom, "Lead Vox");
    // The key found in the histogram is turned into the settings, and the speed changes from the
    // published 20 to 50.
    EXPECT_EQ (ligneJustel->raison, "Key A · Scale Minor · Retune Speed 50 ms · Humanize 30 %");
    EXPECT_EQ (s.tonalite, "A Minor");
    EXPECT_EQ (s.nbJustel, 1);
    EXPECT_TRUE (contient (s.notes, " %, 1 voix, 8,0 s de chant)."));

    const auto* ligneSouflan = ligneDe (s, "Souflan", nSouflan);
    ASSERT_NE (ligneSouflan, nullptr);
    ASSERT_EQ (ligneSouflan->reglages.size(), 2u);
    EXPECT_EQ (ligneSouflan->reglages[0].parametre, "reduction");
    EXPECT_EQ (ligneSouflan->reglages[0].valeur, 4.0f);
    // The end in brackets comes from souflansEcoute: the setting was already applied during the
    // listen.
    EXPECT_EQ (ligneSouflan->raison, "Reduction 4 dB (réglé dès l'écoute, avant Portane)");
    EXPECT_EQ (s.nbSouflan, 1);
    // A listen that ended in an error is not counted; it leaves a note instead.
    EXPECT_EQ (s.nbPortane, 0);
    EXPECT_TRUE (contient (s.notes, "Portane sur « Lead Vox » : trop de souffle (mesuré après le débruiteur) — laissé au neutre (Mix 0 %)."));

    // The master lines close the proposal, in their order.
    ASSERT_GE (s.lignes.size(), 2u);
    EXPECT_EQ (s.lignes[s.lignes.size() - 2].plugin, "Collane");
    EXPECT_EQ (s.lignes.back().plugin, "Crestol");
    // The target before any change is -11.5, and the Crestol's line names it.
    EXPECT_NE (s.lignes.back().raison.find ("−11,5 LUFS"), std::string::npos);
    EXPECT_FALSE (contient (s.notes, "Pas de Collane"));
    EXPECT_FALSE (contient (s.notes, "Aucun Tranchel"));
    EXPECT_TRUE (finitPar (s.statut, " · style rap / trap" + finStatut)) << s.statut;

    // A new target or style rebuilds everything from the same measurements.
    const auto lignesAvant = s.lignes.size();
    mix().reglerCible (-14.0f);
    // The same number of lines shows that the rebuild replaces the list and does not add to it.
    EXPECT_EQ (s.lignes.size(), lignesAvant);
    EXPECT_NE (s.lignes.back().raison.find ("−14,0 LUFS"), std::string::npos);

    mix().reglerStyle (3);
    // The aim is computed from the resolved style, so the test follows the engine's own table and
    // not a copied figure.
    const auto colle = "~" + formaterNombreFr (colleVisee (s.styleResolu), 1) + " dB de réduction";
    EXPECT_NE (s.lignes[s.lignes.size() - 2].raison.find (colle), std::string::npos);
    // Looked up afresh, since ligneHat points to a line of the list before the rebuilds.
    EXPECT_EQ (ligneDe (s, "Tranchel", hat.numero (chef()))->pan, 35.0f);
    EXPECT_EQ (s.tonalite, "A Minor");
}

TEST_F (PropositionMix, sansPluginsSeulsLesFadersBougent)
{
    // A bass far under the kick: its fader has to move.
    ecouter ({ piste (1, "Kick", 0.0, 90), piste (2, "Lead Vox", -20.0, 50), piste (3, "Master", 0.0, 100), piste (4, "Bass", -6.0, 70) },
             { essai::mesure (-14.0, essai::formeKick), essai::mesure (-65.0, essai::formeVoix), Mesures(),
               essai::mesure (-34.0, essai::formeBasse) });

    // The intensity is another way to trigger the build.
    mix().reglerIntensite (2);
    const auto& s = mix().lireSuivi();

    EXPECT_EQ (s.etat, EtatChef::Proposition);
    ASSERT_NE (ligneDe (s, "fader", 0), nullptr);

    for (const auto& l : s.lignes)
    {
        // With no member joined, a line can move a fader or concern the output, nothing else.
        EXPECT_TRUE (l.plugin == "fader" || l.plugin == "sortie") << l.plugin;
        EXPECT_EQ (l.membreTranchel, 0);
        EXPECT_TRUE (std::isnan (l.pan));
        EXPECT_NE (l.piste, 2);     // -65 LUFS: not heard, left alone
    }

    EXPECT_TRUE (contient (s.notes, "Aucun Tranchel trouvé sur tes pistes : seuls les faders bougent."));
    EXPECT_TRUE (contient (s.notes, "Pas de Collane sur le master : pas de colle (pose-le sur le master, avant Crestol)."));
    EXPECT_TRUE (contient (s.notes, "Pas de Crestol sur le master : le volume final n'est pas réglé (pose-le sur le master, juste avant Vernalux)."));
    EXPECT_TRUE (s.tonalite.empty());
    // The counters cannot be negative, so a sum of 0 means that each one is 0.
    EXPECT_EQ (s.nbJustel + s.nbSouflan + s.nbPortane + s.nbMultrel, 0);

    EXPECT_TRUE (finitPar (s.statut, finStatut)) << s.statut;
}

TEST_F (PropositionMix, laRemarqueDesPilesUneSeuleFoisParProposition)
{
    // A drum bus without a strip and its three sources with one each: a stack whose sources are set.
    FauxFrere kick ("Tranchel", "Kick", { { "volume", 0.0f }, { "instrument", 1.0f } });
    FauxFrere caisse ("Tranchel", "Snare", { { "volume", 0.0f }, { "instrument", 2.0f } });
    FauxFrere charley ("Tranchel", "Hats", { { "volume", 0.0f }, { "instrument", 3.0f } });
    attendreMembres (3);

    // The three sources have the same loudness and different shapes. Their sum serves as the
    // measure of the bus, which is what makes the bus look like a stack of them.
    const auto sources = std::vector<AnalysePiste> { essai::piste ("Kick", Famille::Kick, essai::mesure (-20.0, essai::formeKick)),
                                                     essai::piste ("Snare", Famille::CaisseClaire, essai::mesure (-20.0, essai::formeCaisse)),
                                                     essai::piste ("Hats", Famille::Charleston, essai::mesure (-20.0, essai::formeCharley)) };
    ecouter ({ piste (1, "Drums", 0.0, 90), piste (2, "Kick", 0.0, 90), piste (3, "Snare", 0.0, 90), piste (4, "Hats", 0.0, 90) },
             { essai::somme (sources), sources[0].mesure, sources[1].mesure, sources[2].mesure });

    // Counts the notes that start with the remark: rfind with position 0 can match at the
    // beginning only.
    const auto remarques = [&]
    {
        int n = 0;

        for (const auto& note : mix().lireSuivi().notes)
            n += note.rfind ("Piles de pistes reconnues", 0) == 0 ? 1 : 0;

        return n;
    };

    // The first proposal, then four rebuilds from the same measurements.
    mix().reglerStyle (1);
    ASSERT_EQ (mix().lireSuivi().etat, EtatChef::Proposition);
    EXPECT_EQ (remarques(), 1);
    EXPECT_TRUE (contient (mix().lireSuivi().notes, "« Drums » (laissée telle quelle"));

    // Each setter rebuilds from the same records, so a remark added without clearing the old one
    // would give a count of five.
    mix().reglerStyle (2);
    mix().reglerStyle (3);
    mix().reglerIntensite (2);
    mix().reglerCible (-14.0f);
    ASSERT_EQ (mix().lireSuivi().etat, EtatChef::Proposition);
    EXPECT_EQ (remarques(), 1);
    // entendu outlives the rebuilds, so a remark stored there would come back with each proposal.
    EXPECT_EQ (acces().entendu.notesPrecoces.size(), 0u);
}

// A track id or a fader position that is no integer (out of range, a fraction) is as if the
// inventory had not given it: the line names the track a track without "piste" gets, and its
// position before is unknown.
TEST_F (PropositionMix, unIdDePisteHorsDesEntiersEstUnIdAbsent)
{
    // A void argument leaves the property out altogether, which is the reference case the odd
    // values are compared with.
    const auto basse = [] (juce::var id, juce::var valeur)
    {
        auto p = objetVar ({ { "nom", "Bass" }, { "db", -6.0 } });

        if (! id.isVoid())
            p.getDynamicObject()->setProperty ("piste", id);

        if (! valeur.isVoid())
            p.getDynamicObject()->setProperty ("valeur", valeur);

        return p;
    };

    // The last two fields are what the line must show: 0 for an absent id, -1 for an unknown
    // position.
    struct Cas { juce::var id, valeur; int piste, valeurAvant; };
    // The values above 2^32 would become a plausible 4 and 70 if cut to 32 bits, and 4.5 would
    // become 4 if truncated. 4.0 is a whole number and must be accepted although it is a double.
    const Cas cas[] {
        { juce::var(), juce::var(), 0, -1 },            // what the others must read as
        { 1.0e300, 1.0e300, 0, -1 }, { -1.0e39, -1.0e39, 0, -1 }, { 4.5, 70.5, 0, -1 },
        { (juce::int64) 4 + ((juce::int64) 1 << 32), (juce::int64) 70 + ((juce::int64) 1 << 32), 0, -1 },
        { 4, 70, 4, 70 }, { 4.0, 70.0, 4, 70 },
    };

    // One fixture serves all the cases: ecouter replaces the records each time, so nothing is
    // carried over from the case before.
    for (const auto& c : cas)
    {
        SCOPED_TRACE (juce::JSON::toString (basse (c.id, c.valeur), true));

        // A bass far under the kick: its fader has to move.
        ecouter ({ piste (1, "Kick", 0.0, 90), piste (3, "Master", 0.0, 100), basse (c.id, c.valeur) },
                 { essai::mesure (-14.0, essai::formeKick), Mesures(), essai::mesure (-34.0, essai::formeBasse) });
        mix().reglerIntensite (2);

        const LigneProposition* ligne = nullptr;

        // Found by name, since the id is what is being tested.
        for (const auto& l : mix().lireSuivi().lignes)
            if (l.nom == "Bass")
                ligne = &l;

        // Stops the whole test, so the cases after a missing line are not tried; the trace above
        // tells which one it was.
        ASSERT_NE (ligne, nullptr);
        EXPECT_EQ (ligne->plugin, "fader");
        EXPECT_EQ (ligne->piste, c.piste);
        EXPECT_EQ (ligne->valeurAvant, c.valeurAvant);
    }
}
