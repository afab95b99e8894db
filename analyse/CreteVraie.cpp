#include "CreteVraie.h"

#include "Reechantillonneur.h"   // besselI0

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numbers>

#if defined (__x86_64__) || defined (__i386__)
 #include <immintrin.h>
 #define VERNALUX_X86 1
#endif

namespace
{
    using Table = std::array<float, CreteVraie::phases * CreteVraie::prisesParPhase>;

    /** Kaiser-windowed sinc of 4 T + 1 points centred on 2 T, cut at the input Nyquist
        frequency, split into its four phases. Phase p of age k (k samples before the newest)
        is point 4 k + p: it interpolates the input T/2 - p/4 samples before the newest one,
        so phase 0 is the sample T/2 back exactly (the sinc is zero at every other whole
        sample). Each phase is scaled to sum to 1, so a constant reads as itself. */
    Table concevoir() noexcept
    {
        constexpr int T = CreteVraie::prisesParPhase;
        constexpr int L = CreteVraie::phases;
        constexpr int points = L * T + 1;
        constexpr double beta = 6.0;
        const double i0Beta = besselI0 (beta);

        std::array<double, points> prototype {};

        for (int i = 0; i < points; ++i)
        {
            const double t = (i - 0.5 * L * T) / L;                  // in input samples
            const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (std::numbers::pi * t) / (std::numbers::pi * t);
            const double u = (i - 0.5 * L * T) / (0.5 * L * T);
            const double fenetre = std::abs (u) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - u * u)) / i0Beta;
            prototype[(size_t) i] = sinc * fenetre;
        }

        Table table {};

        for (int p = 0; p < L; ++p)
        {
            double somme = 0.0;

            for (int k = 0; k < T; ++k)
                somme += prototype[(size_t) (L * k + p)];

            // Slot j of the history window (oldest first) has age T - 1 - j.
            for (int j = 0; j < T; ++j)
                table[(size_t) (j * L + p)] = (float) (prototype[(size_t) (L * (T - 1 - j) + p)] / somme);
        }

        return table;
    }
}

namespace
{
    constexpr int T = CreteVraie::prisesParPhase;
    constexpr int L = CreteVraie::phases;

    /** Each weight repeated over 8 lanes, so that a product takes its operand straight from
        memory; the 4-lane path reads the first half of each. */
    struct PoidsDiffuses
    {
        alignas (32) float w[L * T][8];
    };

    const PoidsDiffuses& poidsDiffuses() noexcept
    {
        static const PoidsDiffuses d = []
        {
            PoidsDiffuses r {};
            const auto& c = CreteVraie::coefficients();

            for (size_t i = 0; i < c.size(); ++i)
                for (auto& v : r.w[i])
                    v = c[i];

            return r;
        }();

        return d;
    }

   #if ! VERNALUX_X86
    int noyauSansVecteur (const float*, int, float&) noexcept
    {
        return 0;
    }
   #else
    // Lane l holds window t + i + l; per lane the products and sums come in CreteVraie::amplitudes'
    // order (two accumulators per phase, even taps and odd taps, added at the end), with no fused
    // multiply-add, so each lane's four values are those of the scalar code bit for bit. A
    // maximum taken as "v > m ? v : m" (what maxps does) never lets a NaN in, as in traiter.
    int noyauSse (const float* t, int k, float& crete) noexcept
    {
        const auto& w = poidsDiffuses().w;
        const __m128 signe = _mm_set1_ps (-0.0f);
        __m128 m = _mm_setzero_ps();
        int i = 0;

        for (; i + 4 <= k; i += 4)
        {
            __m128 a[L], b[L];

            for (int p = 0; p < L; ++p)
                a[p] = b[p] = _mm_setzero_ps();

            for (int j = 0; j < T; j += 2)
            {
                const __m128 h0 = _mm_loadu_ps (t + i + j);
                const __m128 h1 = _mm_loadu_ps (t + i + j + 1);

                for (int p = 0; p < L; ++p)
                    a[p] = _mm_add_ps (a[p], _mm_mul_ps (h0, _mm_load_ps (w[j * L + p])));

                for (int p = 0; p < L; ++p)
                    b[p] = _mm_add_ps (b[p], _mm_mul_ps (h1, _mm_load_ps (w[(j + 1) * L + p])));
            }

            for (int p = 0; p < L; ++p)
                m = _mm_max_ps (_mm_andnot_ps (signe, _mm_add_ps (a[p], b[p])), m);
        }

        alignas (16) float v[4];
        _mm_store_ps (v, m);

        for (float x : v)
            crete = x > crete ? x : crete;

        return i;
    }

    __attribute__ ((target ("avx2"))) int noyauAvx2 (const float* t, int k, float& crete) noexcept
    {
        const auto& w = poidsDiffuses().w;
        const __m256 signe = _mm256_set1_ps (-0.0f);
        __m256 m = _mm256_setzero_ps();
        int i = 0;

        for (; i + 8 <= k; i += 8)
        {
            __m256 a[L], b[L];

            for (int p = 0; p < L; ++p)
                a[p] = b[p] = _mm256_setzero_ps();

            for (int j = 0; j < T; j += 2)
            {
                const __m256 h0 = _mm256_loadu_ps (t + i + j);
                const __m256 h1 = _mm256_loadu_ps (t + i + j + 1);

                for (int p = 0; p < L; ++p)
                    a[p] = _mm256_add_ps (a[p], _mm256_mul_ps (h0, _mm256_load_ps (w[j * L + p])));

                for (int p = 0; p < L; ++p)
                    b[p] = _mm256_add_ps (b[p], _mm256_mul_ps (h1, _mm256_load_ps (w[(j + 1) * L + p])));
            }

            for (int p = 0; p < L; ++p)
                m = _mm256_max_ps (_mm256_andnot_ps (signe, _mm256_add_ps (a[p], b[p])), m);
        }

        alignas (32) float v[8];
        _mm256_store_ps (v, m);

        for (float x : v)
            crete = x > crete ? x : crete;

        // The 4-lane path takes what is left of whole vectors.
        return i + noyauSse (t + i, k - i, crete);
    }
   #endif

    bool avx2Choisi() noexcept
    {
       #if VERNALUX_X86
        const char* e = std::getenv ("VERNALUX_ESSAI_SANS_AVX2");
        const bool refuse = e != nullptr && std::strcmp (e, "1") == 0;
        return ! refuse && __builtin_cpu_supports ("avx2");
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

bool CreteVraie::avx2Actif() noexcept
{
    return avx2Retenu();
}

const std::array<float, CreteVraie::phases * CreteVraie::prisesParPhase>& CreteVraie::coefficients() noexcept
{
    static const Table table = concevoir();
    return table;
}

CreteVraie::CreteVraie() noexcept
    : poids (coefficients())
{
    // The choice and the broadcast weights are made here, never on first use by traiterBloc.
    poidsDiffuses();

   #if VERNALUX_X86
    noyau = avx2Retenu() ? noyauAvx2 : noyauSse;
   #else
    noyau = noyauSansVecteur;
   #endif
}

void CreteVraie::reinitialiser() noexcept
{
    historique.fill (0.0f);
    position = 0;
    vus = 0;
}

float CreteVraie::traiterBloc (const float* x, int n) noexcept
{
    float crete = 0.0f;

    // Start-up sample by sample, so the block loop below never needs the count.
    for (; n > 0 && vus < T - 1; ++x, --n)
        traiter (*x);

    if (n <= 0)
        return crete;

    // The T - 1 newest samples head the work space; each tranche of input follows them.
    std::copy_n (historique.begin() + position + 1, T - 1, tampon.begin());

    while (n > 0)
    {
        const int k = n < tranche ? n : tranche;
        std::copy_n (x, k, tampon.begin() + (T - 1));

        // Whole vectors of windows, then the rest one by one. Every value is the scalar code's,
        // and a maximum of the same values in any order is the same value.
        for (int i = noyau (tampon.data(), k, crete); i < k; ++i)
        {
            float v[phases];
            amplitudes (tampon.data() + i, v);

            for (int p = 0; p < phases; ++p)
                crete = v[p] > crete ? v[p] : crete;
        }

        std::copy_n (tampon.begin() + k, T - 1, tampon.begin());
        x += k;
        n -= k;
    }

    // Back into the ring, twins included: with position T - 1 the next sample lands in slots
    // T - 1 and 2T - 1 and the window is then slots 0 .. T - 1.
    for (int j = 0; j < T - 1; ++j)
    {
        historique[(size_t) j] = tampon[(size_t) j];
        historique[(size_t) (j + T)] = tampon[(size_t) j];
    }

    position = T - 1;
    return crete;
}
