#pragma once

#include <array>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define VERNALUX_SSE2 1
 #include <emmintrin.h>
#else
 #define VERNALUX_SSE2 0
#endif

//==============================================================================
/** One direct-form-I section, normalised so that a0 = 1. Double precision throughout. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double traiter (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void effacer() noexcept                     { x1 = x2 = y1 = y2 = 0.0; }
};

/** One K-weighting stage for both channels (index = channel). */
struct PonderationK
{
    std::array<Biquad, 2> canal;

    void effacer() noexcept                     { canal[0].effacer(); canal[1].effacer(); }
};

/** Writes the coefficients of the two K-weighting stages (high shelf, then high-pass) for a
    sample rate into both channels of each stage, and zeroes their states. At 48 kHz (within
    0.5 Hz) the published coefficients; elsewhere the bilinear designs of the same analogue
    filters. A rate too low for the shelf's centre frequency still gives a stable filter. */
void concevoirPonderationK (double frequence, PonderationK& plateau, PonderationK& passeHaut) noexcept;

//==============================================================================
/** Flushes denormals to zero on this thread for its lifetime, and puts the previous mode back.
    The filters' states decay into denormals after a few seconds of digital silence, which can
    cost a hundred times the normal time per operation. */
class SansDenormaux
{
public:
    SansDenormaux() noexcept
    {
       #if VERNALUX_SSE2
        precedent = _mm_getcsr();
        _mm_setcsr (precedent | 0x8040u);   // flush to zero (bit 15), denormals are zero (bit 6)
       #endif
    }

    ~SansDenormaux()
    {
       #if VERNALUX_SSE2
        _mm_setcsr (precedent);
       #endif
    }

    SansDenormaux (const SansDenormaux&) = delete;
    SansDenormaux& operator= (const SansDenormaux&) = delete;

private:
    unsigned int precedent = 0;
};
