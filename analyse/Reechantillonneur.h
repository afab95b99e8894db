#pragma once

#include <cstdint>
#include <vector>

/** Modified Bessel function of the first kind, order 0 (power series, relative precision 1e-14). */
double besselI0 (double x) noexcept;

//==============================================================================
/** Rational polyphase resampler of one channel by L/M: 64 taps per phase of a Kaiser-windowed
    sinc (beta 7.857), cut at the lower of the two Nyquist frequencies.

    Output k is the interpolation of the input at input time k M / L, produced as soon as input
    floor (k M / L) + 32 has arrived: a fixed latency of 32 input samples, and no output for the
    first 32 inputs. Each phase sums to 1, so a constant passes unchanged.

    Each output is 64 products of a float input by a float tap, each exact in double, summed in
    double in one fixed order (eight partial sums of every eighth tap, combined pairwise) and
    rounded once to float. The AVX2 path (with fused multiply-adds, which the exact products make
    round as a product then a sum) and the SSE2 one follow that order, so both give the same
    bits; the choice is made once per process.

    `concevoir` allocates; `traiter` and `vider` never do, as long as the output vector has room
    (the engine reserves it in its preparation). Single-threaded. */
class Reechantillonneur
{
public:
    static constexpr int prises = 64;       // taps per phase

    /** Designs the filter for L/M (each clamped to 1..1024) and empties the history. */
    void concevoir (int L, int M);

    /** Resamples n inputs and appends the outputs produced to `sortie`. */
    void traiter (const float* entree, int n, std::vector<float>& sortie);

    /** Forgets the history and the counts; keeps the filter. */
    void vider() noexcept;

    int interpolation() const noexcept          { return facteurL; }
    int decimation() const noexcept             { return facteurM; }
    std::int64_t sorties() const noexcept       { return nombreSorties; }
    std::int64_t entrees() const noexcept       { return nombreEntrees; }

    /** Most outputs that n more inputs can give (an upper bound, for reserving room). */
    std::int64_t sortiesAuPlus (std::int64_t n) const noexcept;

    /** Taps of one phase, oldest input first (for the tests). */
    const float* phase (int p) const noexcept   { return coefficients.data() + (std::size_t) p * prises; }

    /** Whether `traiter` takes the AVX2 path: the processor has AVX2 and FMA, and the environment
        variable VERNALUX_ESSAI_SANS_AVX2 is not "1" (read once, for tests and benchmarks). */
    static bool avx2Actif() noexcept;

private:
    /** Outputs j, j + L, j + 2L ... below `compte` for each j below `residus`: output j takes the
        taps lignes[j] and the 64 inputs from x + debuts[j] (oldest first), and each next one of
        the same j the same taps M inputs later. One phase at a time, so its taps stay in the
        first-level cache for the whole tranche. */
    using Noyau = void (*) (const double* x, const int* debuts, const double* const* lignes, int residus, int compte,
                            int L, int M, float* y) noexcept;

    // Inputs taken at once into the work space.
    static constexpr int tranche = 4096;

    // One phase's taps in double, on a cache line of its own.
    struct alignas (64) Ligne
    {
        double c[prises];
    };

    int facteurL = 1;
    int facteurM = 1;
    std::vector<float> coefficients;        // L phases of 64 taps, phase after phase
    std::vector<Ligne> coefficientsDouble;  // the same, converted once
    // The 63 newest inputs, then the current tranche, each converted once.
    std::vector<double> tampon;
    std::vector<int> debuts;                // the first window of each residue modulo L
    std::vector<const double*> lignes;      // and its phase's taps
    Noyau noyau = nullptr;
    std::int64_t nombreSorties = 0;
    std::int64_t nombreEntrees = 0;

    // Kept in step with nombreSorties: phaseCourante = (sorties x M) mod L,
    // origine = floor (sorties x M / L), the input time of the next output.
    int phaseCourante = 0;
    std::int64_t origine = 0;
};
