#include "FilAnalyse.h"

#include "JaugeronProcessor.h"

FilAnalyse::FilAnalyse (JaugeronProcessor& p)
    : juce::Thread ("KOLMERI analyse"), processeur (p)
{
}

void FilAnalyse::run()
{
    // Draining comes with the measurement engine; until then the thread only idles.
    juce::ignoreUnused (processeur);

    while (! threadShouldExit())
        wait (15);
}
