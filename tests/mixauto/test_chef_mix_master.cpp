// The master steps of the engine against the real link leader, with fake siblings on the real
// member side publishing their meters; the steps and rounds are driven directly on a fake clock.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "mixauto/Propositions.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    // The final 0 makes setenv keep a value already in the environment, so the number is a
    // default. The comma expression gives true, which lets SetUp assert that this static
    // initialiser has run.
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "30410", 0), true);

    // The Multrel step writes the journal: never into the user's folder.
    const bool journalChoisi = (::setenv ("KOLMERI_JOURNAL_MIX", "/tmp/vernalux-test-chef-mix-master.json", 0), true);

    using essai::FauxFrere;

    // What the steps set is published: a value that could not be given back is never sent.
    const essai::Valeurs collanePubliee { { "threshold", -10.0f }, { "ratio", 1.0f }, { "attack", 3.0f }, { "release", 2.0f },
                                          { "makeUp", 0.0f }, { "mix", 100.0f }, { "scHpf", 0.0f } };
    // These five keys are the ones the final volume step sends first. Published values such as
    // plafond -1.0 differ from those sent (-1.2), so the tests can tell the two apart.
    const essai::Valeurs crestolPublie { { "entree", 0.0f }, { "plafond", -1.0f }, { "caractere", 40.0f }, { "douceur", 20.0f },
                                         { "delta", 0.0f } };

    // Level and position are fixed, as the tests here tell tracks apart by id and name.
    juce::var piste (int id, const char* nom)
    {
        return objetVar ({ { "piste", id }, { "nom", nom }, { "db", 0.0 }, { "valeur", 80 } });
    }

    // Compares whole strings, so a changed decimal, dash or full stop in a note fails the test.
    // The function of the same name in test_chef_mix_proposition.cpp looks for a part of the text
    // instead.
    bool contient (const std::vector<std::string>& textes, const std::string& texte)
    {
        return std::find (textes.begin(), textes.end(), texte) != textes.end();
    }

    // Adds a synchronised send to the engine fixture. The link delivers in real time while the
    // steps run on the fake clock, so a test publishes first, which waits for the leader, and then
    // calls a round with the time it wants.
    class MasterMix : public essai::MoteurEssai
    {
    protected:
        // A fatal assertion here ends SetUp before the base has started anything, and gtest then
        // skips the test body.
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi && journalChoisi);
            MoteurEssai::SetUp();
        }

        /** Sends one message from the fake and waits until the leader holds it as its last. */
        void publier (FauxFrere& f, const juce::var& contenu)
        {
            // A counter tells two equal messages apart.
            juce::var message (contenu.getDynamicObject()->clone().get());
            // Written on the clone: a juce::var holds its object by reference, so setting it on
            // contenu would change the caller's message too.
            message.getDynamicObject()->setProperty ("essai", ++envois);
            f.membre.envoyer (message);
            // Taken after the counter is set, so it is the text of what was really sent. Text is
            // compared because two vars holding separate objects are not equal, even with the same
            // content.
            const auto texte = juce::JSON::toString (message, true);
            // A timeout here leaves publier, not the calling test: the test body goes on with the
            // old message and will most likely fail further down as well.
            ASSERT_TRUE (essai::attendreQue ([&]
            {
                // The list is asked for again at each attempt. A fake the leader does not list yet
                // gives false, so the wait goes on instead of failing at once.
                for (const auto& m : chef().listeMembres())
                    if (m.id == f.membre.id)
                        return juce::JSON::toString (m.dernierMessage, true) == texte;

                return false;
            }));
        }

        // Shared by all the fakes of one test and back at 0 for the next, since gtest builds a new
        // fixture for each test. The first message carries 1.
        int envois = 0;
    };

    // The loudness is constant, so in the level test the peaks alone can explain a change of gain.
    juce::var mesuresPiste (double crete, double secondes)
    {
        return objetVar ({ { "type", "mesures" }, { "crete", crete }, { "lufs", -20.0 }, { "secondes", secondes } });
    }
}

//==============================================================================
TEST_F (MasterMix, niveauxDuKickEtDesPistes)
{
    // The published volume is the starting point of the sums below: 0 for the kick, -2 for the
    // hat.
    FauxFrere kick ("Tranchel", "Kick", { { "volume", 0.0f } });
    FauxFrere hat ("Tranchel", "Hat", { { "volume", -2.0f } });
    FauxFrere collane ("Collane", "Stereo Out", collanePubliee);
    attendreMembres (3);

    // The leader gives the numbers, so they can be asked for once the three members have joined.
    const int nKick = kick.numero (chef()), nHat = hat.numero (chef());
    // This is a handle onto the engine, not a copy of its state: what is written through m is seen
    // by the steps, and what they change is read back through it.
    auto m = acces();
    m.places.pistes = juce::Array<juce::var> { piste (101, "Kick"), piste (102, "Hat"), piste (103, "Stereo Out") };
    // The keys are positions in places.pistes (0, 1), not the track ids 101 and 102 that the lines
    // carry.
    m.places.tranchelParPiste = { { 0, nKick }, { 1, nHat } };
    // Runs parallel to places.pistes, one family per track in the same order. The kick is found
    // through it.
    m.conclusions.famillesRetenues = { Famille::Kick, Famille::Charleston, Famille::BusSortie };
    m.places.membreCollane = collane.numero (chef());
    m.suivi.styleResolu = Style::Rock;

    LigneProposition ligneKick;
    ligneKick.piste = 101;
    ligneKick.nom = "Kick";
    ligneKick.plugin = "Tranchel";
    ligneKick.membreTranchel = nKick;
    ligneKick.raison = "le kick";
    LigneProposition ligneCollane;
    ligneCollane.piste = -1;
    ligneCollane.plugin = "Collane";
    // The hat has no line on purpose: the step must make one when it first changes the hat, and
    // place it before the Collane line, whose piste is -1.
    m.suivi.lignes = { ligneKick, ligneCollane };

    // Any value other than 0 will do: it shows that the step clears a pause left from before.
    m.etape.debutPause = 5.0;
    m.etapeNiveauKick();
    EXPECT_EQ (m.suivi.etat, EtatChef::NiveauKick);
    EXPECT_EQ (m.suivi.statut, "Je cale le kick à −12 dB et les pistes autour…");
    EXPECT_EQ (m.etape.debutPause, 0.0);
    // Two entries for three tracks: the output has no Tranchel, so its peak is not followed here.
    ASSERT_EQ (m.affinage.cretesPistes.size(), 2u);
    EXPECT_TRUE (m.affinage.cretesPistes[0].estKick);
    EXPECT_FALSE (m.affinage.cretesPistes[1].estKick);

    // Captured by reference, so the time given by the fakes keeps growing from one round to the
    // next, 0.35 s per reading like the clock.
    double secondes = 10.0;

    // Six readings of kick, hat and master per round, one per 350 ms poll.
    const auto tourComplet = [&] (double kickDb, double hatDb, double masterDb)
    {
        // The last call comes at debut + 2950 ms and t stays there, so the first reading of the
        // next round is again 1200 ms after the end of this one.
        const double debut = t;

        for (int i = 0; i < 6; ++i)
        {
            secondes += 0.35;
            // With kickDb at -8 the six values run from -8 to -10.5. A mean would give -9.25 and
            // so another correction than the one expected below.
            publier (kick, mesuresPiste (kickDb - i * 0.5, secondes));    // the largest peak counts
            publier (hat, mesuresPiste (hatDb, secondes));
            publier (collane, objetVar ({ { "type", "mesures" }, { "entree", masterDb } }));
            // The real time spent waiting in publier does not count: the step sees the fake time
            // set here, after the three messages have arrived.
            t = debut + 1200.0 + 350.0 * i;
            m.tourNiveauKick (t);
        }
    };

    // Nothing is read in the first 1200 ms.
    publier (kick, mesuresPiste (-8.0, secondes));
    // The time is passed without moving t, so the full round below still starts from the beginning
    // of the step.
    m.tourNiveauKick (t + 1100.0);
    EXPECT_TRUE (m.affinage.cretesPistes[0].cretes.empty());

    // Kick at -8, master at -4: everything down 4 dB; the hat, 2 dB above the kick after it, 2 more.
    tourComplet (-8.0, -6.0, -4.0);
    // An assertion that stops the test: the lines and settings checked next exist once six
    // readings have closed the round.
    ASSERT_EQ (m.etape.tour, 1);
    EXPECT_EQ (m.suivi.statut, "Kick à −8,0 dB, master à −4,0 dB : je règle (tour 1)…");
    ASSERT_EQ (m.suivi.lignes.size(), 3u);
    // The kick is 4 dB above its -12 dB target and its volume was 0, so both the new volume and
    // the gain are -4.
    EXPECT_EQ (m.suivi.lignes[0].nouveau, -4.0);
    EXPECT_EQ (m.suivi.lignes[0].gain, -4.0);
    EXPECT_EQ (m.suivi.lignes[0].raison, "le kick");

    // This reference points into the vector, so it is used up to the next round and no further;
    // after that the lines are read by index again.
    const auto& ligneHat = m.suivi.lignes[1];     // made before the master lines
    EXPECT_EQ (ligneHat.piste, 102);
    EXPECT_EQ (ligneHat.nom, "Hat");
    EXPECT_EQ (ligneHat.plugin, "Tranchel");
    EXPECT_EQ (ligneHat.membreTranchel, nHat);
    EXPECT_EQ (ligneHat.ancien, -2.0);
    // From -2, 4 dB go with the whole mix. That leaves the hat's peak at -10 against a kick at
    // -12, so 2 more go: -2 - 4 - 2 = -8.
    EXPECT_EQ (ligneHat.nouveau, -8.0);
    EXPECT_EQ (ligneHat.raison, "le niveau d'ensemble (le kick à −12 dB) · crête ramenée sous le kick");
    EXPECT_EQ (m.suivi.lignes[2].plugin, "Collane");
    // Lines change at once, but settings travel over the link, so their arrival has to be awaited
    // before the fakes are read.
    attendreReglages (kick, 1);
    attendreReglages (hat, 1);
    EXPECT_EQ (kick.dernier ("volume"), -4.0f);
    EXPECT_EQ (hat.dernier ("volume"), -8.0f);

    // The hat still 3 dB above the kick: cut again, the reason keeps one suffix.
    tourComplet (-12.0, -9.0, -8.0);
    ASSERT_EQ (m.etape.tour, 2);
    EXPECT_EQ (m.suivi.lignes[1].nouveau, -11.0);
    // The gain is counted from the original volume, not from the previous round: -11 - (-2) = -9,
    // although this round took off just 3 dB.
    EXPECT_EQ (m.suivi.lignes[1].gain, -9.0);
    EXPECT_EQ (m.suivi.lignes[1].raison, "le niveau d'ensemble (le kick à −12 dB) · crête ramenée sous le kick");
    // The kick now measures its target of -12, so its line stays where the first round put it.
    EXPECT_EQ (m.suivi.lignes[0].nouveau, -4.0);

    // In place: the note gives the last reading; no Multrel to ask, so the glue follows.
    tourComplet (-12.0, -12.5, -8.0);
    EXPECT_TRUE (contient (m.suivi.notes, "Niveaux mesurés : kick à −12,0 dB, master à −8,0 dB avant traitement.")) << m.suivi.notes.size();
    // The glue step starts from this level, which is how the threshold of -16 checked below comes
    // about.
    EXPECT_EQ (m.chaine.niveauMaster, -8.0);
    EXPECT_EQ (m.suivi.etat, EtatChef::Colle);
    // The counter is shared by the steps, so it must start again at 0 or the glue would begin with
    // rounds already used.
    EXPECT_EQ (m.etape.tour, 0);
    EXPECT_FLOAT_EQ (m.chaine.seuilCollane, -16.0f);

    // Compared as an ordered list: the threshold comes last, once the rest of the compressor is
    // set. mix is sent even though the fake already publishes 100.
    const std::vector<std::pair<std::string, float>> colle { { "ratio", 0.0f }, { "attack", 5.0f }, { "release", 4.0f }, { "scHpf", 2.0f },
                                                             { "mix", 100.0f }, { "makeUp", 2.5f }, { "threshold", -16.0f } };
    attendreReglages (collane, colle.size());
    EXPECT_EQ (collane.recus, colle);
}

TEST_F (MasterMix, rienAMesurerEtMasterSeul)
{
    FauxFrere collane ("Collane", "Stereo Out", collanePubliee);
    attendreMembres (1);

    auto m = acces();
    // No track and no Tranchel is declared, which leaves the master level given by the Collane as
    // the one thing to measure.
    m.places.membreCollane = collane.numero (chef());

    // No Tranchel and a Collane that says nothing: after 8 s the levels stay as proposed.
    m.etapeNiveauKick();

    // The calls run from 1200 to 8200 ms in steps of 350. The one before the last, at 7850, is
    // still under 8 s, so the step gives up on the last.
    for (double dt = 1200.0; dt <= 8400.0; dt += 350.0)
        m.tourNiveauKick (t + dt);

    EXPECT_TRUE (contient (m.suivi.notes, "Rien n'a pu être mesuré (pas de kick avec Tranchel, et Collane ne donne rien) : niveaux laissés comme prévu."));
    EXPECT_EQ (m.suivi.etat, EtatChef::Colle);
    EXPECT_FLOAT_EQ (m.chaine.seuilCollane, -14.0f);       // from the aimed master level

    // The same without Tranchel, the master heard at -10 dB: within 1 dB after the first round.
    t += 20000.0;
    // Emptied so that the note checked below can only come from the second run.
    m.suivi.notes.clear();
    m.etapeNiveauKick();
    const double debut = t;

    for (int i = 0; i < 6; ++i)
    {
        // The entree field is what the step takes as the master level: -6.5 comes back in the
        // note, while the kick's place is taken by the words for a missing one.
        publier (collane, objetVar ({ { "type", "mesures" }, { "entree", -6.5 } }));
        m.tourNiveauKick (debut + 1200.0 + 350.0 * i);
    }

    EXPECT_TRUE (contient (m.suivi.notes, "Niveaux mesurés : pas de kick mesuré, master à −6,5 dB avant traitement."));
}

//==============================================================================
TEST_F (MasterMix, ecouteDesMultrel)
{
    // seuil1 and ratio1 are published because the result further down sets them; without a value
    // to go back to, they would not be sent.
    FauxFrere multrel ("Multrel", "Stereo Out", { { "mix", 100.0f }, { "seuil1", 0.0f }, { "ratio1", 2.0f } });
    FauxFrere bus ("Multrel", "Bus Drums");
    FauxFrere crestol ("Crestol", "Stereo Out", crestolPublie);
    attendreMembres (3);

    auto m = acces();
    const int nMaster = multrel.numero (chef()), nBus = bus.numero (chef());
    // Both are asked at the same time, and the step has to wait for the two answers before it
    // moves on.
    m.places.multrelsAEcouter = { nMaster, nBus };
    m.places.membreCrestol = crestol.numero (chef());
    m.ecoutesFreres.demandesEcoute[999] = { 7, t - 100.0 };        // a listen that never ended earlier
    // A placeholder that is not an array, to see it replaced by the list of results.
    m.conclusions.journal = objetVar ({ { "multrel", "?" } });
    // Removed first, or the check at the end could read a file left by an earlier run. The path is
    // taken from the environment because a value set outside takes precedence over the default.
    juce::File (std::getenv ("KOLMERI_JOURNAL_MIX")).deleteFile();

    LigneProposition ligne;
    ligne.piste = -1;
    ligne.nom = "Master";
    ligne.plugin = "Multrel";
    ligne.membre = nMaster;
    // The master Multrel has a line and the bus one has none, so the failure of the bus can show
    // in the notes alone.
    m.suivi.lignes = { ligne };

    m.etapeMultrel();
    EXPECT_EQ (m.suivi.etat, EtatChef::EcouteMultrel);
    // The leftover entry is gone, so the step waits for its own two requests.
    EXPECT_EQ (m.ecoutesFreres.demandesEcoute.count (999), 0u);
    // Both messages must be there before index 0 is read below.
    ASSERT_TRUE (essai::attendreQue ([&] { return ! multrel.messages.empty() && ! bus.messages.empty(); }));
    EXPECT_EQ (multrel.messages[0]["type"].toString(), "ecoute-chef");
    EXPECT_EQ (multrel.messages[0]["ou"].toString(), "master");
    EXPECT_EQ (bus.messages[0]["ou"].toString(), "bus");

    // Still listening: nothing moves.
    m.tourMultrel();
    EXPECT_EQ (m.suivi.etat, EtatChef::EcouteMultrel);

    // The answer repeats the n of the request, which ties it to this listen. The settings are
    // plain JSON integers here and reach the fake as floats.
    publier (multrel, juce::JSON::parse ("{\"type\":\"mesures\",\"ecouteChef\":{\"n\":" + multrel.messages[0]["n"].toString()
                                         + ",\"fini\":true,\"resultat\":{\"resume\":\"Bas tenus\",\"reglages\":{\"seuil1\":-20,\"ratio1\":2.5}}}}"));
    // A listen that ended badly: fini is true, but erreur stands where resultat would be.
    publier (bus, juce::JSON::parse ("{\"type\":\"mesures\",\"ecouteChef\":{\"n\":" + bus.messages[0]["n"].toString()
                                     + ",\"fini\":true,\"erreur\":\"pas de son\"}}"));
    m.tourMultrel();

    // Two settings for the Multrel that answered well. The bus receives none, since an error gives
    // nothing to apply.
    attendreReglages (multrel, 2);
    EXPECT_EQ (multrel.recus, (std::vector<std::pair<std::string, float>> { { "seuil1", -20.0f }, { "ratio1", 2.5f } }));
    EXPECT_TRUE (bus.recus.empty());

    // Still one line: the failed bus does not get one made for it.
    ASSERT_EQ (m.suivi.lignes.size(), 1u);
    ASSERT_EQ (m.suivi.lignes[0].reglages.size(), 2u);
    EXPECT_EQ (m.suivi.lignes[0].reglages[1].parametre, "ratio1");
    // The summary of the result becomes the reason of the line, and the same text goes into the
    // note after the line's name.
    EXPECT_EQ (m.suivi.lignes[0].raison, "Bas tenus");
    EXPECT_EQ (m.suivi.nbMultrel, 1);
    EXPECT_TRUE (contient (m.suivi.notes, "Multrel (Master) : Bas tenus."));
    EXPECT_TRUE (contient (m.suivi.notes, "Multrel : pas de son — pas réglé."));

    const auto journal = m.conclusions.journal["multrel"];
    ASSERT_TRUE (journal.isArray());
    // One entry for two listens: the one that failed is counted neither here nor in nbMultrel.
    ASSERT_EQ (journal.size(), 1);
    EXPECT_EQ (journal[0]["nom"].toString(), "Master");
    EXPECT_EQ (journal[0]["resultat"]["resume"].toString(), "Bas tenus");

    // ... and written to its file.
    const auto fichier = juce::JSON::parse (juce::File (std::getenv ("KOLMERI_JOURNAL_MIX")).loadFileAsString());
    EXPECT_EQ (fichier["multrel"][0]["nom"].toString(), "Master");

    // No Collane: on to the final volume.
    EXPECT_EQ (m.suivi.etat, EtatChef::VolumeFinal);
}

TEST_F (MasterMix, multrelSansReponseNiReglages)
{
    FauxFrere multrel ("Multrel", "Bus Drums");
    attendreMembres (1);

    auto m = acces();
    const int n = multrel.numero (chef());
    // This fake receives the request but publishes nothing by itself, which is what a member that
    // does not know the message looks like to the leader.
    m.places.multrelsAEcouter = { n };

    LigneProposition ligne;
    ligne.piste = -1;
    ligne.nom = "Bus Drums";
    ligne.plugin = "Multrel";
    ligne.membre = n;
    m.suivi.lignes = { ligne };

    // Never acknowledged: given up after 5 s.
    m.etapeMultrel();
    // tourMultrel takes no time argument and reads the fixture's clock, so t itself has to move,
    // unlike in the rounds that are given their time.
    t += 6000.0;
    m.tourMultrel();
    // The line is kept and its reason replaced, so the user sees on the line itself why nothing
    // was set.
    EXPECT_EQ (m.suivi.lignes[0].raison, "pas réglé : il n'a pas répondu (mets-le à jour)");
    EXPECT_TRUE (contient (m.suivi.notes, "Multrel : il n'a pas répondu (mets-le à jour) — pas réglé."));
    EXPECT_EQ (m.suivi.nbMultrel, 0);

    // A result without settings still counts and sets the reason.
    m.suivi.notes.clear();
    m.etapeMultrel();
    // The first request is still at index 0, so the second is awaited by count and its n is read
    // at index 1.
    ASSERT_TRUE (essai::attendreQue ([&] { return multrel.messages.size() == 2; }));
    publier (multrel, juce::JSON::parse ("{\"type\":\"mesures\",\"ecouteChef\":{\"n\":" + multrel.messages[1]["n"].toString()
                                         + ",\"fini\":true,\"resultat\":{\"resume\":\"Rien à tenir\"}}}"));
    m.tourMultrel();
    EXPECT_EQ (m.suivi.nbMultrel, 1);
    EXPECT_EQ (m.suivi.lignes[0].raison, "Rien à tenir");
    // With no settings in the result, the line carries a reason and nothing to send.
    EXPECT_TRUE (m.suivi.lignes[0].reglages.empty());
}

//==============================================================================
TEST_F (MasterMix, colleAjusteeALEcoute)
{
    FauxFrere collane ("Collane", "Stereo Out", collanePubliee);
    FauxFrere crestol ("Crestol", "Stereo Out", crestolPublie);
    attendreMembres (2);

    auto m = acces();
    m.places.membreCollane = collane.numero (chef());
    m.places.membreCrestol = crestol.numero (chef());
    m.suivi.styleResolu = Style::Auto;          // 2 dB of glue aimed at
    // NaN stands for a master that was not measured: the threshold then starts from the aimed
    // level, -14, as after a level step that heard nothing.
    m.chaine.niveauMaster = std::numeric_limits<double>::quiet_NaN();

    m.etapeColle();
    EXPECT_EQ (m.suivi.etat, EtatChef::Colle);
    EXPECT_FLOAT_EQ (m.chaine.seuilCollane, -14.0f);

    // One glue round: it settles for 600 ms instead of the 1200 of the level step, then takes six
    // readings 350 ms apart.
    const auto tourColle = [&] (double reduction)
    {
        const double debut = t;

        for (int i = 0; i < 6; ++i)
        {
            // The reduction is the same six times. The counter added by publier is what makes
            // these six readings and not one.
            publier (collane, objetVar ({ { "type", "mesures" }, { "reduction", reduction } }));
            m.tourColle (debut + 600.0 + 350.0 * i);
        }

        // t moves once, at the end, to debut + 2700 ms, which is 350 ms after the last reading.
        t = debut + 600.0 + 350.0 * 6;
    };

    // The same message twice is one reading.
    m.tourColle (t + 200.0);
    // At 200 ms, with no reduction published yet, nothing may be kept.
    EXPECT_TRUE (m.chaine.relevesMaster.empty());

    tourColle (3.0);
    EXPECT_EQ (m.etape.tour, 1);
    // 3 dB measured against 2 aimed at is 1 dB too much, so the threshold rises by 1.7 dB, from
    // -14 to -12.3.
    EXPECT_FLOAT_EQ (m.chaine.seuilCollane, -12.3f);
    EXPECT_EQ (m.suivi.statut, "Je règle la colle de Collane : 3,0 dB (visé 2,0)");
    // Seven settings from the start of the step and one more: a correction sends the threshold
    // alone.
    attendreReglages (collane, 8);
    EXPECT_FLOAT_EQ (collane.dernier ("threshold"), -12.3f);

    // 0.2 dB from the aim is close enough: the threshold stays at -12.3 and the step ends.
    tourColle (2.2);
    EXPECT_TRUE (contient (m.suivi.notes, "Collane : 2,2 dB de colle en moyenne (visé 2,0 dB) · Threshold −12,3 dB · 2:1 · 30 ms · Auto · SC HPF 90 Hz."));
    EXPECT_EQ (m.suivi.etat, EtatChef::VolumeFinal);
    EXPECT_EQ (m.suivi.statut, "Je pousse Crestol jusqu'au volume final (−11,5 LUFS)…");

    // The input gain comes last and at 0, so the Crestol already has its ceiling when the pushing
    // starts from a known point.
    const std::vector<std::pair<std::string, float>> depart { { "plafond", -1.2f }, { "caractere", 50.0f }, { "douceur", 30.0f },
                                                              { "delta", 0.0f }, { "entree", 0.0f } };
    attendreReglages (crestol, depart.size());
    EXPECT_EQ (crestol.recus, depart);
}

TEST_F (MasterMix, colleSansReduction)
{
    FauxFrere collane ("Collane", "Stereo Out", collanePubliee);
    attendreMembres (1);

    auto m = acces();
    m.places.membreCollane = collane.numero (chef());
    m.etapeColle();

    // Negative readings count as none.
    for (double dt = 600.0; dt <= 5000.0; dt += 350.0)
    {
        // Each message is new to the leader, so it is the negative value and not a repeat that
        // keeps these readings from counting.
        publier (collane, objetVar ({ { "type", "mesures" }, { "reduction", -1.0 } }));
        m.tourColle (t + dt);
    }

    // The last call of the loop is at 4800 ms, still within the wait; the one at 5400 is past it
    // and ends the step.
    EXPECT_EQ (m.suivi.etat, EtatChef::Colle);
    m.tourColle (t + 5400.0);
    EXPECT_TRUE (contient (m.suivi.notes, "Collane ne donne pas sa réduction (éteint, en bypass ?) : la colle n'a pas pu être réglée à l'écoute."));
    EXPECT_EQ (m.suivi.etat, EtatChef::VolumeFinal);
    // Without a Crestol there is nothing to push, so the same state shows another status.
    EXPECT_EQ (m.suivi.statut, "Je mesure le résultat…");
}

//==============================================================================
TEST_F (MasterMix, volumeFinalPousseCrestol)
{
    FauxFrere crestol ("Crestol", "Stereo Out", crestolPublie);
    attendreMembres (1);

    auto m = acces();
    m.places.membreCrestol = crestol.numero (chef());
    // Set before the step starts, so that the sums below aim at -14.
    processeur.cibleLufs.store (-14.0f);
    m.etapeVolumeFinal();
    attendreReglages (crestol, 5);

    // Every 3.4 s only.
    m.tourVolumeFinal (t + 3000.0);
    // No round is counted, so the loudness of a setting still settling is not used.
    EXPECT_EQ (m.etape.tour, 0);

    // Called directly with a loudness and a peak, which skips the measuring: -22 is 8 dB under
    // -14, hence an input of 8.
    m.reglerVolumeFinal (-22.0, -6.0);
    EXPECT_FLOAT_EQ (m.chaine.entreeCrestol, 8.0f);
    // The peak of -6 is 4.8 dB under the ceiling of -1.2, and the limit of 12.8 is 8 dB more than
    // that.
    EXPECT_FLOAT_EQ (m.chaine.entreeMaxCrestol, 12.8f);
    EXPECT_EQ (m.suivi.statut, "Je pousse Crestol jusqu'au volume final : −22,0 LUFS (visé −14,0)");

    m.reglerVolumeFinal (-15.0, -1.5);
    // One dB is missing at -15, and it is added to the 8 already there.
    EXPECT_FLOAT_EQ (m.chaine.entreeCrestol, 9.0f);

    // 0.2 dB from the target is accepted, so the input stays at 9 and the step closes.
    m.reglerVolumeFinal (-14.2, -1.3);
    EXPECT_TRUE (contient (m.suivi.notes, "Crestol : Input +9,0 dB, Ceiling −1,2 dBTP → −14,2 LUFS (visé −14,0)."));
    EXPECT_EQ (m.suivi.etat, EtatChef::Verification);

    // Five settings from the start and two pushes. The third call sent nothing, and the indices
    // below rely on that order.
    attendreReglages (crestol, 7);
    EXPECT_EQ (crestol.recus[5], (std::pair<std::string, float> { "entree", 8.0f }));
    EXPECT_EQ (crestol.recus[6], (std::pair<std::string, float> { "entree", 9.0f }));
}

TEST_F (MasterMix, volumeFinalMauvaisesInstallations)
{
    FauxFrere crestol ("Crestol", "Stereo Out", crestolPublie);
    attendreMembres (1);

    auto m = acces();
    m.places.membreCrestol = crestol.numero (chef());
    processeur.cibleLufs.store (-10.0f);        // never above -11.4

    // This plug-in before the Crestol: +8 dB in, the loudness does not follow.
    m.etapeVolumeFinal();
    m.reglerVolumeFinal (-20.0, -6.0);
    // The loudness rose by 0.5 dB for 8 dB of input, so what is measured does not pass through the
    // Crestol.
    m.reglerVolumeFinal (-19.5, -5.5);
    EXPECT_TRUE (contient (m.suivi.notes, "Pour régler le volume final, Vernalux doit être APRÈS Crestol sur le master (tout en bas) : déplace-le, puis relance."));
    // The push is undone when the step gives up: left in place, the Crestol would stay 8 dB too
    // loud.
    EXPECT_EQ (m.chaine.entreeCrestol, 0.0f);
    EXPECT_EQ (m.suivi.etat, EtatChef::Comparaison);
    attendreReglages (crestol, 7);
    EXPECT_EQ (crestol.recus.back(), (std::pair<std::string, float> { "entree", 0.0f }));

    // A peak above 0 dBTP after it: the Crestol does not limit.
    m.suivi.notes.clear();
    m.etapeVolumeFinal();
    m.reglerVolumeFinal (-20.0, -6.0);
    // This time the loudness follows, from -20 to -13, so the peak of 0.8 is what stops the step.
    m.reglerVolumeFinal (-13.0, 0.8);
    EXPECT_TRUE (contient (m.suivi.notes, "Crestol ne limite pas (crête à 0,8 dB après lui) : est-il allumé (pas en bypass) et placé juste avant Vernalux ? Volume final non réglé."));
    EXPECT_EQ (m.suivi.etat, EtatChef::Comparaison);

    // No loudness five times: the comparison without a note.
    m.suivi.notes.clear();
    m.etapeVolumeFinal();

    // Minus infinity and NaN both stand for nothing measured. Four such rounds are put up with and
    // the fifth ends the step.
    for (int i = 0; i < 4; ++i)
        m.reglerVolumeFinal (-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN());

    EXPECT_EQ (m.suivi.etat, EtatChef::VolumeFinal);
    m.reglerVolumeFinal (-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (m.suivi.etat, EtatChef::Comparaison);
    EXPECT_TRUE (m.suivi.notes.empty());

    // Too loud already, and no Crestol at all.
    m.etapeVolumeFinal();
    // -9 is above the highest target of -11.4, so no push could help. The step still ends in the
    // check and not in the comparison, as nothing is wrongly installed.
    m.reglerVolumeFinal (-9.0, -1.0);
    EXPECT_TRUE (contient (m.suivi.notes, "Ton mix est déjà plus fort que le volume visé avant Crestol : baisse tes pistes ou le gain avant le master."));
    EXPECT_EQ (m.suivi.etat, EtatChef::Verification);

    // 0 stands for no member. One call past 3.4 s is then enough to go on, without any adjusting.
    m.places.membreCrestol = 0;
    m.etapeVolumeFinal();
    m.tourVolumeFinal (t + 3500.0);
    EXPECT_EQ (m.suivi.etat, EtatChef::Verification);
}

TEST_F (MasterMix, volumeFinalSansLoudnessAuPremierTour)
{
    FauxFrere crestol ("Crestol", "Stereo Out", { { "plafond", -1.0f }, { "caractere", 40.0f }, { "douceur", 20.0f },
                                                  { "delta", 0.0f }, { "entree", 0.0f } });
    attendreMembres (1, true);

    // This plug-in sits before the Crestol: its loudness never moves, and the first round had none.
    auto m = acces();
    m.places.membreCrestol = crestol.numero (chef());
    processeur.cibleLufs.store (-11.5f);
    m.etapeVolumeFinal();
    attendreReglages (crestol, 5);
    // The five starting settings are dropped so that the list compared at the end holds the pushes
    // alone.
    crestol.recus.clear();

    // This round must not serve as the reference: compared with NaN, a loudness that does not move
    // would never be noticed.
    m.reglerVolumeFinal (std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());

    // Stops as soon as the state changes, so that the step is not driven after its end. The
    // loudness stays at -24 whatever is sent.
    for (int i = 0; i < 4 && m.suivi.etat == EtatChef::VolumeFinal; ++i)
        m.reglerVolumeFinal (-24.0, -6.0);

    EXPECT_TRUE (contient (m.suivi.notes, "Pour régler le volume final, Vernalux doit être APRÈS Crestol sur le master (tout en bas) : déplace-le, puis relance."));
    EXPECT_EQ (m.suivi.etat, EtatChef::Comparaison);
    EXPECT_FLOAT_EQ (m.chaine.entreeMaxCrestol, 12.8f);    // from the first valid round's peak
    EXPECT_EQ (m.chaine.entreeCrestol, 0.0f);

    attendreRecus (crestol, 2);
    // 12.5 dB are missing between -24 and -11.5, but the first push is held to 8. The next equal
    // reading shows that nothing follows, and the input returns to 0.
    EXPECT_EQ (crestol.recus, (std::vector<std::pair<std::string, float>> { { "entree", 8.0f }, { "entree", 0.0f } }));
}
