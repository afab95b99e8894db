#include "Chef.h"

#include <algorithm>
#include <cmath>

#if JUCE_WINDOWS
 #include <winsock2.h>
 #include <ws2tcpip.h>
 #include <iphlpapi.h>
#else
 #include <sys/socket.h>
#endif

namespace kolmeri::reseau
{
    namespace
    {
        /** More than the whole family on a large session; past it, a new connection is closed at
            once, so a local process opening sockets in a loop cannot exhaust threads. */
        constexpr size_t nombreMaxClients = 64;

        constexpr int attenteAcceptationMs = 100;

        /** A member speaks at once ("bonjour") and writes each frame in one go: a socket that has
            said nothing within this time, or stalls inside a frame this long, only holds a slot. */
        constexpr int delaiPremiereTrameMs = 10000;

        void couperEcoute (juce::StreamingSocket& s) noexcept
        {
           #if JUCE_WINDOWS
            juce::ignoreUnused (s);
           #else
            ::shutdown (s.getRawSocketHandle(), SHUT_RDWR);
           #endif
        }

       #if JUCE_WINDOWS
        /** Rows of one of the system's tables of listening TCP sockets; empty when it cannot be
            read. Loaded at run time, as the framework loads the same library. */
        template <typename Table>
        std::vector<char> tableEcoute (ULONG famille)
        {
            using Lecture = DWORD (WINAPI*) (PVOID, PDWORD, BOOL, ULONG, TCP_TABLE_CLASS, ULONG);
            juce::DynamicLibrary bibliotheque ("iphlpapi.dll");
            const auto lecture = (Lecture) bibliotheque.getFunction ("GetExtendedTcpTable");
            std::vector<char> octets;

            if (lecture == nullptr)
                return {};

            // The table may grow between the call that sizes it and the one that fills it.
            DWORD taille = 0;

            for (int essai = 0; essai < 8; ++essai)
            {
                const auto r = lecture (octets.empty() ? nullptr : octets.data(), &taille, FALSE, famille,
                                        TCP_TABLE_OWNER_PID_LISTENER, 0);

                if (r == NO_ERROR && octets.size() >= sizeof (Table))
                    return octets;

                if (r != ERROR_INSUFFICIENT_BUFFER)
                    return {};

                octets.assign (juce::jmax ((size_t) taille, sizeof (Table)), 0);
            }

            return {};
        }

        /** Windows lets a socket bound to 127.0.0.1 take a port that a socket of the same user
            listens on for every address, which then no longer hears the loopback: true when a
            socket other than ours listens on this port, on any address. */
        bool ecouteAilleurs (int port)
        {
            const auto memePort = [port] (DWORD portReseau) { return ntohs ((u_short) portReseau) == port; };
            int ecoutes = 0;

            if (const auto v4 = tableEcoute<MIB_TCPTABLE_OWNER_PID> (AF_INET); ! v4.empty())
            {
                const auto& t = *reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*> (v4.data());

                for (DWORD i = 0; i < t.dwNumEntries; ++i)
                    if (memePort (t.table[i].dwLocalPort))
                        ++ecoutes;
            }

            if (const auto v6 = tableEcoute<MIB_TCP6TABLE_OWNER_PID> (AF_INET6); ! v6.empty())
            {
                const auto& t = *reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*> (v6.data());

                for (DWORD i = 0; i < t.dwNumEntries; ++i)
                    if (memePort (t.table[i].dwLocalPort))
                        ++ecoutes;
            }

            // Ours is one of them.
            return ecoutes > 1;
        }
       #else
        bool ecouteAilleurs (int)
        {
            return false;   // the system refuses the bind itself
        }
       #endif
    }

    //==============================================================================
    Chef::Client::Client (Chef& c)
        : ConnexionLien (true, delaiPremiereTrameMs), proprietaire (c)
    {
    }

    Chef::Client::~Client()
    {
        disconnect();
    }

    void Chef::Client::connectionMade()
    {
        sendMessage (varEnBloc (objetVar ({ { "type", "bienvenue" } })));
    }

    void Chef::Client::connectionLost()
    {
        proprietaire.clientPerdu (*this);
    }

    void Chef::Client::messageReceived (const juce::var& message)
    {
        proprietaire.messageRecu (this, message);
    }

    //==============================================================================
    Chef::Chef()
        : juce::Thread ("KOLMERI chef"),
          vivant (std::make_shared<Vie>())
    {
        const int base = portDeBase();

        for (int p = base; p < base + nombrePortsLien && p <= 65535; ++p)
        {
            auto candidat = std::make_unique<juce::StreamingSocket>();

            if (candidat->createListener (p, "127.0.0.1") && ! ecouteAilleurs (p))
            {
                ecoute = std::move (candidat);
                portEcoute = p;
                break;
            }
        }

        if (ecoute != nullptr && ! startThread())
        {
            ecoute.reset();
            portEcoute = 0;
        }
    }

    Chef::~Chef()
    {
        {
            const std::lock_guard<std::mutex> l (vivant->verrou);
            vivant->actif = false;
        }

        // The accept thread first, so that no connection is created behind us. Shutting the
        // listener wakes its wait at once where the system allows it (else within 100 ms).
        signalThreadShouldExit();

        if (ecoute != nullptr)
            couperEcoute (*ecoute);

        stopThread (4000);
        ecoute.reset();

        std::vector<std::unique_ptr<Client>> anciens;
        {
            const std::lock_guard<std::mutex> l (verrou);
            anciens.swap (clients);
        }

        // Each deletion waits for a callback of that client in flight, then no more can come.
        anciens.clear();
        surChangement = nullptr;
        membres.clear();
    }

    //==============================================================================
    void Chef::run()
    {
        while (! threadShouldExit())
        {
            const int pret = ecoute->waitUntilReady (true, attenteAcceptationMs);

            if (pret == 0)
                continue;

            std::unique_ptr<juce::StreamingSocket> socket (pret > 0 ? ecoute->waitForNextConnection() : nullptr);

            if (socket == nullptr)
            {
                if (! threadShouldExit())
                    wait (attenteAcceptationMs);   // out of descriptors or a listener error: don't spin

                continue;
            }

            if (auto* client = createConnectionObject())
                client->initialiseWithSocket (std::move (socket));
        }
    }

    Chef::Client* Chef::createConnectionObject()
    {
        const std::lock_guard<std::mutex> l (verrou);

        if (clients.size() >= nombreMaxClients)
            return nullptr;

        clients.push_back (std::make_unique<Client> (*this));
        return clients.back().get();
    }

    void Chef::clientPerdu (Client& client)
    {
        membres.erase (&client);

        if (surChangement)
            surChangement();

        // Never deleted inside its own callback.
        std::weak_ptr<Vie> faible = vivant;
        auto* chef = this;
        auto* c = &client;

        juce::MessageManager::callAsync ([faible, chef, c]
        {
            if (auto vie = faible.lock())
            {
                const std::lock_guard<std::mutex> l (vie->verrou);

                if (vie->actif)
                    chef->effacerClient (c);
            }
        });
    }

    void Chef::effacerClient (Client* client)
    {
        std::unique_ptr<Client> aEffacer;

        {
            const std::lock_guard<std::mutex> l (verrou);
            auto it = std::find_if (clients.begin(), clients.end(), [client] (const auto& c) { return c.get() == client; });

            if (it != clients.end())
            {
                aEffacer = std::move (*it);
                clients.erase (it);
            }
        }

        // Outside the lock: joining the reader needs nothing of ours.
        aEffacer.reset();
    }

    //==============================================================================
    void Chef::messageRecu (Client* client, const juce::var& message)
    {
        auto& info = membres[client];

        if (info.numero == 0)
            info.numero = prochainNumero++;

        info.vuA = juce::Time::getMillisecondCounter();

        const auto type = message["type"].toString();

        if (type == "bonjour")
        {
            info.id = message["id"].toString();
            info.plugin = message["plugin"].toString();
            info.role = message["role"].toString();
            info.version = message["version"].toString();
            info.piste = message["piste"].toString();
            info.logiciel = message["logiciel"].toString();
            info.parametres = message["parametres"];
        }
        else if (type == "parametres")
        {
            info.parametres = message["parametres"];
        }
        else if (type == "piste")
        {
            info.piste = message["piste"].toString();
        }
        else
        {
            info.dernierMessage = message;
            ++info.numeroMessage;

            // Kept for readers that expect a list: anything else there is no track list.
            if (type == "pistes")
                info.dernieresPistes = message["pistes"].isArray() ? message["pistes"] : juce::var();
        }

        if (surChangement)
            surChangement();
    }

    std::vector<InfoMembre> Chef::listeMembres() const
    {
        std::vector<InfoMembre> liste;

        for (const auto& [client, info] : membres)
            if (info.plugin.isNotEmpty())
                liste.push_back (info);

        std::sort (liste.begin(), liste.end(), numeroInferieur);
        return liste;
    }

    void Chef::envoyerA (int numero, const juce::var& message)
    {
        if (contientNonFini (message))
            return;

        for (const auto& [client, info] : membres)
        {
            if (info.numero == numero)
            {
                client->sendMessage (varEnBloc (message));
                return;
            }
        }
    }

    void Chef::envoyerReglage (int numero, const char* cle, const juce::String& parametre, float valeur)
    {
        if (numero < 1 || ! std::isfinite (valeur))
            return;

        envoyerA (numero, objetVar ({ { "type", "regler" }, { "parametre", parametre }, { cle, (double) valeur } }));
    }

    void Chef::envoyerReglageBrut (int numero, const juce::String& parametre, float brut)
    {
        envoyerReglage (numero, "brut", parametre, brut);
    }

    void Chef::envoyerReglageValeur (int numero, const juce::String& parametre, float valeur)
    {
        envoyerReglage (numero, "valeur", parametre, valeur);
    }
}
