#pragma once

#include "analyse/Mesures.h"
#include "mixauto/Equilibre.h"
#include "mixauto/Propositions.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

/** The parts of the proposal builder that are functions of what was heard: the track record of
    each companion track, the balance lines from the solver's result, the extra lines' reasons,
    the notes on missing master plug-ins and the status line. Pure; the engine gathers the
    inputs from the link and calls these on the message thread. Texts are UTF-8. */

//==============================================================================
/** Reads one published value of a track's Tranchel: id, default -> value. */
using LireTranchel = std::function<float (const char* id, float defaut)>;

/** One track of the companion program's inventory, as the lines quote it. */
struct PisteTable
{
    int piste = 0;                      // the companion's track id
    std::string nom;
    int valeur = 0;                     // fader position; -1 when the inventory gave none
};

/** A solo quieter than this measured nothing that can be balanced. */
constexpr double loudnessSoloMin = -60.0;     // LUFS

/** The record of one track. fader: dB (0 when the companion gives none); nomComplet: the name
    the track's Tranchel or Resonel shows, may be empty; tranchel: empty without a Tranchel. */
AnalysePiste analyserPiste (const std::string& nom, double fader, const Mesures& solo,
                            const std::string& nomComplet, const LireTranchel& tranchel);

/** One balance line per change of the solver, in its order. The output track's change gives no
    line when a clipper on the master sets the final volume (crestolMaster). */
std::vector<LigneProposition> lignesEquilibre (const ResultatEquilibre& equilibre, const std::vector<AnalysePiste>& analyses,
                                               const std::vector<PisteTable>& table, const std::map<int, int>& tranchelParPiste,
                                               bool crestolMaster);

/** A master or role line: no track, nothing moved but what its reason says. */
LigneProposition ligneSupplementaire (const std::string& nom, const std::string& plugin, const std::string& raison);

//==============================================================================
// Texts of the extra lines and notes.
extern const char* const raisonMasterEq;
extern const char* const raisonLargeon;
extern const char* const raisonMultrel;
extern const char* const noteSansTranchel;
extern const char* const noteSansCollane;
extern const char* const noteSansCrestol;

std::string raisonRoles (int nombre);
std::string raisonResonel (int nombre);

/** cibleKick, cibleMaster, colle: dB. */
std::string raisonCollane (double cibleKick, double cibleMaster, double colle);

/** The loudness the final volume aims at: the target, never louder than -11.4 LUFS. */
double volumeFinalVise (double cibleLufs) noexcept;
std::string raisonCrestol (double cibleLufs);

/** "Piles de pistes reconnues, ..." over the stack texts; empty when there is none. */
std::string notePiles (const std::vector<std::string>& piles);

/** The status line of a proposal; styleMix: the processor's setting, styleResolu: the style used. */
std::string statutProposition (const std::vector<LigneProposition>& lignes, const std::string& ancre, int styleMix, int styleResolu);
