// The member end of the link, against the real leader and against a raw fake leader.

#include <gtest/gtest.h>

#include "OutilsLien.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

using namespace kolmeri::reseau;

namespace
{
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "31210", 0), true);

    /** A sibling's parameters that the test changes under a lock (read on the member's thread). */
    struct Parametres
    {
        juce::var tableau() const
        {
            ++lectures;
            const std::lock_guard<std::mutex> l (verrou);
            return juce::Array<juce::var> { objetVar ({ { "id", "seuil" }, { "nom", "Seuil" }, { "texte", juce::String (brut, 1) + " dB" },
                                                        { "valeur", (double) valeur }, { "pas", 0 }, { "brut", (double) brut } }) };
        }

        void regler (float nouveauBrut)
        {
            const std::lock_guard<std::mutex> l (verrou);
            brut = nouveauBrut;
            valeur = (nouveauBrut + 60.0f) / 60.0f;
        }

        mutable std::mutex verrou;
        mutable std::atomic<int> lectures { 0 };   // calls, from the member's polls among others
        float brut = -20.0f, valeur = 40.0f / 60.0f;
    };

    std::unique_ptr<Membre> nouveauMembre (Parametres* parametres, bool surFilMessages = true)
    {
        auto m = std::make_unique<Membre>();
        m->id = "m-1";
        m->plugin = "Tranchel";
        m->role = "plugin";
        m->version = "2.0";
        m->logiciel = "Hote";
        m->appelsSurFilMessages = surFilMessages;
        m->changerPiste ("Kick");

        if (parametres != nullptr)
            m->fournisseurParametres = [parametres] { return parametres->tableau(); };

        return m;
    }

    InfoMembre membreListe (const Chef& chef)
    {
        const auto liste = chef.listeMembres();
        return liste.empty() ? InfoMembre() : liste.front();
    }

    /** Main thread: accepts one connection on a raw listener, pumping messages meanwhile or not. */
    int accepter (int ecoute, double delaiMs = 5000.0, bool pomperMessages = true)
    {
        int client = -1;
        auto accepte = [&]
        {
            pollfd p { ecoute, POLLIN, 0 };

            if (::poll (&p, 1, pomperMessages ? 0 : 5) > 0)
                client = ::accept (ecoute, nullptr, nullptr);

            return client >= 0;
        };

        if (pomperMessages)
        {
            essai::attendreQue (accepte, delaiMs);
        }
        else
        {
            const double fin = essai::maintenantMs() + delaiMs;
            while (! accepte() && essai::maintenantMs() < fin) {}
        }

        return client;
    }
}

//==============================================================================
TEST (Membre, ditBonjourAvecSesHuitClesEtRevientQuandLeChefPart)
{
    for (const bool surFilMessages : { true, false })
    {
        Parametres parametres;
        const int ecoute = essai::occuperPort (portDeBase());
        ASSERT_GE (ecoute, 0);

        auto membre = nouveauMembre (&parametres, surFilMessages);
        membre->startThread();

        essai::FauxPair chef;
        chef.fd = accepter (ecoute);
        ASSERT_GE (chef.fd, 0);
        const auto bonjour = chef.attendreTrame();
        ASSERT_TRUE (bonjour.has_value());
        EXPECT_EQ (*bonjour, "{\"type\": \"bonjour\", \"id\": \"m-1\", \"plugin\": \"Tranchel\", \"role\": \"plugin\", "
                             "\"version\": \"2.0\", \"piste\": \"Kick\", \"logiciel\": \"Hote\", \"parametres\": "
                             + juce::JSON::toString (parametres.tableau(), true).toStdString() + "}");

        // A leader that hangs up at once, again and again: the member always comes back, even
        // when its loss callback cannot arrive (the message thread is busy here, not pumping).
        for (int i = 0; i < 5; ++i)
        {
            chef.fermer();
            chef.fd = accepter (ecoute, 4000, false);
            ASSERT_GE (chef.fd, 0) << "tour " << i << (surFilMessages ? " (fil des messages)" : " (fil du lecteur)");
        }

        EXPECT_EQ (chef.attendreTrame().value_or ("?").rfind ("{\"type\": \"bonjour\"", 0), 0u);
        membre.reset();
        ::close (ecoute);
    }
}

TEST (Membre, annonceSesParametresSeulementQuandIlsChangent)
{
    Parametres parametres;
    Chef chef;
    int changements = 0;
    chef.surChangement = [&] { ++changements; };
    auto membre = nouveauMembre (&parametres);
    membre->startThread();
    ASSERT_TRUE (essai::attendreQue ([&] { return membreListe (chef).numero == 1; }));

    // Unchanged: nothing but the "bonjour" over several polls. A marker sent after them comes
    // behind anything those polls announced.
    const auto rienDePlusApres = [&] (int lecturesDeplus)
    {
        const int avant = changements, depuis = parametres.lectures;
        EXPECT_TRUE (essai::attendreQue ([&] { return parametres.lectures >= depuis + lecturesDeplus; }));
        membre->envoyer (objetVar ({ { "type", "repere" } }));
        EXPECT_TRUE (essai::attendreQue ([&] { return membreListe (chef).dernierMessage["type"] == "repere"; }));
        EXPECT_EQ (changements, avant + 1);
        membre->envoyer (objetVar ({ { "type", "autre" } }));   // the next marker must be news
        EXPECT_TRUE (essai::attendreQue ([&] { return membreListe (chef).dernierMessage["type"] == "autre"; }));
    };

    EXPECT_EQ (changements, 1);
    rienDePlusApres (5);

    for (const float brut : { -12.0f, -3.5f, -40.0f })
    {
        parametres.regler (brut);
        const double debut = essai::maintenantMs();
        ASSERT_TRUE (essai::attendreQue ([&] { return (double) membreListe (chef).parametres[0]["brut"] == (double) brut; }, 4000));
        // Seen on the next 250 ms poll, not after a reconnection's 2 s: the bound leaves a
        // loaded machine room for the poll, the frame and the message thread.
        EXPECT_LT (essai::maintenantMs() - debut, 1200.0) << brut;
    }

    rienDePlusApres (4);

    // The track name goes as its own message.
    membre->changerPiste ("Basse");
    EXPECT_TRUE (essai::attendreQue ([&] { return membreListe (chef).piste == "Basse"; }));
}

TEST (Membre, appliqueReglerParSesRappels)
{
    Chef chef;
    auto membre = nouveauMembre (nullptr);
    std::vector<juce::String> recus;
    membre->surBrut = [&] (const juce::String& id, float v) { recus.push_back ("brut " + id + " " + juce::String (v)); };
    membre->surValeur = [&] (const juce::String& id, float v) { recus.push_back ("valeur " + id + " " + juce::String (v)); };
    membre->surMessage = [&] (const juce::var& m) { recus.push_back ("message " + juce::JSON::toString (m, true)); };
    membre->startThread();
    ASSERT_TRUE (essai::attendreQue ([&] { return membreListe (chef).numero == 1; }));
    const int n = membreListe (chef).numero;

    auto regler = [] (const char* cle, juce::var v, const char* cle2 = nullptr, juce::var v2 = {})
    {
        auto m = objetVar ({ { "type", "regler" }, { "parametre", "seuil" }, { cle, v } });
        if (cle2 != nullptr)
            m.getDynamicObject()->setProperty (cle2, v2);
        return m;
    };

    auto sansCible = [] (const char* cle, juce::var v)   { return objetVar ({ { "type", "regler" }, { cle, v } }); };
    auto cible = [] (juce::var id, const char* cle, juce::var v)
    {
        return objetVar ({ { "type", "regler" }, { "parametre", id }, { cle, v } });
    };

    auto objet = objetVar ({ { "id", "seuil" } });

    const struct { juce::var message; const char* attendu; } cas[] = {
        { regler ("brut", -20.0), "brut seuil -20" },
        { regler ("valeur", 0.5), "valeur seuil 0.5" },
        // Without a non-empty string id, nothing is set, whatever the value.
        { sansCible ("brut", -20.0), nullptr },
        { sansCible ("valeur", 0.5), nullptr },
        { cible (juce::Array<juce::var> { 1, 2 }, "brut", 1.0), nullptr },
        { cible (5, "valeur", 0.5), nullptr },
        { cible ("", "brut", 1.0), nullptr },
        { cible (objet, "valeur", 0.5), nullptr },
        { cible (true, "brut", 1.0), nullptr },
        { cible (juce::var(), "brut", 1.0), nullptr },   // written as null
        // A normalised value is kept to 0..1; a plain one goes on as it came.
        { regler ("valeur", 1.5), "valeur seuil 1" },
        { regler ("valeur", -0.25), "valeur seuil 0" },
        { regler ("brut", 250.0), "brut seuil 250" },
        { regler ("brut", -1000.5), "brut seuil -1000.5" },
        { regler ("valeur", 0.25, "brut", -6), "brut seuil -6" },
        { regler ("brut", 3), "brut seuil 3" },
        { regler ("autre", 1.0), nullptr },             // neither key: ignored, not set to its minimum
        { regler ("valeur", "abc"), nullptr },
        { regler ("brut", "abc", "valeur", 0.5), nullptr },   // an unusable "brut" does not fall back
        { regler ("brut", 1.0e300), nullptr },          // no float holds it
        { regler ("brut", juce::Array<juce::var> { 1 }), nullptr },
        { regler ("brut", objet), nullptr },
        { regler ("valeur", true), nullptr },
        { regler ("brut", juce::var(), "valeur", 0.5), nullptr },   // a null "brut" is there, and unusable
        // Not an object, or a type that is not text: no "regler", handed on whole.
        { juce::var (juce::Array<juce::var> { juce::var ("regler"), juce::var (1) }), "message [\"regler\", 1]" },
        { objetVar ({ { "type", juce::Array<juce::var> { juce::var ("regler") } }, { "parametre", "seuil" }, { "brut", 1.0 } }),
          "message {\"type\": [\"regler\"], \"parametre\": \"seuil\", \"brut\": 1.0}" },
        { juce::var (5), "message null" },              // a bare number does not parse
        { objetVar ({ { "type", "bienvenue" } }), nullptr },
        { objetVar ({ { "type", "ecoute-chef" }, { "n", 4 } }), "message {\"type\": \"ecoute-chef\", \"n\": 4}" },
    };

    for (const auto& c : cas)
    {
        recus.clear();
        chef.envoyerA (n, c.message);
        chef.envoyerA (n, objetVar ({ { "type", "repere" } }));
        ASSERT_TRUE (essai::attendreQue ([&] { return ! recus.empty() && recus.back().contains ("repere"); }));

        const std::vector<juce::String> attendu = c.attendu != nullptr
            ? std::vector<juce::String> { c.attendu, "message {\"type\": \"repere\"}" }
            : std::vector<juce::String> { "message {\"type\": \"repere\"}" };
        EXPECT_EQ (recus, attendu) << juce::JSON::toString (c.message, true);
    }

    // The helpers of the leader end up in the same callbacks.
    recus.clear();
    chef.envoyerReglageBrut (n, "seuil", -20.0f);
    chef.envoyerReglageValeur (n, "mix", 0.5f);
    EXPECT_TRUE (essai::attendreQue ([&] { return recus == std::vector<juce::String> { "brut seuil -20", "valeur mix 0.5" }; }));
}

TEST (Membre, retrouveUnChefRedemarre)
{
    Parametres parametres;
    auto chef = std::make_unique<Chef>();
    auto membre = nouveauMembre (&parametres);
    membre->startThread();
    ASSERT_TRUE (essai::attendreQue ([&] { return membreListe (*chef).numero == 1; }));
    EXPECT_TRUE (membre->estConnecte());

    // The leader goes: the member notices, drops what it is asked to send, and greets the next
    // leader with a fresh "bonjour" (within one 2 s pause after a pass that found nobody).
    chef.reset();
    EXPECT_TRUE (essai::attendreQue ([&] { return ! membre->estConnecte(); }));
    membre->envoyer (objetVar ({ { "type", "perdu" } }));

    chef = std::make_unique<Chef>();
    int changements = 0;
    chef->surChangement = [&] { ++changements; };
    ASSERT_TRUE (essai::attendreQue ([&] { return membreListe (*chef).numero == 1; }, 4000));
    const auto info = membreListe (*chef);
    EXPECT_EQ (info.plugin, "Tranchel");
    EXPECT_EQ (info.piste, "Kick");
    EXPECT_EQ ((double) info.parametres[0]["brut"], -20.0);
    EXPECT_TRUE (info.dernierMessage.isVoid());

    // The dropped message never comes later: behind a marker, only the "bonjour" came before.
    membre->envoyer (objetVar ({ { "type", "repere" } }));
    ASSERT_TRUE (essai::attendreQue ([&] { return membreListe (*chef).dernierMessage["type"] == "repere"; }));
    EXPECT_EQ (changements, 2);
}

TEST (Membre, trouveLeChefSurLeTroisiemePort)
{
    const int base = portDeBase();
    std::vector<int> occupants { essai::occuperPort (base), essai::occuperPort (base + 1) };
    Chef chef;
    EXPECT_EQ (chef.port(), base + 2);

    for (int s : occupants)
        ::close (s);

    // The first two ports now refuse at once; the member connects on the third.
    const double debut = essai::maintenantMs();
    auto membre = nouveauMembre (nullptr);
    membre->startThread();
    ASSERT_TRUE (essai::attendreQue ([&] { return membreListe (chef).numero == 1; }, 4000));
    EXPECT_LT (essai::maintenantMs() - debut, 500.0);
}

TEST (Membre, seDetruitSansBlocagePendantQueSesRappelsEnvoient)
{
    Chef chef;

    for (int tour = 0; tour < 20; ++tour)
    {
        auto membre = nouveauMembre (nullptr, tour % 2 == 0);
        auto* m = membre.get();
        membre->surMessage = [m] (const juce::var& message) { m->envoyer (objetVar ({ { "type", "echo" }, { "k", message["k"] } })); };
        membre->startThread();
        ASSERT_TRUE (essai::attendreQue ([&] { return ! chef.listeMembres().empty(); }));
        const int n = chef.listeMembres().front().numero;

        for (int k = 0; k < 200; ++k)
            chef.envoyerA (n, objetVar ({ { "type", "flot" }, { "k", k } }));

        std::atomic<bool> detruit { false };
        std::thread t ([&] { membre.reset(); detruit = true; });

        for (const double fin = essai::maintenantMs() + 10000.0; ! detruit && essai::maintenantMs() < fin;)
        {
            chef.envoyerA (n, objetVar ({ { "type", "flot" }, { "k", 0 } }));
            essai::pomper (1);
        }

        if (! detruit)
        {
            ADD_FAILURE() << "le membre ne se detruit pas (tour " << tour << ")";
            std::abort();
        }

        t.join();
        EXPECT_TRUE (essai::attendreQue ([&] { return chef.listeMembres().empty(); }));
    }
}
