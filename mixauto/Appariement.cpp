#include "Appariement.h"

#include "Vocabulaire.h"

#include <cmath>
#include <limits>

namespace
{
    /** UTF-8 to code points; a malformed byte stands for itself, so nothing is lost. */
    std::u32string decoder (const std::string& texte)
    {
        std::u32string points;
        points.reserve (texte.size());

        for (size_t i = 0; i < texte.size();)
        {
            const auto octet = (unsigned char) texte[i];
            int suite = octet >= 0xf0 && octet < 0xf8 ? 3 : octet >= 0xe0 ? 2 : octet >= 0xc0 ? 1 : 0;

            if (octet >= 0x80 && octet < 0xc0)
                suite = 0;

            char32_t point = suite == 0 ? octet : (char32_t) (octet & (0x3f >> suite));
            bool bon = i + (size_t) suite < texte.size();

            for (int k = 1; bon && k <= suite; ++k)
            {
                const auto c = (unsigned char) texte[i + (size_t) k];
                bon = (c & 0xc0) == 0x80;
                point = (point << 6) | (c & 0x3f);
            }

            if (! bon)
            {
                points.push_back (octet);
                ++i;
                continue;
            }

            points.push_back (point);
            i += (size_t) suite + 1;
        }

        return points;
    }

    /** Lower case for the alphabets track names are written in (Latin, Greek, Cyrillic), without
        depending on the process locale. */
    char32_t minuscule (char32_t c) noexcept
    {
        if (c >= U'A' && c <= U'Z')                     return c + 32;
        if (c < 0xc0)                                   return c;
        if ((c >= 0xc0 && c <= 0xde && c != 0xd7))      return c + 32;
        if (c >= 0x100 && c <= 0x137)                   return c | 1u;
        if (c >= 0x139 && c <= 0x148)                   return (c & 1u) ? c + 1 : c;
        if (c >= 0x14a && c <= 0x177)                   return c | 1u;
        if (c == 0x178)                                 return 0xff;
        if (c >= 0x179 && c <= 0x17e)                   return (c & 1u) ? c + 1 : c;
        if (c >= 0x391 && c <= 0x3ab && c != 0x3a2)     return c + 32;
        if (c >= 0x410 && c <= 0x42f)                   return c + 32;
        if (c >= 0x400 && c <= 0x40f)                   return c + 80;
        return c;
    }

    std::u32string nomCompare (const std::string& nom)
    {
        std::u32string resultat;

        for (const auto c : decoder (nom))
            if (c != U' ' && c != U'\t' && c != 0xa0)
                resultat.push_back (minuscule (c));

        return resultat;
    }
}

//==============================================================================
bool estSortie (const std::string& nom)
{
    const auto n = enMinuscules (nom);
    return n.empty() || contientMotPartout (n, { "stereo out", "st out", "master", "sortie", "output" });
}

int nomsProches (const std::string& nomPiste, const std::string& nomMembre)
{
    const auto a = nomCompare (nomPiste);
    const auto b = nomCompare (nomMembre);

    if (a.empty() || b.empty())
        return 0;

    if (a == b)
        return 2;

    if (a.front() != b.front())
        return 0;

    size_t position = 0;

    for (const auto c : b)
        if (position < a.size() && c == a[position])
            ++position;

    return position == a.size() ? 1 : 0;
}

int familleInstrument (int code) noexcept
{
    switch (code)
    {
        case 1:  return Famille::Kick;
        case 2:  return Famille::CaisseClaire;
        case 3:  return Famille::Charleston;
        case 4:  return Famille::BatterieComplete;
        case 5:  return Famille::Basse;
        case 6:  return Famille::Sub;
        case 7:  return Famille::Voix;
        case 8:  return Famille::Choeurs;
        case 9:  return Famille::InstrumentSolo;
        case 10: return Famille::Accords;
        case 11: return Famille::Effets;
        case 12: return Famille::BusSortie;
        default: return Famille::Autre;
    }
}

int codeInstrument (float valeur) noexcept
{
    if (! std::isfinite (valeur) || std::abs (valeur) > 1.0e6f)
        return 0;

    return (int) std::lround (valeur);
}

int membreUnique (const std::vector<MembreVu>& membres, std::string_view plugin)
{
    int seul = 0, nombre = 0;

    for (const auto& m : membres)
    {
        if (m.plugin != plugin)
            continue;

        if (estSortie (m.piste))
            return m.numero;

        seul = m.numero;
        ++nombre;
    }

    return nombre == 1 ? seul : 0;
}

int membreSurSortie (const std::vector<MembreVu>& membres, std::string_view plugin)
{
    for (const auto& m : membres)
        if (m.plugin == plugin && ! m.piste.empty() && estSortie (m.piste))
            return m.numero;

    return 0;
}

std::map<int, int> associerPistes (const std::vector<MembreVu>& membres, std::string_view plugin,
                                   const std::vector<std::string>& nomsPistes)
{
    std::vector<const MembreVu*> candidats;

    for (const auto& m : membres)
        if (m.plugin == plugin && ! estSortie (m.piste))
            candidats.push_back (&m);

    std::map<int, int> carte;

    for (size_t i = 0; i < nomsPistes.size() && ! candidats.empty(); ++i)
    {
        if (estBus (nomsPistes[i]))
            continue;

        int meilleur = -1, score = 0;

        for (size_t c = 0; c < candidats.size(); ++c)
        {
            const int s = nomsProches (nomsPistes[i], candidats[c]->piste);

            if (s > score)
            {
                score = s;
                meilleur = (int) c;
            }
        }

        if (meilleur >= 0)
        {
            carte[(int) i] = candidats[(size_t) meilleur]->numero;
            candidats.erase (candidats.begin() + meilleur);
        }
    }

    return carte;
}

double ecartEcoute (const std::array<double, 6>& bandesFrere, double lufsFrere, const Mesures& solo, double faderDb) noexcept
{
    double somme = 0.0;

    for (size_t k = 0; k < 6; ++k)
        somme += std::abs (bandesFrere[k] - solo.bandes[k]);

    const double ecart = somme / 6.0 + 0.5 * std::abs (lufsFrere - (solo.loudness - faderDb));
    return std::isnan (ecart) ? std::numeric_limits<double>::infinity() : ecart;
}
