// Message helpers and the base port: what every writer and reader of the link relies on.

#include <gtest/gtest.h>

#include "reseau/Lien.h"

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace kolmeri::reseau;

namespace
{
    juce::String texteDe (const juce::MemoryBlock& b)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (b.getData()), (int) b.getSize());
    }

    juce::MemoryBlock blocDe (const std::string& s)
    {
        return { s.data(), s.size() };
    }
}

TEST (Lien, objetVarGardeLOrdreDesClesEtLesTypes)
{
    const auto message = objetVar ({ { "type", "regler" },
                                     { "parametre", "seuil" },
                                     { "brut", (double) 0.1f },
                                     { "n", 3 },
                                     { "actif", true } });

    // One line, keys in the order given, integers without a decimal point, a float widened as is.
    const auto texte = texteDe (varEnBloc (message));
    EXPECT_EQ (texte, "{\"type\": \"regler\", \"parametre\": \"seuil\", \"brut\": "
                      + juce::String (juce::JSON::toString ((double) 0.1f)) + ", \"n\": 3, \"actif\": true}");
    EXPECT_FALSE (texte.contains ("\n"));
    EXPECT_TRUE (texte.contains ("\"brut\": 0.1000000014"));

    // Non-ASCII text comes back as it went.
    const auto piste = juce::String::fromUTF8 ("Chœurs « lead »");
    EXPECT_EQ (blocEnVar (varEnBloc (objetVar ({ { "piste", piste } })))["piste"].toString(), piste);
}

TEST (Lien, blocEnVarDonneVidePourToutCeQuiNEstPasDuJson)
{
    const std::string cas[] = {
        "",
        "pas du json",
        "{\"type\": \"bonjour\"",              // truncated
        std::string ("{\"type\": \"x\"}\0zz", 17), // a NUL inside
        "{\"type\": \"\xff\xfe\"}",            // not UTF-8
        "{\"type\": \"\xc3\"}",                // cut multi-byte sequence
        std::string (100000, '['),              // would recurse a hundred thousand times
        std::string (65, '[') + std::string (65, ']'),
        "['\"', " + std::string (200000, '['),      // a double quote inside a single-quoted string
        std::string (1000, ']') + std::string (200, '['),  // closers first must not lower the count
    };

    for (const auto& c : cas)
        EXPECT_TRUE (blocEnVar (blocDe (c)).isVoid()) << c.substr (0, 40);

    // Depth within the limit and brackets inside strings parse; a bare number is no message.
    EXPECT_EQ (blocEnVar (blocDe (std::string (64, '[') + std::string (64, ']'))).isArray(), true);
    EXPECT_EQ (blocEnVar (blocDe ("{\"t\": \"" + std::string (500, '[') + "\"}"))["t"].toString().length(), 500);
    EXPECT_TRUE (blocEnVar (blocDe ("5"))["type"].toString().isEmpty());
}

TEST (Lien, contientNonFiniCherchePartout)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    EXPECT_FALSE (contientNonFini (objetVar ({ { "a", 1.5 }, { "b", juce::Array<juce::var> { 1, 2.0, "x" } } })));
    EXPECT_TRUE (contientNonFini (objetVar ({ { "a", nan } })));
    EXPECT_TRUE (contientNonFini (objetVar ({ { "a", juce::Array<juce::var> { 1.0, objetVar ({ { "b", -inf } }) } } })));
}

TEST (Lien, portDeBaseSuitAtoiAuDessusDe1024)
{
    const struct { const char* texte; int attendu; } cas[] = {
        { "", 47860 }, { "1024", 47860 }, { "1025", 1025 }, { "50000abc", 50000 }, { "  \t51000", 51000 },
        { "+52000", 52000 }, { "abc", 47860 }, { "-5000", 47860 }, { "99999999999999", 100000 },
    };

    for (const auto& c : cas)
        EXPECT_EQ (portDeBaseDepuis (c.texte), c.attendu) << c.texte;
}

// The only test of this binary that calls portDeBase: its first call fixes the value.
TEST (Lien, portDeBaseNeLitLEnvironnementQuUneFois)
{
    ::setenv ("KOLMERI_PORT_ESSAI", "51234", 1);
    EXPECT_EQ (portDeBase(), 51234);
    ::setenv ("KOLMERI_PORT_ESSAI", "52345", 1);
    EXPECT_EQ (portDeBase(), 51234);
}
