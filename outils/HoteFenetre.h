#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The test host's window mode: the module's own editor opened through the VST3 boundary in a
    real X window, audio files played through the module, screenshots and state chunks saved,
    and commands read from the standard input so that a script can click in between.

        VernaluxHote [--ecrire-demo demo.wav] [--ecrire-reference ref.wav] [--secondes 8]
        VernaluxHote <Vernalux.vst3> --fenetre [--jouer f.wav] [--silence 0] [--vue-direct]
                     [--attente 1500] [--reference ref.wav] [--capture f.png] [--etat f.xml]
                     [--commandes]

    --silence plays that many seconds of digital silence after the file before the transport
    stops; --vue-direct opens the window on the live view (set through the state chunk).
    --reference drops that file on the module's reference strip once the file is played and the
    wait is over, as a file manager does (an XDND drop on the module's own window), then waits
    until the strip shows it ready: the module's reader reads it. An error in the strip, or no
    ready reading within a minute, ends the host with 1 (after the capture, when one is asked).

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

    /** Writes a short stereo demo signal (kick, bass, chords, hats) as a 24-bit WAV at 48 kHz;
        as a reference, the same song mastered louder and brighter, so that the comparison with
        the demo has something to say. */
    bool ecrireDemo (const juce::File& fichier, double secondes, bool reference, juce::String& erreur);
}
