// What one received frame costs the message thread, as it used to be (the payload parsed there)
// and as it is now (the reader thread has parsed or refused it; the message thread only files
// the value), and what the reader thread now spends instead.

#include <benchmark/benchmark.h>

#include "reseau/Chef.h"
#include "tests/reseau/OutilsLien.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    using namespace kolmeri::reseau;

    /** A sibling's "parametres" message of n parameters. */
    juce::MemoryBlock parametresReels (int n)
    {
        return varEnBloc (objetVar ({ { "type", "parametres" }, { "parametres", essai::listeParametres (n) } }));
    }

    /** The dearest frame within the bounds: as many objects of 1,024 keys as the element bound
        allows, in one array. */
    juce::MemoryBlock pireDansLesBornes()
    {
        const auto objet = essai::objetDeClesDistinctes ((int) clesMaxParObjet);
        std::string texte = "[";

        for (juce::uint32 n = 0; n + clesMaxParObjet + 1 <= elementsMaxJson; n += clesMaxParObjet + 1)
            texte += (n > 0 ? "," : "") + objet;

        texte += "]";
        return { texte.data(), texte.size() };
    }

    /** The payload decoding the message thread used to run: checks, then the framework's parser. */
    juce::var ancienDecodage (const juce::MemoryBlock& bloc)
    {
        const auto* octets = static_cast<const char*> (bloc.getData());
        const auto taille = (int) bloc.getSize();

        if (std::memchr (octets, 0, (size_t) taille) != nullptr || ! juce::CharPointer_UTF8::isValidString (octets, taille))
            return {};

        return juce::JSON::parse (juce::String::fromUTF8 (octets, taille));
    }

    /** A leader (on a port of its own) and one connection object that never had a socket. */
    struct Banc
    {
        const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "30810", 0), true);
        juce::ScopedJuceInitialiser_GUI initialisation;
        Chef chef;
        Chef::Client client { chef };
    };

    Banc& banc()
    {
        static Banc b;
        return b;
    }
}

// Before: the message thread parsed every payload itself.
static void messagesAvant_objetDeCles (benchmark::State& etat)
{
    const auto texte = essai::objetDeClesDistinctes ((int) etat.range (0));
    const juce::MemoryBlock bloc (texte.data(), texte.size());
    auto& b = banc();

    for (auto _ : etat)
        b.chef.messageRecu (&b.client, ancienDecodage (bloc));
}
BENCHMARK (messagesAvant_objetDeCles)->Arg (48000)->Arg (131000)->Unit (benchmark::kMillisecond)->Iterations (3);

// Now: the frame reaches it refused (void, as a text that is not JSON) or already parsed.
static void messagesMaintenant_trameRefusee (benchmark::State& etat)
{
    auto& b = banc();

    for (auto _ : etat)
        b.chef.messageRecu (&b.client, juce::var());
}
BENCHMARK (messagesMaintenant_trameRefusee)->Unit (benchmark::kMicrosecond);

static void messagesMaintenant_parametres300 (benchmark::State& etat)
{
    const auto message = blocEnVar (parametresReels (300));
    auto& b = banc();

    for (auto _ : etat)
        b.chef.messageRecu (&b.client, message);
}
BENCHMARK (messagesMaintenant_parametres300)->Unit (benchmark::kMicrosecond);

// What stays on it for the dearest frame within the bounds: filing it, and freeing the previous
// one it replaces as the last message.
static void messagesMaintenant_pireDansLesBornes (benchmark::State& etat)
{
    const auto bloc = pireDansLesBornes();
    auto& b = banc();
    b.chef.messageRecu (&b.client, blocEnVar (bloc));

    for (auto _ : etat)
    {
        etat.PauseTiming();
        auto message = blocEnVar (bloc);
        etat.ResumeTiming();
        b.chef.messageRecu (&b.client, message);
    }
}
BENCHMARK (messagesMaintenant_pireDansLesBornes)->Unit (benchmark::kMillisecond);

// The reader thread's share now: refusing the hostile frames, parsing a real one.
static void lecteur_objetDeCles (benchmark::State& etat)
{
    const auto texte = essai::objetDeClesDistinctes ((int) etat.range (0));
    const juce::MemoryBlock bloc (texte.data(), texte.size());

    for (auto _ : etat)
        benchmark::DoNotOptimize (blocEnVar (bloc));
}
BENCHMARK (lecteur_objetDeCles)->Arg (48000)->Arg (131000)->Unit (benchmark::kMillisecond);

static void lecteur_tableauDeNombres (benchmark::State& etat)
{
    std::string texte = "[1";

    while (texte.size() + 3 <= tailleMaxTrame)
        texte += ",1";

    texte += "]";
    const juce::MemoryBlock bloc (texte.data(), texte.size());

    for (auto _ : etat)
        benchmark::DoNotOptimize (blocEnVar (bloc));
}
BENCHMARK (lecteur_tableauDeNombres)->Unit (benchmark::kMillisecond);

// The dearest frame within the bounds.
static void lecteur_pireDansLesBornes (benchmark::State& etat)
{
    const auto bloc = pireDansLesBornes();

    if (blocEnVar (bloc).size() == 0)
        etat.SkipWithError ("refused");

    for (auto _ : etat)
        benchmark::DoNotOptimize (blocEnVar (bloc));
}
BENCHMARK (lecteur_pireDansLesBornes)->Unit (benchmark::kMillisecond);

static void lecteur_parametres300 (benchmark::State& etat)
{
    const auto bloc = parametresReels (300);

    for (auto _ : etat)
        benchmark::DoNotOptimize (blocEnVar (bloc));
}
BENCHMARK (lecteur_parametres300)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
