// The journal file of a run: its place, its atomic writing and what a proposal puts in it.
// Every file goes to a temporary folder named through KOLMERI_JOURNAL_MIX.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "mixauto/Journal.h"
#include "mixauto/JournalFichier.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FabriquePistes.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

using namespace kolmeri::reseau;

namespace
{
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "30610", 0), true);

    void choisirChemin (const juce::String& chemin)   { ::setenv (variableJournal, chemin.toRawUTF8(), 1); }

    std::string lireOctets (const juce::File& f)
    {
        juce::MemoryBlock bloc;
        f.loadFileAsData (bloc);
        return bloc.toString().toStdString();
    }

    bool sansLfSeul (const std::string& texte)
    {
        for (size_t i = 0; i < texte.size(); ++i)
            if (texte[i] == '\n' && (i == 0 || texte[i - 1] != '\r'))
                return false;

        return true;
    }

    juce::StringArray cles (const juce::var& objet)
    {
        juce::StringArray noms;

        if (auto* o = objet.getDynamicObject())
            for (const auto& p : o->getProperties())
                noms.add (p.name.toString());

        return noms;
    }

    using essai::FauxFrere;

    juce::var piste (int id, const char* nom, double db, int valeur)
    {
        return objetVar ({ { "piste", id }, { "nom", juce::String::fromUTF8 (nom) }, { "db", db }, { "valeur", valeur } });
    }

    class JournalMix : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi);
            dossier = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("journal-essai", {});
            ASSERT_TRUE (dossier.createDirectory().wasOk());
            fichier = dossier.getChildFile ("sous/dossier/journal.json");
            choisirChemin (fichier.getFullPathName());
        }

        void TearDown() override
        {
            ::unsetenv (variableJournal);
            dossier.deleteRecursively();
        }

        juce::var relire() const   { return juce::JSON::parse (fichier); }

        juce::File dossier, fichier;
    };
}

//==============================================================================
TEST_F (JournalMix, cheminChoisiOuDossierDeLUtilisateur)
{
    EXPECT_EQ (cheminJournal(), fichier);

    // Empty counts as not set: the per-user application-data folder.
    choisirChemin ({});
    const auto parDefaut = cheminJournal();
    EXPECT_EQ (parDefaut, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Kolmeri").getChildFile ("Vernalux").getChildFile ("mix-auto-derniere-ecoute.json"));

    ::unsetenv (variableJournal);
    EXPECT_EQ (cheminJournal(), parDefaut);

    choisirChemin ("journaux/j.json");
    EXPECT_EQ (cheminJournal(), juce::File::getCurrentWorkingDirectory().getChildFile ("journaux/j.json"));
}

TEST_F (JournalMix, ecritureAtomiqueEnCrLf)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("date", "2026");
    o->setProperty ("nom", juce::String::fromUTF8 ("Écoute"));
    o->setProperty ("liste", juce::Array<juce::var> { 1, 2, objetVar ({ { "a", juce::var() } }) });
    const juce::var journal (o);

    // Missing folders are created.
    ASSERT_TRUE (ecrireFichierJournal (journal, fichier));
    const auto texte = lireOctets (fichier);

    ASSERT_GE (texte.size(), 3u);
    EXPECT_NE (texte.substr (0, 3), "﻿");
    EXPECT_NE (texte.find ("\r\n"), std::string::npos);
    EXPECT_TRUE (sansLfSeul (texte));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (texte.c_str(), (int) texte.size()));
    EXPECT_EQ (relire().getProperty ("nom", {}).toString(), juce::String::fromUTF8 ("Écoute"));

    // Replaced whole, and no temporary file is left beside it.
    o->setProperty ("date", "2027");
    ASSERT_TRUE (ecrireFichierJournal (journal, fichier));
    EXPECT_EQ (relire().getProperty ("date", {}).toString(), "2027");
    EXPECT_EQ (fichier.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (fichier.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (JournalMix, unEchecLaisseLAncienJournal)
{
    const juce::var journal = objetVar ({ { "date", "ancien" } });
    ASSERT_TRUE (ecrireFichierJournal (journal, fichier));
    const auto avant = lireOctets (fichier);

    // Not an object: nothing written.
    EXPECT_FALSE (ecrireFichierJournal (juce::var(), fichier));
    EXPECT_FALSE (ecrireFichierJournal (juce::var (3), fichier));
    EXPECT_EQ (lireOctets (fichier), avant);

    // A folder under the chosen name is left alone, even an empty one.
    const auto dossierVise = dossier.getChildFile ("un-dossier");
    ASSERT_TRUE (dossierVise.createDirectory().wasOk());
    EXPECT_FALSE (ecrireFichierJournal (journal, dossierVise));
    EXPECT_TRUE (dossierVise.isDirectory());

    // A parent that is a file cannot become a folder.
    EXPECT_FALSE (ecrireFichierJournal (journal, fichier.getChildFile ("dessous.json")));
    EXPECT_EQ (lireOctets (fichier), avant);

    // A short write: under a file-size limit of 1000 bytes a 3 KB journal is cut, with no error on
    // the stream. Root meets the limit too. The old journal stays byte for byte, no file is left.
    const auto nouveau = objetVar ({ { "date", "nouveau" }, { "texte", juce::String::repeatedString ("abcdefghij", 300) } });
    bool ecrit = true;
    {
        rlimit ancienne {};
        ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &ancienne), 0);
        const auto ancienSignal = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limite = ancienne;
        limite.rlim_cur = 1000;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limite), 0);

        // Nothing is printed while the limit holds.
        ecrit = ecrireFichierJournal (nouveau, fichier);

        ::setrlimit (RLIMIT_FSIZE, &ancienne);
        std::signal (SIGXFSZ, ancienSignal);
    }

    EXPECT_FALSE (ecrit);
    EXPECT_EQ (lireOctets (fichier), avant);
    EXPECT_EQ (fichier.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Without the limit the same journal is written whole.
    ASSERT_TRUE (ecrireFichierJournal (nouveau, fichier));
    EXPECT_EQ (relire()["texte"].toString().length(), 3000);
}

TEST_F (JournalMix, sansDossierDeDonneesRienNEstEcrit)
{
    // No home folder, so no application-data folder: no path, no file, no folder anywhere.
    const auto ancienHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const bool homeDefini = ::getenv ("HOME") != nullptr;
    const auto ancienDossier = juce::File::getCurrentWorkingDirectory();
    const auto racine = juce::File ("/.config/Kolmeri");
    const bool racineAvant = racine.exists();

    ::unsetenv (variableJournal);
    ::setenv ("HOME", "", 1);
    ASSERT_TRUE (dossier.setAsCurrentWorkingDirectory());

    const auto chemin = cheminJournal();
    const bool ecrit = ecrireFichierJournal (objetVar ({ { "date", "nouveau" } }), chemin);

    if (homeDefini)
        ::setenv ("HOME", ancienHome.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");

    ancienDossier.setAsCurrentWorkingDirectory();

    EXPECT_EQ (chemin, juce::File());
    EXPECT_FALSE (ecrit);
    EXPECT_EQ (dossier.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_EQ (racine.exists(), racineAvant);
}

TEST (JournalObjets, mesuresEtEq)
{
    Mesures muette;
    muette.duree = 2.5;
    const auto m = objetMesures (muette);

    EXPECT_EQ (cles (m), juce::StringArray ({ "valide", "lufs", "crete", "bandes", "secondes" }));
    EXPECT_FALSE ((bool) m["valide"]);
    EXPECT_TRUE (m["lufs"].isVoid());
    EXPECT_TRUE (m["crete"].isVoid());
    ASSERT_EQ (m["bandes"].size(), 6);

    for (int b = 0; b < 6; ++b)
        EXPECT_EQ ((double) m["bandes"][b], 0.0);

    EXPECT_EQ ((double) m["secondes"], 2.5);

    // In the text a missing level is null, never a word JSON does not know.
    const auto texte = juce::JSON::toString (m, true);
    EXPECT_TRUE (texte.contains ("\"lufs\": null")) << texte;

    const auto mesuree = objetMesures (essai::mesure (-14.0, essai::formeKick));
    EXPECT_TRUE ((bool) mesuree["valide"]);
    EXPECT_EQ ((double) mesuree["lufs"], -14.0);
    EXPECT_EQ ((double) mesuree["crete"], -2.0);

    const auto eq = objetEq ({ 80.0f, -2.0f, 1.5f, 0.5f });
    EXPECT_EQ (cles (eq), juce::StringArray ({ "coupeBas", "boue", "presence", "air" }));
    EXPECT_EQ ((double) eq["coupeBas"], 80.0);
    EXPECT_EQ ((double) eq["boue"], -2.0);
}

//==============================================================================
TEST_F (JournalMix, chaquePropositionReecritLeJournal)
{
    JaugeronProcessor processeur;
    ASSERT_NE (processeur.chefMix, nullptr);
    AccesEssaiMix mix (*processeur.chefMix);
    mix.moteur.horloge = [] { return 1.0e6; };

    FauxFrere kick ("Tranchel", "Kick", { { "volume", 0.0f }, { "instrument", 1.0f } });
    FauxFrere collane ("Collane", "Stereo Out");
    ASSERT_TRUE (essai::attendreQue ([&] { return processeur.chef->listeMembres().size() == 2; }, 10000.0));

    // A run stopped before its proposal writes nothing and leaves an older journal untouched.
    ASSERT_TRUE (ecrireFichierJournal (objetVar ({ { "date", "ancien" } }), fichier));
    mix.ecrireJournal();
    EXPECT_EQ (relire().getProperty ("date", {}).toString(), "ancien");

    mix.places.pistes = juce::Array<juce::var> { piste (101, "Kick", 0.0, 90), piste (102, "Pad", -3.0, 80),
                                          piste (103, "Silence", -2.0, 70), piste (104, "Stereo Out", 0.0, 100) };
    mix.entendu.mesuresPistes = { essai::mesure (-14.0, essai::formeKick), essai::mesure (-30.0, essai::formeNappe), Mesures(), Mesures() };
    mix.entendu.mesureMix = essai::mesure (-9.0, essai::formeNappe);
    mix.entendu.mixOrigine = std::numeric_limits<double>::quiet_NaN();
    mix.trouverPlugins();
    mix.ecoutesFreres.resultatsEcoute[999] = objetVar ({ { "n", 1 }, { "fini", true } });   // a member that has left
    mix.suivi.etat = EtatChef::Proposition;

    mix.moteur.reglerStyle (1);
    ASSERT_EQ (mix.suivi.etat, EtatChef::Proposition);
    ASSERT_TRUE (fichier.existsAsFile());
    EXPECT_TRUE (sansLfSeul (lireOctets (fichier)));

    const auto j = relire();
    EXPECT_EQ (cles (j), juce::StringArray ({ "date", "modeVoix", "style", "intensite", "mixOrigine", "collane", "crestol", "cible",
                                              "ancre", "decalage", "plugins", "reference", "mix", "pistes", "proposition",
                                              "ecoutes", "tonalite" }));
    EXPECT_TRUE (juce::Time::fromISO8601 (j["date"].toString()).toMilliseconds() > 0) << j["date"].toString();
    EXPECT_EQ (j["style"].toString(), "rap / trap");
    EXPECT_EQ ((int) j["intensite"], 1);
    EXPECT_TRUE (j["mixOrigine"].isVoid());
    EXPECT_TRUE ((bool) j["collane"]);
    EXPECT_FALSE ((bool) j["crestol"]);
    EXPECT_EQ ((double) j["cible"], -11.5);
    EXPECT_TRUE (j["reference"].isVoid());
    EXPECT_EQ ((double) j["mix"]["lufs"], -9.0);
    EXPECT_EQ (j["tonalite"].toString(), "");

    ASSERT_EQ (j["plugins"].size(), 2);
    EXPECT_EQ (cles (j["plugins"][0]), juce::StringArray ({ "plugin", "piste", "role" }));

    // In member-number order, whichever sibling connected first.
    const auto liste = processeur.chef->listeMembres();

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (j["plugins"][i]["plugin"].toString(), liste[(size_t) i].plugin);
        EXPECT_EQ (j["plugins"][i]["piste"].toString(), liste[(size_t) i].piste);
        EXPECT_EQ (j["plugins"][i]["role"].toString(), "plugin");
    }

    ASSERT_EQ (j["pistes"].size(), 4);
    const auto& k = j["pistes"][0];
    EXPECT_EQ (cles (k), juce::StringArray ({ "piste", "nom", "fader", "nomComplet", "plageBas", "plageHaut", "famille",
                                              "tranchel", "eqActuel", "mesures" }));
    EXPECT_EQ ((int) k["piste"], 101);
    EXPECT_EQ (k["nomComplet"].toString(), "Kick");
    EXPECT_TRUE ((bool) k["tranchel"]);
    EXPECT_EQ ((double) k["plageBas"], -48.0);
    EXPECT_EQ (k["famille"].toString(), juce::String::fromUTF8 (nomFamille (Famille::Kick)));
    EXPECT_EQ (cles (k["eqActuel"]).size(), 4);
    EXPECT_FALSE ((bool) j["pistes"][1]["tranchel"]);
    EXPECT_EQ ((double) j["pistes"][1]["plageBas"], -40.0);
    EXPECT_TRUE (j["pistes"][2]["mesures"]["lufs"].isVoid());

    ASSERT_GT (j["proposition"].size(), 0);

    for (const auto& c : *j["proposition"].getArray())
    {
        EXPECT_EQ (cles (c), juce::StringArray ({ "nom", "gain", "eq", "raison" }));
        EXPECT_TRUE (c["eq"].isVoid() || c["eq"].isObject());
        EXPECT_TRUE (c["nom"].isString());
    }

    // The Pad has no Tranchel: its change carries no equalisation.
    bool padVu = false;

    for (const auto& c : *j["proposition"].getArray())
        if (c["nom"].toString() == "Pad")
            padVu = c["eq"].isVoid();

    EXPECT_TRUE (padVu);

    ASSERT_EQ (j["ecoutes"].size(), 1);
    EXPECT_EQ (cles (j["ecoutes"][0]), juce::StringArray ({ "plugin", "nom", "famille", "instrument", "ecoute" }));
    EXPECT_EQ (j["ecoutes"][0]["plugin"].toString(), "");
    EXPECT_EQ (j["ecoutes"][0]["famille"].toString(), "");
    EXPECT_EQ ((int) j["ecoutes"][0]["ecoute"]["n"], 1);

    // A new style rewrites the file from the same measurements.
    mix.moteur.reglerStyle (5);
    EXPECT_EQ (relire()["style"].toString(), "rock");
    EXPECT_EQ (relire()["pistes"].size(), 4);

    // The Multrel step adds its results to the journal object, then writes it again.
    auto* objet = mix.conclusions.journal.getDynamicObject();
    ASSERT_NE (objet, nullptr);
    objet->setProperty ("multrel", juce::Array<juce::var> { objetVar ({ { "nom", "Master" }, { "resultat", objetVar ({ { "bandes", 4 } }) } }) });
    mix.ecrireJournal();

    const auto apres = relire();
    ASSERT_EQ (cles (apres).size(), 18);
    EXPECT_EQ (cles (apres)[17], "multrel");
    EXPECT_EQ ((int) apres["multrel"][0]["resultat"]["bandes"], 4);

    // A new proposal starts a new journal: the Multrel results of the last one are gone.
    mix.moteur.reglerIntensite (2);
    EXPECT_FALSE (relire().hasProperty ("multrel"));
    EXPECT_EQ ((int) relire()["intensite"], 2);
}
