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
struct VueFilsReference;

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

private:
    std::atomic<float> gainSortieDb { 0.0f };           // dB, after the analysis tap; the engine's, through its view

public:
    // Settings: read and written without a lock from any thread.
    std::atomic<bool> modeVoix { true };
    std::atomic<int> styleMix { 0 };
    std::atomic<float> cibleLufs { -11.5f };            // LUFS
    std::atomic<bool> vueDirect { false };

private:
    // The analysis snapshot: the analysis thread writes it through vueAnalyse, readers copy it
    // through lireAnalyse.
    juce::SpinLock verrouInstantane;
    InstantaneAnalyse instantane;

    // The reference record and its workers: the window reads it through lireReference.
    juce::CriticalSection verrouReference;
    InfoReference etatReference;

    std::unique_ptr<FilReference> filReference;

    // Guards filReference and filsReferenceArretes: the window and the host's state restore both
    // replace the worker. Never held by a worker; taken before verrouReference, never after.
    juce::CriticalSection verrouFilReference;
    std::vector<std::unique_ptr<FilReference>> filsReferenceArretes;   // asked to stop; deleted once ended
    std::shared_ptr<AttacheReference> attacheReference;                 // shared with the workers, cut by the destructor

    /** The tests' one way to the queue, the analysis thread and the gain stage
        (tests/analyse/AccesEssaiProcesseur.h). */
    friend struct AccesEssaiProcesseur;

    /** The offline wait of the capture: the framework's clock, and a 1 ms sleep that wakes the
        analysis thread first. */
    struct AttenteHorsLigne final : FileCapture::Attente
    {
        explicit AttenteHorsLigne (JaugeronProcessor& p) noexcept : processeur (p) {}

        bool horsLigne() const noexcept override;
        std::uint32_t maintenantMs() noexcept override;
        void patienter() noexcept override;

        JaugeronProcessor& processeur;
    };

    /** Audio thread: the transport's state, then the block into the queue. */
    void alimenterAnalyse (const juce::AudioBuffer<float>& bloc) noexcept;

    void appliquerGainSortie (juce::AudioBuffer<float>&) noexcept;

    /** Wakes the analysis thread before its next poll. */
    void reveillerAnalyse() noexcept;

    float gainActuel = 1.0f;                            // audio thread only

    // The analysis queue: the audio thread writes, the analysis thread reads.
    FileCapture file;
    AttenteHorsLigne attenteHorsLigne { *this };
    std::atomic<double> periodePublicationMs { 80.0 };  // the snapshot's period; tests that drive the engine's clock shorten it

    // All the analysis thread sees of the processor.
    VueAnalyse vueAnalyse { .file = file, .periodePublicationMs = periodePublicationMs,
                            .verrouInstantane = verrouInstantane, .instantane = instantane };

    std::unique_ptr<FilAnalyse> filAnalyse;

    /** The path the state chunk would hold for the reference, when it holds one. */
    std::optional<juce::String> cheminReferenceSauve() const;

    /** Tells the host that the state it saved is no longer this one (its unsaved-changes mark). */
    void signalerEtatModifie();

    /** The members that manage the reference workers. */
    VueFilsReference filsReference() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JaugeronProcessor)
};
