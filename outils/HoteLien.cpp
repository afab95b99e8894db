// The link through the VST3 boundary: loads the built Vernalux.vst3 as a host does, connects to
// its leader like a sibling would (with framing written here, not the plug-in's), checks the
// greeting byte for byte, announces itself, then unloads the plug-in with the connection open and
// checks that the link went with it.

#include "HoteEssai.h"

#include <cstdlib>
#include <iostream>

namespace
{
    const char bienvenue[] = "\x4D\x4C\x4F\x4B\x15\x00\x00\x00{\"type\": \"bienvenue\"}";

    int echecs = 0;

    void verifier (bool condition, const juce::String& quoi)
    {
        std::cout << (condition ? "  ok     " : "  ECHEC  ") << quoi << std::endl;

        if (! condition)
            ++echecs;
    }

    /** Reads exactly n bytes within the delay; false on end of stream, error or time-out. */
    bool lire (juce::StreamingSocket& s, char* destination, int n, int delaiMs)
    {
        const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiMs;

        while (n > 0 && juce::Time::getMillisecondCounter() < fin)
        {
            hote::traiterMessages();
            const int pret = s.waitUntilReady (true, 50);

            if (pret < 0)
                return false;

            if (pret == 0)
                continue;

            const int lus = s.read (destination, n, false);

            if (lus <= 0)
                return false;

            destination += lus;
            n -= lus;
        }

        return n == 0;
    }

    std::string trame (const std::string& charge)
    {
        std::string t = "\x4D\x4C\x4F\x4B";

        for (int i = 0; i < 4; ++i)
            t += (char) ((charge.size() >> (8 * i)) & 0xff);

        return t + charge;
    }

    /** True when the peer sees the other end close within the delay. */
    bool fermeParLAutreBout (juce::StreamingSocket& s, int delaiMs)
    {
        const auto fin = juce::Time::getMillisecondCounter() + (juce::uint32) delaiMs;

        while (juce::Time::getMillisecondCounter() < fin)
        {
            hote::traiterMessages();
            const int pret = s.waitUntilReady (true, 50);
            char octet;

            if (pret < 0 || (pret > 0 && s.read (&octet, 1, false) <= 0))
                return true;
        }

        return false;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI initialisation;

    if (argc < 2)
    {
        std::cout << "Usage : VernaluxHoteLien <Vernalux.vst3>  (port de base : KOLMERI_PORT_ESSAI)" << std::endl;
        return 2;
    }

    const auto* variable = std::getenv ("KOLMERI_PORT_ESSAI");
    const int base = variable != nullptr && std::atoi (variable) > 1024 ? std::atoi (variable) : 47860;

    juce::String erreur;
    auto instance = hote::charger (argv[1], 48000.0, 512, erreur);

    if (instance == nullptr)
    {
        std::cout << "Chargement impossible : " << erreur << std::endl;
        return 1;
    }

    // The instance listens on the first free port from the base.
    juce::StreamingSocket pair;
    int port = 0;

    for (int p = base; p < base + 6 && port == 0; ++p)
        if (pair.connect ("127.0.0.1", p, 1000))
            port = p;

    verifier (port == base, "le chef ecoute sur le port de base " + juce::String (base));

    char recu[sizeof (bienvenue) - 1] = {};
    const bool lu = port != 0 && lire (pair, recu, (int) sizeof (recu), 5000);
    verifier (lu && std::memcmp (recu, bienvenue, sizeof (recu)) == 0, "accueil {\"type\": \"bienvenue\"} octet pour octet");

    const auto bonjour = trame ("{\"type\": \"bonjour\", \"id\": \"essai\", \"plugin\": \"Tranchel\", \"role\": \"plugin\", "
                                "\"version\": \"1\", \"piste\": \"Kick\", \"logiciel\": \"VernaluxHoteLien\", \"parametres\": []}");
    verifier (port != 0 && pair.write (bonjour.data(), (int) bonjour.size()) == (int) bonjour.size(), "bonjour envoye");
    for (const auto fin = juce::Time::getMillisecondCounter() + 200; juce::Time::getMillisecondCounter() < fin;)
    {
        hote::traiterMessages();
        juce::Thread::sleep (10);
    }

    // Unloading with the connection open closes it, and the port with it.
    instance.reset();
    verifier (port != 0 && fermeParLAutreBout (pair, 5000), "connexion fermee au dechargement");

    juce::StreamingSocket apres;
    verifier (port != 0 && ! apres.connect ("127.0.0.1", port, 500), "port libere au dechargement");

    std::cout << (echecs == 0 ? "Tout est bon." : juce::String (echecs) + " echec(s).") << std::endl;
    return echecs == 0 ? 0 : 1;
}
