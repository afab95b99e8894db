#pragma once

#include <juce_core/juce_core.h>

class JaugeronProcessor;
class MoteurMesure;

/** The analysis thread: drains the processor's rings into its own measurement engine, obeys the
    preparation and restart marks on the exact sample, and publishes the snapshot every
    periodePublicationMs (80 ms).
    Owned by the processor for its whole life; nobody else touches its engine. */
class FilAnalyse final : public juce::Thread
{
public:
    explicit FilAnalyse (JaugeronProcessor& processeur);

    void run() override;

    /** This thread: builds one snapshot of what was read up to position lus (totalEcrit units)
        and copies it into the processor under its spin lock. */
    void publierAnalyse (const MoteurMesure& moteur, bool prepare, juce::int64 lus);

private:
    JaugeronProcessor& processeur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilAnalyse)
};
