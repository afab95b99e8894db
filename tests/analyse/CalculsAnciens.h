#pragma once

// The engine's transform and true-peak block loop as they were in scalar code, and its resampler
// as it was (one output at a time from a float history), kept as the references that the vector
// and library paths are checked and timed against.

#include "analyse/CreteVraie.h"
#include "analyse/PonderationK.h"   // VERNALUX_SSE2
#include "analyse/Reechantillonneur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace ancien
{
    /** Radix-2 in place on twiddles per stage: bit reversal, then butterflies. */
    class Fft
    {
    public:
        void preparer (int taille)
        {
            int puissance = 2;

            while (puissance < taille && puissance < (1 << 30))
                puissance *= 2;

            n = puissance;
            cosinus.assign ((size_t) n, 0.0);
            sinus.assign ((size_t) n, 0.0);

            for (int k = 1; k < n; k *= 2)
            {
                for (int i = 0; i < k; ++i)
                {
                    const double angle = -std::numbers::pi * i / k;
                    cosinus[(size_t) (k - 1 + i)] = std::cos (angle);
                    sinus[(size_t) (k - 1 + i)] = std::sin (angle);
                }
            }
        }

        int taille() const noexcept     { return n; }

        void fft (double* reel, double* imaginaire) const noexcept
        {
            for (int i = 0, j = 0; i < n - 1; ++i)
            {
                if (i < j)
                {
                    std::swap (reel[i], reel[j]);
                    std::swap (imaginaire[i], imaginaire[j]);
                }

                int b = n / 2;

                while (j >= b)
                {
                    j -= b;
                    b /= 2;
                }

                j += b;
            }

            for (int k = 1; k < n; k *= 2)
            {
                const double* wr = cosinus.data() + (k - 1);
                const double* wi = sinus.data() + (k - 1);

                for (int debut = 0; debut < n; debut += 2 * k)
                {
                    double* ar = reel + debut;
                    double* ai = imaginaire + debut;
                    double* br = ar + k;
                    double* bi = ai + k;

                    for (int i = 0; i < k; ++i)
                    {
                        const double tr = br[i] * wr[i] - bi[i] * wi[i];
                        const double ti = br[i] * wi[i] + bi[i] * wr[i];
                        br[i] = ar[i] - tr;
                        bi[i] = ai[i] - ti;
                        ar[i] += tr;
                        ai[i] += ti;
                    }
                }
            }
        }

    private:
        int n = 0;
        std::vector<double> cosinus, sinus;
    };

    /** The detector's block loop one window at a time, four phases per window. */
    class CreteVraie
    {
    public:
        static constexpr int T = ::CreteVraie::prisesParPhase;
        static constexpr int L = ::CreteVraie::phases;

        float traiterBloc (const float* x, int n) noexcept
        {
            float crete = 0.0f;

            for (; n > 0 && vus < T - 1; ++x, --n)
            {
                historique[(size_t) position] = *x;
                historique[(size_t) (position + T)] = *x;
                position = position + 1 < T ? position + 1 : 0;
                ++vus;
            }

            if (n <= 0)
                return crete;

            std::copy_n (historique.begin() + position + 1, T - 1, tampon.begin());
            float max[L] = {};

            while (n > 0)
            {
                const int k = n < tranche ? n : tranche;
                std::copy_n (x, k, tampon.begin() + (T - 1));

                for (int i = 0; i < k; ++i)
                {
                    float v[L];
                    amplitudes (tampon.data() + i, v);

                    for (int p = 0; p < L; ++p)
                        max[p] = v[p] > max[p] ? v[p] : max[p];
                }

                std::copy_n (tampon.begin() + k, T - 1, tampon.begin());
                x += k;
                n -= k;
            }

            for (int j = 0; j < T - 1; ++j)
            {
                historique[(size_t) j] = tampon[(size_t) j];
                historique[(size_t) (j + T)] = tampon[(size_t) j];
            }

            position = T - 1;

            for (int p = 0; p < L; ++p)
                crete = max[p] > crete ? max[p] : crete;

            return crete;
        }

    private:
        static constexpr int tranche = 256;
        alignas (16) std::array<float, L * T> poids = ::CreteVraie::coefficients();
        alignas (16) std::array<float, 2 * T> historique {};
        alignas (16) std::array<float, T - 1 + tranche> tampon {};
        int position = 0;
        int vus = 0;

        void amplitudes (const float* h, float (&v)[L]) const noexcept
        {
            const float* c = poids.data();
            float a[L] = {}, b[L] = {};

            for (int j = 0; j < T; j += 2)
            {
                for (int p = 0; p < L; ++p)
                    a[p] += h[j] * c[j * L + p];

                for (int p = 0; p < L; ++p)
                    b[p] += h[j + 1] * c[(j + 1) * L + p];
            }

            for (int p = 0; p < L; ++p)
                v[p] = std::abs (a[p] + b[p]);
        }
    };

    /** The resampler's filter and loop: its float taps are the current ones (the design did not
        change); each output converts its 64 inputs and taps to double and sums them in four
        registers of two lanes (plain code: four partial sums). */
    class Reechantillonneur
    {
    public:
        static constexpr int prises = ::Reechantillonneur::prises;

        void concevoir (int L, int M)
        {
            ::Reechantillonneur r;
            r.concevoir (L, M);
            facteurL = r.interpolation();
            facteurM = r.decimation();
            coefficients.assign (r.phase (0), r.phase (0) + (size_t) facteurL * prises);
            historique.assign (2 * prises, 0.0f);
            position = 0;
            nombreEntrees = 0;
            phaseCourante = 0;
            origine = 0;
        }

        void traiter (const float* entree, int n, std::vector<float>& sortie)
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

    private:
        int facteurL = 1, facteurM = 1;
        std::vector<float> coefficients, historique;
        int position = 0;
        std::int64_t nombreEntrees = 0;
        int phaseCourante = 0;
        std::int64_t origine = 0;

        static float produitScalaire (const float* h, const float* c) noexcept
        {
           #if VERNALUX_SSE2
            __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();

            for (int j = 0; j < prises; j += 8)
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

            for (int j = 0; j < prises; j += 4)
                for (int k = 0; k < 4; ++k)
                    s[k] += (double) h[j + k] * (double) c[j + k];

            return (float) ((s[0] + s[1]) + (s[2] + s[3]));
           #endif
        }
    };
}
