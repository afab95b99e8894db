// The link leader against fake peers over 127.0.0.1. The main thread is the message thread and
// pumps it; peers that must run alongside live on their own threads.

#include <gtest/gtest.h>

#include "OutilsLien.h"
#include "reseau/Chef.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

using namespace kolmeri::reseau;
using essai::FauxPair;

namespace
{
    // Before main: this binary's own ports, so parallel test runs don't collide.
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "31110", 0), true);

    const std::string bienvenue = std::string ("\x4D\x4C\x4F\x4B\x15\x00\x00\x00", 8) + "{\"type\": \"bienvenue\"}";

    std::string bonjour (const std::string& plugin, const std::string& piste = "Kick")
    {
        return "{\"type\": \"bonjour\", \"id\": \"id-" + plugin + "\", \"plugin\": \"" + plugin
             + "\", \"role\": \"plugin\", \"version\": \"1.2\", \"piste\": \"" + piste
             + "\", \"logiciel\": \"Hote\", \"parametres\": [{\"id\": \"gain\", \"valeur\": 0.5}]}";
    }

    /** A leader with a change counter. */
    struct Banc
    {
        Banc()
        {
            chef = std::make_unique<Chef>();
            chef->surChangement = [this] { ++changements; };
        }

        ~Banc()
        {
            chef.reset();
            essai::pomper (20);   // pending deferred deletions run and must do nothing
        }

        /** The listed member whose plugin is that name (numero 0 when absent). */
        InfoMembre membre (const juce::String& plugin) const
        {
            for (const auto& m : chef->listeMembres())
                if (m.plugin == plugin)
                    return m;

            return {};
        }

        /** Connects, checks the greeting, announces the plugin and waits until it is listed. */
        int presenter (FauxPair& pair, const std::string& plugin)
        {
            EXPECT_TRUE (pair.connecter (chef->port()));
            EXPECT_EQ (pair.attendreTrame().value_or ("?"), "{\"type\": \"bienvenue\"}");
            pair.envoyer (bonjour (plugin));
            EXPECT_TRUE (essai::attendreQue ([&] { return membre (plugin).numero != 0; }));
            return membre (plugin).numero;
        }

        std::unique_ptr<Chef> chef;
        int changements = 0;
    };
}

//==============================================================================
TEST (Chef, accueilleChaquePairSurLaBoucleLocaleSeulement)
{
    Banc banc;
    ASSERT_EQ (banc.chef->port(), kolmeri::reseau::portDeBase());
    EXPECT_EQ (essai::adresseEcoute (banc.chef->port()), "0100007F");   // 127.0.0.1, not 0.0.0.0

    FauxPair pair;
    ASSERT_TRUE (pair.connecter (banc.chef->port()));
    std::string brut;
    ASSERT_TRUE (pair.attendreTrame (5000, &brut).has_value());
    EXPECT_EQ (brut, bienvenue);

    // A silent connection gets no record and no change call: another peer's "bonjour" is the
    // first and only change, though the silent one was greeted (its connection made) before.
    FauxPair autre;
    banc.presenter (autre, "Autre");
    EXPECT_EQ (banc.changements, 1);
    EXPECT_EQ (banc.chef->listeMembres().size(), 1u);

    // Greeted once: once it speaks, the next frame it gets is the one sent to it.
    pair.envoyer (bonjour ("Tardif"));
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Tardif").numero != 0; }));
    banc.chef->envoyerA (banc.membre ("Tardif").numero, kolmeri::reseau::objetVar ({ { "type", "repere" } }));
    EXPECT_EQ (pair.attendreTrame().value_or ("?"), "{\"type\": \"repere\"}");
}

TEST (Chef, numeroteDansLOrdreDesPremiersMessagesSansJamaisReutiliser)
{
    Banc banc;
    FauxPair a, b, c;
    ASSERT_TRUE (a.connecter (banc.chef->port()));
    ASSERT_TRUE (b.connecter (banc.chef->port()));
    ASSERT_TRUE (b.attendreTrame().has_value());
    ASSERT_TRUE (a.attendreTrame().has_value());

    // b speaks first; a speaks "parametres" before "bonjour": numbered at once, listed later.
    b.envoyer (bonjour ("Collane"));
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Collane").numero != 0; }));
    a.envoyer ("{\"type\": \"parametres\", \"parametres\": []}");
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.changements == 2; }));
    EXPECT_EQ (banc.chef->listeMembres().size(), 1u);
    a.envoyer (bonjour ("Tranchel"));
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Tranchel").numero != 0; }));

    EXPECT_EQ (banc.membre ("Collane").numero, 1);
    EXPECT_EQ (banc.membre ("Tranchel").numero, 2);

    // A member that leaves and comes back is a new connection with a new number.
    b.fermer();
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Collane").numero == 0; }));
    EXPECT_EQ (banc.presenter (b, "Collane"), 3);
    EXPECT_EQ (banc.presenter (c, "Crestol"), 4);

    const auto liste = banc.chef->listeMembres();
    ASSERT_EQ (liste.size(), 3u);
    EXPECT_EQ (liste[0].plugin, "Tranchel");
    EXPECT_EQ (liste[1].plugin, "Collane");
    EXPECT_EQ (liste[2].plugin, "Crestol");
}

TEST (Chef, chaqueTypeNeTouchequeSesChamps)
{
    Banc banc;
    FauxPair pair;
    banc.presenter (pair, "Tranchel");

    struct Etape { std::string message; const char* piste; const char* parametres; const char* dernier; };
    const Etape etapes[] = {
        { "{\"type\": \"piste\", \"piste\": \"Basse\"}", "Basse", "[{\"id\": \"gain\", \"valeur\": 0.5}]", "" },
        { "{\"type\": \"parametres\", \"parametres\": [1, 2]}", "Basse", "[1, 2]", "" },
        { "{\"type\": \"mesures\", \"lufs\": -9.5}", "Basse", "[1, 2]", "{\"type\": \"mesures\", \"lufs\": -9.5}" },
        { "{\"type\": \"Bonjour\", \"plugin\": \"X\"}", "Basse", "[1, 2]", "{\"type\": \"Bonjour\", \"plugin\": \"X\"}" },
        { "{\"type\": \"bonjour \"}", "Basse", "[1, 2]", "{\"type\": \"bonjour \"}" },
        { "{\"sans\": \"type\"}", "Basse", "[1, 2]", "{\"sans\": \"type\"}" },
        { "pas du json", "Basse", "[1, 2]", "" },                 // kept as a void last message
        { "{\"type\": \"parametres\"}", "Basse", "null", "" },
    };

    for (const auto& e : etapes)
    {
        const int avant = banc.changements;
        pair.envoyer (e.message);
        ASSERT_TRUE (essai::attendreQue ([&] { return banc.changements == avant + 1; })) << e.message;

        const auto m = banc.membre ("Tranchel");
        EXPECT_EQ (m.numero, 1) << e.message;
        EXPECT_EQ (m.id, "id-Tranchel");
        EXPECT_EQ (m.role, "plugin");
        EXPECT_EQ (m.piste, e.piste) << e.message;
        EXPECT_EQ (juce::JSON::toString (m.parametres, true), e.parametres) << e.message;
        EXPECT_EQ (m.dernierMessage.isVoid() ? juce::String() : juce::JSON::toString (m.dernierMessage, true), e.dernier) << e.message;
        EXPECT_NEAR ((double) m.vuA, (double) juce::Time::getMillisecondCounter(), 2000.0);
    }

    // A second "bonjour" replaces every identity string; without "plugin" the member is unlisted.
    pair.envoyer ("{\"type\": \"bonjour\", \"plugin\": \"Collane\", \"parametres\": []}");
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Collane").numero == 1; }));
    EXPECT_EQ (banc.membre ("Collane").piste, "");
    EXPECT_EQ (banc.membre ("Collane").id, "");
    pair.envoyer ("{\"type\": \"bonjour\"}");
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.chef->listeMembres().empty(); }));
}

TEST (Chef, envoieAUnSeulMembreEtJamaisDeValeurNonFinie)
{
    Banc banc;
    FauxPair a, b;
    const int na = banc.presenter (a, "Collane");
    const int nb = banc.presenter (b, "Sifflan");

    std::string brut;
    banc.chef->envoyerReglageBrut (na, "seuil", -20.0f);
    ASSERT_TRUE (a.attendreTrame (5000, &brut).has_value());
    EXPECT_EQ (brut, essai::trame ("{\"type\": \"regler\", \"parametre\": \"seuil\", \"brut\": -20.0}"));

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    banc.chef->envoyerReglageBrut (na, "seuil", nan);
    banc.chef->envoyerReglageValeur (na, "seuil", -inf);
    banc.chef->envoyerA (na, kolmeri::reseau::objetVar ({ { "type", "faders" }, { "db", (double) inf } }));
    banc.chef->envoyerReglageBrut (0, "seuil", 1.0f);
    banc.chef->envoyerReglageValeur (na, "mix", 0.25f);
    EXPECT_EQ (a.attendreTrame().value_or ("?"), "{\"type\": \"regler\", \"parametre\": \"mix\", \"valeur\": 0.25}");

    // Nothing leaked to the other member; a number that was never given or has gone sends nothing.
    banc.chef->envoyerA (99, kolmeri::reseau::objetVar ({ { "type", "x" } }));
    a.fermer();
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.chef->listeMembres().size() == 1; }));
    banc.chef->envoyerA (na, kolmeri::reseau::objetVar ({ { "type", "x" } }));
    banc.chef->envoyerA (nb, kolmeri::reseau::objetVar ({ { "type", "pour-b" } }));
    EXPECT_EQ (b.attendreTrame().value_or ("?"), "{\"type\": \"pour-b\"}");
    banc.chef->envoyerA (nb, kolmeri::reseau::objetVar ({ { "type", "repere" } }));
    EXPECT_EQ (b.attendreTrame().value_or ("?"), "{\"type\": \"repere\"}");
}

TEST (Chef, ecrireAUnPairQuiVientDePartirNeTuePasLeProcessus)
{
    Banc banc;
    FauxPair pair;
    const int n = banc.presenter (pair, "Portane");

    // The record is still there (its loss not yet handled) while the socket is reset.
    pair.fermer (true);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    for (int i = 0; i < 20; ++i)
        banc.chef->envoyerA (n, kolmeri::reseau::objetVar ({ { "type", "x" }, { "i", i } }));

    ASSERT_TRUE (essai::attendreQue ([&] { return banc.chef->listeMembres().empty(); }));
}

//==============================================================================
TEST (Chef, uneTrameFautiveFermeSaConnexionEtRetireLeMembre)
{
    const struct { const char* nom; std::string octets; bool fermerEnsuite; } cas[] = {
        { "trop longue", essai::entete (0x4B4F4C4Du, (1u << 20) + 1), false },
        { "longueur 2 Gio", essai::entete (0x4B4F4C4Du, 0x7fffffffu) + "{}", false },
        { "longueur maximale", essai::entete (0x4B4F4C4Du, 0xffffffffu), false },
        { "mauvaise magie", essai::entete (0x4B4F4C4Eu, 2) + "{}", false },
        { "magie d'octets inverses", essai::entete (0x4D4C4F4Bu, 2) + "{}", false },
        { "en-tete tronque", std::string ("\x4D\x4C\x4F", 3), true },
        { "charge tronquee", essai::entete (0x4B4F4C4Du, 100) + "{\"type\"", true },
        { "disparition", "", true },
    };

    Banc banc;
    FauxPair temoin;
    const int nTemoin = banc.presenter (temoin, "Temoin");
    const int descripteurs = essai::nombreDescripteurs();

    for (const auto& c : cas)
    {
        FauxPair pair;
        banc.presenter (pair, "Fautif");
        const int avant = banc.changements;

        pair.envoyerOctets (c.octets);

        if (c.fermerEnsuite)
            pair.fermer();
        else
            EXPECT_TRUE (pair.attendreFermeture()) << c.nom;   // the leader closed it

        // The loss is a connection's last callback: once it has run, every other one has.
        ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Fautif").numero == 0; })) << c.nom;
        EXPECT_EQ (banc.changements, avant + 1) << c.nom;

        // The others are still served.
        banc.chef->envoyerA (nTemoin, kolmeri::reseau::objetVar ({ { "type", "ping" } }));
        EXPECT_EQ (temoin.attendreTrame().value_or ("?"), "{\"type\": \"ping\"}") << c.nom;
    }

    // No connection object stays behind for a dead socket.
    EXPECT_TRUE (essai::attendreQue ([&] { return essai::nombreDescripteurs() <= descripteurs; }));
    EXPECT_EQ (banc.chef->listeMembres().size(), 1u);
}

// Sockets that never finish a first message, or stall inside a frame, are closed after 10 s:
// they cannot keep the family out. A member that has spoken may stay silent as long as it likes.
TEST (Chef, lesSocketsMuettesOuBloqueesEnPleineTrameLiberentLeursPlaces)
{
    Banc banc;
    FauxPair temoin;
    const int nTemoin = banc.presenter (temoin, "Temoin");

    const struct { const char* nom; std::string octets; } sortes[] = {
        { "muette", "" },
        { "trois octets d'en-tete", std::string ("\x4D\x4C\x4F", 3) },
        { "charge a moitie", essai::entete (0x4B4F4C4Du, 100) + "{\"type\": \"" },
        { "trames vides seulement", essai::trame ("") + essai::trame ("") },
        { "un message puis une moitie", essai::trame ("{\"type\": \"x\"}") + std::string ("\x4D\x4C\x4F\x4B\x20", 5) },
    };

    // The witness and 63 of these fill the 64 places.
    struct Hostile { std::unique_ptr<FauxPair> pair; const char* nom; double connecteA, fermeA = -1.0; };
    std::vector<Hostile> hostiles;

    for (int i = 0; i < 63; ++i)
    {
        const auto& sorte = sortes[i % 5];
        Hostile h { std::make_unique<FauxPair>(), sorte.nom, essai::maintenantMs() };
        ASSERT_TRUE (h.pair->connecter (banc.chef->port()));
        ASSERT_TRUE (h.pair->attendreTrame().has_value()) << sorte.nom;   // greeted: it holds a place
        h.pair->envoyerOctets (sorte.octets);
        hostiles.push_back (std::move (h));
    }

    auto noterFermetures = [&]
    {
        for (auto& h : hostiles)
        {
            if (h.fermeA < 0.0)
            {
                h.pair->recevoirDisponible();

                if (h.pair->estFerme())
                    h.fermeA = essai::maintenantMs();
            }
        }
    };

    // A real sibling arrives now, is turned away while the places are taken, and comes back as a
    // member does until it is greeted.
    FauxPair vrai;
    const double arrivee = essai::maintenantMs();
    bool accueilli = false, refuseAuDebut = false;

    for (int tentative = 0; ! accueilli && essai::maintenantMs() - arrivee < 20000.0; ++tentative)
    {
        ASSERT_TRUE (vrai.connecter (banc.chef->port()));
        std::optional<std::string> trame;
        essai::attendreQue ([&] { noterFermetures(); trame = vrai.trameSuivante(); return trame.has_value() || vrai.estFerme(); }, 5000);
        accueilli = trame.has_value();

        if (tentative == 0)
            refuseAuDebut = ! accueilli;

        if (! accueilli)
            essai::attendreQue ([&] { noterFermetures(); return false; }, 250);
    }

    ASSERT_TRUE (accueilli);
    EXPECT_TRUE (refuseAuDebut);   // the places were full: the test shows what it claims
    vrai.envoyer (bonjour ("Vrai"));
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Vrai").numero != 0; }));
    EXPECT_LT (essai::maintenantMs() - arrivee, 15000.0);

    // Every hostile socket is closed, none before its 10 s were up (a generous deadline: under a
    // sanitizer on a loaded machine the leader's reader threads close 63 sockets slowly).
    EXPECT_TRUE (essai::attendreQue ([&] { noterFermetures();
                                           return std::all_of (hostiles.begin(), hostiles.end(), [] (const Hostile& h) { return h.fermeA >= 0.0; }); },
                                     60000.0));

    for (const auto& h : hostiles)
    {
        if (h.fermeA >= 0.0)
        {
            EXPECT_GE (h.fermeA - h.connecteA, 9900.0) << h.nom;
        }
    }

    // The witness, silent all along after its "bonjour", is still a member and still served.
    banc.chef->envoyerA (nTemoin, kolmeri::reseau::objetVar ({ { "type", "ping" } }));
    EXPECT_EQ (temoin.attendreTrame().value_or ("?"), "{\"type\": \"ping\"}");
    EXPECT_EQ (banc.chef->listeMembres().size(), 2u);
}

// 64 connections at most: the next is closed without a greeting, and a place that frees up
// serves the next newcomer.
TEST (Chef, soixanteQuatreConnexionsAuPlusEtUnePlaceRenduSert)
{
    Banc banc;
    std::vector<std::unique_ptr<FauxPair>> pairs;

    for (int i = 0; i < 64; ++i)
    {
        pairs.push_back (std::make_unique<FauxPair>());
        ASSERT_EQ (banc.presenter (*pairs.back(), juce::String ("P" + juce::String (i)).toStdString()), i + 1);
    }

    FauxPair refuse;
    ASSERT_TRUE (refuse.connecter (banc.chef->port()));
    EXPECT_TRUE (refuse.attendreFermeture());
    EXPECT_FALSE (refuse.trameSuivante().has_value());

    // The place is free once the leaver's connection object has gone with its socket.
    const int descripteurs = essai::nombreDescripteurs();
    pairs[10]->fermer();
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("P10").numero == 0 && essai::nombreDescripteurs() <= descripteurs - 2; }));

    FauxPair nouveau;
    EXPECT_EQ (banc.presenter (nouveau, "Nouveau"), 65);
    EXPECT_EQ (banc.chef->listeMembres().size(), 64u);
}

// A frame right at the 1 MiB cap goes through in both directions; one byte more does not: the
// leader drops such a peer, and never sends such a message.
TEST (Chef, uneTrameAuPlafondPasseUnOctetDePlusNon)
{
    constexpr size_t plafond = 1u << 20;
    const std::string debut = "{\"type\": \"gros\", \"x\": \"", fin = "\"}";
    const auto charge = [&] (size_t taille) { return debut + std::string (taille - debut.size() - fin.size(), 'x') + fin; };

    Banc banc;
    FauxPair pair;
    const int n = banc.presenter (pair, "Gros");

    pair.envoyer (charge (plafond));
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Gros").dernierMessage["type"].toString() == "gros"; }, 10000));
    EXPECT_EQ ((size_t) banc.membre ("Gros").dernierMessage["x"].toString().length(), plafond - debut.size() - fin.size());

    const auto message = [&] (size_t taille) { return juce::JSON::parse (juce::String (charge (taille))); };
    ASSERT_EQ (kolmeri::reseau::varEnBloc (message (plafond)).getSize(), plafond);
    ASSERT_EQ (kolmeri::reseau::varEnBloc (message (plafond + 1)).getSize(), plafond + 1);

    banc.chef->envoyerA (n, message (plafond));
    banc.chef->envoyerA (n, message (plafond + 1));
    banc.chef->envoyerA (n, kolmeri::reseau::objetVar ({ { "type", "repere" } }));
    EXPECT_EQ (pair.attendreTrame (10000).value_or ("?"), charge (plafond));
    EXPECT_EQ (pair.attendreTrame().value_or ("?"), "{\"type\": \"repere\"}");

    const int avant = banc.changements;
    pair.envoyer (charge (plafond + 1));
    EXPECT_TRUE (pair.attendreFermeture (10000));
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Gros").numero == 0; }));
    EXPECT_EQ (banc.changements, avant + 1);   // the loss only, no message
}

// A frame that would cost the parser seconds (one object of 131,000 keys), or an array that fills
// the cap with numbers, is refused before it is parsed: it counts as a payload that is not JSON,
// and the connection goes on. The largest real messages still come through whole.
TEST (Chef, uneTrameTropRicheCompteCommeUnTexteInvalideEtLaConnexionTient)
{
    Banc banc;
    FauxPair pair;
    const int n = banc.presenter (pair, "Tranchel");
    const auto parametresAvant = juce::JSON::toString (banc.membre ("Tranchel").parametres, true);

    const struct { const char* nom; std::string charge; } cas[] = {
        { "131 000 cles", essai::objetDeClesDistinctes (131000) },
        { "1 Mio de nombres", essai::tableauDe ((1u << 20) / 2 - 1) },
        { "pas du json", "pas du json" },   // what the others are measured against
    };

    for (size_t i = 0; i < std::size (cas); ++i)
    {
        const auto& c = cas[i];
        ASSERT_LE (c.charge.size(), (size_t) kolmeri::reseau::tailleMaxTrame) << c.nom;
        pair.envoyer ("{\"type\": \"avant\"}");
        ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Tranchel").dernierMessage["type"] == "avant"; })) << c.nom;

        const int avant = banc.changements;
        pair.envoyer (c.charge);
        ASSERT_TRUE (essai::attendreQue ([&] { return banc.changements == avant + 1; }, 20000)) << c.nom;

        const auto m = banc.membre ("Tranchel");
        EXPECT_EQ (m.numero, n) << c.nom;
        EXPECT_TRUE (m.dernierMessage.isVoid()) << c.nom;
        EXPECT_EQ (m.piste, "Kick") << c.nom;
        EXPECT_EQ (juce::JSON::toString (m.parametres, true), parametresAvant) << c.nom;

        // Still connected both ways.
        pair.envoyer ("{\"type\": \"suite\", \"i\": " + std::to_string (i) + "}");
        EXPECT_TRUE (essai::attendreQue ([&] { return (int) banc.membre ("Tranchel").dernierMessage["i"] == (int) i
                                                      && banc.membre ("Tranchel").dernierMessage["type"] == "suite"; })) << c.nom;
        banc.chef->envoyerA (n, kolmeri::reseau::objetVar ({ { "type", "ping" } }));
        EXPECT_EQ (pair.attendreTrame().value_or ("?"), "{\"type\": \"ping\"}") << c.nom;
    }

    // A sibling with 300 parameters, a companion with 200 tracks.
    const auto parametres = essai::listeParametres (300);
    const auto pistes = essai::listePistes (200);
    const auto texte = [] (const juce::var& v) { return juce::JSON::toString (v, true).toStdString(); };
    pair.envoyer ("{\"type\": \"parametres\", \"parametres\": " + texte (parametres) + "}");
    pair.envoyer ("{\"type\": \"pistes\", \"pistes\": " + texte (pistes) + ", \"n\": 3}");
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Tranchel").dernierMessage["type"] == "pistes"; }));

    const auto m = banc.membre ("Tranchel");
    EXPECT_EQ (texte (m.parametres), texte (parametres));
    EXPECT_EQ (texte (m.dernieresPistes), texte (pistes));
    EXPECT_EQ ((int) m.dernierMessage["n"], 3);
}

// A peer's JSON may hold any kind of value where a message, a list or a text is expected; the
// table keeps what each message type keeps, and a track list only when it is one.
TEST (Chef, desValeursDAutresSortesQueCellesAttenduesNeTrompentPasLaTable)
{
    Banc banc;
    FauxPair pair;
    const int n = banc.presenter (pair, "Tranchel");
    const std::string bonneListe = "[{\"piste\": 1, \"nom\": \"Kick\"}]";
    const std::string parametresBonjour = "[{\"id\": \"gain\", \"valeur\": 0.5}]";

    const char* sortes[] = { "[]", "[1, \"a\"]", "[[]]", "\"texte\"", "5", "true", "null", "{}", "{\"a\": 1}", "{\"type\": []}" };

    const auto texte = [] (const juce::var& v) { return v.isVoid() ? std::string ("void") : juce::JSON::toString (v, true).toStdString(); };
    const auto lu = [] (const std::string& json) { return juce::JSON::parse (juce::String ("[" + json + "]"))[0]; };

    for (const std::string sorte : sortes)
    {
        const auto valeur = lu (sorte);
        const bool conteneur = sorte[0] == '[' || sorte[0] == '{';
        const auto pistes = "{\"type\": \"pistes\", \"pistes\": " + sorte + "}";

        const struct { const char* ou; std::string message; std::string parametres, pistes, dernier; } cas[] = {
            // A payload must be an object or an array to parse at all; whatever parses is kept whole.
            { "message", sorte, parametresBonjour, bonneListe, conteneur ? texte (valeur) : "void" },
            { "parametres", "{\"type\": \"parametres\", \"parametres\": " + sorte + "}", texte (valeur), bonneListe, "{\"type\": \"repere\"}" },
            { "bonjour", "{\"type\": \"bonjour\", \"plugin\": \"Tranchel\", \"piste\": \"Kick\", \"parametres\": " + sorte + "}",
              texte (valeur), bonneListe, "{\"type\": \"repere\"}" },
            { "pistes", pistes, parametresBonjour, valeur.isArray() ? texte (valeur) : "void", texte (juce::JSON::parse (juce::String (pistes))) },
            { "piste", "{\"type\": \"piste\", \"piste\": " + sorte + "}", parametresBonjour, bonneListe, "{\"type\": \"repere\"}" },
        };

        for (const auto& c : cas)
        {
            // From a known record: greeted, a track list, a marker as last message.
            const int depart = banc.changements;
            pair.envoyer (bonjour ("Tranchel"));
            pair.envoyer ("{\"type\": \"pistes\", \"pistes\": " + bonneListe + "}");
            pair.envoyer ("{\"type\": \"repere\"}");
            ASSERT_TRUE (essai::attendreQue ([&] { return banc.changements == depart + 3; }));

            const int avant = banc.changements;
            pair.envoyer (c.message);
            ASSERT_TRUE (essai::attendreQue ([&] { return banc.changements == avant + 1; })) << c.ou << " " << sorte;

            const auto m = banc.membre ("Tranchel");
            EXPECT_EQ (m.numero, n) << c.ou << " " << sorte;
            EXPECT_EQ (texte (m.parametres), c.parametres) << c.ou << " " << sorte;
            EXPECT_EQ (texte (m.dernieresPistes), c.pistes) << c.ou << " " << sorte;
            EXPECT_EQ (texte (m.dernierMessage), c.dernier) << c.ou << " " << sorte;

            // A text, converted as the framework converts any value (an object's text is its address).
            if (std::string (c.ou) != "piste")
            {
                EXPECT_EQ (m.piste, "Kick") << c.ou << " " << sorte;
            }
            else if (valeur.getDynamicObject() == nullptr)
            {
                EXPECT_EQ (m.piste, valeur.toString()) << sorte;
            }
        }
    }

    banc.chef->envoyerA (n, kolmeri::reseau::objetVar ({ { "type", "ping" } }));
    EXPECT_EQ (pair.attendreTrame().value_or ("?"), "{\"type\": \"ping\"}");
}

// A peer that stops reading never holds the message thread: every send returns at once, the
// others are served meanwhile, and the peer is dropped once its queue is full.
TEST (Chef, unPairQuiNeLitPlusNeRetientPasLesEnvois)
{
    Banc banc;
    FauxPair temoin, lent;
    const int nTemoin = banc.presenter (temoin, "Temoin");
    ASSERT_TRUE (lent.connecter (banc.chef->port(), 4096));
    ASSERT_TRUE (lent.attendreTrame().has_value());
    lent.envoyer (bonjour ("Lent"));
    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Lent").numero != 0; }));
    const int nLent = banc.membre ("Lent").numero;

    // From here on the slow peer reads nothing. Small frames: the time measured is the send's,
    // not the text encoding's.
    const auto lot = kolmeri::reseau::objetVar ({ { "type", "lot" }, { "x", juce::String (std::string (4096, 'y')) } });
    double pireMs = 0.0, totalMs = 0.0;
    int envois = 0;

    while (banc.membre ("Lent").numero != 0 && envois < 4000)
    {
        const double t0 = essai::maintenantMs();
        banc.chef->envoyerA (nLent, lot);
        pireMs = std::max (pireMs, essai::maintenantMs() - t0);
        totalMs += essai::maintenantMs() - t0;
        ++envois;

        if (envois % 64 == 0)
        {
            banc.chef->envoyerA (nTemoin, kolmeri::reseau::objetVar ({ { "type", "ping" }, { "i", envois } }));
            ASSERT_EQ (temoin.attendreTrame().value_or ("?"), "{\"type\": \"ping\", \"i\": " + std::to_string (envois) + "}");
        }

        essai::pomperEnAttente();
    }

    ASSERT_TRUE (essai::attendreQue ([&] { return banc.membre ("Lent").numero == 0; }));
    EXPECT_LT (totalMs / envois, 5.0);
    EXPECT_LT (pireMs, 200.0);   // a blocking write took a second or more; this bound only allows for a loaded machine
    EXPECT_GT ((size_t) envois, kolmeri::reseau::ConnexionLien::tramesMaxEnAttente);   // dropped only once full
    EXPECT_TRUE (lent.attendreFermeture (10000));

    banc.chef->envoyerA (nTemoin, kolmeri::reseau::objetVar ({ { "type", "ping" } }));
    EXPECT_EQ (temoin.attendreTrame().value_or ("?"), "{\"type\": \"ping\"}");
    EXPECT_EQ (banc.chef->listeMembres().size(), 1u);
}

TEST (Chef, sixPortsPrisLaisseLePortAZeroEtUneSecondeInstancePrendLeSuivant)
{
    const int base = kolmeri::reseau::portDeBase();

    {
        Banc premier, second;
        EXPECT_EQ (premier.chef->port(), base);
        EXPECT_EQ (second.chef->port(), base + 1);
        FauxPair pair;
        EXPECT_EQ (second.presenter (pair, "Largeon"), 1);
        EXPECT_TRUE (premier.chef->listeMembres().empty());
    }

    struct Occupants
    {
        ~Occupants() { for (int s : liste) if (s >= 0) ::close (s); }
        std::vector<int> liste;
    } occupants;

    for (int p = base; p < base + 6; ++p)
        occupants.liste.push_back (essai::occuperPort (p));

    for (int s : occupants.liste)
        ASSERT_GE (s, 0);

    Banc ferme;
    EXPECT_EQ (ferme.chef->port(), 0);
    EXPECT_TRUE (ferme.chef->listeMembres().empty());
    ferme.chef->envoyerReglageBrut (1, "seuil", -20.0f);
}

//==============================================================================
TEST (Chef, seizePairsDeCinqCentsMessagesSontTousComptes)
{
    constexpr int nombrePairs = 16, nombreMessages = 500;
    Banc banc;
    std::atomic<int> prets { 0 }, finis { 0 };
    std::atomic<bool> relacher { false };
    std::vector<std::thread> fils;

    for (int i = 0; i < nombrePairs; ++i)
    {
        fils.emplace_back ([&, i]
        {
            FauxPair pair;

            if (! pair.connecter (banc.chef->port()))
                return;

            ++prets;
            pair.envoyer (bonjour ("P" + std::to_string (i)));

            for (int k = 0; k < nombreMessages; ++k)
                pair.envoyer ("{\"type\": \"compte\", \"pair\": " + std::to_string (i) + ", \"k\": " + std::to_string (k) + "}");

            ++finis;

            while (! relacher)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        });
    }

    const int attendus = nombrePairs * (nombreMessages + 1);
    EXPECT_TRUE (essai::attendreQue ([&] { return banc.changements == attendus; }, 60000));
    EXPECT_EQ (prets, nombrePairs);

    const auto liste = banc.chef->listeMembres();
    ASSERT_EQ (liste.size(), (size_t) nombrePairs);

    for (int i = 0; i < nombrePairs; ++i)
    {
        EXPECT_EQ (liste[(size_t) i].numero, i + 1);
        const auto m = banc.membre ("P" + juce::String (i));
        EXPECT_EQ ((int) m.dernierMessage["pair"], i);
        EXPECT_EQ ((int) m.dernierMessage["k"], nombreMessages - 1);
    }

    relacher = true;

    for (auto& f : fils)
        f.join();

    // Each loss is its connection's last callback: once all are gone, every count is in.
    EXPECT_TRUE (essai::attendreQue ([&] { return banc.chef->listeMembres().empty(); }));
    EXPECT_EQ (banc.changements, attendus + nombrePairs);
}

TEST (Chef, milleConnexionsDeconnexionsNeLaissentRien)
{
    Banc banc;
    const int descripteurs = essai::nombreDescripteurs();
    const long fils = essai::lireStatut ("Threads");
    std::atomic<int> accueillis { 0 };
    std::atomic<bool> fini { false };

    std::thread cycles ([&]
    {
        for (int i = 0; i < 1000; ++i)
        {
            FauxPair pair;

            if (! pair.connecter (banc.chef->port()))
                continue;

            if (pair.lireBloquant().value_or ("") == "{\"type\": \"bienvenue\"}")
                ++accueillis;

            // Half announce themselves and leave in order (their "bonjour" counts), half leave
            // silently, some of them with a reset.
            if (i % 2 == 0)
                pair.envoyer (bonjour ("Cycle"));

            pair.fermer (i % 4 == 1);
        }

        fini = true;
    });

    EXPECT_TRUE (essai::attendreQue ([&] { return fini.load(); }, 120000));
    cycles.join();
    EXPECT_EQ (accueillis, 1000);

    EXPECT_TRUE (essai::attendreQue ([&] { return essai::nombreDescripteurs() <= descripteurs
                                                  && essai::lireStatut ("Threads") <= fils; }));
    EXPECT_TRUE (banc.chef->listeMembres().empty());

    FauxPair dernier;
    EXPECT_EQ (banc.presenter (dernier, "Dernier"), 501);
}

TEST (Chef, fuzzDeTramesLeProcessusSurvitEtSertLesAutres)
{
    Banc banc;
    FauxPair temoin;
    const int nTemoin = banc.presenter (temoin, "Temoin");
    const int descripteurs = essai::nombreDescripteurs();
    const long memoireAvantKo = essai::lireStatut ("VmRSS");
    std::atomic<bool> fini { false };

    std::thread fuzz ([&]
    {
        std::mt19937 alea (20260512);
        auto octets = [&] (size_t n)
        {
            std::string s (n, '\0');
            for (auto& c : s)
                c = (char) (alea() & 0xff);
            return s;
        };

        std::vector<std::unique_ptr<FauxPair>> laisses;

        for (int i = 0; i < 400; ++i)
        {
            auto pair = std::make_unique<FauxPair>();

            if (! pair->connecter (banc.chef->port()))
                continue;

            std::string envoi;

            switch (alea() % 8)
            {
                case 0: envoi = octets (alea() % 4096); break;
                case 1: envoi = essai::entete (0x4B4F4C4Du, (1u << 20) + 1 + (uint32_t) (alea() % 0x7f000000u)); break;
                case 2: envoi = essai::entete ((uint32_t) alea(), 16) + octets (16); break;
                case 3: envoi = essai::entete (0x4B4F4C4Du, 1000) + octets (alea() % 1000); break;
                case 4: envoi = essai::trame (octets (alea() % 2000)); break;
                case 5: envoi = essai::trame (std::string (200000, '[')); break;
                case 6: envoi = essai::trame ("{\"type\": \"bonjour\", \"plugin\": " + octets (8) + "}") + essai::trame (""); break;
                default: envoi = essai::trame (bonjour ("Fuzz")) + essai::trame (octets (alea() % 300)); break;
            }

            pair->envoyerOctets (envoi);

            // Some stay open half-way through a frame, the rest go at once.
            if (alea() % 4 == 0)
                laisses.push_back (std::move (pair));
        }

        // A frame right at the cap is a message like any other.
        FauxPair gros;
        if (gros.connecter (banc.chef->port()))
            gros.envoyer ("{\"type\": \"gros\", \"x\": \"" + std::string ((1u << 20) - 26, 'x') + "\"}");

        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        laisses.clear();
        fini = true;
    });

    // Meanwhile the witness keeps talking and being answered.
    int echanges = 0;

    while (! fini)
    {
        temoin.envoyer ("{\"type\": \"ping\", \"i\": " + std::to_string (echanges) + "}");
        banc.chef->envoyerA (nTemoin, kolmeri::reseau::objetVar ({ { "type", "pong" }, { "i", echanges } }));
        const auto reponse = temoin.attendreTrame (5000);
        ASSERT_TRUE (reponse.has_value());
        EXPECT_EQ (*reponse, "{\"type\": \"pong\", \"i\": " + std::to_string (echanges) + "}");
        ++echanges;
    }

    fuzz.join();
    EXPECT_GT (echanges, 0);
    EXPECT_TRUE (essai::attendreQue ([&] { return banc.chef->listeMembres().size() == 1
                                                  && essai::nombreDescripteurs() <= descripteurs; }, 10000));
    EXPECT_TRUE (essai::attendreQue ([&] { return (int) banc.membre ("Temoin").dernierMessage["i"] == echanges - 1; }));

    // Bounded: what was announced (up to 2 GiB a frame) was never allocated.
    EXPECT_LT (essai::lireStatut ("VmRSS") - memoireAvantKo, 200 * 1024);
}

TEST (Chef, detruitAvecDesConnexionsOuvertesEtDesAppelsEnAttente)
{
    for (int tour = 0; tour < 50; ++tour)
    {
        auto chef = std::make_unique<Chef>();
        int changements = 0;
        chef->surChangement = [&changements] { ++changements; };
        ASSERT_GT (chef->port(), 0);

        std::vector<std::unique_ptr<FauxPair>> pairs;
        std::atomic<bool> arreter { false };

        for (int i = 0; i < 4; ++i)
        {
            pairs.push_back (std::make_unique<FauxPair>());
            ASSERT_TRUE (pairs.back()->connecter (chef->port()));
        }

        pairs[0]->envoyer (bonjour ("A"));
        pairs[1]->envoyerOctets (essai::entete (0x4B4F4C4Du, 5000) + "{\"ty");   // half a frame

        std::thread flot ([&]
        {
            for (int k = 0; ! arreter && k < 100000; ++k)
                if (! pairs[2]->envoyer ("{\"type\": \"flot\", \"k\": " + std::to_string (k) + "}"))
                    break;
        });

        essai::pomper (tour % 5);

        if (tour % 2 == 0)
        {
            chef.reset();   // on the message thread, messages still queued
        }
        else
        {
            // From another thread while the message thread goes on delivering.
            std::atomic<bool> detruit { false };
            std::thread t ([&] { chef.reset(); detruit = true; });
            essai::attendreQue ([&] { return detruit.load(); }, 10000);
            t.join();
        }

        // Nothing after destruction: whatever was still posted runs before the marker.
        const int vus = changements;
        ASSERT_TRUE (essai::attendreRepere());
        EXPECT_EQ (changements, vus);

        arreter = true;
        flot.join();
    }
}
