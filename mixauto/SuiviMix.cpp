/*
 * Keeps stored settings in range and turns numbers into French-style text. The text helpers build
 * on each other: the change column falls through to the signed dB format, which only adds a plus
 * sign to the fixed-decimal one.
 */
#include "SuiviMix.h"

#include <algorithm>
#include <charconv>
#include <cmath>

float bornerCible (float lufs) noexcept
{
    // std::clamp would hand a NaN back unchanged, since its comparisons with both bounds are
    // false.
    if (std::isnan (lufs))
        return -11.5f;

    return std::clamp (lufs, cibleLufsMin, cibleLufsMax);
}

int bornerStyle (int style) noexcept           { return std::clamp (style, 0, 5); }
int bornerIntensite (int intensite) noexcept   { return std::clamp (intensite, 0, 2); }

std::string formaterNombreFr (double x, int decimales)
{
    char tampon[400];     // room for any double in fixed notation
    // The largest double has 309 digits before the point; with sign, point and nine decimals that
    // makes 320 characters.
    const auto [fin, erreur] = std::to_chars (tampon, tampon + sizeof (tampon), x, std::chars_format::fixed,
                                              std::clamp (decimales, 0, 9));

    if (erreur != std::errc())
        return {};

    // A value that rounds to zero is written without its sign, as the window's own format does.
    const bool zero = std::all_of (tampon, fin, [] (char c) { return c == '-' || c == '0' || c == '.'; });
    std::string resultat;

    for (const char* c = tampon + (zero && tampon != fin && *tampon == '-' ? 1 : 0); c != fin; ++c)
    {
        if (*c == '.')
            resultat += ',';
        else if (*c == '-')
            resultat += "−";
        else
            resultat += *c;
    }

    return resultat;
}

std::string formaterDbSigne (float x)
{
    const auto texte = formaterNombreFr ((double) x, 1);
    return x > 0.04f ? "+" + texte : texte;
}

std::string texteChangement (const LigneProposition& ligne)
{
    if (std::abs (ligne.gain) < 0.05)
    {
        if (ligne.eq)
            return "EQ";

        // A pan that is not finite counts as no pan.
        if (std::isfinite (ligne.pan))
            return "pan";
    }

    return formaterDbSigne ((float) ligne.gain);
}
