#pragma once

// The tests' one way into the processor's capture: JaugeronProcessor names this struct its
// friend. It hands out the analysis queue, the gain stage's current gain and the snapshot's
// period by reference, and relays what a test does to the analysis thread; hosts, the window and
// the engine keep to the processor's public side.

#include "analyse/FilAnalyse.h"
#include "analyse/JaugeronProcessor.h"

struct AccesEssaiProcesseur
{
    explicit AccesEssaiProcesseur (JaugeronProcessor& p)
        : processeur (p), file (p.file), gainActuel (p.gainActuel), periodePublicationMs (p.periodePublicationMs)
    {
    }

    JaugeronProcessor& processeur;
    FileCapture& file;
    float& gainActuel;
    std::atomic<double>& periodePublicationMs;

    /** Stops the analysis thread (4 s at most), so that the queue and the snapshot are the test's alone. */
    void arreterAnalyse()       { processeur.filAnalyse->stopThread (4000); }

    /** Wakes the analysis thread before its next poll. */
    void reveillerAnalyse()     { processeur.reveillerAnalyse(); }
};
