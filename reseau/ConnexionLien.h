#pragma once

#include "Lien.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kolmeri::reseau
{
    /** One link connection over a local TCP socket, with its own reader and writer threads.

        Byte-compatible with juce::InterprocessConnection created with magieLien, but its reader
        trusts nothing the peer sends: a frame announcing more than tailleMaxTrame, a wrong magic,
        a truncated frame or a socket error ends the connection (connectionLost, once) instead of
        allocating what was announced or leaving a silent dead connection. With a frame delay set,
        a peer that has not completed its first message within it, or that takes longer than it
        to complete any frame it has begun, is dropped the same way.

        Sending never waits for the peer: what the socket does not take at once is queued, and the
        writer thread writes it. A peer whose queue overflows (octetsMaxEnAttente bytes or
        tramesMaxEnAttente frames) is dropped as a lost connection. Writes never raise SIGPIPE.

        Every payload is decoded (blocEnVar) on the reader thread: the message thread gets the
        parsed message only and never parses what a peer sends. A payload that does not decode
        (invalid JSON, or more than the link's bounds) arrives as a void value.

        Callbacks arrive on the message thread when appelsSurFilMessages is true, otherwise on the
        reader thread; none arrives once disconnect() has returned. A reader keeps at most 256
        messages or about tailleMaxTrame bytes (counted as received) waiting for the message
        thread, so a flooding peer is slowed down (TCP holds it back) rather than filling the
        message queue.

        Subclasses must call disconnect() in their destructor (the callbacks are pure virtual).
        Never call disconnect() from this connection's own reader-thread callbacks. */
    class ConnexionLien
    {
    public:
        /** delaiTrameMs: the time a peer has for its first message and for any frame it has
            begun; 0 for no limit. */
        explicit ConnexionLien (bool appelsSurFilMessages, int delaiTrameMs = 0);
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

        /** Sends one frame (magic, length, payload); any thread, never waits for the peer, frames
            never interleave. False when not connected, when the payload exceeds tailleMaxTrame
            (nothing is sent), or when the write failed or the queue overflowed (the connection is
            then shut, and the reader reports it lost). */
        bool sendMessage (const juce::MemoryBlock& message);

        /** Bounds of the frames waiting for a peer that does not read; one frame at the cap
            always fits in an empty queue. */
        static constexpr size_t octetsMaxEnAttente = (size_t) tailleMaxTrame + (size_t) tailleEntete;
        static constexpr size_t tramesMaxEnAttente = 256;

        virtual void connectionMade() = 0;
        virtual void connectionLost() = 0;
        /** One decoded payload (blocEnVar, on the reader thread); void when it did not decode. */
        virtual void messageReceived (const juce::var& message) = 0;

    private:
        struct Garde;
        class Fil;

        void lire();
        bool lireExactement (void* destination, size_t taille, double& limiteMs);
        void attendrePlace (size_t taille);
        void livrer (std::function<void (ConnexionLien&)> appel, size_t taille);
        void ecrire();                                  // writes what the peer could not take at once
        bool viderFile() noexcept;

        /** Shuts the socket and drops the queue: nothing more is sent. couperSocket takes
            verrouSocket; couperVerrouTenu is for a caller that already holds it. */
        void couperSocket() noexcept;
        void couperVerrouTenu() noexcept;

        const bool appelsSurFilMessages;
        const int delaiTrameMs;
        std::shared_ptr<Garde> garde;
        std::unique_ptr<Fil> lecteur;                   // runs lire
        std::unique_ptr<Fil> ecrivain;                  // runs ecrire, woken by notify() when a frame is queued
        mutable std::mutex verrouSocket;                // guards socket, coupe and the queue; held for non-blocking calls only
        std::unique_ptr<juce::StreamingSocket> socket;  // lives until both threads have stopped
        bool coupe = false;                             // shut down: nothing more is sent
        std::deque<juce::MemoryBlock> fileEnvoi;        // whole frames; the first may be partly written
        size_t dejaEcrits = 0;                          // bytes of the first frame already written
        size_t octetsEnAttente = 0;                     // bytes of fileEnvoi not yet written
        std::atomic<bool> enLigne { false };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnexionLien)
    };
}
