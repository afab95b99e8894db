#pragma once

#include "Lien.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kolmeri::reseau
{
    /** One link connection over a local TCP socket, with its own reader thread.

        Byte-compatible with juce::InterprocessConnection created with magieLien, but its reader
        trusts nothing the peer sends: a frame announcing more than tailleMaxTrame, a wrong magic,
        a truncated frame or a socket error ends the connection (connectionLost, once) instead of
        allocating what was announced or leaving a silent dead connection. Writes never raise
        SIGPIPE, and a peer that stops reading is dropped instead of blocking the writer.

        Callbacks arrive on the message thread when appelsSurFilMessages is true, otherwise on the
        reader thread; none arrives once disconnect() has returned. A reader keeps at most 256
        messages or about tailleMaxTrame bytes waiting for the message thread, so a flooding peer
        is slowed down (TCP holds it back) rather than filling the message queue.

        Subclasses must call disconnect() in their destructor (the callbacks are pure virtual).
        Never call disconnect() from this connection's own reader-thread callbacks. */
    class ConnexionLien
    {
    public:
        explicit ConnexionLien (bool appelsSurFilMessages);
        virtual ~ConnexionLien();

        /** Connects to hote:port within delaiMs; on success the reader starts and connectionMade
            follows. Disconnects any previous socket first. */
        bool connectToSocket (const juce::String& hote, int port, int delaiMs);

        /** The local port of the connected socket, -1 when there is none. */
        int portLocal() const;

        /** Takes over an accepted socket and starts reading it (the leader's accept thread). */
        void initialiseWithSocket (std::unique_ptr<juce::StreamingSocket> socket);

        /** Stops the reader, closes the socket; no callback runs after it returns. Any thread
            except this connection's reader. Reports no connectionLost. */
        void disconnect();

        /** True from a successful connection until the reader stops. Any thread. */
        bool isConnected() const noexcept   { return enLigne.load(); }

        /** Writes one frame (magic, length, payload) in one go; any thread, frames never interleave.
            False when not connected, the payload exceeds tailleMaxTrame, or the write failed (the
            connection is then shut, and the reader reports it lost). */
        bool sendMessage (const juce::MemoryBlock& message);

        virtual void connectionMade() = 0;
        virtual void connectionLost() = 0;
        virtual void messageReceived (const juce::MemoryBlock& message) = 0;

    private:
        struct Garde;
        class Lecteur;

        void lire();
        bool lireExactement (void* destination, size_t taille);
        void attendrePlace (size_t taille);
        void livrer (std::function<void (ConnexionLien&)> appel, size_t taille);
        void couperSocket() noexcept;

        const bool appelsSurFilMessages;
        std::shared_ptr<Garde> garde;
        std::unique_ptr<Lecteur> lecteur;
        mutable std::mutex verrouSocket;                // guards socket and serialises writes
        std::unique_ptr<juce::StreamingSocket> socket;  // lives until the reader has stopped
        std::atomic<bool> enLigne { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnexionLien)
    };
}
