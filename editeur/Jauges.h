#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "../analyse/Mesures.h"
#include "Cartes.h"

/** The two gauge cards: the tonal balance against its target ranges with its match score, and
    the mixing controls. Painters of plain inputs; message thread only. */

/** One gauge row: label, trough with the green middle fifth, centre mark, and when the measure
    is valid the fill from the centre, the marker and the position as "NN %" (with "pas assez"
    or "trop" under it beyond ±20). `position` is 0..200, 100 the centre of the target range. */
void dessinerLigneJauge (juce::Graphics& g, juce::Rectangle<int> ligne, const juce::String& libelle,
                         int position, bool valide, int largeurLibelle);

/** The balance card in zone. `reference` is the reference record when one is ready, else null;
    `modeVoix` picks the built-in ranges when there is none. One tooltip area per band row. */
void dessinerEquilibre (juce::Graphics& g, juce::Rectangle<int> zone, const Mesures& mesures,
                        const Mesures* reference, bool modeVoix, Infobulles& infobulles);

/** The controls card in zone: one row per applicable check of `controles`, one tooltip each. */
void dessinerControles (juce::Graphics& g, juce::Rectangle<int> zone, const Mesures& mesures, bool modeVoix,
                        Infobulles& infobulles);
