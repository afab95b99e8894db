#include "Reechantillonneur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <numbers>

#if defined (__x86_64__) || defined (__i386__) || defined (_M_X64)
 #include <immintrin.h>
 #define VERNALUX_X86 1
#else
 #define VERNALUX_X86 0
#endif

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
    constexpr int P = Reechantillonneur::prises;

    // Every path sums in this order, the one of the former one-output SSE2 loop: partial sum r
    // (0..7) takes taps r, r + 8 ... r + 56 in turn, starting from +0; then ((s0 + s2) + (s4 + s6))
    // + ((s1 + s3) + (s5 + s7)), rounded once to float. A product of two floats is exact in
    // double, so the AVX2 path's fused multiply-adds round exactly as a product then a sum.
   #if ! VERNALUX_X86
    float produit (const double* h, const double* w) noexcept
    {
        double s[8] = {};

        for (int j = 0; j < P; j += 8)
            for (int r = 0; r < 8; ++r)
                s[r] += h[j + r] * w[j + r];

        return (float) (((s[0] + s[2]) + (s[4] + s[6])) + ((s[1] + s[3]) + (s[5] + s[7])));
    }

    void noyauScalaire (const double* x, const int* debuts, const double* const* lignes, int residus, int compte, int L,
                        int M, float* y) noexcept
    {
        for (int j = 0; j < residus; ++j)
            for (int k = j, d = debuts[j]; k < compte; k += L, d += M)
                y[k] = produit (x + d, lignes[j]);
    }
   #else
    // SSE2: four registers of two lanes, (s0, s1), (s2, s3), (s4, s5), (s6, s7); their sum
    // pairs them as the order says.
    inline float sommeSse2 (__m128d s0, __m128d s1, __m128d s2, __m128d s3) noexcept
    {
        const __m128d s = _mm_add_pd (_mm_add_pd (s0, s1), _mm_add_pd (s2, s3));
        return (float) (_mm_cvtsd_f64 (s) + _mm_cvtsd_f64 (_mm_unpackhi_pd (s, s)));
    }

    inline float produitSse2 (const double* h, const double* w) noexcept
    {
        __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;

        for (int i = 0; i < P; i += 8)
        {
            s0 = _mm_add_pd (s0, _mm_mul_pd (_mm_loadu_pd (h + i), _mm_load_pd (w + i)));
            s1 = _mm_add_pd (s1, _mm_mul_pd (_mm_loadu_pd (h + i + 2), _mm_load_pd (w + i + 2)));
            s2 = _mm_add_pd (s2, _mm_mul_pd (_mm_loadu_pd (h + i + 4), _mm_load_pd (w + i + 4)));
            s3 = _mm_add_pd (s3, _mm_mul_pd (_mm_loadu_pd (h + i + 6), _mm_load_pd (w + i + 6)));
        }

        return sommeSse2 (s0, s1, s2, s3);
    }

    // Two windows of one phase at a time: each tap is loaded once for both.
    void noyauSse2 (const double* x, const int* debuts, const double* const* lignes, int residus, int compte, int L, int M,
                    float* y) noexcept
    {
        for (int j = 0; j < residus; ++j)
        {
            const double* w = lignes[j];
            int k = j, d = debuts[j];

            for (; k + L < compte; k += 2 * L, d += 2 * M)
            {
                const double* h0 = x + d;
                const double* h1 = h0 + M;
                __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;

                for (int i = 0; i < P; i += 8)
                {
                    const __m128d u0 = _mm_load_pd (w + i), u1 = _mm_load_pd (w + i + 2);
                    const __m128d u2 = _mm_load_pd (w + i + 4), u3 = _mm_load_pd (w + i + 6);
                    a0 = _mm_add_pd (a0, _mm_mul_pd (_mm_loadu_pd (h0 + i), u0));
                    a1 = _mm_add_pd (a1, _mm_mul_pd (_mm_loadu_pd (h0 + i + 2), u1));
                    a2 = _mm_add_pd (a2, _mm_mul_pd (_mm_loadu_pd (h0 + i + 4), u2));
                    a3 = _mm_add_pd (a3, _mm_mul_pd (_mm_loadu_pd (h0 + i + 6), u3));
                    b0 = _mm_add_pd (b0, _mm_mul_pd (_mm_loadu_pd (h1 + i), u0));
                    b1 = _mm_add_pd (b1, _mm_mul_pd (_mm_loadu_pd (h1 + i + 2), u1));
                    b2 = _mm_add_pd (b2, _mm_mul_pd (_mm_loadu_pd (h1 + i + 4), u2));
                    b3 = _mm_add_pd (b3, _mm_mul_pd (_mm_loadu_pd (h1 + i + 6), u3));
                }

                y[k] = sommeSse2 (a0, a1, a2, a3);
                y[k + L] = sommeSse2 (b0, b1, b2, b3);
            }

            if (k < compte)
                y[k] = produitSse2 (x + d, w);
        }
    }

    // AVX2 and FMA: two registers of four lanes, (s0 .. s3) and (s4 .. s7); the halves of each
    // added give the SSE2 path's (s0 + s2, s1 + s3) and (s4 + s6, s5 + s7). The multiply-adds
    // free the adders, which bound the loop without them (a fifth of the time).
    __attribute__ ((target ("avx2,fma"))) inline float sommeAvx2 (__m256d a, __m256d b) noexcept
    {
        const __m128d a2 = _mm_add_pd (_mm256_castpd256_pd128 (a), _mm256_extractf128_pd (a, 1));
        const __m128d b2 = _mm_add_pd (_mm256_castpd256_pd128 (b), _mm256_extractf128_pd (b, 1));
        const __m128d s = _mm_add_pd (a2, b2);
        return (float) (_mm_cvtsd_f64 (s) + _mm_cvtsd_f64 (_mm_unpackhi_pd (s, s)));
    }

    __attribute__ ((target ("avx2,fma"))) inline float produitAvx2 (const double* h, const double* w) noexcept
    {
        __m256d a = _mm256_setzero_pd(), b = a;

        for (int i = 0; i < P; i += 8)
        {
            a = _mm256_fmadd_pd (_mm256_loadu_pd (h + i), _mm256_load_pd (w + i), a);
            b = _mm256_fmadd_pd (_mm256_loadu_pd (h + i + 4), _mm256_load_pd (w + i + 4), b);
        }

        return sommeAvx2 (a, b);
    }

    // Four windows of one phase at a time in ten registers: nothing goes to the stack (MinGW-w64
    // does not align its stack for a spilled 32-byte register).
    __attribute__ ((target ("avx2,fma"))) void noyauAvx2 (const double* x, const int* debuts, const double* const* lignes,
                                                        int residus, int compte, int L, int M, float* y) noexcept
    {
        for (int j = 0; j < residus; ++j)
        {
            const double* w = lignes[j];
            int k = j, d = debuts[j];

            for (; k + 3 * L < compte; k += 4 * L, d += 4 * M)
            {
                const double* h0 = x + d;
                const double* h1 = h0 + M;
                const double* h2 = h1 + M;
                const double* h3 = h2 + M;
                __m256d a0 = _mm256_setzero_pd(), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0;

                for (int i = 0; i < P; i += 8)
                {
                    const __m256d u = _mm256_load_pd (w + i), v = _mm256_load_pd (w + i + 4);
                    a0 = _mm256_fmadd_pd (_mm256_loadu_pd (h0 + i), u, a0);
                    b0 = _mm256_fmadd_pd (_mm256_loadu_pd (h0 + i + 4), v, b0);
                    a1 = _mm256_fmadd_pd (_mm256_loadu_pd (h1 + i), u, a1);
                    b1 = _mm256_fmadd_pd (_mm256_loadu_pd (h1 + i + 4), v, b1);
                    a2 = _mm256_fmadd_pd (_mm256_loadu_pd (h2 + i), u, a2);
                    b2 = _mm256_fmadd_pd (_mm256_loadu_pd (h2 + i + 4), v, b2);
                    a3 = _mm256_fmadd_pd (_mm256_loadu_pd (h3 + i), u, a3);
                    b3 = _mm256_fmadd_pd (_mm256_loadu_pd (h3 + i + 4), v, b3);
                }

                y[k] = sommeAvx2 (a0, b0);
                y[k + L] = sommeAvx2 (a1, b1);
                y[k + 2 * L] = sommeAvx2 (a2, b2);
                y[k + 3 * L] = sommeAvx2 (a3, b3);
            }

            // What is left of the phase (short pieces leave three or four windows per phase).
            if (k + L < compte)
            {
                const double* h0 = x + d;
                const double* h1 = h0 + M;
                __m256d a0 = _mm256_setzero_pd(), b0 = a0, a1 = a0, b1 = a0;

                for (int i = 0; i < P; i += 8)
                {
                    const __m256d u = _mm256_load_pd (w + i), v = _mm256_load_pd (w + i + 4);
                    a0 = _mm256_fmadd_pd (_mm256_loadu_pd (h0 + i), u, a0);
                    b0 = _mm256_fmadd_pd (_mm256_loadu_pd (h0 + i + 4), v, b0);
                    a1 = _mm256_fmadd_pd (_mm256_loadu_pd (h1 + i), u, a1);
                    b1 = _mm256_fmadd_pd (_mm256_loadu_pd (h1 + i + 4), v, b1);
                }

                y[k] = sommeAvx2 (a0, b0);
                y[k + L] = sommeAvx2 (a1, b1);
                k += 2 * L;
                d += 2 * M;
            }

            if (k < compte)
                y[k] = produitAvx2 (x + d, w);
        }
    }
   #endif

    bool avx2Choisi() noexcept
    {
       #if VERNALUX_X86
        const char* e = std::getenv ("VERNALUX_ESSAI_SANS_AVX2");
        const bool refuse = e != nullptr && std::strcmp (e, "1") == 0;
        return ! refuse && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
       #else
        return false;
       #endif
    }

    bool avx2Retenu() noexcept
    {
        static const bool oui = avx2Choisi();
        return oui;
    }
}

bool Reechantillonneur::avx2Actif() noexcept
{
    return avx2Retenu();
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

    coefficientsDouble.assign ((size_t) facteurL, Ligne {});

    for (int j = 0; j < facteurL; ++j)
        std::copy_n (phase (j), prises, coefficientsDouble[(size_t) j].c);

    tampon.assign ((size_t) (prises - 1 + tranche), 0.0);
    debuts.assign ((size_t) facteurL, 0);
    lignes.assign ((size_t) facteurL, nullptr);

   #if VERNALUX_X86
    noyau = avx2Retenu() ? noyauAvx2 : noyauSse2;
   #else
    noyau = noyauScalaire;
   #endif

    vider();
}

void Reechantillonneur::vider() noexcept
{
    std::fill (tampon.begin(), tampon.end(), 0.0);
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
    if (n < 1 || tampon.empty())
        return;

    double* x = tampon.data();
    const int L = facteurL, M = facteurM;

    while (n > 0)
    {
        // x[0 .. 62] holds inputs e - 63 .. e - 1 (zeros before the first), x[63 + t] input e + t.
        const int k = std::min (n, tranche);
        const std::int64_t e = nombreEntrees;

        for (int t = 0; t < k; ++t)
            x[prises - 1 + t] = (double) entree[t];

        // The output of origin o interpolates inputs o - 31 .. o + 32, i.e. x[o - e + 32 ..
        // o - e + 95]; it is due once input o + 32 is here. The earlier ones were all given, so
        // o - e + 32 >= 0. Output j from now has origin origine + floor ((phase + j M) / L): due
        // for j below ceil (((R + 1) L - phase) / M), R = e + k - 33 - origine.
        const std::int64_t reste = e + k - 1 - prises / 2 - origine;

        if (reste >= 0)
        {
            const auto compte = (int) (((reste + 1) * L - phaseCourante + M - 1) / M);
            const int residus = std::min (compte, L);
            auto o = origine;
            int p = phaseCourante;

            // The first output of each residue; the others follow M inputs apart.
            for (int j = 0; j < residus; ++j)
            {
                debuts[(size_t) j] = (int) (o - e + prises / 2);
                lignes[(size_t) j] = coefficientsDouble[(size_t) p].c;
                p += M;

                if (p >= L)
                {
                    // A division only when decimating: at most one step when interpolating.
                    const int q = M < L ? 1 : p / L;
                    o += q;
                    p -= q * L;
                }
            }

            const auto avant = sortie.size();
            sortie.resize (avant + (size_t) compte);
            noyau (x, debuts.data(), lignes.data(), residus, compte, L, M, sortie.data() + avant);

            const std::int64_t pas = (std::int64_t) phaseCourante + (std::int64_t) compte * M;
            origine += pas / L;
            phaseCourante = (int) (pas % L);
            nombreSorties += compte;
        }

        // The 63 newest inputs head the work space for the next tranche.
        std::copy (x + k, x + k + prises - 1, x);
        nombreEntrees += k;
        entree += k;
        n -= k;
    }
}
