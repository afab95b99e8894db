#include "mixauto/Propositions.h"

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
