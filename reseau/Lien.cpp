#include "Lien.h"

#include "plateforme/Plateforme.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kolmeri::reseau
{
    namespace
    {
        /** Deeper than any message of the link (object, array, object); JUCE's parser recurses,
            so a frame of a million brackets must never reach it. */
        constexpr int profondeurMaxJson = 64;

        template <typename Liste>
        juce::var construireObjet (const Liste& champs)
        {
            auto* objet = new juce::DynamicObject();
            juce::var resultat (objet);

            for (const auto& champ : champs)
            {
                jassert (champ.cle != nullptr && *champ.cle != 0);
                objet->setProperty (juce::Identifier (juce::String::fromUTF8 (champ.cle)), champ.valeur);
            }

            return resultat;
        }

        bool estBlanc (char c) noexcept   { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

        /** The number that starts at texte[i], skipped up to its last character. The framework's
            parser adds up a number's integer digits in 64 bits and its exponent digits in an int,
            unchecked: a longer run overflows. No peer writes one: a double never needs more than
            17 significant digits and a three-digit exponent. */
        bool nombreAcceptable (const char* texte, size_t taille, size_t& i) noexcept
        {
            const auto chiffres = [&]() noexcept
            {
                size_t n = 0;

                for (; i < taille && texte[i] >= '0' && texte[i] <= '9'; ++i)
                    ++n;

                return n;
            };

            // After a minus sign the parser takes the next character for a digit, whatever it is:
            // a quote or a point there would start a string or decimals only for this count.
            if (texte[i] == '-')
            {
                for (++i; i < taille && estBlanc (texte[i]); ++i) {}

                if (i == taille || texte[i] < '0' || texte[i] > '9')
                    return false;
            }

            if (chiffres() > 18)
                return false;

            if (i < taille && texte[i] == '.')
            {
                ++i;
                chiffres();
            }

            if (i < taille && (texte[i] == 'e' || texte[i] == 'E'))
            {
                if (++i < taille && (texte[i] == '+' || texte[i] == '-'))
                    ++i;

                if (chiffres() > 9)
                    return false;
            }

            --i;
            return true;
        }

        /** Nesting depth, keys per object and elements in all, counted outside strings, stay
            within the limits, and no number is too long for the parser. */
        bool structureAcceptable (const char* texte, size_t taille) noexcept
        {
            // The framework's parser also takes single-quoted strings: a string ends only on the
            // quote that opened it. The depth never counts below 0, so it bounds the real nesting.
            // An element is counted at its first character after an opening bracket or a comma.
            // The parser stops at the first misplaced character, so up to there these counts are
            // exactly what it builds.
            struct Niveau
            {
                bool objet = false;
                bool attendElement = false;
                juce::uint32 elements = 0;
            };

            Niveau niveaux[profondeurMaxJson + 1];
            int profondeur = 0;
            juce::uint32 elementsEnTout = 0;
            char guillemet = 0;
            bool echappe = false;

            auto compterElement = [&]() noexcept
            {
                auto& niveau = niveaux[profondeur];

                if (! niveau.attendElement)
                    return true;

                niveau.attendElement = false;
                ++niveau.elements;
                ++elementsEnTout;
                return elementsEnTout <= elementsMaxJson && ! (niveau.objet && niveau.elements > clesMaxParObjet);
            };

            for (size_t i = 0; i < taille; ++i)
            {
                const char c = texte[i];

                if (guillemet != 0)
                {
                    if (echappe)              echappe = false;
                    else if (c == '\\')       echappe = true;
                    else if (c == guillemet)  guillemet = 0;
                }
                else if (c == ']' || c == '}')
                {
                    if (profondeur > 0)
                        --profondeur;
                }
                else if (! estBlanc (c))
                {
                    if (! compterElement())
                        return false;

                    if (c == '"' || c == '\'')
                    {
                        guillemet = c;
                    }
                    else if (c == '[' || c == '{')
                    {
                        if (++profondeur > profondeurMaxJson)
                            return false;

                        niveaux[profondeur] = { c == '{', true, 0 };
                    }
                    else if (c == ',')
                    {
                        niveaux[profondeur].attendElement = true;
                    }
                    else if ((c == '-' || (c >= '0' && c <= '9')) && ! nombreAcceptable (texte, taille, i))
                    {
                        return false;
                    }
                }
            }

            return true;
        }
    }

    juce::var objetVar (std::initializer_list<ChampMessage> champs)   { return construireObjet (champs); }
    juce::var objetVar (const std::vector<ChampMessage>& champs)      { return construireObjet (champs); }

    juce::MemoryBlock varEnBloc (const juce::var& valeur)
    {
        const auto texte = juce::JSON::toString (valeur, true);
        return { texte.toRawUTF8(), texte.getNumBytesAsUTF8() };
    }

    juce::var blocEnVar (const juce::MemoryBlock& bloc)
    {
        const auto* octets = static_cast<const char*> (bloc.getData());
        const auto taille = bloc.getSize();

        if (taille == 0 || taille > (size_t) std::numeric_limits<int>::max())
            return {};

        if (std::memchr (octets, 0, taille) != nullptr
            || ! juce::CharPointer_UTF8::isValidString (octets, (int) taille)
            || ! structureAcceptable (octets, taille))
            return {};

        return juce::JSON::parse (juce::String::fromUTF8 (octets, (int) taille));
    }

    int portDeBaseDepuis (const juce::String& texte)
    {
        // atoi: leading blanks, an optional sign, then decimal digits up to the first other character.
        const auto utf8 = texte.toStdString();
        size_t i = 0;

        while (i < utf8.size() && (utf8[i] == ' ' || (utf8[i] >= '\t' && utf8[i] <= '\r')))
            ++i;

        bool negatif = false;

        if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
            negatif = utf8[i++] == '-';

        long long valeur = 0;

        for (; i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9'; ++i)
            valeur = juce::jmin (valeur * 10 + (utf8[i] - '0'), 100000LL);   // past any port, far from overflow

        if (negatif)
            valeur = -valeur;

        return valeur > 1024 ? (int) valeur : portDeBaseDefaut;
    }

    int portDeBase()
    {
        static const int base = portDeBaseDepuis (plateforme::variableEnvironnement ("KOLMERI_PORT_ESSAI"));
        return base;
    }

    bool contientNonFini (const juce::var& valeur)
    {
        if (valeur.isDouble())
            return ! std::isfinite ((double) valeur);

        if (auto* tableau = valeur.getArray())
        {
            for (const auto& element : *tableau)
                if (contientNonFini (element))
                    return true;

            return false;
        }

        if (auto* objet = valeur.getDynamicObject())
            for (const auto& propriete : objet->getProperties())
                if (contientNonFini (propriete.value))
                    return true;

        return false;
    }
}

//==============================================================================
namespace kolmeri::reseau
{
    std::optional<int> lireEntier (const juce::var& valeur)
    {
        constexpr auto minimum = (double) std::numeric_limits<int>::min();
        constexpr auto maximum = (double) std::numeric_limits<int>::max();

        if (valeur.isInt())
            return (int) valeur;

        if (valeur.isInt64())
        {
            const auto v = (juce::int64) valeur;

            if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                return std::nullopt;

            return (int) v;
        }

        if (valeur.isDouble())
        {
            // The cast itself is undefined outside the range: tested on the double first.
            const auto v = (double) valeur;

            if (! std::isfinite (v) || v != std::floor (v) || v < minimum || v > maximum)
                return std::nullopt;

            return (int) v;
        }

        if (! valeur.isString())
            return std::nullopt;

        const auto texte = valeur.toString().trim().toStdString();
        size_t i = 0;
        bool negatif = false;

        if (i < texte.size() && (texte[i] == '+' || texte[i] == '-'))
            negatif = texte[i++] == '-';

        if (i == texte.size())
            return std::nullopt;

        long long v = 0;

        for (; i < texte.size(); ++i)
        {
            if (texte[i] < '0' || texte[i] > '9')
                return std::nullopt;

            v = juce::jmin (v * 10 + (texte[i] - '0'), 1LL << 40);     // past any int, far from overflow
        }

        if (negatif)
            v = -v;

        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;

        return (int) v;
    }
}
