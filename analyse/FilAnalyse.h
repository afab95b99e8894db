#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

#include "FileCapture.h"
#include "Mesures.h"

class MoteurMesure;

/** What the analysis thread may see and touch of its processor: the reading end of the analysis
    queue with the marks it carries, and the snapshot it publishes. The processor builds it over
    its own members and keeps them for the thread's whole life. */
struct VueAnalyse
{
    FileCapture& file;                                  // this thread is its only reader
    const std::atomic<double>& periodePublicationMs;

    // The snapshot, written under its spin lock.
    juce::SpinLock& verrouInstantane;
    InstantaneAnalyse& instantane;
};

/** The analysis thread: drains the processor's queue into its own measurement engine, obeys the
    preparation and restart marks on the exact sample, and publishes the snapshot every
    periodePublicationMs (80 ms).
    Owned by the processor for its whole life; nobody else touches its engine. */
class FilAnalyse final : public juce::Thread
{
public:
    explicit FilAnalyse (const VueAnalyse& processeur);

    void run() override;

    /** This thread: builds one snapshot of what was read up to position lus (in the queue's
        positions) and copies it into the processor under its spin lock. */
    void publierAnalyse (const MoteurMesure& moteur, bool prepare, std::int64_t lus);

private:
    VueAnalyse processeur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilAnalyse)
};
