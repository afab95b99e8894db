// Cost per sample of the true-peak detector and of one spectral frame, beside the 4-point
// cubic detector it replaced (the cheap reference) and a plain copy.

#include <benchmark/benchmark.h>

#include "analyse/CreteVraie.h"
#include "analyse/AnalyseFrequentielle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
    constexpr int tailleBloc = 8192;   // the analysis thread's largest drain block

    std::vector<float> bruit (int n)
    {
        std::mt19937 alea (7);
        std::uniform_real_distribution<float> valeur (-1.0f, 1.0f);
        std::vector<float> x ((size_t) n);

        for (auto& v : x)
            v = valeur (alea);

        return x;
    }

    /** The 4-point Catmull-Rom reading at 0, 1/4, 1/2 and 3/4 of each interval. */
    struct CubiqueQuatrePoints
    {
        double h[4] {};
        long long vus = 0;

        double traiterBloc (const float* x, int n) noexcept
        {
            double crete = 0.0;

            for (int i = 0; i < n; ++i)
            {
                h[0] = h[1]; h[1] = h[2]; h[2] = h[3]; h[3] = x[i];

                if (vus++ <= 2)
                    continue;

                const double q = h[0], r = h[1], p = h[2], s = h[3];
                const double b = p - q, c = 2.0 * q - 5.0 * r + 4.0 * p - s, d = 3.0 * r - q - 3.0 * p + s;
                const double v1 = 0.5 * (2.0 * r + b * 0.25 + c * 0.0625 + d * 0.015625);
                const double v2 = 0.5 * (2.0 * r + b * 0.5 + c * 0.25 + d * 0.125);
                const double v3 = 0.5 * (2.0 * r + b * 0.75 + c * 0.5625 + d * 0.421875);
                crete = std::max ({ crete, std::abs (r), std::abs (v1), std::abs (v2), std::abs (v3) });
            }

            return crete;
        }
    };

    /** A peak detector fed one block of noise at a time through its block entry. */
    template <typename Detecteur>
    void parBloc (benchmark::State& etat)
    {
        const auto x = bruit (tailleBloc);
        Detecteur detecteur;

        for (auto _ : etat)
            benchmark::DoNotOptimize (detecteur.traiterBloc (x.data(), tailleBloc));

        etat.SetItemsProcessed (etat.iterations() * tailleBloc);
    }
}

static void copieReference (benchmark::State& etat)
{
    const auto x = bruit (tailleBloc);
    std::vector<float> y (x.size());

    for (auto _ : etat)
    {
        std::memcpy (y.data(), x.data(), x.size() * sizeof (float));
        benchmark::DoNotOptimize (y.data());
        benchmark::ClobberMemory();
    }

    etat.SetItemsProcessed (etat.iterations() * tailleBloc);
}

static void cubiqueQuatrePoints (benchmark::State& etat)   { parBloc<CubiqueQuatrePoints> (etat); }
static void creteVraieBloc (benchmark::State& etat)        { parBloc<CreteVraie> (etat); }

static void creteVraieParEchantillon (benchmark::State& etat)
{
    const auto x = bruit (tailleBloc);
    CreteVraie crete;

    for (auto _ : etat)
    {
        float m = 0.0f;

        for (float v : x)
            m = std::max (m, crete.traiter (v));

        benchmark::DoNotOptimize (m);
    }

    etat.SetItemsProcessed (etat.iterations() * tailleBloc);
}

/** One frame every hop: items are the hop's samples, so the rate compares with the per-sample pieces. */
static void trameSpectre (benchmark::State& etat)
{
    Spectre spectre;
    spectre.preparer ((double) etat.range (0));
    const int n = spectre.tailleFft();
    const auto anneau = bruit (n);
    std::vector<double> somme ((size_t) n / 2), decroissant ((size_t) n / 2);

    for (auto _ : etat)
    {
        spectre.trameSpectre (anneau.data(), 17, somme.data(), decroissant.data());
        benchmark::DoNotOptimize (somme.data());
    }

    etat.SetItemsProcessed (etat.iterations() * spectre.sautFft());
}

BENCHMARK (copieReference);
BENCHMARK (cubiqueQuatrePoints);
BENCHMARK (creteVraieBloc);
BENCHMARK (creteVraieParEchantillon);
BENCHMARK (trameSpectre)->Arg (48000)->Arg (96000);

BENCHMARK_MAIN();
