// Message helpers and the base port: what every writer and reader of the link relies on.

#include <gtest/gtest.h>

#include "OutilsLien.h"
#include "reseau/Lien.h"

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace kolmeri::reseau;
using essai::objetDe;
using essai::tableauDe;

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

// The framework's parser looks every new key up among the earlier ones: one object of 131,000
// keys costs it seconds. What a frame may hold is bounded before it is parsed.
TEST (Lien, blocEnVarRefuseCeQuiDepasseLesBornesAvantDeLAnalyser)
{
    const auto cles = essai::objetDeClesDistinctes (131000);
    const auto nombres = tableauDe (tailleMaxTrame / 2 - 1);
    ASSERT_LT (cles.size(), (size_t) tailleMaxTrame);
    ASSERT_LE (nombres.size(), (size_t) tailleMaxTrame);

    const auto n = (size_t) elementsMaxJson, c = (size_t) clesMaxParObjet;
    const struct { const char* nom; std::string texte; bool passe; } cas[] = {
        { "131 000 cles", cles, false },
        { "1 Mio de nombres", nombres, false },
        { "cles au plafond", objetDe (c), true },
        { "une cle de trop", objetDe (c + 1), false },
        { "cles de trop plus bas", "{\"a\": [1, " + objetDe (c + 1) + "]}", false },
        { "un tableau n'a pas de plafond de cles", tableauDe (c + 1), true },
        { "elements au plafond", tableauDe (n), true },
        { "un element de trop", tableauDe (n + 1), false },
        // Elements count at every level: the array's and its objects' together.
        { "plafond en tout", tableauDe (n / 4, objetDe (3)), true },
        { "en tout, un de trop", "[1, " + tableauDe (n / 4, objetDe (3)) + "]", false },
        { "des objets au plafond de cles, chacun", tableauDe (3, objetDe (c)), true },
        // Separators inside strings are text, in either quote, past an escaped quote too.
        { "virgules en texte", "{\"t\": \"" + std::string (100000, ',') + "\", \"u\": '\\'" + std::string (100000, ',') + "'}", true },
        { "tableau vide, objet vide", "[[], {}, [[]]]", true },
        // Numbers the parser would add up past its integers: refused; what a double needs passes.
        { "18 chiffres", "{\"n\": -123456789012345678}", true },
        { "19 chiffres", "{\"n\": 1234567890123456789}", false },
        { "19 chiffres apres un signe et un blanc", "[- 1234567890123456789]", false },
        { "19 chiffres avant la virgule", "[1234567890123456789.5]", false },
        { "decimales sans fin", "[0." + std::string (400, '7') + "]", true },
        { "doubles extremes", "[1e39, -1.7976931348623157e+308, 5e-324, 1E-07]", true },
        { "exposant de 10 chiffres", "[1e1000000000]", false },
        { "chiffres en texte", "{\"t\": \"12345678901234567890\"}", true },
        // A minus sign the parser reads as the start of a number, whatever follows it.
        { "signe puis point", "[-.1234567890123456789]", false },
        { "signe puis guillemet devant des crochets", "[-\"1," + std::string (100000, '[') , false },
        { "signe puis apostrophe", "[- '1, 2]", false },
        { "signes ordinaires", "[-1.5, - 2, -0.25e-3]", true },
    };

    for (const auto& e : cas)
    {
        const auto v = blocEnVar (blocDe (e.texte));
        EXPECT_EQ (! v.isVoid(), e.passe) << e.nom;

        if (e.passe)
        {
            EXPECT_EQ (juce::JSON::toString (v, true), juce::JSON::toString (juce::JSON::parse (juce::String (e.texte)), true)) << e.nom;
        }
    }

    // The largest real messages go through whole.
    const auto parametres = objetVar ({ { "type", "parametres" }, { "parametres", essai::listeParametres (300) } });
    const auto pistes = objetVar ({ { "type", "pistes" }, { "pistes", essai::listePistes (200) }, { "n", 7 } });

    for (const auto& message : { parametres, pistes })
    {
        const auto bloc = varEnBloc (message);
        EXPECT_EQ (juce::JSON::toString (blocEnVar (bloc), true), juce::JSON::toString (message, true)) << message["type"].toString();
    }

    EXPECT_EQ (blocEnVar (varEnBloc (parametres))["parametres"].size(), 300);
    EXPECT_EQ (blocEnVar (varEnBloc (pistes))["pistes"].size(), 200);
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
