#pragma once

#include <juce_core/juce_core.h>

class JaugeronProcessor;

/** The analysis thread: drains the processor's rings into its measurement engine and publishes
    the snapshot. Owned by the processor for its whole life. */
class FilAnalyse final : public juce::Thread
{
public:
    explicit FilAnalyse (JaugeronProcessor& processeur);

    void run() override;

private:
    JaugeronProcessor& processeur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilAnalyse)
};
