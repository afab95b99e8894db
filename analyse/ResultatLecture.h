#pragma once

#include <juce_core/juce_core.h>

#include "analyse/Mesures.h"

/** What the host and the reader program agree on about a reference file's reading: what a
    reading gives, the texts it may end in, and the bounds of a file we can measure. The host
    sees no more of the reading room than this and the record (RecitLecteur.h). */
struct ResultatLecture
{
    bool abandonne = false;     // stopped by `continuer`: nothing to publish
    Mesures mesures;            // defaults on error
    juce::String message;       // empty when ready
};

struct ReglesLecture
{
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
