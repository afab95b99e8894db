#pragma once

// Test tools for the link: a fake peer with its own raw-socket framing (it shares no code with
// the leader, so no bug either), a message pump for the main (message) thread, and process
// counters read from /proc. Linux only, like the test machines.

#include "reseau/Lien.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
    // The framework's Linux message pump (what its own plug-in message thread runs).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace essai
{
    inline double maintenantMs()
    {
        using namespace std::chrono;
        return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
    }

    /** Main thread only: runs the message loop until the condition holds or the delay is over. */
    template <typename Condition>
    bool attendreQue (Condition condition, double delaiMs = 5000.0)
    {
        const double fin = maintenantMs() + delaiMs;

        for (;;)
        {
            if (condition())
                return true;

            if (maintenantMs() > fin)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    /** Main thread only: runs the message loop for that long. Only to let pending work run
        before a destruction check: never followed by a count. */
    inline void pomper (double dureeMs)
    {
        attendreQue ([] { return false; }, dureeMs);
    }

    /** Main thread only: runs every message already waiting, without waiting for more. */
    inline void pomperEnAttente()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    /** Main thread only: posts a marker behind everything already posted to the message thread
        and runs the loop until it has run. Whatever was posted before it has run too. */
    inline bool attendreRepere (double delaiMs = 5000.0)
    {
        auto passe = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([passe] { *passe = true; });
        return attendreQue ([passe] { return *passe; }, delaiMs);
    }

    //==============================================================================
    inline std::string entete (uint32_t magie, uint32_t longueur)
    {
        std::string e (8, '\0');

        for (int i = 0; i < 4; ++i)
        {
            e[(size_t) i] = (char) ((magie >> (8 * i)) & 0xff);
            e[(size_t) i + 4] = (char) ((longueur >> (8 * i)) & 0xff);
        }

        return e;
    }

    inline std::string trame (const std::string& charge)
    {
        return entete (0x4B4F4C4Du, (uint32_t) charge.size()) + charge;
    }

    /** A peer written with raw sockets. Reads never block: callers poll while pumping. */
    class FauxPair
    {
    public:
        FauxPair() = default;
        FauxPair (const FauxPair&) = delete;
        FauxPair& operator= (const FauxPair&) = delete;
        ~FauxPair() { fermer(); }

        /** tamponReception: a small receive buffer (bytes) for a peer that will stop reading. */
        bool connecter (int port, int tamponReception = 0)
        {
            fermer();
            fd = ::socket (AF_INET, SOCK_STREAM, 0);

            if (fd < 0)
                return false;

            if (tamponReception > 0)
                setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &tamponReception, sizeof (tamponReception));

            sockaddr_in adresse {};
            adresse.sin_family = AF_INET;
            adresse.sin_port = htons ((uint16_t) port);
            adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

            if (::connect (fd, (sockaddr*) &adresse, sizeof (adresse)) != 0)
            {
                fermer();
                return false;
            }

            const int oui = 1;
            setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &oui, sizeof (oui));
            ferme = false;
            tampon.clear();
            return true;
        }

        bool envoyerOctets (const std::string& octets)
        {
            size_t fait = 0;

            while (fait < octets.size())
            {
                const auto n = ::send (fd, octets.data() + fait, octets.size() - fait, MSG_NOSIGNAL);

                if (n <= 0)
                    return false;

                fait += (size_t) n;
            }

            return true;
        }

        bool envoyer (const std::string& json)   { return envoyerOctets (trame (json)); }

        /** Takes whatever has arrived; notes the end of stream. */
        void recevoirDisponible()
        {
            char morceau[65536];

            for (;;)
            {
                const auto n = ::recv (fd, morceau, sizeof (morceau), MSG_DONTWAIT);

                if (n > 0)
                {
                    tampon.insert (tampon.end(), morceau, morceau + n);
                    continue;
                }

                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    ferme = true;

                return;
            }
        }

        /** The next complete frame's payload, if one has arrived (raw bytes in brut). */
        std::optional<std::string> trameSuivante (std::string* brut = nullptr)
        {
            recevoirDisponible();

            if (tampon.size() < 8)
                return std::nullopt;

            uint32_t longueur = 0;

            for (int i = 0; i < 4; ++i)
                longueur |= (uint32_t) tampon[(size_t) i + 4] << (8 * i);

            if (tampon.size() < 8 + (size_t) longueur)
                return std::nullopt;

            if (brut != nullptr)
                brut->assign (tampon.begin(), tampon.begin() + 8 + (long) longueur);

            std::string charge (tampon.begin() + 8, tampon.begin() + 8 + (long) longueur);
            tampon.erase (tampon.begin(), tampon.begin() + 8 + (long) longueur);
            return charge;
        }

        /** Main thread: pumps messages until a frame arrives. */
        std::optional<std::string> attendreTrame (double delaiMs = 5000.0, std::string* brut = nullptr)
        {
            std::optional<std::string> resultat;
            attendreQue ([&] { resultat = trameSuivante (brut); return resultat.has_value(); }, delaiMs);
            return resultat;
        }

        /** Main thread: pumps until the leader closes this connection. */
        bool attendreFermeture (double delaiMs = 5000.0)
        {
            return attendreQue ([&] { recevoirDisponible(); return ferme; }, delaiMs);
        }

        /** Any other thread: blocks (polling) until a frame arrives. */
        std::optional<std::string> lireBloquant (double delaiMs = 5000.0)
        {
            const double fin = maintenantMs() + delaiMs;

            while (maintenantMs() < fin && ! ferme)
            {
                if (auto t = trameSuivante())
                    return t;

                pollfd p { fd, POLLIN, 0 };
                ::poll (&p, 1, 10);
            }

            return trameSuivante();
        }

        /** brutal: reset instead of an orderly close. */
        void fermer (bool brutal = false)
        {
            if (fd < 0)
                return;

            if (brutal)
            {
                linger l { 1, 0 };
                setsockopt (fd, SOL_SOCKET, SO_LINGER, &l, sizeof (l));
            }

            ::close (fd);
            fd = -1;
        }

        bool estFerme() const noexcept   { return ferme; }

        int fd = -1;

    private:
        std::vector<uint8_t> tampon;
        bool ferme = false;
    };

    //==============================================================================
    /** "[x,x,...]" with n elements, as a peer would write it. */
    inline std::string tableauDe (size_t n, const std::string& element = "1")
    {
        std::string t = "[";

        for (size_t i = 0; i < n; ++i)
            t += (i > 0 ? "," : "") + element;

        return t + "]";
    }

    /** {"k0": v, "k1": v, ...} with n keys. */
    inline std::string objetDe (size_t n, const std::string& valeur = "0")
    {
        std::string t = "{";

        for (size_t i = 0; i < n; ++i)
            t += (i > 0 ? ", \"k" : "\"k") + std::to_string (i) + "\": " + valeur;

        return t + "}";
    }

    /** One object of n distinct three-character keys, 8 bytes a key: 131,000 fill 1 MiB. */
    inline std::string objetDeClesDistinctes (int n)
    {
        const char* signes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string t = "{";

        for (int i = 0; i < n; ++i)
            t += std::string (i > 0 ? "," : "") + "\"" + signes[i % 62] + signes[(i / 62) % 62] + signes[(i / 3844) % 62] + "\":0";

        return t + "}";
    }

    /** A sibling's parameter list of n parameters, with the six keys of each. */
    inline juce::var listeParametres (int n)
    {
        using kolmeri::reseau::objetVar;
        juce::Array<juce::var> parametres;

        for (int i = 0; i < n; ++i)
            parametres.add (objetVar ({ { "id", "param" + juce::String (i) }, { "nom", juce::String::fromUTF8 ("Réglage ") + juce::String (i) },
                                        { "texte", juce::String (i * 0.5, 1) + " dB" }, { "valeur", i / (double) n },
                                        { "pas", i % 3 == 0 ? 2 : 0 }, { "brut", -60.0 + i * 0.25 } }));

        return parametres;
    }

    /** A companion's inventory of n tracks. */
    inline juce::var listePistes (int n)
    {
        using kolmeri::reseau::objetVar;
        juce::Array<juce::var> pistes;

        for (int i = 0; i < n; ++i)
            pistes.add (objetVar ({ { "piste", i + 1 }, { "nom", juce::String::fromUTF8 ("Chœurs ") + juce::String (i) },
                                    { "db", -6.5 + i * 0.01 }, { "valeur", 0.7 } }));

        return pistes;
    }

    //==============================================================================
    /** A plain listener that holds a port (a foreign program in the way). */
    inline int occuperPort (int port)
    {
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        const int oui = 1;
        setsockopt (s, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof (oui));   // as the leader does
        sockaddr_in adresse {};
        adresse.sin_family = AF_INET;
        adresse.sin_port = htons ((uint16_t) port);
        adresse.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

        if (::bind (s, (sockaddr*) &adresse, sizeof (adresse)) != 0 || ::listen (s, 4) != 0)
        {
            ::close (s);
            return -1;
        }

        return s;
    }

    inline int nombreDescripteurs()
    {
        int n = 0;

        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator ("/proc/self/fd"))
            ++n;

        return n;
    }

    /** A line of /proc/self/status in kB (VmRSS, VmHWM) or a count (Threads). */
    inline long lireStatut (const std::string& cle)
    {
        std::ifstream f ("/proc/self/status");
        std::string ligne;

        while (std::getline (f, ligne))
            if (ligne.rfind (cle + ":", 0) == 0)
                return std::stol (ligne.substr (cle.size() + 1));

        return -1;
    }

    /** Local address of the listening socket on that port, from /proc/net/tcp ("0100007F" is
        127.0.0.1); empty when nothing listens there. */
    inline std::string adresseEcoute (int port)
    {
        std::ifstream f ("/proc/net/tcp");
        std::string ligne;
        char portHex[8];
        std::snprintf (portHex, sizeof (portHex), "%04X", port);
        std::getline (f, ligne);

        while (std::getline (f, ligne))
        {
            char local[64] = {}, distant[64] = {};
            unsigned etat = 0;

            if (std::sscanf (ligne.c_str(), " %*d: %63s %63s %x", local, distant, &etat) != 3)
                continue;

            const std::string l (local);

            if (etat == 0x0A && l.size() > 5 && l.substr (l.size() - 4) == portHex)
                return l.substr (0, l.size() - 5);
        }

        return {};
    }
}
