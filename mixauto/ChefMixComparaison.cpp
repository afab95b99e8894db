#include "ChefMix.h"

// Applying the proposal and the before/after comparison are not built yet. Their pills show only
// in Proposition with lines and in Comparaison, which no run reaches before they are; until then
// a click changes nothing.

void ChefMix::appliquer()       {}
void ChefMix::ecouterAvant()    {}
void ChefMix::garder()          {}
void ChefMix::annuler()         {}
