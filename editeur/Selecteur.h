#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** Two-option segmented control. A press changes the choice at once (not on release), as a
    switch does. Message thread only. */
class Selecteur final : public juce::Component
{
public:
    Selecteur (const juce::String& option0, const juce::String& option1);
    ~Selecteur() override;

    /** Called with the new index when the user changes the choice. */
    std::function<void (int)> surChoix;

    /** Sets the choice (clamped to 0..1) and repaints; calls surChoix only when notifier is set. */
    void choisir (int index, bool notifier);
    int lireChoix() const noexcept                      { return choix; }

    /** Width that fits both labels: 2 x the wider label in bold 12.5 px, plus 60. */
    int largeurPreferee() const;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    int choix = 0;
    juce::String options[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Selecteur)
};
