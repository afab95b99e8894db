#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "InfoReference.h"
#include "Mesures.h"
#include "ResultatLecture.h"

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
/** The reference-track thread of one load: has the file decoded and measured whole by the
    reader program, apart from the host, and publishes the result into the processor's
    etatReference under verrouReference.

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
    using Resultat = ResultatLecture;

    /** Decodes and measures a file in the reader program, which it starts, and reads its record
        with bounds; the program is killed and reaped before this returns, whatever it did.
        `continuer` is called every few milliseconds with the progress so far (0..1) and returns
        false to stop: the program is then killed at once. Every way the program fails (missing,
        crashed, hung, killed by its limits, a record out of bounds) ends in one of the error
        texts. Never throws. */
    static Resultat mesurerFichier (const juce::File& fichier, const std::function<bool (float)>& continuer);

    static juce::String texteFormatNonReconnu()     { return ReglesLecture::texteFormatNonReconnu(); }
    static juce::String texteLectureInterrompue()   { return ReglesLecture::texteLectureInterrompue(); }
    static juce::String texteTropCourt()            { return ReglesLecture::texteTropCourt(); }

    static constexpr double frequenceMini = ReglesLecture::frequenceMini;
    static constexpr double frequenceMaxi = ReglesLecture::frequenceMaxi;
    static constexpr int canauxMaxi = ReglesLecture::canauxMaxi;
    static constexpr int tailleBloc = ReglesLecture::tailleBloc;
    static constexpr double dureeMaxiS = ReglesLecture::dureeMaxiS;

    // The reader program's time, ms: to open the file and read its first block (a real file takes
    // a few milliseconds, a hostile one may take minutes), then between two blocks, then to end
    // once its record is written. The host waits this long between two looks at a clear.
    static constexpr double delaiOuvertureMs = 2500.0;
    static constexpr double delaiBlocMs = 10000.0;
    static constexpr int delaiFinMs = 2000;
    static constexpr int attenteLectureMs = 20;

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
