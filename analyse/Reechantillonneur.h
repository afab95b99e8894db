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

private:
    int facteurL = 1;
    int facteurM = 1;
    std::vector<float> coefficients;        // L phases of 64 taps, phase after phase
    std::vector<float> historique;          // the last 64 inputs, each at `position` and `position` + 64
    int position = 0;
    std::int64_t nombreSorties = 0;
    std::int64_t nombreEntrees = 0;

    // Kept in step with nombreSorties so the loop needs no division:
    // phaseCourante = (sorties x M) mod L, origine = floor (sorties x M / L).
    int phaseCourante = 0;
    std::int64_t origine = 0;
};
