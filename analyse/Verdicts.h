#pragma once

#include "Mesures.h"

#include <string>
#include <vector>

/** The verdict rules: fixed thresholds that turn a whole-track record (and a reference track's
    record when one is ready) into graded French sentences. Pure functions, any thread; they
    allocate (strings, vector), so never from the audio thread. */

//==============================================================================
/** Score of one defect check: 100 inside its range, one point less per 0.05 dB outside. */
struct NoteControle
{
    int score = 100;                    // 0..100
    std::string sens;                   // "trop", "pas assez", or empty when not judged
};

/** Scores a value against one row of `controles`. A NaN value is not judged (100, no
    direction), like its gauge that sits at the centre; infinite values score 0. */
NoteControle noterControle (double valeur, const Controle& controle);

/** The ordered verdict list for one record. `reference` is null unless a reference track is
    ready; `modeVoix` tells that the mix carries a lead vocal (the 2-5 kHz check applies).
    Does not check validity: the caller asks only for a valid record of at least 3 s. */
std::vector<Verdict> construireVerdicts (const Mesures& mesures, const Mesures* reference, bool modeVoix);
