/*
 * Sorts centred tracks into four role groups, ranks each group by loudness and hands out pans that
 * alternate right and left, with widths taken from a table. Tracks without a group, or already off
 * centre, get no entry, and neither does the loudest instrument. Each pan then reaches its
 * proposal line twice, as a value and as text added to the reason.
 */
#include "Placement.h"

#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
    // Rows are groups, columns ranks. Widths come in equal pairs so that a right and a left track
    // mirror each other.
    constexpr std::array<std::array<float, 4>, 4> ampleurs {{
        { 35.0f, 35.0f, 55.0f, 55.0f },
        { 40.0f, 40.0f, 60.0f, 60.0f },
        { 60.0f, 60.0f, 70.0f, 70.0f },
        { 50.0f, 50.0f, 65.0f, 65.0f }
    }};

    constexpr float panCharleyUnique = 20.0f;       // a single hat leaves the snare the centre

    // Gives 2 for 2.5, 4 for 3.5 and -2 for -2.5, whatever the floating-point rounding mode.
    double arrondiPair (double x) noexcept
    {
        const double bas = std::floor (x);
        const double reste = x - bas;

        if (reste > 0.5)    return bas + 1.0;
        if (reste < 0.5)    return bas;
        return std::fmod (bas, 2.0) == 0.0 ? bas : bas + 1.0;
    }
}

//==============================================================================
int groupePlacement (int famille) noexcept
{
    switch (famille)
    {
        case Famille::Charleston:       return 0;
        case Famille::InstrumentSolo:
        case Famille::Accords:
        case Famille::Autre:            return 1;
        case Famille::Choeurs:          return 2;
        case Famille::Effets:           return 3;
        default:                        return -1;
    }
}

float ampleurPan (int groupe, int position) noexcept
{
    if (groupe < 0 || groupe > 3)
        return 0.0f;

    return ampleurs[(size_t) groupe][(size_t) std::clamp (position, 0, 3)];
}

// Always finite for a finite or missing loudness; a NaN score would break the ordering the sort
// relies on.
double scorePlacement (const Mesures& solo) noexcept
{
    return solo.valide && std::isfinite (solo.loudness) ? solo.loudness : -200.0;
}

std::vector<PanPiste> placementsStereo (const std::vector<CandidatPlacement>& candidats)
{
    std::array<std::vector<CandidatPlacement>, 4> groupes;

    for (const auto& c : candidats)
    {
        const int groupe = groupePlacement (c.famille);

        // A pan of up to 0.5 either way still counts as centred.
        if (groupe < 0 || std::abs (c.panActuel) > 0.5f)
            continue;

        groupes[(size_t) groupe].push_back (c);
    }

    std::vector<PanPiste> pans;

    for (int g = 0; g < 4; ++g)
    {
        auto& membres = groupes[(size_t) g];

        if (membres.empty())
            continue;

        // Stable: equal scores keep the ascending track order they came in.
        std::stable_sort (membres.begin(), membres.end(),
                          [] (const CandidatPlacement& a, const CandidatPlacement& b) { return a.score > b.score; });

        if (g == 0 && membres.size() == 1)
        {
            pans.push_back ({ membres[0].piste, panCharleyUnique });
            continue;
        }

        // The loudest instrument keeps the centre.
        const size_t debut = g == 1 ? 1 : 0;

        for (size_t j = debut; j < membres.size(); ++j)
        {
            // Ranks restart after the skipped track: four instruments get no pan, +40, -40 and
            // +60.
            const int k = (int) (j - debut);
            const float ampleur = ampleurPan (g, k);
            pans.push_back ({ membres[j].piste, k % 2 == 0 ? ampleur : -ampleur });
        }
    }

    return pans;
}

std::string textePan (float pan)
{
    const double r = std::isfinite (pan) ? arrondiPair ((double) pan) : 0.0;
    // The side is chosen after rounding, so -0.4 reads R0, not L0.
    return std::string (" · pan ") + (r < 0.0 ? "L" : "R") + std::to_string ((long long) std::abs (r));
}

void poserPan (std::vector<LigneProposition>& lignes, int membreTranchel, float pan, const LigneProposition& nouvelle)
{
    auto& cible = ligneDuTranchel (lignes, membreTranchel, LigneTranchel::Derniere, PlaceLigne::AvantSupplementaires, nouvelle);
    cible.pan = pan;
    // The text is appended while the value is replaced, so a second call for the same line would
    // leave two pan texts.
    cible.raison += textePan (pan);
}
