#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The test host: loads the built module exactly as a DAW does and checks what a host sees. */
namespace hote
{
    /** A transport that plays from the timeline's start, as a host does when the user presses play. */
    struct TeteLecture final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo p;
            p.setIsPlaying (joue);
            p.setTimeInSamples (position);
            p.setTimeInSeconds ((double) position / frequence);
            return p;
        }

        bool joue = false;
        juce::int64 position = 0;
        double frequence = 48000.0;
    };

    /** The name of the first program of the module's first program list, read through its VST3
        unit interface; a text in parentheses when there is none. */
    juce::String nomDuProgramme (juce::AudioPluginInstance& instance);

    /** Loads the first plug-in of a .vst3 bundle; null with the reason in erreur on failure. */
    std::unique_ptr<juce::AudioPluginInstance> charger (const juce::String& chemin, double frequence, int bloc,
                                                        juce::String& erreur);

    /** The module's component state out of a host's chunk (the framework's VST3 chunk wraps it
        in XML, base64-encoded) as a value tree; invalid when the chunk holds none. */
    juce::ValueTree arbreEtat (const juce::MemoryBlock& etat);

    /** A host's chunk that gives the module this component state (the inverse of arbreEtat). */
    juce::MemoryBlock etatHote (const juce::ValueTree& arbre);

    /** Lets the module's messages through while the host waits, as a host's event loop does. On
        Windows a module's message thread is the host's thread that loaded it, and its timers and
        posted messages run only while that thread dispatches its window messages; on Linux the
        framework gives a module a message thread of its own, and this does nothing. */
    void traiterMessages();

    /** Plays noise through the instance, transport playing from the start, and checks the output equals the input bit for bit. */
    bool jouerBruit (juce::AudioPluginInstance&, double frequence, int bloc, double secondes, bool horsLigne,
                     juce::String& compteRendu);
}
