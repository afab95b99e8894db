#pragma once

#include "analyse/Mesures.h"
#include "mixauto/Propositions.h"

#include <string>
#include <vector>

/** Stereo placement of the proposal: tracks that share a role and sit in the centre are spread
    left and right on their Tranchel's "pan", the loudest nearest the centre. Kick, snare, bass,
    sub, lead voice, full drums and buses are never moved, nor a track the user already panned.
    Pure; the proposal builder runs it once per proposal on the message thread. */

//==============================================================================
/** Placement group of a family (Famille): 0 hats and percussion, 1 instruments, chords and the
    rest, 2 backing vocals, 3 effects; -1 for the families that stay where they are. */
int groupePlacement (int famille) noexcept;

/** Size of the pan of the k-th placed track of a group (k from 0; 3 and more share a value). */
float ampleurPan (int groupe, int position) noexcept;

/** The loudness of a valid solo, -200 otherwise: unmeasured tracks are placed last. */
double scorePlacement (const Mesures& solo) noexcept;

/** A track that carries a Tranchel. */
struct CandidatPlacement
{
    int piste = 0;                      // track index
    int famille = 11;                   // Famille, after the stack detection
    float panActuel = 0.0f;             // the Tranchel's "pan" now
    double score = -200.0;              // scorePlacement of its solo
};

struct PanPiste
{
    int piste = 0;                      // track index
    float pan = 0.0f;                   // negative = left
};

/** The pans to set, group by group. Candidates come in ascending track index. */
std::vector<PanPiste> placementsStereo (const std::vector<CandidatPlacement>& candidats);

/** " · pan R20", " · pan L35": the pan rounded to the nearest integer (halves to even). */
std::string textePan (float pan);

/** Puts the pan on the last line moving that Tranchel; without one, the new line (a placement
    line for the track) goes before the first extra line (piste below 0), or last. */
void poserPan (std::vector<LigneProposition>& lignes, int membreTranchel, float pan, const LigneProposition& nouvelle);
