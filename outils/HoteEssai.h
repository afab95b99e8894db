#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The test host: loads the built module exactly as a DAW does and checks what a host sees. */
namespace hote
{
    /** Loads the first plug-in of a .vst3 bundle; null with the reason in erreur on failure. */
    std::unique_ptr<juce::AudioPluginInstance> charger (const juce::String& chemin, double frequence, int bloc,
                                                        juce::String& erreur);

    /** Plays noise through the instance and checks the output equals the input bit for bit. */
    bool jouerBruit (juce::AudioPluginInstance&, double frequence, int bloc, double secondes, bool horsLigne,
                     juce::String& compteRendu);
}
