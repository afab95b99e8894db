#pragma once

#include "mixauto/Propositions.h"

#include <string>
#include <vector>

/** Finds the tracks that sound like the sum of the tracks listed right after them (a folder,
    a group or a bounced stack whose sources are still in the project), so that the balance
    corrects each sound once. For each stack one side is kept adjustable and the other marked
    BusSortie in place; a stack adjusted through its Tranchel may take the family of a source
    that dominates it. Returns one UTF-8 description per stack, in list order.
    Message thread, once per proposal, before the balance solver. */
std::vector<std::string> pilesDePistes (std::vector<AnalysePiste>& pistes);
