#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The test host's window mode: the module's own editor opened through the VST3 boundary in a
    real X window, audio files played through the module, screenshots and state chunks saved,
    and commands read from the standard input so that a script can click in between.

        VernaluxHote --ecrire-demo demo.wav [--secondes 8]
        VernaluxHote <Vernalux.vst3> --fenetre [--jouer f.wav] [--silence 0] [--vue-direct]
                     [--attente 1500] [--capture f.png] [--etat f.xml] [--commandes]

    --silence plays that many seconds of digital silence after the file before the transport
    stops; --vue-direct opens the window on the live view (set through the state chunk).

    With --commandes the host prints "pret X Y W H" (the editor's screen rectangle) once the
    window shows and the file is played, then runs one command per line: "capture f.png",
    "etat f.xml", "fin"; each is answered with one line. Without it, the host saves what was
    asked and closes, or stays open until its window is closed when nothing was asked. */
namespace hote
{
    /** True when the arguments ask for the window mode or the demo signal. */
    bool modeFenetre (const juce::StringArray& arguments);

    /** Runs the window mode on the message thread (the caller's); returns the exit code. */
    int executerFenetre (const juce::StringArray& arguments);

    /** Writes a short stereo demo signal (kick, bass, chords, hats) as a 24-bit WAV at 48 kHz. */
    bool ecrireDemo (const juce::File& fichier, double secondes, juce::String& erreur);
}
