#pragma once

#include "EnergiesOrdonnees.h"
#include "PonderationK.h"

#include <cstdint>
#include <vector>

/** The loudness half of the measurement engine: K-weighting of one or two channels and the
    mean-square energies of the 400 ms (momentary) and 3 s (short-term) blocks since the last
    reset: each kind counted, its last block kept for the live read-out, and every block kept
    sorted by energy (EnergiesOrdonnees) for the whole-run gates and percentiles, whose results
    do not depend on the blocks' order. The gating and the read-outs are the engine's.

    Blocks: the first momentary block ends after `tailleMomentane` samples, then one every
    `sautMomentane`; the same for short-term blocks with their own length and hop (at 48 kHz:
    19,200 / 4,800 and 144,000 / 48,960 samples).

    Rather than re-reading 19,200 or 144,000 K-weighted samples at every block, the energy is
    kept per slice of `tranche` samples, the greatest common divisor of the four lengths and hops
    (960 samples at 48 kHz): every block starts and ends on a slice boundary, so its energy is a
    sum of whole slices.

    `preparer` allocates; `traiter` does not, except when a run outgrows the buckets reserved
    for the sorted energies (two for momentary blocks, about 7 minutes of them, and one for
    short-term ones, about 35 minutes): past that a new bucket of 16 KB is taken every few
    minutes. Single-threaded. */
class MesureLoudness
{
public:
    /** Designs the filters for `frequence` (the engine's internal rate, > 0), sizes every block
        (each length and hop at least 1, and bounded for absurd rates), then resets. */
    void preparer (double frequence, int nombreCanaux);

    /** Forgets every block and the filters' states; keeps the preparation. */
    void reinitialiser() noexcept;

    /** Measures n samples (n < 1 does nothing). `droite` is read only with two channels; null
        then means the right channel equals the left. */
    void traiter (const float* gauche, const float* droite, int n);

    /** Mean-square energy of the last n samples, summed over the channels (each weighted 1);
        n is rounded down to whole slices, at least one, at most the short-term length. */
    double moyenneCarree (int n) const noexcept;

    /** Every momentary (short-term) block's energy since the reset, sorted by energy. */
    const EnergiesOrdonnees& momentanees() const noexcept    { return triMomentanees; }
    const EnergiesOrdonnees& courtTerme() const noexcept     { return triCourtTerme; }

    /** Blocks since the reset, and the energy of the last one (0 when there is none). */
    std::int64_t nombreMomentanees() const noexcept         { return nombreM; }
    std::int64_t nombreCourtTerme() const noexcept          { return nombreCT; }
    double derniereMomentanee() const noexcept              { return derniereM; }
    double derniereCourtTerme() const noexcept              { return derniereCT; }

    /** One more block of each kind, as `traiter` adds them when a block ends; tests and
        benchmarks feed chosen energies through them. If the memory for a new bucket is not
        there the block is lost, rather than the thread. */
    void ajouterMomentanee (double energie) noexcept;
    void ajouterCourtTerme (double energie) noexcept;

    int tailleMomentane() const noexcept        { return tailleM; }
    int sautMomentane() const noexcept          { return sautM; }
    int tailleCourtTerme() const noexcept       { return tailleCT; }
    int sautCourtTerme() const noexcept         { return sautCT; }
    int tranche() const noexcept                { return longueurTranche; }
    int canaux() const noexcept                 { return nombreCanaux; }
    std::int64_t echantillons() const noexcept  { return traites; }

    const PonderationK& plateau() const noexcept    { return etagePlateau; }
    const PonderationK& passeHaut() const noexcept  { return etagePasseHaut; }

    /** Sizes are computed as if the rate were at most this, so that no buffer grows without bound. */
    static constexpr double frequenceTaillesMax = 768000.0;

private:
    // Each adds the squares of its K-weighted samples to energieTranche, in sample order, so that
    // the result does not depend on where the input was cut.
    void filtrerMono (const float* x, int n) noexcept;
    void filtrerStereo (const float* gauche, const float* droite, int n) noexcept;
    static void ajouterEnergie (EnergiesOrdonnees& tri, std::int64_t& nombre, double& derniere, double e) noexcept;

    int nombreCanaux = 2;
    PonderationK etagePlateau, etagePasseHaut;

    int tailleM = 1, sautM = 1, tailleCT = 1, sautCT = 1;
    int longueurTranche = 1;

    std::vector<double> anneauTranches;     // sum of squares of each slice of the last 3 s, both channels
    int positionTranche = 0;                // next slot of anneauTranches
    double energieTranche[2] {};            // per channel, sum of squares of the slice being filled

    std::int64_t traites = 0;
    std::int64_t finTranche = 0, finMomentane = 0, finCourtTerme = 0;   // counts at which the next ones end

    EnergiesOrdonnees triMomentanees, triCourtTerme;
    std::int64_t nombreM = 0, nombreCT = 0;
    double derniereM = 0.0, derniereCT = 0.0;
};
