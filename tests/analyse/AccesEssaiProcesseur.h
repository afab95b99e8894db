#pragma once

// The tests' one way into the processor's private side: JaugeronProcessor names this struct its
// friend. It hands out the analysis queue, the gain stage, the snapshot, its period and the
// reference record and workers by reference, and relays what a test does to the analysis thread;
// hosts, the window and the engine keep to the processor's public side.

#include "analyse/FilAnalyse.h"
#include "analyse/FilReference.h"
#include "analyse/JaugeronProcessor.h"

struct AccesEssaiProcesseur
{
    explicit AccesEssaiProcesseur (JaugeronProcessor& p)
        : processeur (p), file (p.file), gainActuel (p.gainActuel), gainSortieDb (p.gainSortieDb),
          periodePublicationMs (p.periodePublicationMs), verrouInstantane (p.verrouInstantane), instantane (p.instantane),
          verrouReference (p.verrouReference), etatReference (p.etatReference),
          verrouFilReference (p.verrouFilReference), filsReferenceArretes (p.filsReferenceArretes), attacheReference (p.attacheReference)
    {
    }

    JaugeronProcessor& processeur;
    FileCapture& file;
    float& gainActuel;
    std::atomic<float>& gainSortieDb;
    std::atomic<double>& periodePublicationMs;

    juce::SpinLock& verrouInstantane;
    InstantaneAnalyse& instantane;

    juce::CriticalSection& verrouReference;
    InfoReference& etatReference;
    juce::CriticalSection& verrouFilReference;
    std::vector<std::unique_ptr<FilReference>>& filsReferenceArretes;
    std::shared_ptr<AttacheReference>& attacheReference;

    /** Stops the analysis thread (4 s at most), so that the queue and the snapshot are the test's alone. */
    void arreterAnalyse()       { processeur.filAnalyse->stopThread (4000); }

    /** Wakes the analysis thread before its next poll. */
    void reveillerAnalyse()     { processeur.reveillerAnalyse(); }
};
