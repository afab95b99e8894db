#include "Membre.h"

#include <cmath>

namespace kolmeri::reseau
{
    namespace
    {
        constexpr int periodeParametresMs = 250;
        constexpr int delaiConnexionMs = 250;
        constexpr int pauseSansChefMs = 2000;
        constexpr int arretFilMs = 3000;

        /** A number that fits a float parameter; anything else in a "regler" is ignored. */
        bool lireNombre (const juce::var& v, float& resultat)
        {
            if (! (v.isInt() || v.isInt64() || v.isDouble()))
                return false;

            // Checked as a double first: converting a value no float can hold is undefined.
            const auto d = (double) v;

            if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
                return false;

            resultat = static_cast<float> (d);
            return true;
        }
    }

    //==============================================================================
    Membre::Connexion::Connexion (Membre& m)
        : ConnexionLien (m.appelsSurFilMessages), proprietaire (m)
    {
    }

    Membre::Connexion::~Connexion()
    {
        disconnect();
    }

    void Membre::Connexion::connectionMade() {}

    void Membre::Connexion::connectionLost()
    {
        proprietaire.connecte = false;
        proprietaire.notify();
    }

    void Membre::Connexion::messageReceived (const juce::var& message)
    {
        proprietaire.messageRecu (message);
    }

    //==============================================================================
    Membre::Membre() : juce::Thread ("KOLMERI membre") {}

    Membre::~Membre()
    {
        signalThreadShouldExit();
        notify();
        stopThread (arretFilMs);
        oublierConnexion();
    }

    //==============================================================================
    void Membre::run()
    {
        while (! threadShouldExit())
        {
            if (connexionVivante())
            {
                annoncerParametres();
                wait (periodeParametresMs);
                continue;
            }

            oublierConnexion();

            if (chercherChef())
            {
                const auto bonjour = messageBonjour();
                dernierTexteParametres = juce::JSON::toString (bonjour["parametres"], true);
                envoyerSiConnecte (bonjour);
                wait (periodeParametresMs);
            }
            else
            {
                wait (pauseSansChefMs);
            }
        }
    }

    bool Membre::connexionVivante() const
    {
        // A connection lost before connecte was set is caught by its own state.
        const std::lock_guard<std::mutex> l (verrou);
        return connecte.load() && connexion != nullptr && connexion->isConnected();
    }

    void Membre::oublierConnexion()
    {
        // Out of the lock before deleting: the reader's callbacks may be waiting to send.
        std::unique_ptr<Connexion> ancienne;
        {
            const std::lock_guard<std::mutex> l (verrou);
            ancienne = std::move (connexion);
            connecte = false;
        }
        ancienne.reset();
    }

    bool Membre::chercherChef()
    {
        const int base = portDeBase();

        for (int p = base; p < base + nombrePortsLien && p <= 65535 && ! threadShouldExit(); ++p)
        {
            auto nouvelle = std::make_unique<Connexion> (*this);

            // The ports lie in the ephemeral range: with no listener, a connect can land on its own
            // local port and talk to itself. That is no leader.
            if (nouvelle->connectToSocket ("127.0.0.1", p, delaiConnexionMs) && nouvelle->portLocal() != p)
            {
                const std::lock_guard<std::mutex> l (verrou);
                connexion = std::move (nouvelle);
                connecte = true;
                dernierTexteParametres.clear();
                return true;
            }
        }

        return false;
    }

    void Membre::annoncerParametres()
    {
        if (! fournisseurParametres)
            return;

        const auto parametres = fournisseurParametres();
        const auto texte = juce::JSON::toString (parametres, true);

        if (texte == dernierTexteParametres)
            return;

        dernierTexteParametres = texte;
        envoyerSiConnecte (objetVar ({ { "type", "parametres" }, { "parametres", parametres } }));
    }

    void Membre::envoyerSiConnecte (const juce::var& message)
    {
        const auto bloc = varEnBloc (message);
        const std::lock_guard<std::mutex> l (verrou);

        if (connexion != nullptr && connecte.load() && connexion->isConnected())
            connexion->sendMessage (bloc);
    }

    //==============================================================================
    juce::var Membre::messageBonjour() const
    {
        juce::String pisteActuelle;
        {
            const std::lock_guard<std::mutex> l (verrou);
            pisteActuelle = piste;
        }

        return objetVar ({ { "type", "bonjour" },
                           { "id", id },
                           { "plugin", plugin },
                           { "role", role },
                           { "version", version },
                           { "piste", pisteActuelle },
                           { "logiciel", logiciel },
                           { "parametres", fournisseurParametres ? fournisseurParametres() : juce::var() } });
    }

    void Membre::messageRecu (const juce::var& message)
    {
        const auto type = message["type"].toString();

        if (type == "regler")
        {
            // Without a parameter id there is nothing to set: an array or a number would reach
            // the callbacks as "[Array]" or "5", a missing one as "".
            const auto& cible = message["parametre"];

            if (! cible.isString() || cible.toString().isEmpty())
                return;

            const auto parametre = cible.toString();
            float valeur = 0.0f;

            // "brut" wins when present; a "regler" with no usable number changes nothing. A plain
            // value goes on as it is, a normalised one is kept to 0..1.
            if (auto* objet = message.getDynamicObject(); objet != nullptr && objet->hasProperty ("brut"))
            {
                if (surBrut && lireNombre (objet->getProperty ("brut"), valeur))
                    surBrut (parametre, valeur);
            }
            else if (surValeur && lireNombre (message["valeur"], valeur))
            {
                surValeur (parametre, juce::jlimit (0.0f, 1.0f, valeur));
            }

            return;
        }

        if (type == "bienvenue")
            return;

        if (surMessage)
            surMessage (message);
    }

    void Membre::envoyer (const juce::var& message)
    {
        envoyerSiConnecte (message);
    }

    void Membre::changerPiste (const juce::String& nouvellePiste)
    {
        {
            const std::lock_guard<std::mutex> l (verrou);
            piste = nouvellePiste;
        }

        envoyerSiConnecte (objetVar ({ { "type", "piste" }, { "piste", nouvellePiste } }));
    }

    bool Membre::estConnecte() const
    {
        return connexionVivante();
    }
}
