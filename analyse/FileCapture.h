#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

//==============================================================================
/**
    The analysis queue: every captured sample goes through it from the host's audio thread to the
    analysis thread, with no lock on either side.

    Two rings of the same length, left and right, with a single writer (the audio thread) and a
    single reader (the analysis thread). One slot always stays free, so at most capacite() - 1
    samples wait. Each transfer is done in at most two pieces: up to the end of the ring, then the
    rest from slot 0.

    Positions shared between the threads are counted in samples written since construction
    (ecrits(): dropped samples are not counted), so that a position taken on one thread names the
    same sample on the other; -1 means none. Besides the samples the queue carries what ties an
    event to a position, so that the reader acts on the exact sample:
    - the restart mark: the reader restarts its whole-track measure there. Set by
      marquerRedemarrage, or by noterTransport when playback starts near the timeline's beginning;
      a second mark set before the first is consumed replaces it.
    - the preparation (preparer): its rate, channel count and position, and a generation that
      changes with each one; the reader throws away what was written before the position and
      prepares again.
    - the first drop since the last reset: where the writer gave up because the rings were full.

    Who calls what:
    - audio thread: noterTransport, then ecrireBloc, once per block;
    - the host thread that prepares the processor: preparer;
    - any thread: marquerRedemarrage, and the read-only accessors (ecrits, enLecture, ...);
    - analysis thread, one reader at a time: enAttente, lire, effacerRedemarrage, effacerPerteJusquA.
      Only the reader consumes marks, and always with a compare-and-exchange against the value it
      read, so that a mark stored meanwhile by another thread is never lost.

    The rings are allocated once, in the constructor; nothing else allocates, locks or throws.

    e.g.
    @code
    // Audio thread
    file.noterTransport (joue, presDuDebut);
    if (joue)
        file.ecrireBloc (gauche, droite, n, attente);

    // Analysis thread
    if (const auto r = file.marqueRedemarrage(); r >= 0 && r <= lus)
        { restart the measure; file.effacerRedemarrage (r); }

    lus += file.lire (blocGauche, blocDroite, std::min (file.enAttente(), tailleBloc));
    @endcode
*/
class FileCapture
{
public:
    //==============================================================================
    /** How the writer waits for room when the host renders offline. The audio thread passes the
        same object with every block; a test passes a clock of its own. */
    struct Attente
    {
        /** The host renders offline: the writer may wait for room instead of dropping. Asked
            again at each round, and only when the block did not fit. */
        virtual bool horsLigne() const noexcept = 0;

        /** A millisecond counter; it may wrap around. */
        virtual std::uint32_t maintenantMs() noexcept = 0;

        /** Lets the reader make room: wakes it, then sleeps about a millisecond. */
        virtual void patienter() noexcept = 0;

    protected:
        ~Attente() = default;
    };

    /** The longest wait for room offline, per block, before the rest of it is dropped. */
    static constexpr std::uint32_t attenteMaxiMs = 5000;

    /** Allocates both rings, zeroed, before either end runs. */
    explicit FileCapture (int capacite = 1 << 20);

    /** Ring length in samples per channel. */
    int capacite() const noexcept                       { return taille; }

    //==============================================================================
    // The writer: the audio thread.

    /** Before each block: whether the host plays (or records), and whether the block starts
        near the timeline's beginning. A start of playback near the beginning sets the restart
        mark at the block's first sample. */
    void noterTransport (bool joue, bool presDuDebut) noexcept;

    /** Writes n samples of each channel, or as many as fit. When the block does not fit, the
        writer waits for room while attente says the host renders offline, in rounds of
        attente.patienter(), until attenteMaxiMs have passed since the first round; in real time it
        does not wait. What is left is dropped, and the position where it stopped is recorded as
        the first drop, unless one is already recorded since the last reset. Returns the number of
        samples written. */
    int ecrireBloc (const float* gauche, const float* droite, int n, Attente& attente) noexcept;

    //==============================================================================
    // The host thread that prepares the processor.

    /** A new preparation at the current write position, for this rate and channel count (at least
        one); the next playing block counts as a transport start. */
    void preparer (double frequence, int canaux) noexcept;

    //==============================================================================
    // Any thread.

    /** The whole-track measure restarts at the next sample written: the restart mark goes to the
        current write position. */
    void marquerRedemarrage() noexcept;

    /** Samples written since construction; the unit of every position. */
    std::int64_t ecrits() const noexcept                { return totalEcrit.load(); }

    /** The host was playing during the last block. */
    bool enLecture() const noexcept                     { return lecture.load(); }

    /** The restart mark, or -1. */
    std::int64_t marqueRedemarrage() const noexcept     { return redemarrageA.load(); }

    /** The first drop position since the last reset, or -1. */
    std::int64_t premierePerte() const noexcept         { return debordementA.load(); }

    /** The last preparation: its generation (0 before the first), then its position, rate and
        channel count. A reader takes the generation first: the other three were stored before it. */
    int generation() const noexcept                     { return compteurPreparations.load(); }
    std::int64_t positionPreparation() const noexcept   { return preparationA.load(); }
    double frequence() const noexcept                   { return frequenceEchantillonnage.load(); }
    int canaux() const noexcept                         { return nombreCanaux.load(); }

    //==============================================================================
    // The reader: the analysis thread (or a caller that has stopped it).

    /** Samples waiting in the rings. */
    int enAttente() const noexcept;

    /** Takes up to n waiting samples of each ring into the two buffers; either may be null to
        discard. Returns how many were taken. */
    int lire (float* gauche, float* droite, int n) noexcept;

    /** Consumes the restart mark that was read as r; a newer one survives. */
    void effacerRedemarrage (std::int64_t r) noexcept;

    /** Forgets the recorded drop if it happened at or before this position (a reset or a
        preparation there); a later drop stays. */
    void effacerPerteJusquA (std::int64_t position) noexcept;

private:
    const int taille;
    std::vector<float> anneauGauche, anneauDroite;     // channel 0; channel 1, or 0 again for a mono input

    std::atomic<int> indexLecture { 0 };               // written by the reader only
    std::atomic<int> indexEcriture { 0 };              // written by the writer only
    std::atomic<std::int64_t> totalEcrit { 0 };        // written by the writer only
    std::atomic<std::int64_t> debordementA { -1 };
    std::atomic<std::int64_t> redemarrageA { -1 };

    std::atomic<double> frequenceEchantillonnage { 0.0 };
    std::atomic<int> nombreCanaux { 2 };
    std::atomic<std::int64_t> preparationA { 0 };
    std::atomic<int> compteurPreparations { 0 };

    std::atomic<bool> lecture { false };
    std::atomic<bool> etaitEnLecture { false };        // writer and preparer, relaxed

    FileCapture (const FileCapture&) = delete;
    FileCapture& operator= (const FileCapture&) = delete;
};
