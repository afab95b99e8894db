// Cost per sample of the true-peak detector and of one spectral frame, beside the 4-point
// cubic detector it replaced (the cheap reference) and a plain copy; and per stereo frame, the
// detector and the engine's mid and side spectra beside the scalar code they replaced
// (tests/analyse/CalculsAnciens.h); per input sample, the resampler from 44.1 to 48 kHz and from
// 176.4 to 192 kHz beside the code it replaced, fed blocks of 8192 and 512 samples.
// VERNALUX_ESSAI_SANS_AVX2=1 times the path of a processor without AVX2.

#include <benchmark/benchmark.h>

#include "analyse/CreteVraie.h"
#include "analyse/AnalyseFrequentielle.h"
#include "tests/analyse/CalculsAnciens.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>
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

    /** Two channels, as the engine runs them: items are stereo frames. */
    template <typename Detecteur>
    void parBlocStereo (benchmark::State& etat)
    {
        const auto g = bruit (tailleBloc), d = bruit (tailleBloc + 1);
        Detecteur gauche, droite;

        for (auto _ : etat)
        {
            benchmark::DoNotOptimize (gauche.traiterBloc (g.data(), tailleBloc));
            benchmark::DoNotOptimize (droite.traiterBloc (d.data() + 1, tailleBloc));
        }

        etat.SetItemsProcessed (etat.iterations() * tailleBloc);
        if constexpr (std::is_same_v<Detecteur, CreteVraie>)
            etat.SetLabel (CreteVraie::avx2Actif() ? "avx2" : "sans avx2");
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
static void creteStereoAncienne (benchmark::State& etat)   { parBlocStereo<ancien::CreteVraie> (etat); }
static void creteStereo (benchmark::State& etat)           { parBlocStereo<CreteVraie> (etat); }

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

/** The engine's stereo frame as it was: mid and side in one complex scalar transform, split by
    symmetry into both spectra. Items are the hop's stereo frames. */
static void spectreStereoAncien (benchmark::State& etat)
{
    const int n = tailleFftPour ((double) etat.range (0));
    ancien::Fft fft;
    fft.preparer (n);
    const auto milieu = bruit (n), cote = bruit (n + 1);
    std::vector<float> w ((size_t) n);
    remplirFenetreHann (w.data(), n);
    std::vector<double> re ((size_t) n), im ((size_t) n);
    std::vector<double> sm ((size_t) n / 2), smd ((size_t) n / 2), sc ((size_t) n / 2), scd ((size_t) n / 2);
    const double d = 0.98;

    for (auto _ : etat)
    {
        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] = (double) milieu[(size_t) i] * w[(size_t) i];
            im[(size_t) i] = (double) cote[(size_t) i] * w[(size_t) i];
        }

        fft.fft (re.data(), im.data());

        for (int k = 0; k < n / 2; ++k)
        {
            const int miroir = (n - k) & (n - 1);
            const double sr = re[(size_t) k] + re[(size_t) miroir], di = im[(size_t) k] - im[(size_t) miroir];
            const double si = im[(size_t) k] + im[(size_t) miroir], dr = re[(size_t) k] - re[(size_t) miroir];
            const double pm = (sr * sr + di * di) * 0.25, pc = (si * si + dr * dr) * 0.25;
            sm[(size_t) k] += pm;
            smd[(size_t) k] = smd[(size_t) k] * d + pm;
            sc[(size_t) k] += pc;
            scd[(size_t) k] = scd[(size_t) k] * d + pc;
        }

        benchmark::DoNotOptimize (sm.data());
        benchmark::DoNotOptimize (sc.data());
    }

    etat.SetItemsProcessed (etat.iterations() * n / 2);
}

/** The same frame now: one real transform each for mid and side. */
static void spectreStereo (benchmark::State& etat)
{
    Spectre spectre;
    spectre.preparer ((double) etat.range (0));
    const int n = spectre.tailleFft();
    const auto milieu = bruit (n), cote = bruit (n + 1);
    std::vector<double> sm ((size_t) n / 2), smd ((size_t) n / 2), sc ((size_t) n / 2), scd ((size_t) n / 2);

    for (auto _ : etat)
    {
        spectre.trameSpectre (milieu.data(), 17, sm.data(), smd.data());
        spectre.trameSpectre (cote.data(), 17, sc.data(), scd.data());
        benchmark::DoNotOptimize (sm.data());
        benchmark::DoNotOptimize (sc.data());
    }

    etat.SetItemsProcessed (etat.iterations() * spectre.sautFft());
}

namespace
{
    /** One channel from 44.1 to 48 kHz (the same ratio as 176.4 to 192 kHz), block after block. */
    template <typename R>
    void reechantillonner (benchmark::State& etat)
    {
        const int taille = (int) etat.range (0);
        const auto x = bruit (taille);
        R r;
        r.concevoir (160, 147);
        std::vector<float> y;
        y.reserve ((size_t) taille * 2 + 64);

        for (auto _ : etat)
        {
            y.clear();
            r.traiter (x.data(), taille, y);
            benchmark::DoNotOptimize (y.data());
        }

        etat.SetItemsProcessed (etat.iterations() * taille);
        if constexpr (std::is_same_v<R, Reechantillonneur>)
            etat.SetLabel (Reechantillonneur::avx2Actif() ? "avx2" : "sans avx2");
    }
}

static void reechantillonneurAncien (benchmark::State& etat)   { reechantillonner<ancien::Reechantillonneur> (etat); }
static void reechantillonneur (benchmark::State& etat)         { reechantillonner<Reechantillonneur> (etat); }

BENCHMARK (copieReference);
BENCHMARK (cubiqueQuatrePoints);
BENCHMARK (creteVraieBloc);
BENCHMARK (creteVraieParEchantillon);
BENCHMARK (trameSpectre)->Arg (48000)->Arg (96000);
BENCHMARK (creteStereoAncienne);
BENCHMARK (creteStereo);
BENCHMARK (spectreStereoAncien)->Arg (48000)->Arg (96000);
BENCHMARK (spectreStereo)->Arg (48000)->Arg (96000);
BENCHMARK (reechantillonneurAncien)->Arg (tailleBloc)->Arg (512);
BENCHMARK (reechantillonneur)->Arg (tailleBloc)->Arg (512);

BENCHMARK_MAIN();
