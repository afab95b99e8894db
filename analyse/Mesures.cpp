/*
 * Turns measured levels into what a gauge shows: a position, a severity, a colour and text.
 * positionJauge places a value against its limits, graviteJauge grades that position, and
 * couleurDeGravite maps the grade to a colour. No function keeps state, and both tables are
 * constant.
 */
#include "Mesures.h"

#include <algorithm>
#include <charconv>

unsigned int couleurDeGravite (int gravite) noexcept
{
    switch (gravite)
    {
        case graviteBonne:      return 0xff22c55eu;
        case graviteAttention:  return 0xfff59e0bu;
        case graviteProbleme:   return 0xffe11d48u;
        default:                return 0xffc8c4bcu;
    }
}

const std::array<Bande, 6> bandesTonales {{
    { "Sub",           20.0,    60.0 },
    { "Basses",        60.0,   150.0 },
    { "Bas-médium", 150.0, 400.0 },
    { "Médium",     400.0, 2000.0 },
    { "Présence",   2000.0, 6000.0 },
    { "Aigus",       6000.0, 14000.0 },
}};

// Where the third field is 0, positionJauge ignores the lower limit beside it.
const std::array<Controle, 3> controles {{
    { "basse", "Basse en mono", 0, 0.0, -8.6,
      "La basse doit rester au centre. Trop étalée en stéréo, elle s'annule sur un téléphone ou en club." },
    { "boue", "Clarté du bas-médium", 1, -10.8, -5.8,
      "Trop d'énergie entre 200 et 500 Hz et le mix devient boueux ; pas assez et il sonne creux." },
    { "durete", "Présence des voix", 1, -18.4, -14.6,
      "La zone 2–5 kHz porte l'intelligibilité. En excès c'est agressif, en défaut la voix passe derrière." },
}};

int positionJauge (double valeur, bool aBorneBasse, double bas, double haut) noexcept
{
    if (std::isnan (valeur))
        return 100;

    const double e = aBorneBasse ? (haut - bas) * 0.5 : 0.0;
    const double c = aBorneBasse ? valeur - (bas + haut) * 0.5 : valeur - haut;

    double position = 100.0;

    if (aBorneBasse || valeur > haut)
    {
        // Inside the range each half spans 15 points; outside, each dB adds 20. With limits -10.8
        // and -5.8, a value of -4.8 has c = 3.5 and e = 2.5, hence 135. Without a lower limit e is
        // 0: -8.1 against -8.6 gives 125.
        const double p = (e > 0.0 && e >= std::abs (c)) ? c / e * 15.0
                                                        : ((std::abs (c) - e) * 20.0 + 15.0) * (c >= 0.0 ? 1.0 : -1.0);
        position = 100.0 + p;
    }

    // Clamp before converting: an infinite value must not reach the int conversion.
    return (int) std::clamp (arrondir (position), 0.0, 200.0);
}

int graviteJauge (int position) noexcept
{
    const int d = std::abs (100 - position);
    return d <= 20 ? graviteBonne : (d < 46 ? graviteAttention : graviteProbleme);
}

std::string formaterNombre (double x, int decimales)
{
    char tampon[64];
    const auto resultat = std::to_chars (tampon, tampon + sizeof (tampon), x, std::chars_format::fixed,
                                         std::clamp (decimales, 0, 17));
    // A number too long for the buffer comes out as "0".
    std::string texte = resultat.ec == std::errc() ? std::string (tampon, resultat.ptr) : std::string ("0");

    // -0.04 to one decimal is "-0.0" and loses its minus; "-0.1" and "-inf" keep theirs.
    if (! texte.empty() && texte.front() == '-'
        && texte.find_first_not_of ("-0.") == std::string::npos)
        texte.erase (0, 1);

    return texte;
}

std::string formaterEcart (double x)
{
    const auto texte = formaterNombre (x, 1);
    // Negative zero passes this test, so formaterNombre must already have dropped its minus, or
    // "+-0.0" would result.
    return x >= 0.0 ? "+" + texte : texte;
}
