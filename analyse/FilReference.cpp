#include "FilReference.h"

#include "JaugeronProcessor.h"

FilReference::FilReference (JaugeronProcessor& p, const juce::File& f)
    : juce::Thread ("KOLMERI reference"), processeur (p), fichier (f)
{
}

void FilReference::run()
{
    juce::ignoreUnused (processeur);
}

// Decoding comes with the reference track; until then a load is ignored.
void JaugeronProcessor::chargerReference (const juce::File&) {}
void JaugeronProcessor::effacerReference() {}
