#pragma once

#include <juce_core/juce_core.h>

class JaugeronProcessor;

/** The reference-track thread of one load. */
class FilReference final : public juce::Thread
{
public:
    FilReference (JaugeronProcessor& processeur, const juce::File& fichier);

    void run() override;

private:
    JaugeronProcessor& processeur;
    const juce::File fichier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilReference)
};
