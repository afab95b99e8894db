/*
 * Turns measured values into gauge positions, a balance score and grades. Each band gets a target
 * range, from a comparable reference or else from the table for the vocal mode; positionsBandes
 * places the band's level against it, and scoreEquilibre averages how near the six positions are
 * to 100. The card grades stand apart and compare one value with fixed limits, testing the problem
 * limit first. Nothing here keeps state between calls.
 */
#include "Fourchettes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// With a lead vocal, sub and bass may sit lower: they leave room for the voice.
const std::array<FourchetteBande, 6> fourchettesAvecVoix {{
    {  -9.5,  -2.6 },   // Sub
    {  -7.9,  -3.1 },   // Basses
    { -11.2,  -7.6 },   // Bas-médium
    { -15.1,  -5.9 },   // Médium
    { -21.6, -15.0 },   // Présence
    { -21.6, -17.3 },   // Aigus
}};

// Compared with the vocal table, the floors of the two lowest bands are 3.1 dB higher, and the
// ceilings of the fourth and fifth are lower.
const std::array<FourchetteBande, 6> fourchettesInstrumental {{
    {  -6.4,  -2.6 },
    {  -4.8,  -3.1 },
    { -11.2,  -7.6 },
    { -15.1,  -8.1 },
    { -21.6, -16.8 },
    { -21.6, -17.3 },
}};

bool referenceComparable (const Mesures* reference) noexcept
{
    return reference != nullptr && reference->bandesValides;
}

FourchetteBande fourchetteBande (std::size_t bande, bool modeVoix, const Mesures* reference) noexcept
{
    // An index past the end falls back to the last band instead of reading outside the arrays.
    const std::size_t i = std::min<std::size_t> (bande, 5);

    // A comparable reference overrides the vocal mode: a band at -12 dB gives -13 to -11 in either
    // mode.
    if (referenceComparable (reference))
        return { reference->bandes[i] - 1.0, reference->bandes[i] + 1.0 };

    return modeVoix ? fourchettesAvecVoix[i] : fourchettesInstrumental[i];
}

std::array<int, 6> positionsBandes (const Mesures& mesures, bool modeVoix, const Mesures* reference) noexcept
{
    std::array<int, 6> positions {};

    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        const auto f = fourchetteBande (i, modeVoix, reference);
        positions[i] = positionJauge (mesures.bandes[i], true, f.bas, f.haut);
    }

    return positions;
}

int scoreBande (int position) noexcept
{
    // Too low and too high cost the same: positions 60 and 140 both score 60, and 230 is held at 0
    // rather than -30.
    return std::max (0, 100 - std::abs (100 - position));
}

int scoreEquilibre (const std::array<int, 6>& positions) noexcept
{
    int somme = 0;

    // Positions 100, 100, 100, 80, 130 and 250 score 100, 100, 100, 80, 70 and 0: the sum 450
    // gives 75, a warning.
    for (const int p : positions)
        somme += scoreBande (p);

    // The sum is never negative: rounding half up is rounding half away from zero here.
    return (int) arrondir ((double) somme / 6.0);
}

int graviteScoreEquilibre (int score) noexcept
{
    if (score >= 85)
        return graviteBonne;

    return score < 65 ? graviteProbleme : graviteAttention;
}

//==============================================================================
int graviteLoudness (double lufs) noexcept
{
    // Limits are strict: exactly -8 is a warning, while -11 and -18 are still good.
    if (lufs > -8.0)
        return graviteProbleme;

    return (lufs > -11.0 || lufs < -18.0) ? graviteAttention : graviteBonne;
}

int graviteCreteVraie (double dbtp) noexcept
{
    if (dbtp > -0.1)
        return graviteProbleme;

    return dbtp > -1.0 ? graviteAttention : graviteBonne;
}

int graviteFacteurCrete (double db) noexcept
{
    if (db < 6.0)
        return graviteProbleme;

    return db < 9.0 ? graviteAttention : graviteBonne;
}

int graviteCorrelation (double correlation) noexcept
{
    // Zero itself is a warning; 0.3 and 0.95 are both good.
    if (correlation < 0.0)
        return graviteProbleme;

    return (correlation < 0.3 || correlation > 0.95) ? graviteAttention : graviteBonne;
}

//==============================================================================
bool controleApplicable (const Controle& controle, bool modeVoix) noexcept
{
    return modeVoix || std::strcmp (controle.cle, "durete") != 0;
}

double valeurControle (const Mesures& mesures, const Controle& controle) noexcept
{
    if (std::strcmp (controle.cle, "basse") == 0)
        return mesures.basseLargeur;

    if (std::strcmp (controle.cle, "boue") == 0)
        return mesures.basMedium;

    // Every other key ends here, "durete" included, so a row that checks another measure needs its
    // own branch above.
    return mesures.presence;
}
