#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "analyse/Mesures.h"

/** A reference file decoded and measured whole, and what such a reading may end in. The
    reading itself runs in the reader program (lecteur/), which the host's reference thread
    starts for each file: no decoder ever runs in the host's process. */
struct LectureReference
{
    /** What one reading gives. */
    struct Resultat
    {
        bool abandonne = false;     // stopped by `continuer`: nothing to publish
        Mesures mesures;            // defaults on error
        juce::String message;       // empty when ready
    };

    /** Decodes and measures a file IN THE CALLING PROCESS: the reader program's body, and the
        unit tests' and the fuzzer's way in. `continuer` is called in every read loop, before
        each block of tailleBloc samples, with the progress so far (0..1), and returns false to
        stop. Opens only regular files: a FIFO, a device or a socket would block the open or the
        reads. Never throws; what it allocates is bounded by the file's rate and two channels,
        and otherwise by the libraries' own parsing of the file, which the reader program's
        limits bound. */
    static Resultat mesurerDansCeProcessus (const juce::File& fichier, const std::function<bool (float)>& continuer);

    // The texts the host shows, whichever process found the fault.
    static juce::String texteFormatNonReconnu()     { return "Format non reconnu. Essaie un WAV, AIFF, MP3 ou M4A."; }
    static juce::String texteLectureInterrompue()   { return "Lecture du fichier interrompue."; }

    static juce::String texteTropCourt()
    {
        return juce::String::fromUTF8 ("Morceau trop court ou silencieux pour servir de r\xc3\xa9" "f\xc3\xa9rence.");
    }

    // A header outside these bounds is not a file we can measure: a rate of 1 Hz or 2 GHz would
    // divide by zero or ask for gigabytes. Hz.
    static constexpr double frequenceMini = 8000.0;
    static constexpr double frequenceMaxi = 768000.0;
    static constexpr int canauxMaxi = 64;
    static constexpr int tailleBloc = 65536;    // samples per read

    // The longest reading, at the file's rate: a file whose samples go on past it ends in the
    // interrupted-reading error.
    static constexpr double dureeMaxiS = 4.0 * 3600.0;
};
