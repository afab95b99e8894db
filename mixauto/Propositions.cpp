/*
 * Turns a proposal line into the ordered settings for its Tranchel, finds or adds the line that
 * moves a given Tranchel, and gives a style's glue reduction target. The setting lists are copies
 * of the line's values, so a line edited afterwards needs its list built again. The lines
 * themselves live in the caller's vector, and ligneDuTranchel hands back a reference into it.
 */
#include "mixauto/Propositions.h"

#include <algorithm>

std::array<Reglage, 12> reglagesEqLigne (const LigneProposition& ligne)
{
    // Up to 20.5 Hz the low cut is off.
    return {{ { "coupeBas", ligne.coupeBas > 20.5f ? ligne.coupeBas : 20.0f },
              { "penteBas", 1.0f },
              { "cloche1Freq", 300.0f },
              { "cloche1Q", 1.2f },
              { "cloche1Dyn", 0.0f },
              { "cloche2Dyn", 0.0f },
              { "cloche1Gain", ligne.boue },
              { "cloche2Freq", 3500.0f },
              { "cloche2Q", 1.0f },
              { "cloche2Gain", ligne.presence },
              { "aiguFreq", 10000.0f },
              { "aiguGain", ligne.air } }};
}

std::array<Reglage, 7> reglagesCompLigne (const LigneProposition& ligne)
{
    return {{ { "compRatio", ligne.compRatio },
              { "compAttaque", ligne.compAttaque },
              { "compRelache", ligne.compRelache },
              { "compSeuil", ligne.compSeuil },
              { "compGain", ligne.compGain },
              { "compMix", 100.0f },
              { "compActif", 1.0f } }};
}

LigneProposition& ligneDuTranchel (std::vector<LigneProposition>& lignes, int membreTranchel, LigneTranchel quelle,
                                   PlaceLigne ou, const LigneProposition& nouvelle)
{
    const auto duTranchel = [membreTranchel] (const LigneProposition& l) { return l.membreTranchel == membreTranchel; };

    if (quelle == LigneTranchel::Premiere)
    {
        if (const auto l = std::find_if (lignes.begin(), lignes.end(), duTranchel); l != lignes.end())
            return *l;
    }
    else if (const auto l = std::find_if (lignes.rbegin(), lignes.rend(), duTranchel); l != lignes.rend())
    {
        // With lines for Tranchels 3, 5 and 3, asking for 3 gives the third line here.
        return *l;
    }

    // Adding can reallocate the vector: references taken from it before the call must not be used
    // afterwards.
    if (ou == PlaceLigne::Fin)
        return lignes.emplace_back (nouvelle);

    // With no line below 0 this is end(), and the insertion appends.
    const auto place = std::find_if (lignes.begin(), lignes.end(), [] (const LigneProposition& l) { return l.piste < 0; });
    return *lignes.insert (place, nouvelle);
}

double colleVisee (int styleResolu) noexcept
{
    switch (styleResolu)
    {
        case Style::RapTrap:
        case Style::Electro:    return 3.5;
        case Style::Orchestral: return 1.0;
        case Style::PopVariete: return 1.5;
        case Style::Rock:       return 2.5;
        default:                return 2.0;
    }
}
