#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include "Mesures.h"

class JaugeronProcessor;

//==============================================================================
/** The reference-track thread of one load: decodes the file with the framework's basic audio
    formats, measures it whole with its own engine and publishes the result into the
    processor's etatReference under verrouReference.

    One object per load. The processor keeps the current one in filReference; a replaced or
    removed load is only asked to stop (it then publishes nothing more) and is joined once it has
    ended, or by its destructor. */
class FilReference final : public juce::Thread
{
public:
    FilReference (JaugeronProcessor& processeur, const juce::File& fichier);

    /** Asks the thread to stop and waits for it: run() reads the processor. */
    ~FilReference() override;

    void run() override;

    /** This thread: writes a result (an empty message means ready) only while this load is
        still the processor's current one; a replaced or removed load's result is dropped. */
    void publierReference (const Mesures& mesures, const juce::String& message);

    //==============================================================================
    /** What the thread publishes, measured on the calling thread without a processor. */
    struct Resultat
    {
        bool abandonne = false;     // stopped by `continuer`: nothing to publish
        Mesures mesures;            // defaults on error
        juce::String message;       // empty when ready
    };

    /** Decodes and measures a file. `continuer` is called before each 65536-sample block with
        the progress so far (0..1) and returns false to stop. Never throws; allocates only what
        the file's rate and two channels need, whatever its header says about its length. */
    static Resultat mesurerFichier (const juce::File& fichier, const std::function<bool (float)>& continuer);

    static juce::String texteFormatNonReconnu();
    static juce::String texteLectureInterrompue();
    static juce::String texteTropCourt();

    // A header outside these bounds is not a file we can measure: a rate of 1 Hz or 2 GHz would
    // divide by zero or ask for gigabytes. Hz.
    static constexpr double frequenceMini = 8000.0;
    static constexpr double frequenceMaxi = 768000.0;
    static constexpr int canauxMaxi = 64;
    static constexpr int tailleBloc = 65536;    // samples per read

    // A compressed stream holds at most this many sample frames per byte of file (real music
    // stays near ten even at the lowest bit rates); frames announced beyond it, like those past
    // the end of a PCM file, would only decode as silence.
    static constexpr juce::int64 tramesParOctetMaxi = 64;
    static constexpr double dureeMaxiS = 4.0 * 3600.0;

private:
    /** This thread: the progress of the current load; false once the thread should stop. */
    bool publierProgression (float progression);

    /** With verrouReference held: the state is still this load's. */
    bool estChargementCourant() const;

    JaugeronProcessor& processeur;
    const juce::File fichier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilReference)
};
