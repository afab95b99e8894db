#include "ConnexionLien.h"

#include <cerrno>
#include <cstring>

#if JUCE_WINDOWS
 #include <winsock2.h>
#else
 #include <sys/socket.h>
 #include <sys/time.h>
#endif

namespace kolmeri::reseau
{
    namespace
    {
        constexpr int attenteLectureMs = 100;       // the reader checks for exit at least this often
        constexpr int attenteEcritureMs = 250;      // one blocked send call
        constexpr double delaiEcritureMs = 1000.0;  // a whole frame; past it the peer is dropped
        constexpr int morceauLecture = 65536;
        constexpr int maxMessagesEnAttente = 256;   // and about tailleMaxTrame bytes

       #if defined (MSG_NOSIGNAL)
        constexpr int drapeauxEnvoi = MSG_NOSIGNAL; // a peer that has gone must not kill the host
       #else
        constexpr int drapeauxEnvoi = 0;
       #endif

        void reglerSocket (juce::StreamingSocket& s) noexcept
        {
            const auto h = s.getRawSocketHandle();
           #if JUCE_WINDOWS
            const DWORD ms = attenteEcritureMs;
            setsockopt ((SOCKET) h, SOL_SOCKET, SO_SNDTIMEO, (const char*) &ms, sizeof (ms));
           #else
            timeval attente {};
            attente.tv_usec = attenteEcritureMs * 1000;
            setsockopt (h, SOL_SOCKET, SO_SNDTIMEO, &attente, sizeof (attente));
           #if defined (SO_NOSIGPIPE)
            const int oui = 1;
            setsockopt (h, SOL_SOCKET, SO_NOSIGPIPE, &oui, sizeof (oui));
           #endif
           #endif
        }

        /** Wakes a reader blocked on the socket and tells the peer we are done; the handle stays
            valid until the socket object is deleted. */
        void couper (juce::StreamingSocket* s) noexcept
        {
            if (s == nullptr || s->getRawSocketHandle() < 0)
                return;

           #if JUCE_WINDOWS
            ::shutdown ((SOCKET) s->getRawSocketHandle(), SD_BOTH);
           #else
            ::shutdown (s->getRawSocketHandle(), SHUT_RDWR);
           #endif
        }

        bool ecrireTout (int h, const char* donnees, size_t taille) noexcept
        {
            const double limite = juce::Time::getMillisecondCounterHiRes() + delaiEcritureMs;

            while (taille > 0)
            {
                const int morceau = (int) juce::jmin (taille, (size_t) (1 << 20));
               #if JUCE_WINDOWS
                const auto ecrits = (long) ::send ((SOCKET) h, donnees, morceau, 0);
               #else
                const auto ecrits = (long) ::send (h, donnees, (size_t) morceau, drapeauxEnvoi);
               #endif

                // A peer that drains slowly still gets the frame's whole deadline, no more.
                if (ecrits > 0)
                {
                    donnees += ecrits;
                    taille -= (size_t) ecrits;

                    if (taille == 0 || juce::Time::getMillisecondCounterHiRes() < limite)
                        continue;

                    return false;
                }

               #if ! JUCE_WINDOWS
                if (ecrits < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                    && juce::Time::getMillisecondCounterHiRes() < limite)
                    continue;
               #endif

                juce::ignoreUnused (limite);
                return false;
            }

            return true;
        }
    }

    //==============================================================================
    /** Shared with every callback posted to the message thread: once connexion is null, pending
        callbacks do nothing. verrou is held while a callback runs, so clearing it waits for one. */
    struct ConnexionLien::Garde
    {
        std::recursive_mutex verrou;
        ConnexionLien* connexion = nullptr;
        std::atomic<size_t> octetsEnAttente { 0 };  // posted to the message thread, not yet handled
        std::atomic<int> messagesEnAttente { 0 };
        juce::WaitableEvent place;
    };

    class ConnexionLien::Lecteur final : public juce::Thread
    {
    public:
        explicit Lecteur (ConnexionLien& c) : juce::Thread ("KOLMERI lien"), connexion (c) {}
        void run() override { connexion.lire(); }

    private:
        ConnexionLien& connexion;
    };

    //==============================================================================
    ConnexionLien::ConnexionLien (bool appelsSurFil)
        : appelsSurFilMessages (appelsSurFil)
    {
    }

    ConnexionLien::~ConnexionLien()
    {
        // The subclass must have called disconnect(): its callbacks are gone by now.
        jassert (garde == nullptr || garde->connexion == nullptr);
        disconnect();
    }

    bool ConnexionLien::connectToSocket (const juce::String& hote, int port, int delaiMs)
    {
        disconnect();

        if (port < 1 || port > 65535)
            return false;

        auto nouveau = std::make_unique<juce::StreamingSocket>();

        if (! nouveau->connect (hote, port, delaiMs))
            return false;

        initialiseWithSocket (std::move (nouveau));
        return true;
    }

    void ConnexionLien::initialiseWithSocket (std::unique_ptr<juce::StreamingSocket> nouveau)
    {
        jassert (nouveau != nullptr && lecteur == nullptr);
        reglerSocket (*nouveau);

        {
            const std::lock_guard<std::mutex> l (verrouSocket);
            socket = std::move (nouveau);
        }

        garde = std::make_shared<Garde>();
        garde->connexion = this;
        enLigne = true;
        livrer ([] (ConnexionLien& c) { c.connectionMade(); }, 0);

        lecteur = std::make_unique<Lecteur> (*this);

        if (! lecteur->startThread())
        {
            enLigne = false;
            livrer ([] (ConnexionLien& c) { c.connectionLost(); }, 0);
        }
    }

    void ConnexionLien::disconnect()
    {
        jassert (lecteur == nullptr || juce::Thread::getCurrentThread() != lecteur.get());

        if (lecteur != nullptr)
            lecteur->signalThreadShouldExit();

        {
            const std::lock_guard<std::mutex> l (verrouSocket);
            couper (socket.get());
        }

        if (garde != nullptr)
        {
            const std::lock_guard<std::recursive_mutex> l (garde->verrou);
            garde->connexion = nullptr;
        }

        if (lecteur != nullptr)
        {
            lecteur->stopThread (-1);   // returns within one read wait: the socket is shut
            lecteur.reset();
        }

        {
            const std::lock_guard<std::mutex> l (verrouSocket);
            socket.reset();
        }

        enLigne = false;
    }

    int ConnexionLien::portLocal() const
    {
        const std::lock_guard<std::mutex> l (verrouSocket);
        return socket != nullptr ? socket->getBoundPort() : -1;
    }

    bool ConnexionLien::sendMessage (const juce::MemoryBlock& message)
    {
        const auto taille = message.getSize();

        if (taille > tailleMaxTrame)
            return false;

        juce::MemoryBlock trame ((size_t) tailleEntete + taille);
        auto* octets = static_cast<char*> (trame.getData());
        const juce::uint32 entete[2] = { juce::ByteOrder::swapIfBigEndian (magieLien),
                                         juce::ByteOrder::swapIfBigEndian ((juce::uint32) taille) };
        std::memcpy (octets, entete, sizeof (entete));

        if (taille > 0)
            std::memcpy (octets + tailleEntete, message.getData(), taille);

        const std::lock_guard<std::mutex> l (verrouSocket);

        if (socket == nullptr)
            return false;

        if (ecrireTout (socket->getRawSocketHandle(), octets, trame.getSize()))
            return true;

        // Half a frame may be out: nothing after it could be read right, so end the connection.
        couper (socket.get());
        return false;
    }

    //==============================================================================
    void ConnexionLien::lire()
    {
        auto& fil = *lecteur;

        while (! fil.threadShouldExit())
        {
            juce::uint8 entete[tailleEntete];

            if (! lireExactement (entete, sizeof (entete)))
                break;

            const auto magie = juce::ByteOrder::littleEndianInt (entete);
            const auto longueur = juce::ByteOrder::littleEndianInt (entete + 4);

            if (magie != magieLien || longueur > tailleMaxTrame)
                break;

            if (longueur == 0)
                continue;

            juce::MemoryBlock bloc ((size_t) longueur);

            if (! lireExactement (bloc.getData(), bloc.getSize()))
                break;

            attendrePlace (longueur);

            if (fil.threadShouldExit())
                return;

            livrer ([b = std::move (bloc)] (ConnexionLien& c) { c.messageReceived (b); }, longueur);
        }

        enLigne = false;

        {
            const std::lock_guard<std::mutex> l (verrouSocket);
            couper (socket.get());
        }

        if (! fil.threadShouldExit())
            livrer ([] (ConnexionLien& c) { c.connectionLost(); }, 0);
    }

    bool ConnexionLien::lireExactement (void* destination, size_t taille)
    {
        auto& fil = *lecteur;
        auto* curseur = static_cast<char*> (destination);
        const auto h = socket->getRawSocketHandle();

        while (taille > 0)
        {
            if (fil.threadShouldExit())
                return false;

            const int pret = socket->waitUntilReady (true, attenteLectureMs);

            if (pret < 0)
                return false;

            if (pret == 0)
                continue;

            const int voulu = (int) juce::jmin (taille, (size_t) morceauLecture);
           #if JUCE_WINDOWS
            const auto lus = (long) ::recv ((SOCKET) h, curseur, voulu, 0);
           #else
            const auto lus = (long) ::recv (h, curseur, (size_t) voulu, 0);
           #endif

            if (lus > 0)
            {
                curseur += lus;
                taille -= (size_t) lus;
                continue;
            }

           #if ! JUCE_WINDOWS
            if (lus < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
           #endif

            return false;   // end of stream or error
        }

        return true;
    }

    void ConnexionLien::attendrePlace (size_t taille)
    {
        if (! appelsSurFilMessages)
            return;

        // Always let one message through, else keep at most about one frame cap in flight.
        auto& fil = *lecteur;
        auto plein = [this, taille]
        {
            const auto octets = garde->octetsEnAttente.load();
            return octets > 0 && (octets + taille > (size_t) tailleMaxTrame
                                  || garde->messagesEnAttente.load() >= maxMessagesEnAttente);
        };

        while (! fil.threadShouldExit() && plein())
            garde->place.wait (20);
    }

    void ConnexionLien::livrer (std::function<void (ConnexionLien&)> appel, size_t taille)
    {
        auto g = garde;

        if (! appelsSurFilMessages)
        {
            const std::lock_guard<std::recursive_mutex> l (g->verrou);

            if (g->connexion != nullptr)
                appel (*g->connexion);

            return;
        }

        g->octetsEnAttente += taille;
        ++g->messagesEnAttente;

        const bool poste = juce::MessageManager::callAsync ([g, appel = std::move (appel), taille]
        {
            {
                const std::lock_guard<std::recursive_mutex> l (g->verrou);

                if (g->connexion != nullptr)
                    appel (*g->connexion);
            }

            g->octetsEnAttente -= taille;
            --g->messagesEnAttente;
            g->place.signal();
        });

        if (! poste)
        {
            g->octetsEnAttente -= taille;
            --g->messagesEnAttente;
        }
    }
}
