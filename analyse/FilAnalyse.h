#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

#include "Mesures.h"

class MoteurMesure;

/** What the analysis thread may see and touch of its processor: the reading end of the analysis
    queue, the marks left in it, and the snapshot it publishes. The processor builds it over its
    own members (same names, same meaning) and keeps them for the thread's whole life. */
struct VueAnalyse
{
    // The rings: the audio thread writes them, only this end reads them.
    int capaciteFifo;
    std::atomic<int>& indexLecture;
    const std::atomic<int>& indexEcriture;
    const std::vector<float>& fifoGauche;
    const std::vector<float>& fifoDroite;

    // Marks and settings, in totalEcrit units where a position; -1 means none.
    std::atomic<juce::int64>& debordementA;
    std::atomic<juce::int64>& redemarrageA;
    const std::atomic<double>& frequenceEchantillonnage;
    const std::atomic<int>& nombreCanaux;
    const std::atomic<juce::int64>& preparationA;
    const std::atomic<int>& compteurPreparations;
    const std::atomic<bool>& enLecture;
    const std::atomic<double>& periodePublicationMs;

    // The snapshot, written under its spin lock.
    juce::SpinLock& verrouInstantane;
    InstantaneAnalyse& instantane;

    /** Samples waiting in the rings, as the reader sees them. */
    int echantillonsEnAttente() const noexcept;

    /** Takes up to n waiting samples of each ring into the two buffers (either may be null to
        discard). Returns how many were taken. One reader at a time. */
    int lireFile (float* gauche, float* droite, int n) noexcept;
};

/** The analysis thread: drains the processor's rings into its own measurement engine, obeys the
    preparation and restart marks on the exact sample, and publishes the snapshot every
    periodePublicationMs (80 ms).
    Owned by the processor for its whole life; nobody else touches its engine. */
class FilAnalyse final : public juce::Thread
{
public:
    explicit FilAnalyse (const VueAnalyse& processeur);

    void run() override;

    /** This thread: builds one snapshot of what was read up to position lus (totalEcrit units)
        and copies it into the processor under its spin lock. */
    void publierAnalyse (const MoteurMesure& moteur, bool prepare, juce::int64 lus);

private:
    VueAnalyse processeur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilAnalyse)
};
