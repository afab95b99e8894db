#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "FilAnalyse.h"
#include "InfoReference.h"
#include "Mesures.h"
#include "../mixauto/VueProcesseur.h"

namespace kolmeri::reseau { class Chef; }
class ChefMix;
class FilReference;
struct AttacheReference;

//==============================================================================
/** The plug-in's audio processor and the root of one instance: it owns the link leader, the
    analysis and reference threads and the auto-mix engine, captures every played block into
    the analysis queue and leaves the audio untouched. The engine sees it as a VueProcesseur,
    the analysis thread as a VueAnalyse and the reference workers as a VueReference. */
class JaugeronProcessor final : public juce::AudioProcessor,
                                public VueProcesseur
{
public:
    JaugeronProcessor();
    ~JaugeronProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    /** Host thread: atomics only. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Audio thread: captures the block, then the output gain stage. Allocates nothing, takes
        no lock; waits only in offline rendering. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==============================================================================
    /** Any thread: a copy of the last published analysis snapshot. */
    InstantaneAnalyse lireAnalyse() const override;

    /** Any thread: a copy of the reference state. */
    InfoReference lireReference() const override;

    /** Message or host thread: stops any previous reference load and decodes this file. */
    void chargerReference (const juce::File& fichier);

    /** Message thread: forgets the reference. */
    void effacerReference();

    /** Message thread, the user's own choices in the window: each stores its setting as the
        calls above do and, when that changes what the state chunk would hold, tells the host
        that its saved state is stale. A restore and the threads' own work tell it nothing. */
    void choisirModeVoix (bool avecVoix);
    void choisirVueDirect (bool direct);
    void choisirReference (const juce::File& fichier);
    void retirerReference();

    /** Any thread: the whole-track measure restarts at the next captured sample. */
    void remettreAZero() noexcept override;

    /** Audio thread: copies the block into the rings (transport rules, marks, drop or wait). */
    void alimenterAnalyse (const juce::AudioBuffer<float>& bloc) noexcept;

    /** The rest of what the engine sees: the leader and the settings' atomics below. The engine
        writes the style and the target only when the user picks them in the panel, so a write
        that changes them tells the host, as the window's choices do. */
    kolmeri::reseau::Chef* leader() const override;
    float lireCibleLufs() const override;
    void ecrireCibleLufs (float lufs) override;
    int lireStyleMix() const override;
    void ecrireStyleMix (int style) override;
    bool lireModeVoix() const override;
    void ecrireGainSortie (float db) override;

    //==============================================================================
    // Members in their construction order. Owned for the processor's whole life.
    std::unique_ptr<kolmeri::reseau::Chef> chef;        // link leader
    std::unique_ptr<ChefMix> chefMix;                   // auto-mix engine, built last

    // Settings: read and written without a lock from any thread.
    std::atomic<float> gainSortieDb { 0.0f };           // dB, after the analysis tap
    std::atomic<bool> modeVoix { true };
    std::atomic<int> styleMix { 0 };
    std::atomic<float> cibleLufs { -11.5f };            // LUFS
    std::atomic<bool> vueDirect { false };

    // Analysis queue: the audio thread writes, the analysis thread reads. Positions are in
    // samples written since construction (totalEcrit units); -1 means none.
    float gainActuel = 1.0f;                            // audio thread only
    const int capaciteFifo = 1 << 20;                   // one slot always stays free
    std::atomic<int> indexLecture { 0 };
    std::atomic<int> indexEcriture { 0 };
    std::vector<float> fifoGauche, fifoDroite;
    std::atomic<juce::int64> debordementA { -1 };
    std::atomic<juce::int64> totalEcrit { 0 };
    std::atomic<juce::int64> redemarrageA { -1 };
    std::atomic<double> frequenceEchantillonnage { 0.0 };
    std::atomic<int> nombreCanaux { 2 };
    std::atomic<juce::int64> preparationA { 0 };
    std::atomic<int> compteurPreparations { 0 };
    std::atomic<bool> enLecture { false };
    std::atomic<bool> etaitEnLecture { false };         // audio thread and prepareToPlay, relaxed
    std::atomic<double> periodePublicationMs { 80.0 };  // the snapshot's period; tests that drive the engine's clock shorten it

    juce::SpinLock verrouInstantane;
    InstantaneAnalyse instantane;                       // written by the analysis thread

    // All the analysis thread sees of the above.
    VueAnalyse vueAnalyse { .capaciteFifo = capaciteFifo, .indexLecture = indexLecture, .indexEcriture = indexEcriture,
                            .fifoGauche = fifoGauche, .fifoDroite = fifoDroite,
                            .debordementA = debordementA, .redemarrageA = redemarrageA,
                            .frequenceEchantillonnage = frequenceEchantillonnage, .nombreCanaux = nombreCanaux,
                            .preparationA = preparationA, .compteurPreparations = compteurPreparations,
                            .enLecture = enLecture, .periodePublicationMs = periodePublicationMs,
                            .verrouInstantane = verrouInstantane, .instantane = instantane };

    juce::CriticalSection verrouReference;
    InfoReference etatReference;

    std::unique_ptr<FilAnalyse> filAnalyse;
    std::unique_ptr<FilReference> filReference;

    // Guards filReference and filsReferenceArretes: the window and the host's state restore both
    // replace the worker. Never held by a worker; taken before verrouReference, never after.
    juce::CriticalSection verrouFilReference;
    std::vector<std::unique_ptr<FilReference>> filsReferenceArretes;   // asked to stop; deleted once ended
    std::shared_ptr<AttacheReference> attacheReference;                 // shared with the workers, cut by the destructor

    //==============================================================================
    /** Samples waiting in the rings, as the reader sees them. */
    int echantillonsEnAttente() const noexcept;

    /** The analysis thread's read, for a caller that has stopped it: takes up to n waiting
        samples of each ring into the two buffers (either may be null to discard). Returns how
        many were taken. */
    int lireFile (float* gauche, float* droite, int n) noexcept;

    /** Wakes the analysis thread before its next poll. */
    void reveillerAnalyse() noexcept;

private:
    void appliquerGainSortie (juce::AudioBuffer<float>&) noexcept;

    /** The path the state chunk would hold for the reference, when it holds one. */
    std::optional<juce::String> cheminReferenceSauve() const;

    /** Tells the host that the state it saved is no longer this one (its unsaved-changes mark). */
    void signalerEtatModifie();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JaugeronProcessor)
};
