#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

#include "../analyse/Mesures.h"
#include "JaugeronEditor.h"

/** The row of six measurement cards and the status bar. Painters of plain inputs: they draw
    inside the rectangle they are given and append their tooltip areas. Message thread only. */

/** Tooltip areas that the painters append to, in window coordinates. */
using Infobulles = std::vector<JaugeronEditor::ZoneInfobulle>;

//==============================================================================
/** One measurement card, built anew at every paint. */
struct Carte
{
    juce::String titre;         // upper case
    juce::String valeur;        // the number, "—" or "mono"
    juce::String unite;         // "LUFS", "dB", "LU" or empty
    juce::String legende;       // one-line caption under the number
    int gravite = graviteInformation;
    juce::String infobulle;
};

/** The six cards of a record; `direct` retitles and re-sources cards 1 and 4 for the live view.
    An invalid record gives "—" everywhere and neutral grades. */
std::array<Carte, 6> construireCartes (const Mesures& mesures, bool direct);

/** One card in its rectangle: title, value in the grade's colour, unit, caption. */
void dessinerCarte (juce::Graphics& g, juce::Rectangle<int> zone, const Carte& carte);

/** The six cards side by side in zone, equal widths and gaps of 8; one tooltip area per card. */
void dessinerCartes (juce::Graphics& g, juce::Rectangle<int> zone, const Mesures& mesures, bool direct,
                     Infobulles& infobulles);

//==============================================================================
/** The status text: waiting, playing or stopped, with the dropped-samples warning. */
juce::String texteBarreEtat (const InstantaneAnalyse& instantane);

/** Status dot, text and input sample rate in zone. Adds no tooltip area. */
void dessinerBarreEtat (juce::Graphics& g, juce::Rectangle<int> zone, const InstantaneAnalyse& instantane);
