#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "../analyse/Mesures.h"

//==============================================================================
/** The scrolling content of the verdict card: one line per verdict, or a message when there
    is none. The window's viewport shows it without owning it; the window gives it its width and
    asks it for its height. Message thread only.

    The refresh passes the same list every 83 ms: definirVerdicts compares a signature of the
    content first, so that an unchanged list costs one string comparison. */
class ListeVerdicts final : public juce::Component
{
public:
    ListeVerdicts();
    ~ListeVerdicts() override;

    /** Installs the list and the empty-list message when they differ from what is shown. */
    void definirVerdicts (const std::vector<Verdict>& nouveaux, const juce::String& message);

    /** Height for this width in pixels: 40 for an empty list, else the laid-out height. */
    int hauteurPour (int largeur);

    const std::vector<Verdict>& lireVerdicts() const noexcept   { return verdicts; }
    const juce::String& lireMessageVide() const noexcept        { return messageVide; }

    /** The width of the cached layout, -1 when the next height or paint must lay it out again. */
    int lireLargeurMiseEnPage() const noexcept                  { return largeurMiseEnPage; }

    //==============================================================================
    void paint (juce::Graphics&) override;

private:
    /** Lays the lines out for this width: wrapped at width - 24, never under 60 px. */
    void disposer (int largeur);

    std::vector<Verdict> verdicts;
    juce::String messageVide;
    std::vector<juce::TextLayout> lignes;
    std::vector<float> positions;
    int largeurMiseEnPage = -1;                 // -1 forces a new layout
    float hauteurTotale = 0.0f;
    juce::String signature;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListeVerdicts)
};
