#pragma once

#include "CreteVraie.h"
#include "MesureLoudness.h"
#include "NormesLoudness.h"
#include "Mesures.h"
#include "Reechantillonneur.h"
#include "SommesStereo.h"
#include "AnalyseFrequentielle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

/** The measurement engine: fed blocks of one or two channels of float samples, it answers with
    `Mesures` records. Gated integrated loudness, momentary, short-term and loudness range after
    BS.1770-4 and EBU R128; 4x true peak; stereo energy sums; mid and side spectra with the six
    tonal bands and the defect measures.

    Input at a rate outside the 12 / 24 / 48 / 96 / 192 kHz family is first resampled to one of
    them (`frequenceInterne`); everything is measured at that rate.

    A plain single-threaded object: each measuring thread owns one (the analysis thread for the
    played signal, each reference thread for its file). `preparer` allocates everything; feeding
    (`ajouter`, `traiterBloc`) never allocates, except that the sorted block energies take a new
    bucket every few minutes once the first minutes' are full. Reading (`lireMesures`,
    `lireMesuresDirect`) belongs on the measuring thread, not the audio thread; the whole-run
    gates and loudness range cost the same after a day as after a minute. */
class MoteurMesure
{
public:
    MoteurMesure();

    /** Chooses the internal rate, designs the resamplers and filters, sizes every buffer, then
        resets. A rate that is not a positive finite number counts as 48 kHz; any other is kept
        within 1 Hz .. 6.144 MHz, and every block, hop and buffer stays at least 1 and bounded.
        `canaux` above 1 analyses two channels, else one. Allocates; never throws (should the
        memory run out, the engine stays unprepared and ignores what it is fed). */
    void preparer (double frequenceEntreeHz, int nombreCanaux) noexcept;

    /** Forgets everything measured, keeps the preparation. */
    void reinitialiser() noexcept;

    /** Leaves out what only the live record reads, its decaying spectra and sums:
        `lireMesures` reads the same either way. For a pass that never reads the live
        record, such as a reference file's. Kept across `preparer` and `reinitialiser`; set it
        before feeding. `lireMesuresDirect` then gives an invalid record. */
    void sansVueDirecte (bool sans = true) noexcept     { vueDirecte = ! sans; }

    /** Measures n more input samples (n < 1 does nothing). `droite` is read only with two
        channels; null then means the right channel equals the left. Each sample is admitted
        first (see `borneEntree`), then resampled when needed, in pieces small enough for the
        room reserved in `preparer`. The input itself is never written. */
    void ajouter (const float* gauche, const float* droite, int n) noexcept;

    /** `ajouter` on n interleaved frames of `canauxSource` channels (below 1 does nothing):
        the first channel is the left, the second the right, the others are ignored; a single
        source channel counts as a null `droite`. Each sample is read once, admitted as it is
        separated. The same results as `ajouter` on the separated channels. */
    void ajouterEntrelace (const float* trames, int canauxSource, int n) noexcept;

    /** Measures n samples already at `frequenceInterne` (n < 1 does nothing), admitted as in
        `ajouter`. With one channel, or a null `droite`, the right channel is the left. */
    void traiterBloc (const float* gauche, const float* droite, int n) noexcept;

    /** What the engine counts of a sample, whichever thread feeds it: a sample that is not
        finite counts as 0, a finite one is limited to +-borneEntree (+100 dBFS).

        Far above any real signal: a float mix that runs 40 dB over full scale is a broken mix
        already, and this leaves 60 dB above it.

        Nothing overflows below it: the stages in single precision (the shelf's output, the true
        peak's sums, the mid and side rings) gain a few times at most and stay under 1e6, far
        from 3.4e38; squares reach 1e11 per sample, an FFT frame's power (N B)^2 1e19 at N =
        32768, and a week of squared sums at 192 kHz 1e22, all far inside a double.

        Low enough for the live view to forget a burst: its sums and spectra decay by e^(-t/3),
        so 120 s take away only 174 dB of energy. A burst of 1024 samples at the bound in both
        channels leaves 2 x 1024 x 1e10 x 4.2e-18 = 9e-5 in the live sums after those 120 s,
        -75 dB under the 2.9e3 of a -20 dBFS programme (3 s of it, both channels): even a band
        30 dB under the total, of a programme 20 dB quieter, is then 0.01 dB off. At the 1e9 a
        float file used to be limited to, the same burst leaves 9 (-25 dB): such a band would
        still read 6 dB high. */
    static constexpr float borneEntree = 1.0e5f;

    /** The whole run since the last reset. Its loudness and range are those of
        `loudnessAvecPortes` and `percentile` on the block energies, read from the sorted store. */
    Mesures lireMesures() const;

    /** The live record: sums and spectra with a 3 s decay, the peak of about the last 3 s, the
        last 3 s (or else 400 ms) loudness; no loudness range. A block at or below the absolute
        gate has no loudness; when neither has one, the record is invalid and holds only the
        defaults and its duration, as before any audio. */
    Mesures lireMesuresDirect() const;

    //==============================================================================
    /** Gated loudness of a list of block energies: absolute gate at -70 LUFS, then the relative
        gate `decalage` LU below the absolutely gated loudness. `indices` are the blocks kept,
        in order (the absolutely gated ones when none passes the relative gate). */
    struct ResultatPortes
    {
        double loudness = Mesures::moinsInfini;     // LUFS
        std::vector<int> indices;
    };

    static ResultatPortes loudnessAvecPortes (const std::vector<double>& energies, double decalage);

    /** Linearly interpolated percentile (p in 0..1) of a copy of the values; NaN when empty. */
    static double percentile (std::vector<double> valeurs, double p);

    /** Loudness range of short-term block energies: percentile 0.95 minus percentile 0.10 of the
        loudness of the blocks kept by the gates with the -20 LU relative gate; NaN below five
        such blocks. The plain definition, block by block. */
    static double plageLoudness (const std::vector<double>& courtTerme);

    /** The same gates on sorted energies: the blocks kept are the ranks from `premier` to the
        end, `nombre` of them. The same predicate, block for block, as `loudnessAvecPortes`, so
        the same blocks are kept; only the order of the sums differs. Never allocates. */
    struct PortesOrdonnees
    {
        double loudness = Mesures::moinsInfini;     // LUFS
        std::int64_t premier = 0;
        std::int64_t nombre = 0;
    };

    static PortesOrdonnees loudnessAvecPortes (const EnergiesOrdonnees& energies, double decalage) noexcept;

    /** `percentile` of the loudness of the sorted energies of rank `premier` and above. */
    static double percentile (const EnergiesOrdonnees& energies, std::int64_t premier, double p) noexcept;

    /** `plageLoudness` on sorted energies. Never allocates. */
    static double plageLoudness (const EnergiesOrdonnees& courtTerme) noexcept;

    /** Loudness of a block's mean-square energy, summed over the channels. */
    static double loudnessDeBloc (double energie) noexcept
    {
        return 10.0 * std::log10 (std::max (energie, 1e-20)) + normesLoudness::correction;
    }

    /** Loudness of a block strictly above the absolute gate (-70 LUFS), else -infinity. */
    static double loudnessAuDessusDuSeuil (double energie) noexcept
    {
        const double l = loudnessDeBloc (energie);
        return l > seuilAbsolu ? l : Mesures::moinsInfini;
    }

    static constexpr double seuilAbsolu = normesLoudness::porteAbsolue;    // LUFS

    /** Fewest gated short-term blocks that give a loudness range. */
    static constexpr std::int64_t blocsMinimumPlage = 5;

    //==============================================================================
    double frequenceEntree() const noexcept         { return preparation.frequenceEntree; }   // Hz, as prepared
    double frequenceInterne() const noexcept        { return preparation.frequenceInterne; }  // Hz, measured at
    int canaux() const noexcept                     { return preparation.canaux; }
    bool reechantillonner() const noexcept          { return preparation.reechantillonner; }
    std::int64_t echantillonsTraites() const noexcept { return traites; }   // at frequenceInterne, since the reset

    const MesureLoudness& blocsLoudness() const noexcept { return mesureLoudness; }
    const Reechantillonneur& reechantillonneur (int canal) const noexcept { return reechantillonneurs[canal > 0 ? 1 : 0]; }
    int tailleFft() const noexcept                  { return spectre.tailleFft(); }
    int sautFft() const noexcept                    { return spectre.sautFft(); }

    /** Highest input rate `preparer` accepts; above it the rate is taken as this. */
    static constexpr double frequenceMaximale = 6144000.0;

private:
    friend struct AccesEssaiMoteur;     // tests and benchmarks: feeds chosen block energies

    void preparerPour (double frequenceEntreeHz, int nombreCanaux);
    void mesurerAdmis (const float* gauche, const float* droite, int n) noexcept;
    void mesurerBloc (const float* gauche, const float* droite, int n) noexcept;
    void etapeSaut() noexcept;
    void decroitre (std::vector<double>& decroissant) const noexcept;
    void ecrireAnneaux (const float* gauche, const float* droite, int n) noexcept;
    void lireSpectres (Mesures& mesures, const std::vector<double>& milieu, const std::vector<double>& cote,
                       double diviseur) const noexcept;

    struct Preparation
    {
        double frequenceEntree = 48000.0;
        double frequenceInterne = 48000.0;
        int canaux = 2;
        bool reechantillonner = false;
        bool faite = false;
    };

    Preparation preparation;
    bool vueDirecte = true;

    // The admitted copy of the current piece of input, per channel (the input is const).
    std::vector<float> admisGauche, admisDroite;

    // Resampling: one per channel; the outputs of the current piece.
    std::array<Reechantillonneur, 2> reechantillonneurs;
    std::vector<float> sortieGauche, sortieDroite;
    int morceauEntree = 8192;               // most inputs resampled at once

    MesureLoudness mesureLoudness;
    std::int64_t traites = 0;

    // True peak: one detector per channel, the run's maximum, the maximum of each of the last
    // FFT hops (about 3 s) and of the current hop. Linear.
    std::array<CreteVraie, 2> cretes;
    double creteMax = 0.0;
    std::vector<double> anneauCretes;
    int indexCretes = 0;
    double creteSaut = 0.0;

    // Stereo sums. The current hop is folded into the whole-run sums at each hop; a read adds the
    // hop in progress.
    SommesStereo sommesMorceau, sommesDirect, sommesSaut;

    // Spectrum of the mid and side signals: one frame every hop once N samples are in.
    Spectre spectre;
    std::vector<float> anneauMilieu, anneauCote;
    int positionFft = 0;
    std::int64_t finSaut = 0;               // count at which the next hop ends
    std::vector<double> spectreMilieu, spectreCote, spectreMilieuDirect, spectreCoteDirect;
    int tramesMorceau = 0;
    int tramesDirect = 0;
};
