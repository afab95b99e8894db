#pragma once

#include <array>
#include <cmath>
#include <cstddef>

/** True-peak detector of one channel: 4x oversampling through a band-limited polyphase FIR,
    as in ITU-R BS.1770-4 annex 2 but with a longer filter than the standard's 48 taps: 4 phases
    of 24 taps of a Kaiser-windowed sinc (beta 6), interpolation error under 0.01 dB up to
    0.42 fs (20 kHz at 48 kHz) and about 60 dB of image rejection from 0.58 fs.

    The filter is normalised to the sample rate, so one detector serves every internal rate
    (12 to 192 kHz). Each input sample produces four interpolated points: the sample that
    arrived `latence` samples earlier and the three points that follow it; the detector returns
    the largest magnitude of those four.

    Start-up: after construction or `reinitialiser`, nothing is examined until the history holds
    `prisesParPhase` real samples, so the silence assumed before the first sample never enters
    the interpolation (a signal cut in mid-stream would otherwise ring above its true peak).
    The first `latence - 1` samples of a run are therefore never examined, and the newest
    `latence` samples are examined only when later samples arrive.

    Plain value: no allocation, no virtual call; every method is real-time safe. The engine holds
    one per analysed channel, calls `reinitialiser` at each reset, and reads dBTP as
    20 log10 (max (peak, 1e-20)) (amplitudeEnDb in Mesures.h). Non-finite results of a NaN in the
    history are ignored; an infinite sample reads as an infinite peak. */
class CreteVraie
{
public:
    static constexpr int phases = 4;
    static constexpr int prisesParPhase = 24;
    static constexpr int latence = prisesParPhase / 2;   // input samples

    /** Copies the filter designed once for the whole process (thread-safe first use). */
    CreteVraie() noexcept;

    /** Forgets the history and restarts the start-up count. */
    void reinitialiser() noexcept;

    /** Feeds one sample; returns the linear peak of the four points it releases (0 during start-up). */
    float traiter (float x) noexcept;

    /** Feeds n samples (n < 1 does nothing); returns the largest of what `traiter` would return
        for them, bit for bit. Several consecutive samples at once in vector lanes (8 with AVX2,
        else 4), each lane summing in `traiter`'s order, so prefer it on whole segments, e.g.
        the samples between two FFT hops. The two may be mixed freely. */
    float traiterBloc (const float* x, int n) noexcept;

    /** Whether `traiterBloc` takes the AVX2 path: the processor has it and the environment
        variable VERNALUX_ESSAI_SANS_AVX2 is not "1" (read once, for tests and benchmarks). */
    static bool avx2Actif() noexcept;

    /** The filter, tap-major: entry j x phases + p is the weight of the j-th oldest of the
        `prisesParPhase` newest samples in phase p (phase p is the point p/4 of a sample after
        the examined one). Each phase sums to 1; phase 0 is the examined sample itself. */
    static const std::array<float, phases * prisesParPhase>& coefficients() noexcept;

private:
    // Tap-major so that the four phases of one tap sit in one vector: the inner loop is a
    // plain multiply-add over four lanes, which compilers vectorise without reassociating sums.
    alignas (16) std::array<float, phases * prisesParPhase> poids;

    // The newest samples, each written twice (slot position and position + prisesParPhase),
    // so the window is always one contiguous run starting at `position`, oldest first.
    alignas (16) std::array<float, 2 * prisesParPhase> historique {};
    int position = 0;
    int vus = 0;   // samples seen since the reset, saturates at prisesParPhase - 1

    // traiterBloc's work space: the prisesParPhase - 1 newest samples, then up to `tranche` new ones.
    static constexpr int tranche = 256;
    alignas (16) std::array<float, prisesParPhase - 1 + tranche> tampon {};

    /** Raises `crete` to the peak of the windows starting at t, t + 1 ... for as many whole
        vectors as fit in k windows; returns how many windows it examined. */
    using Noyau = int (*) (const float* t, int k, float& crete) noexcept;
    Noyau noyau;

    /** The magnitudes of the four points that the window h (prisesParPhase samples, oldest
        first) releases. */
    void amplitudes (const float* h, float (&v)[phases]) const noexcept;
};

//==============================================================================
inline void CreteVraie::amplitudes (const float* h, float (&v)[phases]) const noexcept
{
    const float* c = poids.data();

    // Two sets of accumulators halve the dependency chain of the additions.
    float a[phases] = {}, b[phases] = {};

    for (int j = 0; j < prisesParPhase; j += 2)
    {
        for (int p = 0; p < phases; ++p)
            a[p] += h[j] * c[j * phases + p];

        for (int p = 0; p < phases; ++p)
            b[p] += h[j + 1] * c[(j + 1) * phases + p];
    }

    for (int p = 0; p < phases; ++p)
        v[p] = std::abs (a[p] + b[p]);
}

//==============================================================================
inline float CreteVraie::traiter (float x) noexcept
{
    historique[(size_t) position] = x;
    historique[(size_t) (position + prisesParPhase)] = x;
    position = position + 1 < prisesParPhase ? position + 1 : 0;

    if (vus < prisesParPhase - 1)
    {
        ++vus;
        return 0.0f;
    }

    float v[phases];
    amplitudes (historique.data() + position, v);
    float crete = 0.0f;

    for (int p = 0; p < phases; ++p)
        crete = v[p] > crete ? v[p] : crete;     // a NaN never wins

    return crete;
}
