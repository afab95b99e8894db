#pragma once

#include "ConnexionLien.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kolmeri::reseau
{
    /** The leader's record of one connected member, created on its first message. Copyable. */
    struct InfoMembre
    {
        int numero = 0;              // given once, never reused during the leader's life
        juce::String id;
        juce::String plugin;         // empty until the member announces which sibling it is
        juce::String role;           // "plugin" or "table"
        juce::String version;
        juce::String piste;          // host track the member sits on
        juce::String logiciel;       // host application
        juce::var parametres;        // the sibling's parameter array, as it came
        juce::var dernierMessage;    // the whole last message of any other type
        juce::uint32 vuA = 0;        // millisecond counter when it was last heard from
        juce::uint32 numeroMessage = 0;     // counts the messages put into dernierMessage: a new value is a new message
        juce::var dernieresPistes;   // "pistes" of the last "pistes" message when it is an array, else void; later replies of other types do not erase it
    };

    inline bool numeroInferieur (const InfoMembre& a, const InfoMembre& b) noexcept   { return a.numero < b.numero; }

    //==============================================================================
    /** The link leader: every plug-in instance listens on the first free one of the six link
        ports, on 127.0.0.1 only, and keeps one InfoMembre per member that has spoken. At most 64
        connections at once: the next is closed at once, and one that has not finished a first
        message within 10 s, or stalls inside a frame as long, is closed to free its place.

        Owned by the processor for its whole life (created first, deleted last). The accept thread
        only creates connections; every callback, the member table, listeMembres, envoyerA and
        surChangement belong to the message thread. Construction and destruction may happen on
        any thread; no surChangement call is made during destruction. */
    class Chef final : private juce::Thread
    {
    public:
        /** One accepted connection; its callbacks arrive on the message thread, each message
            already decoded on the connection's reader thread. */
        class Client final : public ConnexionLien
        {
        public:
            explicit Client (Chef& proprietaire);
            ~Client() override;

            void connectionMade() override;
            void connectionLost() override;
            void messageReceived (const juce::var& message) override;

        private:
            Chef& proprietaire;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Client)
        };

        /** Binds the first free link port on 127.0.0.1 and starts accepting; port() stays 0 when
            none is free (no retry: the link stays closed, the plug-in works on). */
        Chef();
        ~Chef() override;

        /** Message thread: copies of the members that announced a non-empty "plugin", by number. */
        std::vector<InfoMembre> listeMembres() const;

        /** Message thread: sends to the member with this number, without ever waiting for it (a
            member whose queue overflows is dropped as lost); dropped silently when there is
            none, or when the message holds a NaN or an infinity. */
        void envoyerA (int numero, const juce::var& message);

        /** {"type": "regler", "parametre": id, "brut": value}: a plain value in the parameter's unit. */
        void envoyerReglageBrut (int numero, const juce::String& parametre, float brut);

        /** {"type": "regler", "parametre": id, "valeur": value}: a normalised value 0..1. */
        void envoyerReglageValeur (int numero, const juce::String& parametre, float valeur);

        /** Message thread: updates the member table with one decoded message of a client. */
        void messageRecu (Client* client, const juce::var& message);

        /** Message thread: called after every member message and every disconnection. */
        std::function<void()> surChangement;

        /** The port listened on; 0 when no port could be opened. Fixed by the constructor. */
        int port() const noexcept   { return portEcoute; }

    private:
        /** Liveness of the leader for deferred deletions: they run only while actif is true, and
            clearing it waits for one that is running. */
        struct Vie
        {
            std::mutex verrou;
            bool actif = true;
        };

        void run() override;
        Client* createConnectionObject();
        void clientPerdu (Client& client);
        void effacerClient (Client* client);
        void envoyerReglage (int numero, const char* cle, const juce::String& parametre, float valeur);

        int portEcoute = 0;
        int prochainNumero = 1;
        std::mutex verrou;                              // guards clients
        std::vector<std::unique_ptr<Client>> clients;
        std::shared_ptr<Vie> vivant;
        std::map<Client*, InfoMembre> membres;          // message thread only
        std::unique_ptr<juce::StreamingSocket> ecoute;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Chef)
    };
}
