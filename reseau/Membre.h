#pragma once

#include "ConnexionLien.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kolmeri::reseau
{
    /** The member end of the link, as a sibling plug-in or the companion program runs it: finds
        the leader on the six ports, announces itself with "bonjour" right after connecting,
        re-announces its parameters only when they changed, applies "regler" through surBrut or
        surValeur, hands every other leader message to surMessage, and reconnects when the leader
        goes.

        Usage: set the identity fields, the function objects and appelsSurFilMessages, optionally
        changerPiste, then startThread(). After that, change the track only with changerPiste and
        leave the other fields alone. Deleting the member stops its thread (at most 3 s) and closes
        the connection; it may happen on any thread, including while callbacks are arriving. */
    class Membre : public juce::Thread
    {
    public:
        /** The connection to the leader; callbacks on the message thread or on its reader thread,
            as the owner's appelsSurFilMessages says. */
        class Connexion final : public ConnexionLien
        {
        public:
            explicit Connexion (Membre& proprietaire);
            ~Connexion() override;

            void connectionMade() override;
            void connectionLost() override;
            void messageReceived (const juce::var& message) override;

        private:
            Membre& proprietaire;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Connexion)
        };

        Membre();
        ~Membre() override;

        /** The connection loop (this member's thread). */
        void run() override;

        /** The eight-key announcement: type, id, plugin, role, version, piste, logiciel, parametres. */
        juce::var messageBonjour() const;

        /** Dispatch of one decoded leader message (the connection's callback thread). */
        void messageRecu (const juce::var& message);

        /** Sends to the leader when connected, else drops the message. Any thread. */
        void envoyer (const juce::var& message);

        /** Stores the host track name and, when connected, sends {"type": "piste", "piste": name}.
            Any thread. */
        void changerPiste (const juce::String& nouvellePiste);

        /** True while a connection to a leader is up. Any thread. */
        bool estConnecte() const;

        //==============================================================================
        /** Called on this member's thread every 250 ms: the current parameter array. May be empty. */
        std::function<juce::var()> fournisseurParametres;

        /** "regler" with a normalised "valeur", kept to 0..1: parameter id (never empty), value. */
        std::function<void (const juce::String&, float)> surValeur;

        /** "regler" with a plain "brut" value in the parameter's unit, as it came: parameter id
            (never empty), value. */
        std::function<void (const juce::String&, float)> surBrut;

        /** Every leader message whose type is neither "regler" nor "bienvenue". */
        std::function<void (const juce::var&)> surMessage;

        juce::String logiciel;
        juce::String plugin;
        juce::String role;
        juce::String version;

        /** Callbacks on the message thread (true) or on the connection's reader thread (false). */
        bool appelsSurFilMessages = true;

        juce::String id;

    private:
        bool connexionVivante() const;
        void oublierConnexion();
        bool chercherChef();
        void annoncerParametres();
        void envoyerSiConnecte (const juce::var& message);

        std::unique_ptr<Connexion> connexion;   // the current connection, null when there is none
        mutable std::mutex verrou;              // guards connexion, piste and every send
        juce::String piste;
        juce::String dernierTexteParametres;    // this thread only: the last announced parameter text
        std::atomic<bool> connecte { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Membre)
    };
}
