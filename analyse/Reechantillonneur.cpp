#include "Reechantillonneur.h"

#include "PonderationK.h"   // VERNALUX_SSE2

#include <algorithm>
#include <cmath>
#include <numbers>

double besselI0 (double x) noexcept
{
    double terme = 1.0, somme = 1.0;

    for (int k = 1; k < 80; ++k)
    {
        const double q = x / (2.0 * k);
        terme *= q * q;
        somme += terme;

        if (terme < 1e-14 * somme)
            break;
    }

    return somme;
}

namespace
{
    // 64 products and their sum in double. Four partial sums: the order of the additions is not
    // the naive one, but every operation keeps double precision before the final rounding.
    inline float produitScalaire (const float* h, const float* c) noexcept
    {
       #if VERNALUX_SSE2
        __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();

        for (int j = 0; j < Reechantillonneur::prises; j += 8)
        {
            const __m128 h0 = _mm_loadu_ps (h + j),     c0 = _mm_loadu_ps (c + j);
            const __m128 h1 = _mm_loadu_ps (h + j + 4), c1 = _mm_loadu_ps (c + j + 4);
            s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_cvtps_pd (h0), _mm_cvtps_pd (c0)));
            s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (h0, h0)), _mm_cvtps_pd (_mm_movehl_ps (c0, c0))));
            s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_cvtps_pd (h1), _mm_cvtps_pd (c1)));
            s3 = _mm_add_pd (s3, _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (h1, h1)), _mm_cvtps_pd (_mm_movehl_ps (c1, c1))));
        }

        const __m128d s = _mm_add_pd (_mm_add_pd (s0, s1), _mm_add_pd (s2, s3));
        return (float) (_mm_cvtsd_f64 (s) + _mm_cvtsd_f64 (_mm_unpackhi_pd (s, s)));
       #else
        double s[4] = {};

        for (int j = 0; j < Reechantillonneur::prises; j += 4)
            for (int k = 0; k < 4; ++k)
                s[k] += (double) h[j + k] * (double) c[j + k];

        return (float) ((s[0] + s[1]) + (s[2] + s[3]));
       #endif
    }
}

void Reechantillonneur::concevoir (int L, int M)
{
    facteurL = std::clamp (L, 1, 1024);
    facteurM = std::clamp (M, 1, 1024);

    constexpr double beta = 7.85726;
    const double i0Beta = besselI0 (beta);
    const int demi = (prises / 2) * facteurL;
    const int points = prises * facteurL + 1;
    const double coupure = 0.5 * std::min (1.0, (double) facteurL / facteurM);   // cycles per input sample

    std::vector<double> prototype ((size_t) points);

    for (int i = 0; i < points; ++i)
    {
        const double t = (double) (i - demi) / facteurL;    // in input samples
        const double h = std::abs (t) < 1e-12 ? 2.0 * coupure
                                              : std::sin (2.0 * std::numbers::pi * coupure * t) / (std::numbers::pi * t);
        const double u = (double) (i - demi) / demi;
        const double w = std::abs (u) > 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - u * u)) / i0Beta;
        prototype[(size_t) i] = w * h;
    }

    coefficients.assign ((size_t) facteurL * prises, 0.0f);

    for (int j = 0; j < facteurL; ++j)
    {
        double somme = 0.0;

        for (int m = 0; m < prises; ++m)
            somme += prototype[(size_t) (j + m * facteurL)];

        for (int k = 0; k < prises; ++k)
            coefficients[(size_t) j * prises + (size_t) k] = (float) (prototype[(size_t) (j + (prises - 1 - k) * facteurL)] / somme);
    }

    historique.assign (2 * prises, 0.0f);
    vider();
}

void Reechantillonneur::vider() noexcept
{
    std::fill (historique.begin(), historique.end(), 0.0f);
    position = 0;
    nombreSorties = 0;
    nombreEntrees = 0;
    phaseCourante = 0;
    origine = 0;
}

std::int64_t Reechantillonneur::sortiesAuPlus (std::int64_t n) const noexcept
{
    return (n * facteurL + facteurM - 1) / facteurM + 1;
}

void Reechantillonneur::traiter (const float* entree, int n, std::vector<float>& sortie)
{
    if (n < 1 || historique.empty())
        return;

    float* h = historique.data();
    const float* c = coefficients.data();
    const int L = facteurL, M = facteurM;

    for (int t = 0; t < n; ++t)
    {
        const float x = entree[t];
        h[position] = x;
        h[position + prises] = x;
        const std::int64_t i = nombreEntrees++;
        position = (position + 1) & (prises - 1);

        while (i >= origine + prises / 2)
        {
            sortie.push_back (produitScalaire (h + position, c + (size_t) phaseCourante * prises));
            ++nombreSorties;
            phaseCourante += M;

            if (phaseCourante >= L)
            {
                if (M < L)
                {
                    phaseCourante -= L;
                    ++origine;
                }
                else
                {
                    const int q = phaseCourante / L;
                    origine += q;
                    phaseCourante -= q * L;
                }
            }
        }
    }
}
