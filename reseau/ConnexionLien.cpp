#include "ConnexionLien.h"

#include <cerrno>
#include <cstring>

#if JUCE_WINDOWS
 #include <winsock2.h>
#else
 #include <poll.h>
 #include <sys/socket.h>
#endif

namespace kolmeri::reseau
{
    namespace
    {
        constexpr int attenteLectureMs = 100;       // the reader checks for exit at least this often
        constexpr int attenteEcritureMs = 100;      // and so does the writer
        constexpr int morceauLecture = 65536;
        constexpr int maxMessagesEnAttente = 256;   // and about tailleMaxTrame bytes

       #if defined (MSG_NOSIGNAL)
        constexpr int drapeauxEnvoi = MSG_NOSIGNAL | MSG_DONTWAIT;  // a peer that has gone must not kill the host
       #elif ! JUCE_WINDOWS
        constexpr int drapeauxEnvoi = MSG_DONTWAIT;
       #endif

        double maintenantMs() noexcept   { return juce::Time::getMillisecondCounterHiRes(); }

        void reglerSocket (juce::StreamingSocket& s) noexcept
        {
            const auto h = s.getRawSocketHandle();
           #if JUCE_WINDOWS
            // No per-call flag there: the whole socket is non-blocking, and reads wait for it.
            u_long oui = 1;
            ioctlsocket ((SOCKET) h, FIONBIO, &oui);
           #elif defined (SO_NOSIGPIPE)
            const int oui = 1;
            setsockopt (h, SOL_SOCKET, SO_NOSIGPIPE, &oui, sizeof (oui));
           #else
            juce::ignoreUnused (h);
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

        bool pasPretMaintenant() noexcept
        {
           #if JUCE_WINDOWS
            return WSAGetLastError() == WSAEWOULDBLOCK;
           #else
            return errno == EAGAIN || errno == EWOULDBLOCK;
           #endif
        }

        /** Writes what the socket takes now, without waiting; false on an error. */
        bool ecrireSansAttendre (int h, const char* donnees, size_t taille, size_t& ecrits) noexcept
        {
            ecrits = 0;

            while (ecrits < taille)
            {
                const int morceau = (int) juce::jmin (taille - ecrits, (size_t) (1 << 20));
               #if JUCE_WINDOWS
                const auto n = (long) ::send ((SOCKET) h, donnees + ecrits, morceau, 0);
               #else
                const auto n = (long) ::send (h, donnees + ecrits, (size_t) morceau, drapeauxEnvoi);
               #endif

                if (n > 0)
                {
                    ecrits += (size_t) n;
                    continue;
                }

               #if ! JUCE_WINDOWS
                if (n < 0 && errno == EINTR)
                    continue;
               #endif

                return n < 0 && pasPretMaintenant();
            }

            return true;
        }

        /** Waits until the socket can take more, at most delaiMs. Not through the socket object:
            its wait refuses to run while the reader waits on it. */
        void attendreEcriture (int h, int delaiMs) noexcept
        {
           #if JUCE_WINDOWS
            fd_set ecriture;
            FD_ZERO (&ecriture);
            FD_SET ((SOCKET) h, &ecriture);
            timeval attente { 0, delaiMs * 1000 };
            ::select ((int) h + 1, nullptr, &ecriture, nullptr, &attente);
           #else
            pollfd p { h, POLLOUT, 0 };
            ::poll (&p, 1, delaiMs);
           #endif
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

    /** One of the connection's two threads, running one of its loops (lire or ecrire). */
    class ConnexionLien::Fil final : public juce::Thread
    {
    public:
        Fil (ConnexionLien& c, const char* nom, void (ConnexionLien::*b)()) : juce::Thread (nom), connexion (c), boucle (b) {}
        void run() override { (connexion.*boucle)(); }

    private:
        ConnexionLien& connexion;
        void (ConnexionLien::* const boucle)();
    };

    //==============================================================================
    ConnexionLien::ConnexionLien (bool appelsSurFil, int delaiTrame)
        : appelsSurFilMessages (appelsSurFil), delaiTrameMs (juce::jmax (0, delaiTrame))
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
        jassert (nouveau != nullptr && lecteur == nullptr && ecrivain == nullptr);
        reglerSocket (*nouveau);

        // Both threads exist before the socket is published: a send may wake the writer at once.
        ecrivain = std::make_unique<Fil> (*this, "KOLMERI lien envoi", &ConnexionLien::ecrire);
        lecteur = std::make_unique<Fil> (*this, "KOLMERI lien", &ConnexionLien::lire);

        {
            const std::lock_guard<std::mutex> l (verrouSocket);
            socket = std::move (nouveau);
            coupe = false;
            fileEnvoi.clear();
            dejaEcrits = octetsEnAttente = 0;
        }

        garde = std::make_shared<Garde>();
        garde->connexion = this;
        enLigne = true;

        // The writer first: connectionMade may already send.
        const bool ecrivainParti = ecrivain->startThread();
        livrer ([] (ConnexionLien& c) { c.connectionMade(); }, 0);

        if (! ecrivainParti || ! lecteur->startThread())
        {
            couperSocket();
            enLigne = false;
            livrer ([] (ConnexionLien& c) { c.connectionLost(); }, 0);
        }
    }

    void ConnexionLien::disconnect()
    {
        jassert (lecteur == nullptr || juce::Thread::getCurrentThread() != lecteur.get());

        if (lecteur != nullptr)
            lecteur->signalThreadShouldExit();

        if (ecrivain != nullptr)
            ecrivain->signalThreadShouldExit();

        couperSocket();

        if (garde != nullptr)
        {
            const std::lock_guard<std::recursive_mutex> l (garde->verrou);
            garde->connexion = nullptr;
        }

        // Each returns within one wait of its thread: the socket is shut.
        if (lecteur != nullptr)
            lecteur->stopThread (-1);

        if (ecrivain != nullptr)
            ecrivain->stopThread (-1);

        {
            const std::lock_guard<std::mutex> l (verrouSocket);
            socket.reset();
            fileEnvoi.clear();
            dejaEcrits = octetsEnAttente = 0;
        }

        // No send reaches the writer once the socket is gone.
        lecteur.reset();
        ecrivain.reset();
        enLigne = false;
    }

    int ConnexionLien::portLocal() const
    {
        const std::lock_guard<std::mutex> l (verrouSocket);
        return socket != nullptr ? socket->getBoundPort() : -1;
    }

    void ConnexionLien::couperSocket() noexcept
    {
        const std::lock_guard<std::mutex> l (verrouSocket);
        couperVerrouTenu();
    }

    void ConnexionLien::couperVerrouTenu() noexcept
    {
        couper (socket.get());
        coupe = true;
        fileEnvoi.clear();
        dejaEcrits = octetsEnAttente = 0;
    }

    //==============================================================================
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

        {
            const std::lock_guard<std::mutex> l (verrouSocket);

            if (socket == nullptr || coupe)
                return false;

            // Behind others, or when the socket is full: the writer takes it, unless the peer has
            // let too much pile up; then it has stopped reading, and is dropped.
            if (! fileEnvoi.empty()
                && (octetsEnAttente + trame.getSize() > octetsMaxEnAttente || fileEnvoi.size() >= tramesMaxEnAttente))
            {
                couperVerrouTenu();
                return false;
            }

            const bool premiere = fileEnvoi.empty();
            octetsEnAttente += trame.getSize();
            fileEnvoi.push_back (std::move (trame));

            if (premiere)
            {
                if (! viderFile())
                {
                    // Half a frame may be out: nothing after it could be read right.
                    couperVerrouTenu();
                    return false;
                }

                if (fileEnvoi.empty())
                    return true;
            }

            ecrivain->notify();
        }

        return true;
    }

    bool ConnexionLien::viderFile() noexcept
    {
        const auto h = socket->getRawSocketHandle();

        while (! fileEnvoi.empty())
        {
            auto& tete = fileEnvoi.front();
            size_t ecrits = 0;

            if (! ecrireSansAttendre (h, static_cast<const char*> (tete.getData()) + dejaEcrits,
                                      tete.getSize() - dejaEcrits, ecrits))
                return false;

            dejaEcrits += ecrits;
            octetsEnAttente -= ecrits;

            if (dejaEcrits < tete.getSize())
                return true;   // the socket is full for now

            fileEnvoi.pop_front();
            dejaEcrits = 0;
        }

        return true;
    }

    void ConnexionLien::ecrire()
    {
        auto& fil = *ecrivain;
        int h = -1;

        {
            const std::lock_guard<std::mutex> l (verrouSocket);

            if (socket != nullptr)
                h = socket->getRawSocketHandle();
        }

        while (! fil.threadShouldExit())
        {
            bool enAttente = false;

            {
                const std::lock_guard<std::mutex> l (verrouSocket);
                enAttente = ! coupe && ! fileEnvoi.empty();
            }

            if (! enAttente)
            {
                fil.wait (attenteEcritureMs);
                continue;
            }

            attendreEcriture (h, attenteEcritureMs);

            const std::lock_guard<std::mutex> l (verrouSocket);

            if (! coupe && ! viderFile())
            {
                couperVerrouTenu();   // the reader reports the loss
            }
        }
    }

    //==============================================================================
    void ConnexionLien::lire()
    {
        auto& fil = *lecteur;

        // The time by which the current frame must be complete, 0 when none is due. The first
        // message is due from the connection on: a peer that never completes one is not a member.
        double limite = delaiTrameMs > 0 ? maintenantMs() + delaiTrameMs : 0.0;
        bool messageVu = false;

        while (! fil.threadShouldExit())
        {
            juce::uint8 entete[tailleEntete];

            if (! lireExactement (entete, sizeof (entete), limite))
                break;

            const auto magie = juce::ByteOrder::littleEndianInt (entete);
            const auto longueur = juce::ByteOrder::littleEndianInt (entete + 4);

            if (magie != magieLien || longueur > tailleMaxTrame)
                break;

            if (longueur == 0)
            {
                // Empty frames carry no message: they don't stand for the first one.
                if (messageVu)
                    limite = 0.0;

                continue;
            }

            juce::MemoryBlock bloc ((size_t) longueur);

            if (! lireExactement (bloc.getData(), bloc.getSize(), limite))
                break;

            messageVu = true;
            limite = 0.0;

            // Parsed here, never on the message thread; the bytes go before the wait.
            auto message = blocEnVar (bloc);
            bloc.reset();
            attendrePlace (longueur);

            if (fil.threadShouldExit())
                return;

            livrer ([m = std::move (message)] (ConnexionLien& c) { c.messageReceived (m); }, longueur);
        }

        enLigne = false;
        couperSocket();

        if (! fil.threadShouldExit())
            livrer ([] (ConnexionLien& c) { c.connectionLost(); }, 0);
    }

    bool ConnexionLien::lireExactement (void* destination, size_t taille, double& limite)
    {
        auto& fil = *lecteur;
        auto* curseur = static_cast<char*> (destination);
        const auto h = socket->getRawSocketHandle();

        while (taille > 0)
        {
            if (fil.threadShouldExit())
                return false;

            // A frame begun and not finished in time: a stalled or hostile peer.
            if (limite > 0.0 && maintenantMs() > limite)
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
                if (limite <= 0.0 && delaiTrameMs > 0)
                    limite = maintenantMs() + delaiTrameMs;

                curseur += lus;
                taille -= (size_t) lus;
                continue;
            }

           #if JUCE_WINDOWS
            if (lus < 0 && pasPretMaintenant())
                continue;
           #else
            if (lus < 0 && (errno == EINTR || pasPretMaintenant()))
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
