// The auto-mix engine against the real link leader, with fake siblings and a fake companion
// program built on the real member side. The engine's clock is the test's: long waits are ticks.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "31410", 0), true);
    const float pasUnNombre = std::numeric_limits<float>::quiet_NaN();

    using essai::FauxFrere;
    using essai::parametre;

    class MoteurMix : public essai::MoteurEssai
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi);
            MoteurEssai::SetUp();
        }

        /** Ticks of 50 ms of the engine clock until the condition holds; the count of ticks. */
        template <typename Condition>
        int tiquerJusqua (Condition condition, int maxTicks)
        {
            for (int i = 1; i <= maxTicks; ++i)
            {
                t += 50.0;
                mix().timerCallback();

                if (condition())
                    return i;
            }

            return -1;
        }
    };

    std::vector<std::string> cles (const juce::var& objet)
    {
        std::vector<std::string> noms;

        if (auto* o = objet.getDynamicObject())
            for (const auto& p : o->getProperties())
                noms.push_back (p.name.toString().toStdString());

        return noms;
    }
}

//==============================================================================
TEST_F (MoteurMix, auReposApresConstructionEtReglagesBornes)
{
    EXPECT_FALSE (mix().isTimerRunning());
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    EXPECT_EQ (mix().lireSuivi().intensite, Intensite::Normal);
    EXPECT_EQ (acces().demandeTable.numeroDemande, 0);
    EXPECT_TRUE (std::isnan (acces().chaine.niveauMaster));

    struct Cas { float cible; int style, intensite; float cibleAttendue; int styleAttendu, intensiteAttendue; };

    for (const auto& c : { Cas { -30.0f, 9, -1, -20.0f, 5, 0 }, Cas { 0.0f, -4, 5, -6.0f, 0, 2 }, Cas { -14.0f, 3, 1, -14.0f, 3, 1 } })
    {
        const int avant = changements;
        mix().reglerCible (c.cible);
        mix().reglerStyle (c.style);
        mix().reglerIntensite (c.intensite);
        EXPECT_EQ (mix().lireCible(), c.cibleAttendue);
        EXPECT_EQ (mix().lireStyle(), c.styleAttendu);
        EXPECT_EQ (mix().lireSuivi().intensite, c.intensiteAttendue);
        EXPECT_EQ (changements, avant + 3);
    }

    // While a reply is awaited nothing is stored.
    acces().suivi.enAttente = true;
    mix().reglerCible (-8.0f);
    mix().reglerStyle (1);
    mix().reglerIntensite (0);
    EXPECT_EQ (mix().lireCible(), -14.0f);
    EXPECT_EQ (mix().lireStyle(), 3);
    EXPECT_EQ (mix().lireSuivi().intensite, 1);
    acces().suivi.enAttente = false;

    // arreter changes nothing where no run is active.
    for (const int etat : { (int) EtatChef::Repos, (int) EtatChef::Proposition, (int) EtatChef::Comparaison })
    {
        acces().suivi.etat = etat;
        const int avant = changements;
        mix().arreter();
        EXPECT_EQ (mix().lireSuivi().etat, etat);
        EXPECT_EQ (changements, avant);
    }

    acces().suivi.etat = EtatChef::Repos;
}

TEST_F (MoteurMix, sansKolmeriMixLaCourseNeDemarrePas)
{
    mix().relirePistes();
    EXPECT_EQ (juce::String::fromUTF8 (mix().lireSuivi().statut.c_str()),
               utf8 ("Lance d'abord Kolmeri Mix : c'est lui qui pilote les faders et les solos de ton logiciel."));
    EXPECT_TRUE (mix().lireSuivi().arretSurErreur);
    EXPECT_FALSE (mix().isTimerRunning());
    EXPECT_EQ (acces().demandeTable.numeroDemande, 0);
}

TEST_F (MoteurMix, demandesNumeroteesEcheancesEtReponses)
{
    FauxFrere table ("Kolmeri Mix", "", {}, "table");
    attendreMembres (1);
    EXPECT_FALSE (mix().pistesConnues());

    mix().relirePistes();
    EXPECT_TRUE (mix().isTimerRunning());
    EXPECT_TRUE (mix().lireSuivi().enAttente);
    EXPECT_FALSE (mix().lireSuivi().arretSurErreur);
    attendreMessages (table, 1);
    ASSERT_EQ (table.messages.size(), 1u);
    EXPECT_EQ (cles (table.messages[0]), (std::vector<std::string> { "type", "n" }));
    EXPECT_EQ (table.messages[0]["type"].toString(), "inventaire");
    EXPECT_EQ ((int) table.messages[0]["n"], 1);

    // A second start while waiting sends nothing.
    mix().relirePistes();
    toutRecu (table);
    EXPECT_EQ (table.messages.size(), 1u);

    // A reply of the right type with another number is a late answer: the wait goes on, then
    // the deadline (180 s) stops the run at the first tick past it. Three minutes of ticks.
    table.publier (chef(), objetVar ({ { "type", "pistes" }, { "n", 0 }, { "pistes", juce::Array<juce::var> { objetVar ({ { "nom", "Kick" } }) } } }));
    const double echeance = acces().demandeTable.echeance;
    EXPECT_DOUBLE_EQ (echeance, t + 180000.0);
    const int ticks = tiquerJusqua ([&] { return ! mix().lireSuivi().enAttente; }, 4000);
    EXPECT_EQ (ticks, 3601);
    EXPECT_GT (t, echeance);
    EXPECT_LE (t - 50.0, echeance);
    EXPECT_EQ (juce::String::fromUTF8 (mix().lireSuivi().statut.c_str()), utf8 ("Kolmeri Mix ne répond plus (pistes)."));
    EXPECT_TRUE (mix().lireSuivi().arretSurErreur);
    EXPECT_FALSE (mix().isTimerRunning());
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    EXPECT_TRUE (mix().pistesConnues());     // the program did publish a track list

    // An hour of ticks at rest changes nothing.
    const int avant = changements;
    EXPECT_EQ (tiquerJusqua ([&] { return mix().lireSuivi().etat != EtatChef::Repos || changements != avant; }, 72000), -1);

    // The next run's request carries the next number; the matching reply runs the handler once.
    mix().relirePistes();
    attendreMessages (table, 2);
    ASSERT_EQ (table.messages.size(), 2u);
    EXPECT_EQ ((int) table.messages[1]["n"], 2);

    int appels = 0;
    acces().demandeTable.suiteReponse = [&] (const juce::var& reponse)
    {
        ++appels;
        EXPECT_EQ ((int) reponse["n"], 2);
        EXPECT_FALSE (mix().lireSuivi().enAttente);
        EXPECT_FALSE (acces().demandeTable.suiteReponse);      // out of its slot before it runs
    };

    // The engine's own timer runs while the reply is awaited and may be the tick that delivers
    // it, during the pumping: counted from before the reply, and ticked once more on purpose.
    const int avantReponse = changements;
    table.publier (chef(), objetVar ({ { "type", "pistes" }, { "n", 2 }, { "pistes", juce::Array<juce::var> { objetVar ({ { "nom", "Kick" } }) } } }));
    mix().timerCallback();
    mix().timerCallback();
    EXPECT_EQ (appels, 1);
    EXPECT_FALSE (mix().lireSuivi().enAttente);
    EXPECT_EQ (changements, avantReponse + 1);
}

TEST_F (MoteurMix, laTableQuiPartArreteLaCourseALEcheance)
{
    auto table = std::make_unique<FauxFrere> ("Kolmeri Mix", "", std::vector<std::pair<const char*, float>> {}, "table");
    auto autreTable = std::make_unique<FauxFrere> ("Kolmeri Mix", "bis", std::vector<std::pair<const char*, float>> {}, "table");
    attendreMembres (2);

    // Requests go to the lower member number.
    const bool premiereEstTable = table->numero (chef()) < autreTable->numero (chef());
    auto& premiere = premiereEstTable ? *table : *autreTable;
    auto& seconde = premiereEstTable ? *autreTable : *table;

    ASSERT_TRUE (acces().demander (objetVar ({ { "type", "faders" }, { "reglages", juce::Array<juce::var>() } }), "faders-faits",
                                 delaisCompagnon::faders (5)));
    EXPECT_DOUBLE_EQ (acces().demandeTable.echeance, t + 50000.0);
    attendreMessages (premiere, 1);
    EXPECT_EQ (premiere.messages.size(), 1u);
    EXPECT_EQ (seconde.messages.size(), 0u);

    // The track list read is the lower number's too.
    const auto unePiste = objetVar ({ { "type", "pistes" }, { "n", 0 }, { "pistes", juce::Array<juce::var> { objetVar ({ { "nom", "Kick" } }) } } });
    seconde.publier (chef(), unePiste);
    EXPECT_FALSE (mix().pistesConnues());
    premiere.publier (chef(), unePiste);
    EXPECT_TRUE (mix().pistesConnues());

    if (premiereEstTable)
        table.reset();
    else
        autreTable.reset();

    ASSERT_TRUE (essai::attendreQue ([&] { return chef().listeMembres().size() == 1; }));
    EXPECT_TRUE (acces().lireReponse().isVoid());
    EXPECT_EQ (tiquerJusqua ([&] { return ! mix().lireSuivi().enAttente; }, 2000), 1001);
    EXPECT_EQ (juce::String::fromUTF8 (mix().lireSuivi().statut.c_str()), utf8 ("Kolmeri Mix ne répond plus (faders-faits)."));
}

TEST_F (MoteurMix, parametresLusReglesEtNotes)
{
    juce::Array<juce::var> tableau {
        objetVar ({ { "id", "volume" }, { "nom", "Volume" } }),             // no "brut": skipped
        parametre ("volume", -3.0f),
        parametre ("volume", 5.0f),
        parametre ("compSeuil", -18.0f),
        objetVar ({ { "id", "pan" }, { "brut", juce::var() } }),            // a NaN that came as null
    };
    FauxFrere tranchel ("Tranchel", "Kick");
    tranchel.remplacerParametres (tableau);
    attendreMembres (1);
    ASSERT_TRUE (essai::attendreQue ([&] { return chef().listeMembres().front().parametres.size() == 5; }));
    const int n = tranchel.numero (chef());

    EXPECT_EQ (acces().lireParametre (n, "volume", 99.0f), -3.0f);
    EXPECT_EQ (acces().lireParametre (n, "compSeuil", 99.0f), -18.0f);
    EXPECT_EQ (acces().lireParametre (n, "pan", 99.0f), 99.0f);
    EXPECT_EQ (acces().lireParametre (n, "Volume", 99.0f), 99.0f);
    EXPECT_EQ (acces().lireParametre (n + 50, "volume", 99.0f), 99.0f);
    EXPECT_TRUE (acces().differeDuDefaut (n) ("pan", 0.0f));
    EXPECT_FALSE (acces().differeDuDefaut (n) ("compSeuil", -18.0f));

    // Member 0, NaN and infinity are never sent.
    acces().reglerParametre (0, "volume", 1.0f);
    acces().reglerParametre (n, "volume", pasUnNombre);
    acces().appliquerReglages ({ { n, "volume", std::numeric_limits<float>::infinity() }, { -1, "volume", 2.0f }, { n, "compSeuil", -20.0f } });
    acces().reglerParametre (n, "volume", 1.5f);
    attendreRecus (tranchel, 2);
    EXPECT_EQ (tranchel.recus, (std::vector<std::pair<std::string, float>> { { "compSeuil", -20.0f }, { "volume", 1.5f } }));

    // The first saved value wins; unpublished ids are skipped.
    std::vector<ReglagePlugin> avant;
    acces().noterAvantNoms (avant, n, { "volume", "inconnu", "pan" });
    tranchel.remplacerParametres (juce::Array<juce::var> { parametre ("volume", 7.0f), parametre ("compSeuil", -18.0f) });
    ASSERT_TRUE (essai::attendreQue ([&] { return acces().lireParametre (n, "volume", 0.0f) == 7.0f; }));
    acces().noterAvantListe (avant, n, parametresTranchel);
    acces().noterAvantListe (avant, n, parametresTranchel);
    acces().noterAvantNoms (avant, 0, { "volume" });
    ASSERT_EQ (avant.size(), 2u);
    EXPECT_EQ (avant[0].parametre, "volume");
    EXPECT_EQ (avant[0].valeur, -3.0f);
    EXPECT_EQ (avant[1].parametre, "compSeuil");
}

TEST_F (MoteurMix, masterNeutraliseEtArretsQuiRendentTout)
{
    FauxFrere table ("Kolmeri Mix", "", {}, "table");
    FauxFrere collane ("Collane", "", { { "threshold", -10.0f }, { "ratio", 2.0f }, { "mix", 100.0f } });
    FauxFrere crestol ("Crestol", "Stereo Out", { { "entree", 3.0f }, { "delta", 0.0f }, { "plafond", -1.0f } });
    attendreMembres (3);
    ASSERT_TRUE (essai::attendreQue ([&] { return acces().lireParametre (crestol.numero (chef()), "plafond", 0.0f) == -1.0f
                                               && acces().lireParametre (collane.numero (chef()), "mix", 0.0f) == 100.0f; }));

    // Nothing found: nothing saved, nothing sent.
    acces().neutraliserMaster();
    EXPECT_TRUE (acces().cotes.reglagesTemporaires.empty());

    acces().trouverPlugins();
    EXPECT_EQ (acces().places.membreCollane, collane.numero (chef()));
    EXPECT_EQ (acces().places.membreCrestol, crestol.numero (chef()));
    EXPECT_EQ (acces().places.membreMultrelMaster, 0);

    acces().neutraliserMaster();
    EXPECT_EQ (acces().cotes.reglagesTemporaires.size(), 6u);
    attendreRecus (collane, 1);
    attendreRecus (crestol, 2);
    EXPECT_EQ (collane.recus, (std::vector<std::pair<std::string, float>> { { "mix", 0.0f } }));
    EXPECT_EQ (crestol.recus, (std::vector<std::pair<std::string, float>> { { "entree", 0.0f }, { "delta", 0.0f } }));

    // Stopped while listening: the solos are released (no number, no wait), the master and the
    // listening-time settings come back, the output gain returns to 0 dB.
    collane.recus.clear();
    crestol.recus.clear();
    acces().entendu.avantEcoute = { { collane.numero (chef()), "ratio", 4.0f } };
    acces().suivi.etat = EtatChef::AttenteSolo;
    acces().suivi.enAttente = true;
    acces().demandeTable.suiteReponse = [] (const juce::var&) { FAIL(); };
    mix().startTimer (50);
    AccesEssaiProcesseur (processeur).gainSortieDb = -3.0f;
    mix().arreter();

    attendreMessages (table, 1);
    ASSERT_EQ (table.messages.size(), 1u);
    EXPECT_EQ (juce::JSON::toString (table.messages[0], true), juce::JSON::toString (objetVar ({ { "type", "solos-off" } }), true));
    attendreRecus (collane, 4);
    EXPECT_EQ (collane.recus, (std::vector<std::pair<std::string, float>> { { "threshold", -10.0f }, { "ratio", 2.0f }, { "mix", 100.0f }, { "ratio", 4.0f } }));
    EXPECT_EQ (juce::String::fromUTF8 (mix().lireSuivi().statut.c_str()), utf8 ("Écoute arrêtée. Tes solos et ton master ont été rendus."));
    EXPECT_FALSE (mix().lireSuivi().arretSurErreur);
    EXPECT_FALSE (mix().lireSuivi().enAttente);
    EXPECT_FALSE (acces().demandeTable.suiteReponse);
    EXPECT_FALSE (mix().isTimerRunning());
    EXPECT_EQ (AccesEssaiProcesseur (processeur).gainSortieDb.load(), 0.0f);
    EXPECT_TRUE (acces().cotes.reglagesTemporaires.empty());
    EXPECT_TRUE (acces().entendu.avantEcoute.empty());

    // Stopped while adjusting, after the faders moved: the before side comes back, the listening
    // values are dropped unsent, and the status says how to undo the faders.
    collane.recus.clear();
    acces().cotes.reglagesAvant = { { collane.numero (chef()), "makeUp", 1.5f } };
    acces().entendu.avantEcoute = { { collane.numero (chef()), "ratio", 9.0f } };
    acces().cotes.fadersDemandes = true;
    acces().suivi.etat = EtatChef::Colle;
    mix().arreter();
    attendreRecus (collane, 1);
    EXPECT_EQ (collane.recus, (std::vector<std::pair<std::string, float>> { { "makeUp", 1.5f } }));
    EXPECT_TRUE (acces().entendu.avantEcoute.empty());
    EXPECT_EQ (juce::String::fromUTF8 (mix().lireSuivi().statut.c_str()),
               utf8 ("Arrêté. Tes plugins sont revenus comme avant. Tes plugins sont revenus comme avant ; pour les faders, Cmd+Z dans ton logiciel."));
    EXPECT_EQ (table.messages.size(), 1u);     // no solos-off outside listening
}

TEST_F (MoteurMix, decouverteEtAppariementDesPistes)
{
    std::vector<std::pair<const char*, float>> multrelUsine { { "mix", 100 }, { "sortie", 0 }, { "delta", 0 } };
    const float attaques[] { 25, 15, 8, 4 }, relaches[] { 250, 180, 120, 80 };
    std::vector<std::string> ids;   // keeps the id texts alive
    ids.reserve (28);

    for (int b = 0; b < 4; ++b)
    {
        const std::string n (1, (char) ('1' + b));

        for (const auto& [mot, v] : std::vector<std::pair<const char*, float>> { { "seuil", 0 }, { "ratio", 2 }, { "gain", 0 }, { "attaque", attaques[b] },
                                                                                 { "relache", relaches[b] }, { "solo", 0 }, { "bypass", 0 } })
        {
            ids.push_back (std::string (mot) + n);
            multrelUsine.push_back ({ ids.back().c_str(), v });
        }
    }

    auto multrelRegle = multrelUsine;
    multrelRegle[4].second = 3.0f;    // ratio1

    FauxFrere voix2 ("Tranchel", "Vox 2", { { "instrument", 7.4f } });
    FauxFrere voix ("Tranchel", "Vox", { { "instrument", 0.0f } });
    FauxFrere anonyme ("Tranchel", "");
    FauxFrere sortie ("Tranchel", "Stereo Out");
    FauxFrere resonel ("Resonel", "Vox");
    FauxFrere largeon ("Largeon", "Master");
    FauxFrere busDrums ("Multrel", "Bus Drums", multrelUsine);
    FauxFrere master ("Multrel", "Master", multrelRegle);
    FauxFrere inconnu ("Tranchel", "Tr 7");
    attendreMembres (9);
    ASSERT_TRUE (essai::attendreQue ([&] { return acces().multrelParDefaut (busDrums.numero (chef())); }));

    acces().places.pistes = juce::Array<juce::var> {
        objetVar ({ { "piste", 10 }, { "nom", "Vox" }, { "db", 0.0 } }),
        objetVar ({ { "piste", 11 }, { "nom", "Vox 2" }, { "db", -2.0 } }),
        objetVar ({ { "piste", 12 }, { "nom", "Bus Drums" }, { "db", 0.0 } }),
        objetVar ({ { "piste", 13 }, { "nom", "Kick" }, { "db", -6.0 } }),
    };
    acces().trouverPlugins();

    EXPECT_EQ (acces().places.tranchelParPiste, (std::map<int, int> { { 0, voix.numero (chef()) }, { 1, voix2.numero (chef()) } }));
    EXPECT_EQ (acces().places.resonelParPiste, (std::map<int, int> { { 0, resonel.numero (chef()) } }));
    EXPECT_EQ (acces().places.membreTranchelMaster, sortie.numero (chef()));
    EXPECT_EQ (acces().places.membreLargeonMaster, largeon.numero (chef()));
    EXPECT_EQ (acces().places.membreMultrelMaster, master.numero (chef()));
    EXPECT_EQ (acces().places.multrelsAEcouter, (std::vector<int> { busDrums.numero (chef()) }));

    EXPECT_EQ (acces().tranchePourPiste (1), "Vox 2");
    EXPECT_EQ (acces().tranchePourPiste (3), "");
    int index = 99;
    EXPECT_EQ (acces().nomPourMembre (voix2.numero (chef()), index), "Vox 2");
    EXPECT_EQ (index, 1);
    EXPECT_EQ (acces().nomPourMembre (inconnu.numero (chef()), index), "Tr 7");
    EXPECT_EQ (index, -1);
    EXPECT_EQ (acces().familleParTranchel ("Vox 2", Famille::Autre), Famille::Voix);
    EXPECT_EQ (acces().familleParTranchel ("Vox", Famille::Accords), Famille::Accords);     // code 0 gives nothing

    // Recognition by ear: the unmatched Tranchel's meters fit the Kick's solo.
    acces().entendu.mesuresPistes.assign (4, Mesures());
    auto& solo = acces().entendu.mesuresPistes[3];
    solo.valide = solo.bandesValides = true;
    solo.loudness = -20.0;                      // -14 LUFS before the -6 dB fader
    solo.bandes = { -6, -8, -10, -12, -14, -30 };
    inconnu.publier (chef(), objetVar ({ { "type", "mesures" }, { "lufs", -14.5 },
                                         { "bandes", juce::Array<juce::var> { -6.0, -8.0, -10.0, -12.0, -14.0, -30.0 } } }));

    const auto compteurReel = mix().compteurMs;
    mix().compteurMs = [compteurReel] { return compteurReel() + 1600u; };   // meters too old
    acces().reconnaitrePiste (3);
    EXPECT_EQ (acces().places.tranchelParPiste.count (3), 0u);

    mix().compteurMs = compteurReel;
    acces().reconnaitrePiste (3);
    EXPECT_EQ (acces().places.tranchelParPiste[3], inconnu.numero (chef()));
    EXPECT_EQ (mix().lireSuivi().nbTranchel, 3);
    ASSERT_EQ (acces().entendu.notesPrecoces.size(), 1u);
    EXPECT_EQ (juce::String::fromUTF8 (acces().entendu.notesPrecoces[0].c_str()), utf8 ("« Kick » : son Tranchel est au nom de « Tr 7 » (le nom de la piste et celui de la tranche diffèrent) — reconnu à l'écoute."));
}

TEST_F (MoteurMix, demandesDEcouteEtResultats)
{
    FauxFrere souflan ("Souflan", "Vox", { { "reduction", 12.0f } });
    FauxFrere portane ("Portane", "Snare");
    attendreMembres (2);
    const int s = souflan.numero (chef()), p = portane.numero (chef());

    // Not acknowledged: given up at 5 s, and the caller's object is left as it was.
    const auto cles = objetVar ({ { "instrument", "caisse" } });
    const double t0 = t;
    acces().demanderEcoute (p, cles);
    acces().demanderEcoute (0, cles);
    attendreMessages (portane, 1);
    ASSERT_EQ (portane.messages.size(), 1u);
    EXPECT_EQ (juce::JSON::toString (portane.messages[0], true),
               juce::JSON::toString (objetVar ({ { "instrument", "caisse" }, { "type", "ecoute-chef" }, { "n", 1 } }), true));
    EXPECT_EQ (::cles (cles), (std::vector<std::string> { "instrument" }));
    t = t0 + 4999.0;
    EXPECT_EQ (acces().ecouteTerminee (p), EtatEcoute::EnCours);
    t = t0 + 5000.0;
    EXPECT_EQ (acces().ecouteTerminee (p), EtatEcoute::Abandonnee);
    EXPECT_EQ (acces().ecouteTerminee (p + s + 10), EtatEcoute::Abandonnee);   // never asked

    // The gate waits for the denoiser of the same track.
    acces().ecoutesFreres.demandesEcoute.clear();
    acces().ecoutesFreres.souflansEcoute = { s };
    acces().ecoutesFreres.ecoutesDifferees = { { p, s } };
    acces().ecoutesFreres.instrumentsEcoute[p] = "voix";
    acces().suivi.etat = EtatChef::AttenteSolosOff;
    const double t1 = t;
    acces().demanderEcoute (s, objetVar ({ { "instrument", "voix" } }));
    attendreMessages (souflan, 1);

    // An older request number neither finishes nor acknowledges.
    souflan.publier (chef(), objetVar ({ { "type", "mesures" }, { "ecouteChef", objetVar ({ { "n", 1 }, { "fini", true } }) } }));
    t = t1 + 100.0;
    EXPECT_FALSE (acces().toutesEcoutesTerminees());

    // Acknowledged at 4.9 s: waited for, even when a later message leaves the object out.
    t = t1 + 4900.0;
    souflan.publier (chef(), objetVar ({ { "type", "mesures" }, { "ecouteChef", objetVar ({ { "n", 2 }, { "fini", false } }) } }));
    EXPECT_EQ (acces().ecouteTerminee (s), EtatEcoute::EnCours);
    souflan.publier (chef(), objetVar ({ { "type", "mesures" }, { "lufs", -20.0 } }));
    t = t1 + 30000.0;
    EXPECT_FALSE (acces().toutesEcoutesTerminees());
    attendreMessages (portane, 1);      // and nothing more: the held-back request has not left
    EXPECT_EQ (portane.messages.size(), 1u);

    // Finished at 30 s: its settings go in at once (the unpublished one is not sent: it could not
    // be given back), then the held-back request leaves with its instrument.
    auto reglages = objetVar ({ { "reduction", 8.0 }, { "inconnu", 3.0 } });
    souflan.publier (chef(), objetVar ({ { "type", "mesures" }, { "ecouteChef", objetVar ({ { "n", 2 }, { "fini", true },
                                         { "resultat", objetVar ({ { "reglages", reglages }, { "resume", "ok" } }) } }) } }));
    mix().timerCallback();      // a listening-state tick collects the denoisers
    EXPECT_EQ (acces().ecoutesFreres.resultatsEcoute.count (s), 1u);
    attendreRecus (souflan, 1);
    EXPECT_EQ (souflan.recus, (std::vector<std::pair<std::string, float>> { { "reduction", 8.0f } }));
    ASSERT_EQ (acces().entendu.avantEcoute.size(), 1u);
    EXPECT_EQ (acces().entendu.avantEcoute[0].parametre, "reduction");
    EXPECT_EQ (acces().entendu.avantEcoute[0].valeur, 12.0f);
    EXPECT_EQ (acces().entendu.reglagesEcoute.size(), 1u);
    attendreMessages (portane, 2);
    ASSERT_EQ (portane.messages.size(), 2u);
    EXPECT_EQ (juce::JSON::toString (portane.messages[1], true),
               juce::JSON::toString (objetVar ({ { "instrument", "voix" }, { "type", "ecoute-chef" }, { "n", 3 } }), true));
    EXPECT_EQ (acces().ecoutesFreres.ecoutesApresDebruiteur, (std::set<int> { p }));
    EXPECT_TRUE (acces().ecoutesFreres.ecoutesDifferees.empty());
    EXPECT_FALSE (acces().toutesEcoutesTerminees());      // the gate has just been asked
    t += 5000.0;
    EXPECT_TRUE (acces().toutesEcoutesTerminees());

    // Asking again forgets the old result and waits for the new number.
    acces().demanderEcoute (s, juce::var());
    EXPECT_EQ (acces().ecouteTerminee (s), EtatEcoute::EnCours);

    // A request held back with no request out still keeps the phase waiting.
    acces().ecoutesFreres.souflansEcoute.clear();
    acces().ecoutesFreres.demandesEcoute.clear();
    acces().ecoutesFreres.ecoutesDifferees = { { p, 99 } };
    EXPECT_FALSE (acces().toutesEcoutesTerminees());

    // The run's listening-time values go back.
    souflan.recus.clear();
    acces().restaurerEcoute();
    attendreRecus (souflan, 1);
    EXPECT_EQ (souflan.recus, (std::vector<std::pair<std::string, float>> { { "reduction", 12.0f } }));
    EXPECT_TRUE (acces().entendu.reglagesEcoute.empty());
    acces().suivi.etat = EtatChef::Repos;
}

//==============================================================================
// Every integer a peer sends is read by one rule: a whole number that fits an int, or a text of
// digits that does (the framework's conversion always took those); nothing else is an integer.
TEST (LectureEntier, unEntierEntierOuRien)
{
    struct Cas { juce::var valeur; std::optional<int> attendu; };
    const Cas cas[] {
        { 7, 7 }, { -3, -3 }, { (juce::int64) INT_MAX, INT_MAX }, { (juce::int64) INT_MIN, INT_MIN },
        { (juce::int64) INT_MAX + 1, std::nullopt }, { (juce::int64) 5 + ((juce::int64) 1 << 32), std::nullopt },
        { 12.0, 12 }, { -0.0, 0 }, { -2147483648.0, INT_MIN }, { 2147483647.0, INT_MAX },
        { 2147483648.0, std::nullopt }, { -2147483649.0, std::nullopt }, { 1.0e39, std::nullopt }, { -1.0e300, std::nullopt },
        { 4.5, std::nullopt }, { 0.999999, std::nullopt },
        { std::numeric_limits<double>::infinity(), std::nullopt }, { std::numeric_limits<double>::quiet_NaN(), std::nullopt },
        { "42", 42 }, { " -8 ", -8 }, { "+9", 9 }, { "2147483647", INT_MAX }, { "2147483648", std::nullopt },
        { "99999999999999999999999", std::nullopt }, { "4.0", std::nullopt }, { "1e3", std::nullopt }, { "5abc", std::nullopt },
        { "", std::nullopt }, { "-", std::nullopt }, { "abc", std::nullopt },
        { true, std::nullopt }, { false, std::nullopt }, { juce::var(), std::nullopt },
        { juce::Array<juce::var> { 3 }, std::nullopt }, { objetVar ({ { "n", 3 } }), std::nullopt },
    };

    for (const auto& c : cas)
        EXPECT_EQ (lireEntier (c.valeur), c.attendu) << juce::JSON::toString (c.valeur, true);
}

// A reply or a listen result answers only with the request's own number. On x86 the bare cast
// of 1e39 gives INT_MIN, of a fraction its integer part, of a 64-bit number its low bits: each
// would have been taken for the request of that number.
TEST_F (MoteurMix, unNumeroQuiNEstPasUnEntierNeRepondPas)
{
    FauxFrere table ("Kolmeri Mix", "", {}, "table");
    FauxFrere portane ("Portane", "Snare");
    attendreMembres (2);
    const int p = portane.numero (chef());

    ASSERT_TRUE (acces().demander (objetVar ({ { "type", "solo" } }), "solo-fait", delaisCompagnon::solo));
    acces().demanderEcoute (p, objetVar ({ { "instrument", "caisse" } }));

    struct Cas { int numero; juce::var n; bool pris; };
    const Cas cas[] {
        { INT_MIN, 1.0e39, false }, { INT_MIN, -1.0e300, false }, { INT_MAX, 1.0e39, false },
        { 5, 5.5, false }, { 5, 4.9999, false }, { 1, true, false },
        { 5, (juce::int64) 5 + ((juce::int64) 1 << 32), false }, { 5, "5abc", false },
        { 5, juce::Array<juce::var> { 5 }, false }, { 5, objetVar ({ { "n", 5 } }), false },
        { 5, 5, true }, { 5, 5.0, true }, { 5, "5", true }, { INT_MIN, -2147483648.0, true },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (juce::JSON::toString (c.n, true) + " for " + juce::String (c.numero));

        table.publier (chef(), objetVar ({ { "type", "solo-fait" }, { "n", c.n }, { "ok", true } }));
        acces().demandeTable.numeroDemande = c.numero;
        EXPECT_EQ (acces().lireReponse().isObject(), c.pris);

        portane.publier (chef(), objetVar ({ { "type", "mesures" }, { "ecouteChef", objetVar ({ { "n", c.n }, { "fini", true } }) } }));
        acces().ecoutesFreres.resultatsEcoute.erase (p);
        acces().ecoutesFreres.demandesEcoute[p].n = c.numero;
        EXPECT_EQ (acces().ecouteTerminee (p) == EtatEcoute::Finie, c.pris);
    }
}
