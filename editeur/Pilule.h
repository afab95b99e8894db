#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** Pill-shaped button of the window and of the auto-mix panel. It fires on a release inside
    the pill only, so a press dragged away is a way to change one's mind. Message thread only. */
class Pilule final : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    explicit Pilule (const juce::String& libelle);
    ~Pilule() override;

    /** Called on a click (press and release inside). */
    std::function<void()> surClic;

    /** Replaces the label and repaints. */
    void changerTexte (const juce::String& nouveau);
    const juce::String& lireTexte() const noexcept      { return texte; }

    /** The accent (primary) look, chosen by the owner. */
    void definirAccentuee (bool oui);
    bool estAccentuee() const noexcept                  { return accentuee; }

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    bool accentuee = false;
    juce::String texte;
    bool survol = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pilule)
};
