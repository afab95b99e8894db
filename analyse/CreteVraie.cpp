#include "CreteVraie.h"

#include "Reechantillonneur.h"   // besselI0

#include <algorithm>
#include <numbers>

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

const std::array<float, CreteVraie::phases * CreteVraie::prisesParPhase>& CreteVraie::coefficients() noexcept
{
    static const Table table = concevoir();
    return table;
}

CreteVraie::CreteVraie() noexcept
    : poids (coefficients())
{
}

void CreteVraie::reinitialiser() noexcept
{
    historique.fill (0.0f);
    position = 0;
    vus = 0;
}

float CreteVraie::traiterBloc (const float* x, int n) noexcept
{
    constexpr int T = prisesParPhase;
    float crete = 0.0f;

    // Start-up sample by sample, so the block loop below never needs the count.
    for (; n > 0 && vus < T - 1; ++x, --n)
        traiter (*x);

    if (n <= 0)
        return crete;

    // The T - 1 newest samples head the work space; each tranche of input follows them.
    std::copy_n (historique.begin() + position + 1, T - 1, tampon.begin());

    float max[phases] = {};

    while (n > 0)
    {
        const int k = n < tranche ? n : tranche;
        std::copy_n (x, k, tampon.begin() + (T - 1));

        for (int i = 0; i < k; ++i)
        {
            float v[phases];
            amplitudes (tampon.data() + i, v);

            for (int p = 0; p < phases; ++p)
                max[p] = v[p] > max[p] ? v[p] : max[p];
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

    for (int p = 0; p < phases; ++p)
        crete = max[p] > crete ? max[p] : crete;

    return crete;
}
