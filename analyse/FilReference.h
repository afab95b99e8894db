#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "InfoReference.h"
#include "Mesures.h"

/** All a worker sees of its processor: the reference state and its lock, the processor's
    members of the same names. */
struct VueReference
{
    juce::CriticalSection& verrouReference;
    InfoReference& etatReference;
};

/** What the workers of one processor share with it: cut when the processor goes, after which
    a worker that is still running touches nothing of it. */
struct AttacheReference
{
    juce::CriticalSection verrou;               // taken before verrouReference, never after
    std::optional<VueReference> processeur;     // empty once the processor is being destroyed
};

struct VueFilsReference;

//==============================================================================
/** The reference-track thread of one load: decodes the file with the framework's basic audio
    formats (MP3 through libmpg123), measures it whole with its own engine and publishes the
    result into the processor's etatReference under verrouReference.

    One object per load. The processor keeps the current one in filReference; a replaced or
    removed load is only asked to stop (it then publishes nothing more) and is deleted once it
    has ended. A thread is never killed: one that does not end when its processor goes is left
    to end on its own, cut off from the processor. */
class FilReference final : public juce::Thread
{
public:
    FilReference (std::shared_ptr<AttacheReference> attache, const juce::File& fichier);

    /** Deleted only once ended (the wait is then immediate). */
    ~FilReference() override;

    void run() override;

    /** This thread at the end of its run, or the caller's thread in
        JaugeronProcessor::chargerReference when this thread could not start: writes a result
        (an empty message means ready) only while this load is still the processor's current
        one; a replaced or removed load's result is dropped. */
    void publierReference (const Mesures& mesures, const juce::String& message);

    //==============================================================================
    /** What the thread publishes, measured on the calling thread without a processor. */
    struct Resultat
    {
        bool abandonne = false;     // stopped by `continuer`: nothing to publish
        Mesures mesures;            // defaults on error
        juce::String message;       // empty when ready
    };

    /** Decodes and measures a file. `continuer` is called in every read loop, before each
        65536-sample block with the progress so far (0..1), and returns false to stop. Opens
        only regular files: a FIFO, a device or a socket would block the open or the reads.
        Never throws; allocates only what the file's rate and two channels need, whatever its
        header says about its length. */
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

    /** The processor's destruction: stops every worker, cuts them off, waits for them at most
        attenteArretMs in all, and leaves those that have not ended to end on their own. */
    static void arreterTous (VueFilsReference processeur);

    static constexpr int attenteArretMs = 4000;

private:
    /** This thread: the progress of the current load; false once the thread should stop. */
    bool publierProgression (float progression);

    /** With verrouReference held: the state is still this load's. */
    bool estChargementCourant (const VueReference& p) const;

    const std::shared_ptr<AttacheReference> attache;
    const juce::File fichier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilReference)
};

//==============================================================================
/** The processor's hold on its workers: its members of the same names. */
struct VueFilsReference
{
    juce::CriticalSection& verrouFilReference;
    std::unique_ptr<FilReference>& filReference;
    std::vector<std::unique_ptr<FilReference>>& filsReferenceArretes;
    std::shared_ptr<AttacheReference>& attacheReference;
};

// The processor's reference loads replace its worker with these, under verrouFilReference.

/** With verrouFilReference held: the current worker is asked to stop and set aside. Asked
    before the state changes, it never publishes into the next one. */
void mettreDeCoteFilReference (VueFilsReference p);

/** Ended workers are deleted at once; those still running stay until they end. */
void joindreFilsTermines (VueFilsReference p);
