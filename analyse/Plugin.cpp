#include "JaugeronProcessor.h"

/** The framework's creation hook: one processor per instance. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new JaugeronProcessor();
}
