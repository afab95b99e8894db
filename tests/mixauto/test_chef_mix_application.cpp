// Applying the proposal and the before/after comparison, against the real link leader with fake
// siblings and a fake companion program on the real member side. The states, the proposal lines
// and the before/after lists are set up directly; the engine's clock is the test's.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    // The comma expression runs setenv while the file's globals are initialised, before a test
    // body starts, and then yields true. The last argument 0 means a port already set in the
    // environment wins over this one.
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "30110", 0), true);
    const float pasUnNombre = std::numeric_limits<float>::quiet_NaN();

    using essai::FauxFrere;
    using essai::Recus;

    // Builds a line for a track moved by its fader in the companion program rather than by a
    // plugin, so no member number is set. valeurAvant is the position to go back to; valeurApres
    // stays at -1 until the companion has reported where the fader ended up.
    LigneProposition ligneFader (int piste, const char* plugin, double ancien, double nouveau, int valeurAvant, int valeurApres = -1)
    {
        LigneProposition l;
        l.piste = piste;
        l.nom = "piste " + std::to_string (piste);
        l.plugin = plugin;
        l.ancien = ancien;
        l.nouveau = nouveau;
        l.valeurAvant = valeurAvant;
        l.valeurApres = valeurApres;
        return l;
    }

    /** The "reglages" of a companion request as (piste, valeur or -1, db) triples. */
    struct Entree
    {
        int piste, valeur;
        double db;
        // Exact comparison of the decibels is fine here because the expected values, such as -5.0
        // or -1.0, are all represented exactly in binary.
        bool operator== (const Entree& o) const   { return piste == o.piste && valeur == o.valeur && db == o.db; }
    };

    // Keeps the order of the message, so comparing two vectors also checks the order of the
    // entries. A request whose "reglages" is no array gives an empty vector.
    std::vector<Entree> entreesDe (const juce::var& requete)
    {
        std::vector<Entree> entrees;

        // hasProperty tells a missing position from position 0: a plain cast of the missing value
        // would give 0 for both.
        if (const auto* liste = requete["reglages"].getArray())
            for (const auto& e : *liste)
                entrees.push_back ({ (int) e["piste"], e.hasProperty ("valeur") ? (int) e["valeur"] : -1, (double) e["db"] });

        return entrees;
    }

    // Tests write the engine's state, lines and lists directly through acces(), press a button
    // through mix(), then play the companion's part with repondre. This reaches each state without
    // running the listening phases that normally lead to it.
    class ApplicationMix : public essai::MoteurEssai
    {
    protected:
        void SetUp() override
        {
            // A failed fatal assertion returns from SetUp at once, so the base fixture is not
            // started without the port having been chosen.
            ASSERT_TRUE (portChoisi);
            MoteurEssai::SetUp();
        }

        void TearDown() override
        {
            MoteurEssai::TearDown();
            mix().stopTimer();
        }

        std::string statut()    { return mix().lireSuivi().statut; }

        /** The companion program answers its last request; the next tick delivers it. */
        void repondre (FauxFrere& table, const char* type, juce::var resultats = {})
        {
            // The request must already have arrived, so callers wait with attendreMessages first;
            // back() on an empty vector would be undefined. A fatal assertion in a helper leaves
            // only the helper, not the test that called it.
            ASSERT_FALSE (table.messages.empty());
            // The reply repeats the number of the latest request, since the engine treats a reply
            // with another number as a late answer and goes on waiting.
            const int n = (int) table.messages.back()["n"];
            auto reponse = objetVar ({ { "type", type }, { "n", n }, { "ok", true } });

            // The default argument is a void var, so replies to "placer" carry no "resultats" at
            // all, while the reply to "faders" passes its list of positions.
            if (! resultats.isVoid())
                reponse.getDynamicObject()->setProperty ("resultats", resultats);

            table.publier (chef(), reponse);
            // One 50 ms step stays far below the shortest deadline used here, 34 s, so this tick
            // can only deliver the reply and not expire the request.
            t += 50.0;
            mix().timerCallback();
            ASSERT_FALSE (mix().lireSuivi().enAttente);
        }

        // Looks the pair up in the after list by member and id. An absent pair gives nullopt,
        // which keeps "not in the list" apart from a setting whose value is 0.
        std::optional<float> apres (int membre, const char* id) const
        {
            const int i = trouverReglage (AccesEssaiMix (*processeur.chefMix).cotes.reglagesApres, membre, id);
            return i >= 0 ? std::optional<float> (AccesEssaiMix (*processeur.chefMix).cotes.reglagesApres[(size_t) i].valeur) : std::nullopt;
        }
    };

    // Statuses are compared whole, as UTF-8 bytes. These four are shared so that the tests with
    // and without faders demand the same wording for the same outcome.
    const char* const texteApres = "Tu entends l'APRÈS (la proposition).";
    const char* const texteAvant = "Tu entends l'AVANT (ton mix d'origine).";
    const char* const texteGarde = "C'est gardé : tes Tranchel, tes Resonel, ton master et tes faders restent sur la proposition.";
    const char* const texteAnnule = "Annulé : ton mix est exactement comme avant.";
}

//==============================================================================
TEST_F (ApplicationMix, boutonsSansEffetHorsDeLeurEtat)
{
    struct Cas { int etat; bool enAttente, lignes; };

    // Two kinds of refusal: states in which the buttons have no role, and the two states in which
    // they do act but a reply is still awaited.
    const Cas cas[] = {
        { EtatChef::Repos, false, true },         { EtatChef::EcouteMix, false, true },
        { EtatChef::Application, false, true },   { EtatChef::Compresseurs, false, true },
        { EtatChef::Verification, false, true },  { EtatChef::Proposition, true, true },
        { EtatChef::Comparaison, true, true },
    };

    for (const auto& c : cas)
    {
        acces().suivi.etat = c.etat;
        acces().suivi.enAttente = c.enAttente;
        // The after side is selected so that ecouterAvant has a side to leave: on the before side
        // it would do nothing anyway, and the Comparaison case would prove nothing about the wait.
        acces().suivi.coteApres = true;
        acces().suivi.lignes = { ligneFader (1, "fader", -3.0, -5.0, 80) };
        const int avant = changements;

        // All four buttons are pressed before the checks. An effect of any of them would show in
        // the state, the lines, the change count, the timer or the request number.
        mix().appliquer();
        mix().ecouterAvant();
        mix().garder();
        mix().annuler();

        EXPECT_EQ (mix().lireSuivi().etat, c.etat) << c.etat;
        EXPECT_EQ (mix().lireSuivi().lignes.size(), 1u) << c.etat;
        EXPECT_EQ (changements, avant) << c.etat;
        EXPECT_FALSE (mix().isTimerRunning()) << c.etat;
        EXPECT_EQ (acces().demandeTable.numeroDemande, 0);
    }

    // An empty proposal is not applied.
    acces().suivi = SuiviMix();
    acces().suivi.etat = EtatChef::Proposition;
    mix().appliquer();
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Proposition);
    // The count runs from the start of the test, so zero also confirms that none of the refused
    // presses above notified a change.
    EXPECT_EQ (changements, 0);
}

// Follows one press of the button from the proposal to the placed faders: the current values are
// noted first, then the plugin settings leave, then a single fader request, and the run stays in
// Application until the reply gives the positions.
TEST_F (ApplicationMix, appliquerNoteLAvantEnvoieLesReglagesEtPlaceLesFaders)
{
    FauxFrere table ("Kolmeri Mix", "", {}, "table");
    FauxFrere kick ("Tranchel", "Kick", { { "volume", -2.0f }, { "coupeBas", 20.0f }, { "pan", 5.0f }, { "compSeuil", -18.0f } });
    // The snare publishes all it is sent; the kick only four values: the rest is not sent to it,
    // having no value to go back to.
    FauxFrere caisse ("Tranchel", "Snare", { { "volume", 0.0f }, { "coupeBas", 30.0f }, { "penteBas", 2.0f }, { "cloche1Freq", 250.0f },
                                            { "cloche1Gain", 1.0f }, { "cloche1Q", 1.0f }, { "cloche2Freq", 3000.0f }, { "cloche2Gain", 0.0f },
                                            { "cloche2Q", 2.0f }, { "aiguFreq", 9000.0f }, { "aiguGain", 0.5f }, { "cloche1Dyn", 1.0f },
                                            { "cloche2Dyn", 1.0f }, { "pan", 0.0f } });
    FauxFrere collane ("Collane", "Stereo Out", { { "threshold", -10.0f }, { "mix", 100.0f } });
    FauxFrere souflan ("Souflan", "Lead Vox", { { "reduction", 0.0f }, { "ronflement", 0.0f } });
    FauxFrere multrel ("Multrel", "Drums Bus", { { "mix", 100.0f }, { "seuil1", -20.0f } });
    // Member numbers exist only once the siblings have joined, so they are read after all six,
    // companion included, are present.
    attendreMembres (6);
    const int nKick = kick.numero (chef()), nCaisse = caisse.numero (chef()), nSouflan = souflan.numero (chef());
    const int nCollane = collane.numero (chef()), nMultrel = multrel.numero (chef());

    // Listening set the denoiser's reduction aside: its value from before the run is kept.
    acces().entendu.avantEcoute = { { nSouflan, "reduction", 2.0f } };
    // The keys are track indexes, not the track numbers 10 and 12 carried by the lines. The map is
    // ordered by key, whatever the order written here.
    acces().places.tranchelParPiste = { { 1, nCaisse }, { 0, nKick } };
    acces().places.membreCollane = nCollane;
    acces().places.multrelsAEcouter = { nMultrel };

    LigneProposition l0;
    l0.piste = 10; l0.plugin = "Tranchel"; l0.membreTranchel = nKick; l0.nouveau = -1.0;
    // 20.5 sits on the low side of a limit: it goes out as 20.0, whereas the snare's 20.6 goes out
    // unchanged. The gains on this line are not sent, as the kick does not publish the matching
    // ids.
    l0.eq = true; l0.coupeBas = 20.5f; l0.boue = -2.0f; l0.presence = 1.5f; l0.air = 1.0f;
    l0.comp = true; l0.compSeuil = -20.0f; l0.compRatio = 3.0f; l0.compAttaque = 15.0f; l0.compRelache = 100.0f; l0.compGain = 2.0f;

    LigneProposition l1;
    l1.piste = 12; l1.plugin = "Tranchel"; l1.membreTranchel = nCaisse; l1.nouveau = 1.5;
    // The equaliser is on but no band gain is given. The whole band list is still sent, with zero
    // gains, which takes the snare's cloche1Gain from 1.0 and its aiguGain from 0.5 back to 0.
    l1.eq = true; l1.coupeBas = 20.6f; l1.pan = 10.0f;

    LigneProposition l5;
    // A line with track -1 stands for a plugin rather than a fader: its settings go to the member
    // named here and it adds nothing to the fader request.
    l5.piste = -1; l5.plugin = "Souflan"; l5.membre = nSouflan; l5.reglages = { { "reduction", 4.0f }, { "ronflement", 1.0f } };

    LigneProposition l6;
    l6.piste = -1; l6.plugin = "Multrel"; l6.membre = nMultrel; l6.reglages = { { "seuil1", -24.0f } };

    // Only the three ligneFader lines, "sortie" included, become fader entries. The two Tranchel
    // lines change the level through the plugin's own volume instead.
    acces().suivi.lignes = { l0, l1, ligneFader (11, "fader", -3.0, -5.0, 80), ligneFader (13, "fader", 0.0, -2.0, 90),
                           ligneFader (14, "sortie", 0.0, -1.0, 100), l5, l6 };
    acces().suivi.etat = EtatChef::Proposition;

    mix().appliquer();

    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Application);
    EXPECT_EQ (statut(), "Je règle tes Tranchel et tes faders…");
    EXPECT_TRUE (mix().isTimerRunning());
    EXPECT_TRUE (mix().lireSuivi().enAttente);
    // The flag stays false after the request has left: only the companion's reply sets it.
    EXPECT_FALSE (acces().cotes.fadersAppliques);
    EXPECT_EQ (changements, 1);
    // The deadline grows with the request: 30 s plus 4 s per fader entry, here 30 + 3 x 4 = 42 s.
    EXPECT_DOUBLE_EQ (acces().demandeTable.echeance, t + 42000.0);   // three fader entries
    // Applying clears the make-up gain on the line itself, which was 2.0 in the proposal.
    EXPECT_EQ (mix().lireSuivi().lignes[0].compGain, 0.0f);

    // The before side, in the order noted (the Multrel line's ids before the Multrel's own list);
    // a pair already set aside is not noted again.
    std::vector<std::tuple<int, std::string, float>> avant;

    // Plain tuples let a single comparison check member, id, value and order together.
    for (const auto& r : acces().cotes.reglagesAvant)
        avant.emplace_back (r.membre, r.parametre, r.valeur);

    // The denoiser's reduction is expected at 2.0, the value set aside while listening, and not at
    // the 0.0 it publishes now: otherwise undoing would bring back a value from the middle of the
    // run. The kick's pan is noted although its line leaves the pan alone.
    EXPECT_EQ (avant, (std::vector<std::tuple<int, std::string, float>> {
                          { nSouflan, "reduction", 2.0f },
                          { nKick, "volume", -2.0f }, { nKick, "coupeBas", 20.0f }, { nKick, "compSeuil", -18.0f }, { nKick, "pan", 5.0f },
                          { nCaisse, "volume", 0.0f }, { nCaisse, "coupeBas", 30.0f }, { nCaisse, "penteBas", 2.0f },
                          { nCaisse, "cloche1Freq", 250.0f }, { nCaisse, "cloche1Gain", 1.0f }, { nCaisse, "cloche1Q", 1.0f },
                          { nCaisse, "cloche2Freq", 3000.0f }, { nCaisse, "cloche2Gain", 0.0f }, { nCaisse, "cloche2Q", 2.0f },
                          { nCaisse, "aiguFreq", 9000.0f }, { nCaisse, "aiguGain", 0.5f }, { nCaisse, "cloche1Dyn", 1.0f },
                          { nCaisse, "cloche2Dyn", 1.0f }, { nCaisse, "pan", 0.0f },
                          { nCollane, "threshold", -10.0f }, { nCollane, "mix", 100.0f },
                          { nSouflan, "ronflement", 0.0f },
                          { nMultrel, "seuil1", -20.0f }, { nMultrel, "mix", 100.0f } }));

    attendreRecus (kick, 3);
    // Three of the four published ids are sent. The pan is missing because this line gives none,
    // and the ratio, attack and release are dropped because the kick does not publish them.
    EXPECT_EQ (kick.recus, (Recus { { "volume", -1.0f }, { "coupeBas", 20.0f }, { "compSeuil", -20.0f } }));
    attendreRecus (caisse, 14);
    EXPECT_EQ (caisse.recus, (Recus { { "volume", 1.5f }, { "coupeBas", 20.6f }, { "penteBas", 1.0f }, { "cloche1Freq", 300.0f },
                                      { "cloche1Q", 1.2f }, { "cloche1Dyn", 0.0f }, { "cloche2Dyn", 0.0f }, { "cloche1Gain", 0.0f },
                                      { "cloche2Freq", 3500.0f }, { "cloche2Q", 1.0f }, { "cloche2Gain", 0.0f }, { "aiguFreq", 10000.0f },
                                      { "aiguGain", 0.0f }, { "pan", 10.0f } }));
    attendreRecus (souflan, 2);
    EXPECT_EQ (souflan.recus, (Recus { { "reduction", 4.0f }, { "ronflement", 1.0f } }));
    // The before values of both plugins are noted at this point, but nothing is sent to them in
    // this step, not even the seuil1 carried by the Multrel line.
    EXPECT_TRUE (multrel.recus.empty());
    EXPECT_TRUE (collane.recus.empty());

    attendreMessages (table, 1);
    ASSERT_EQ (table.messages.size(), 1u);
    EXPECT_EQ (table.messages[0]["type"].toString(), "faders");
    // This request names only decibels, hence -1 for each position: the companion finds the
    // positions itself and reports them in its reply.
    EXPECT_EQ (entreesDe (table.messages[0]), (std::vector<Entree> { { 11, -1, -5.0 }, { 13, -1, -2.0 }, { 14, -1, -1.0 } }));

    // Buttons wait for the faders.
    mix().appliquer();
    // A press here is ignored rather than queued, so the state remains Application.
    mix().annuler();
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Application);

    // The positions come back: without "db" only the position; an unknown track is ignored; the
    // last entry for a track wins; an entry without a position changes nothing, nor one whose
    // track or position is no integer (out of range, a fraction).
    repondre (table, "faders-faits", juce::JSON::parse (R"([{"piste":11,"valeur":70,"db":-5.5},{"piste":13,"valeur":60},
        {"piste":99,"valeur":5,"db":0},{"piste":14,"valeur":90,"db":-1.2},{"piste":14,"valeur":91,"db":-1.1},{"piste":13,"db":-9},
        {"piste":13,"valeur":1e300,"db":-8},{"piste":11.5,"valeur":3,"db":-7},{"piste":14,"valeur":92.5,"db":-6},
        {"piste":4294967307,"valeur":4,"db":-5}])"));

    const auto& lignes = mix().lireSuivi().lignes;
    // 4294967307 is 2^32 + 11: cut to 32 bits it would name track 11 and replace 70 by 4. Likewise
    // 11.5 cut to 11 would leave 3.
    EXPECT_EQ (lignes[2].valeurApres, 70);
    EXPECT_DOUBLE_EQ (lignes[2].nouveau, -5.5);
    EXPECT_EQ (lignes[3].valeurApres, 60);
    // The entry with a position but no "db" keeps the requested -2.0. The later entries for track
    // 13 have a missing or unusable position, so their -9 and -8 are discarded as well.
    EXPECT_DOUBLE_EQ (lignes[3].nouveau, -2.0);
    // Of 90, 91 and 92.5 the last usable one wins. The fraction is refused as a whole, so its -6
    // does not reach the line either.
    EXPECT_EQ (lignes[4].valeurApres, 91);
    EXPECT_DOUBLE_EQ (lignes[4].nouveau, -1.1);
    EXPECT_TRUE (acces().cotes.fadersAppliques);
    EXPECT_NE (mix().lireSuivi().etat, EtatChef::Application);
    // The test fixes only that the run has moved on: an adjusting state and the comparison are
    // both accepted.
    EXPECT_TRUE (estEnReglage (mix().lireSuivi().etat) || mix().lireSuivi().etat == EtatChef::Comparaison) << mix().lireSuivi().etat;
}

// With only a Tranchel line there is no fader entry, hence no request and no reply to wait for:
// the step after the faders starts inside the same call to appliquer.
TEST_F (ApplicationMix, sansFaderLaSuiteVientAussitot)
{
    FauxFrere table ("Kolmeri Mix", "", {}, "table");
    FauxFrere kick ("Tranchel", "Kick", { { "volume", -2.0f } });
    attendreMembres (2);
    const int nKick = kick.numero (chef());

    LigneProposition l;
    l.piste = 10; l.plugin = "Tranchel"; l.membreTranchel = nKick; l.nouveau = 1.0;
    acces().places.tranchelParPiste = { { 0, nKick } };
    acces().suivi.lignes = { l };
    acces().suivi.etat = EtatChef::Proposition;

    mix().appliquer();

    EXPECT_TRUE (acces().cotes.fadersAppliques);
    EXPECT_NE (mix().lireSuivi().etat, EtatChef::Application);
    EXPECT_NE (mix().lireSuivi().etat, EtatChef::Proposition);
    // Only the first value received is compared, so settings sent by later steps of the run do not
    // disturb the test.
    attendreRecus (kick, 1);
    EXPECT_EQ (kick.recus.front(), (std::pair<std::string, float> { "volume", 1.0f }));
    EXPECT_TRUE (table.messages.empty());
}

// The companion is present but stays silent. The plugins can be given back their old values, but
// the engine cannot know whether the faders moved, so the status tells the user how to undo them.
TEST_F (ApplicationMix, fadersSansReponseRendentLAvantEtDisentDeDefaireLesFaders)
{
    FauxFrere table ("Kolmeri Mix", "", {}, "table");
    FauxFrere kick ("Tranchel", "Kick", { { "volume", -2.0f }, { "pan", 5.0f } });
    attendreMembres (2);
    const int nKick = kick.numero (chef());

    LigneProposition l;
    l.piste = 10; l.plugin = "Tranchel"; l.membreTranchel = nKick; l.nouveau = 1.0; l.pan = -20.0f;
    acces().places.tranchelParPiste = { { 0, nKick } };
    acces().suivi.lignes = { l, ligneFader (11, "fader", -3.0, -5.0, 80) };
    acces().suivi.etat = EtatChef::Proposition;
    mix().appliquer();
    attendreRecus (kick, 2);
    kick.recus.clear();

    // 30 + 4 s: the first tick past the deadline stops the run and gives the before side back;
    // the faders may have moved all the same.
    const double echeance = acces().demandeTable.echeance;
    EXPECT_DOUBLE_EQ (echeance, t + 34000.0);

    // The second condition bounds the loop, so an engine that never gave up would fail the checks
    // below instead of hanging the test. The deadline is 680 ticks away and the 681st passes it.
    while (mix().lireSuivi().enAttente && t < echeance + 1000.0)
    {
        t += 50.0;
        mix().timerCallback();
    }

    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    EXPECT_EQ (statut(), "Kolmeri Mix ne répond plus (faders-faits). Tes plugins sont revenus comme avant ; pour les faders, "
                         "Cmd+Z dans ton logiciel.");
    EXPECT_TRUE (mix().lireSuivi().arretSurErreur);
    // Both values return in the order in which they were noted, ending at the values published
    // before the button was pressed.
    attendreRecus (kick, 2);
    EXPECT_EQ (kick.recus, (Recus { { "volume", -2.0f }, { "pan", 5.0f } }));
}

//==============================================================================
TEST_F (ApplicationMix, lApresRassembleToutSansRienEnvoyer)
{
    FauxFrere table ("Kolmeri Mix", "", {}, "table");
    FauxFrere kick ("Tranchel", "Kick", { { "volume", -2.0f } });
    attendreMembres (2);
    const int nKick = kick.numero (chef());
    // No sibling holds these numbers. The after list is only gathered here, not sent, so the
    // plugins need not be connected.
    constexpr int lumivo = 50, souflan = 60, largeon = 70, eqMaster = 71, collane = 72, crestol = 73;

    acces().cotes.reglagesAvant = { { nKick, "volume", -2.0f }, { nKick, "pan", 5.0f }, { lumivo, "seuil", -30.0f } };
    // Two overlaps show the order of priority. The listening value -24 replaces the before value
    // -30 for seuil, and for the reduction this 4 is itself replaced by the 6 on the proposal
    // line.
    acces().entendu.reglagesEcoute = { { lumivo, "seuil", -24.0f }, { souflan, "reduction", 4.0f } };

    LigneProposition lk;
    lk.piste = 10; lk.plugin = "Tranchel"; lk.membreTranchel = nKick; lk.nouveau = -1.0;
    lk.eq = true; lk.coupeBas = 20.5f; lk.boue = -2.0f; lk.graveGain = 1.5f;
    lk.comp = true; lk.compSeuil = -22.0f; lk.compGain = 2.5f;

    LigneProposition ls;
    ls.piste = -1; ls.plugin = "Souflan"; ls.membre = souflan; ls.reglages = { { "reduction", 6.0f }, { "ronflement", 1.0f } };

    acces().suivi.lignes = { lk, ls };
    acces().suivi.etat = EtatChef::Verification;
    acces().suivi.styleResolu = Style::Electro;
    acces().places.membreLargeonMaster = largeon;
    acces().places.membreTranchelMaster = eqMaster;
    acces().places.membreCollane = collane;
    acces().places.membreCrestol = crestol;
    // Array positions start at 0 and ids at 1: the 15 at index 1 becomes elargir2, and the 100 at
    // index 0 of the next array becomes mono1.
    acces().chaine.elargir = { 0.0f, 15.0f, 0.0f, 0.0f };
    acces().chaine.mono = { 100.0f, 0.0f, 0.0f, 0.0f };
    // The gains do not follow the numbering of the bands: the first goes to graveGain, the second
    // to cloche3Gain and the last to aiguGain.
    acces().chaine.gainsEqMaster = { 0.5f, -1.0f, 0.0f, 1.0f, 1.5f };
    acces().chaine.seuilCollane = -14.0f;
    acces().chaine.entreeCrestol = 3.0f;
    // A gain other than zero is stored so that its return to 0 dB on entering the comparison can
    // be seen.
    AccesEssaiProcesseur (processeur).gainSortieDb.store (2.0f);

    acces().preparerComparaison();

    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Comparaison);
    EXPECT_TRUE (mix().lireSuivi().coteApres);
    EXPECT_EQ (statut(), "Tu entends l'APRÈS. Compare avec « Avant », puis garde ou annule.");
    EXPECT_EQ (AccesEssaiProcesseur (processeur).gainSortieDb.load(), 0.0f);
    EXPECT_EQ (changements, 1);

    const auto& r = acces().cotes.reglagesApres;
    // A repeated pair replaces its value instead of adding an entry, so 62 counts distinct pairs.
    // Adding or removing an id in one of the gathered lists changes this number. The assertion is
    // fatal because entries are indexed just below.
    ASSERT_EQ (r.size(), 62u);

    // The before side's pairs keep their places; later values override earlier ones.
    EXPECT_EQ (r[0].parametre, "volume");
    EXPECT_EQ (r[0].valeur, -1.0f);
    EXPECT_EQ (r[1].parametre, "pan");
    EXPECT_EQ (r[1].valeur, 5.0f);      // a NaN pan on the line leaves the pan alone

    const struct { int membre; const char* id; float valeur; } attendus[] = {
        { lumivo, "seuil", -24.0f }, { souflan, "reduction", 6.0f }, { souflan, "ronflement", 1.0f },
        { nKick, "coupeBas", 20.0f }, { nKick, "cloche1Gain", -2.0f }, { nKick, "graveFreq", 55.0f }, { nKick, "graveGain", 1.5f },
        { nKick, "compSeuil", -22.0f }, { nKick, "compGain", 2.5f }, { nKick, "compMix", 100.0f },
        { largeon, "coupe3", 5000.0f }, { largeon, "elargir2", 15.0f }, { largeon, "mono1", 100.0f },
        { eqMaster, "graveGain", 0.5f }, { eqMaster, "cloche3Gain", -1.0f }, { eqMaster, "cloche1Q", 0.8f },
        { eqMaster, "aiguFreq", 8000.0f }, { eqMaster, "aiguGain", 1.5f },
        { collane, "makeUp", (float) colleVisee (Style::Electro) }, { collane, "threshold", -14.0f },
        { crestol, "plafond", -1.2f }, { crestol, "entree", 3.0f },
    };

    // apres returns an optional, so a missing pair fails the comparison even where the expected
    // value is close to zero.
    for (const auto& a : attendus)
        EXPECT_EQ (apres (a.membre, a.id), a.valeur) << a.membre << " " << a.id;

    EXPECT_FALSE (apres (nKick, "cloche3Gain").has_value());

    // Anything already sent is let through first; without this the two empty checks could pass
    // while a message was still on its way.
    toutRecu ({ &kick, &table });
    EXPECT_TRUE (kick.recus.empty());
    EXPECT_TRUE (table.messages.empty());
}

// Each toggle sends the plugin values at once and asks the companion to place the faders; the side
// shown changes only when the reply arrives. Keep and undo pressed on the wrong side first go
// through such a toggle, then finish on its reply.
TEST_F (ApplicationMix, basculesAvecFadersPuisGarderEtAnnuler)
{
    FauxFrere table ("Kolmeri Mix", "", {}, "table");
    FauxFrere kick ("Tranchel", "Kick", { { "volume", -2.0f } });
    FauxFrere lumivo ("Lumivo", "Lead Vox", { { "seuil", -30.0f } });
    attendreMembres (3);
    const int nKick = kick.numero (chef()), nLumivo = lumivo.numero (chef());

    // Called again before the undo part, because keeping has ended the comparison and emptied the
    // listening lists.
    const auto preparer = [&]
    {
        acces().cotes.reglagesAvant = { { nKick, "volume", -2.0f }, { nLumivo, "seuil", -30.0f } };
        acces().cotes.reglagesApres = { { nKick, "volume", -1.0f }, { nLumivo, "seuil", -24.0f } };
        acces().entendu.avantEcoute = { { nLumivo, "seuil", -30.0f } };
        acces().entendu.reglagesEcoute = { { nLumivo, "seuil", -24.0f } };
        // The last line has no after position, so it counts on the way back but not on the way
        // forward: four entries for the before side, three for the after side.
        acces().suivi.lignes = { ligneFader (11, "fader", -3.0, -5.0, 80, 81), ligneFader (12, "fader", -1.0, -2.0, 70, 71),
                               ligneFader (13, "sortie", 0.0, -1.0, 60, 61), ligneFader (14, "fader", -6.0, -4.0, 50) };
        acces().suivi.notes = { "une note" };
        acces().suivi.etat = EtatChef::Comparaison;
        acces().suivi.coteApres = true;
        mix().startTimer (50);
    };

    preparer();

    // Before: every fader, its old position; four entries give 30 + 12 s.
    AccesEssaiProcesseur (processeur).gainSortieDb.store (2.0f);
    mix().ecouterAvant();
    EXPECT_EQ (AccesEssaiProcesseur (processeur).gainSortieDb.load(), 0.0f);
    EXPECT_TRUE (mix().lireSuivi().enAttente);
    // Still the after side: until the faders have moved, what is heard is not yet the old mix.
    EXPECT_TRUE (mix().lireSuivi().coteApres);
    EXPECT_EQ (statut(), "Retour à l'avant…");
    EXPECT_DOUBLE_EQ (acces().demandeTable.echeance, t + 42000.0);
    attendreMessages (table, 1);
    ASSERT_EQ (table.messages.size(), 1u);
    EXPECT_EQ (table.messages[0]["type"].toString(), "placer");
    // Unlike "faders", "placer" gives the noted position along with the decibels, so a fader
    // returns to the very place it had.
    EXPECT_EQ (entreesDe (table.messages[0]), (std::vector<Entree> { { 11, 80, -3.0 }, { 12, 70, -1.0 }, { 13, 60, 0.0 }, { 14, 50, -6.0 } }));
    attendreRecus (kick, 1);
    EXPECT_EQ (kick.recus, (Recus { { "volume", -2.0f } }));

    // Nothing while the faders move.
    mix().appliquer();
    mix().garder();
    mix().annuler();
    mix().ecouterAvant();
    toutRecu (table);
    EXPECT_EQ (table.messages.size(), 1u);

    repondre (table, "placer-fait");
    EXPECT_FALSE (mix().lireSuivi().coteApres);
    EXPECT_EQ (statut(), texteAvant);

    // "Avant" on the before side does nothing.
    mix().ecouterAvant();
    toutRecu (table);
    EXPECT_EQ (table.messages.size(), 1u);

    // After: the fader never reported is left out.
    mix().appliquer();
    EXPECT_EQ (statut(), "Retour à l'après…");
    // Placing is allowed 3 s per entry on top of 30 s: three entries give 39 s, where four gave 42
    // s.
    EXPECT_DOUBLE_EQ (acces().demandeTable.echeance, t + 39000.0);
    attendreMessages (table, 2);
    EXPECT_EQ (entreesDe (table.messages[1]), (std::vector<Entree> { { 11, 81, -5.0 }, { 12, 71, -2.0 }, { 13, 61, -1.0 } }));
    repondre (table, "placer-fait");
    EXPECT_TRUE (mix().lireSuivi().coteApres);
    EXPECT_EQ (statut(), texteApres);

    // The after button on the after side sends the after side again.
    mix().appliquer();
    attendreMessages (table, 3);
    repondre (table, "placer-fait");
    EXPECT_EQ (statut(), texteApres);

    // Keep from the before side: back to the after side first, then kept.
    mix().ecouterAvant();
    attendreMessages (table, 4);
    repondre (table, "placer-fait");
    toutRecu ({ &kick, &lumivo });      // what was sent before has arrived: none of it is counted below
    kick.recus.clear();
    mix().garder();
    // Keeping is not final yet. The run stays in the comparison until the faders are back on the
    // after side, so what is kept is what is heard.
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Comparaison);
    attendreMessages (table, 5);
    EXPECT_EQ (entreesDe (table.messages[4]).size(), 3u);
    attendreRecus (kick, 1);
    EXPECT_EQ (kick.recus, (Recus { { "volume", -1.0f } }));
    repondre (table, "placer-fait");
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    EXPECT_TRUE (mix().lireSuivi().coteApres);
    EXPECT_EQ (statut(), texteGarde);
    EXPECT_EQ (mix().lireSuivi().lignes.size(), 4u);
    EXPECT_EQ (mix().lireSuivi().notes.size(), 1u);
    // The listening values are forgotten without being sent: once the result is kept there must be
    // nothing left to give back.
    EXPECT_TRUE (acces().entendu.avantEcoute.empty());
    EXPECT_TRUE (acces().entendu.reglagesEcoute.empty());
    EXPECT_FALSE (mix().isTimerRunning());

    // Undo from the after side: back to the before side first, then undone.
    preparer();
    toutRecu ({ &kick, &lumivo });      // what was sent before has arrived: none of it is counted below
    kick.recus.clear();
    lumivo.recus.clear();
    // Earlier toggles have left messages in the list, so the next request is counted from here
    // rather than from zero.
    const size_t envoyes = table.messages.size();
    mix().annuler();
    attendreMessages (table, envoyes + 1);
    EXPECT_EQ (entreesDe (table.messages.back()).size(), 4u);
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Comparaison);
    repondre (table, "placer-fait");
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    EXPECT_FALSE (mix().lireSuivi().coteApres);
    EXPECT_EQ (statut(), texteAnnule);
    EXPECT_TRUE (mix().lireSuivi().lignes.empty());
    EXPECT_TRUE (mix().lireSuivi().notes.empty());
    EXPECT_TRUE (acces().entendu.avantEcoute.empty());
    EXPECT_FALSE (mix().isTimerRunning());
    EXPECT_FALSE (mix().lireSuivi().arretSurErreur);
    attendreRecus (lumivo, 2);
    EXPECT_EQ (lumivo.recus, (Recus { { "seuil", -30.0f }, { "seuil", -30.0f } }));   // the before side, then the listening values
    attendreRecus (kick, 1);
    // The kick receives its old volume just once, as it has no entry among the listening values
    // that are sent back at the end.
    EXPECT_EQ (kick.recus, (Recus { { "volume", -2.0f } }));
}

// Without a fader line no request is needed, so both toggles and the keep complete inside the
// button call. The companion is connected all the same, to show that it is not asked anything.
TEST_F (ApplicationMix, sansFaderLesBasculesSontImmediates)
{
    FauxFrere table ("Kolmeri Mix", "", {}, "table");
    FauxFrere kick ("Tranchel", "Kick", { { "volume", -2.0f } });
    FauxFrere lumivo ("Lumivo", "Lead Vox", { { "seuil", -30.0f } });
    attendreMembres (3);
    const int nKick = kick.numero (chef()), nLumivo = lumivo.numero (chef());

    LigneProposition l;
    l.piste = 10; l.plugin = "Tranchel"; l.membreTranchel = nKick; l.nouveau = -1.0;

    acces().cotes.reglagesAvant = { { nKick, "volume", -2.0f } };
    acces().cotes.reglagesApres = { { nKick, "volume", -1.0f } };
    acces().suivi.lignes = { l };
    acces().suivi.etat = EtatChef::Comparaison;
    acces().suivi.coteApres = true;
    mix().startTimer (50);

    mix().ecouterAvant();
    EXPECT_FALSE (mix().lireSuivi().enAttente);
    EXPECT_FALSE (mix().lireSuivi().coteApres);
    EXPECT_EQ (statut(), texteAvant);
    mix().appliquer();
    EXPECT_TRUE (mix().lireSuivi().coteApres);
    EXPECT_EQ (statut(), texteApres);
    attendreRecus (kick, 2);
    // No waiting between the two presses: the old volume and then the new one must arrive in the
    // order sent.
    EXPECT_EQ (kick.recus, (Recus { { "volume", -2.0f }, { "volume", -1.0f } }));

    // Keep on the after side: at once, the proposal stays shown.
    mix().garder();
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    EXPECT_EQ (statut(), texteGarde);
    EXPECT_EQ (mix().lireSuivi().lignes.size(), 1u);
    EXPECT_FALSE (mix().isTimerRunning());

    // Undo in Proposition: nothing was applied, only the listening-time settings go back.
    toutRecu ({ &kick, &lumivo });      // what was sent before has arrived: none of it is counted below
    // Emptied so that the check at the end can show that undoing a mere proposal sends nothing to
    // a plugin absent from the listening values.
    kick.recus.clear();
    acces().entendu.avantEcoute = { { nLumivo, "seuil", -30.0f } };
    acces().entendu.reglagesEcoute = { { nLumivo, "seuil", -24.0f } };
    acces().suivi.etat = EtatChef::Proposition;
    const int avant = changements;
    mix().annuler();
    EXPECT_EQ (changements, avant + 1);
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    EXPECT_EQ (statut(), texteAnnule);
    EXPECT_TRUE (mix().lireSuivi().lignes.empty());
    EXPECT_TRUE (acces().entendu.avantEcoute.empty());
    EXPECT_TRUE (acces().entendu.reglagesEcoute.empty());
    attendreRecus (lumivo, 1);
    EXPECT_EQ (lumivo.recus, (Recus { { "seuil", -30.0f } }));
    EXPECT_TRUE (kick.recus.empty());
    EXPECT_TRUE (table.messages.empty());
}

// Keeping from the before side needs the faders moved first. With no companion to move them the
// run stops with an error and does not report the mix as kept.
TEST_F (ApplicationMix, sansKolmeriMixLaBasculeArreteSansGarder)
{
    FauxFrere kick ("Tranchel", "Kick", { { "volume", -2.0f } });
    attendreMembres (1);
    const int nKick = kick.numero (chef());

    acces().cotes.reglagesAvant = { { nKick, "volume", -2.0f } };
    acces().cotes.reglagesApres = { { nKick, "volume", -1.0f } };
    // Both positions are known, so this line does produce a fader entry; without one the toggle
    // would succeed with no companion at all.
    acces().suivi.lignes = { ligneFader (11, "fader", -3.0, -5.0, 80, 81) };
    acces().suivi.etat = EtatChef::Comparaison;
    acces().suivi.coteApres = false;

    mix().garder();

    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    EXPECT_EQ (statut(), "Kolmeri Mix n'est plus branché.");
    EXPECT_TRUE (mix().lireSuivi().arretSurErreur);
    // The proposal stays shown after this stop, unlike after an undo, which empties the lines.
    EXPECT_EQ (mix().lireSuivi().lignes.size(), 1u);
}
