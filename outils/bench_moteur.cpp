// Speed of the measurement engine beside libebur128 on the same buffer, in the same run:
// 60 s of 48 kHz stereo noise, fed in blocks of 8192 frames.
//   - loudness only (K-weighting, blocks, gated integrated loudness, loudness range)
//     against libebur128 in integrated + range mode;
//   - the complete engine (every measure) against libebur128 with true peak added.
// The ratios are printed after the table, with the cost of digital silence (the filters' states
// decay into denormals) with and without the engine's guard. libebur128 takes interleaved
// frames, the engine one buffer per channel: each gets its own layout prepared outside the timing.

#include <benchmark/benchmark.h>

#include "analyse/MoteurMesure.h"

#include <ebur128.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
    constexpr double frequence = 48000.0;
    constexpr int bloc = 8192;

    struct Tampon
    {
        std::vector<float> gauche, droite, entrelace;

        Tampon (double secondesBruit, double secondesSilence)
        {
            const auto n = (size_t) ((secondesBruit + secondesSilence) * frequence);
            const auto bruit = (size_t) (secondesBruit * frequence);
            gauche.resize (n);
            droite.resize (n);
            entrelace.resize (2 * n);
            std::uint64_t etat = 12345;

            auto aleatoire = [&etat]
            {
                etat = etat * 6364136223846793005ull + 1442695040888963407ull;
                return (float) ((double) (etat >> 11) * (2.0 / 9007199254740992.0) - 1.0) * 0.25f;
            };

            for (size_t i = 0; i < n; ++i)
            {
                gauche[i] = i < bruit ? aleatoire() : 0.0f;
                droite[i] = i < bruit ? aleatoire() : 0.0f;
                entrelace[2 * i] = gauche[i];
                entrelace[2 * i + 1] = droite[i];
            }
        }

        size_t trames() const noexcept      { return gauche.size(); }
    };

    const Tampon& bruit()
    {
        static const Tampon t (60.0, 0.0);
        return t;
    }

    // 10 s of noise then 50 s of digital silence: the filters' states decay into denormals.
    const Tampon& bruitPuisSilence()
    {
        static const Tampon t (10.0, 50.0);
        return t;
    }

    void moteurComplet (benchmark::State& etat, const Tampon& t)
    {
        MoteurMesure moteur;
        moteur.preparer (frequence, 2);

        for (auto _ : etat)
        {
            moteur.reinitialiser();

            for (size_t i = 0; i < t.trames(); i += bloc)
            {
                const int n = (int) std::min<size_t> (bloc, t.trames() - i);
                moteur.ajouter (t.gauche.data() + i, t.droite.data() + i, n);
            }

            auto m = moteur.lireMesures();
            benchmark::DoNotOptimize (m);
        }

        etat.SetItemsProcessed ((int64_t) (etat.iterations() * t.trames()));
    }

    void moteurLoudness (benchmark::State& etat, const Tampon& t, bool sansDenormaux)
    {
        MesureLoudness loudness;
        loudness.preparer (frequence, 2);

        for (auto _ : etat)
        {
            loudness.reinitialiser();
            std::optional<SansDenormaux> garde;

            if (sansDenormaux)
                garde.emplace();

            for (size_t i = 0; i < t.trames(); i += bloc)
            {
                const int n = (int) std::min<size_t> (bloc, t.trames() - i);
                loudness.traiter (t.gauche.data() + i, t.droite.data() + i, n);
            }

            // Integrated loudness and range, as the engine's whole-run read-out computes them.
            double integre = MoteurMesure::loudnessAvecPortes (loudness.energiesMomentanees(), -10.0).loudness;
            const auto gardes = MoteurMesure::loudnessAvecPortes (loudness.energiesCourtTerme(), -20.0).indices;
            std::vector<double> valeurs;

            for (int j : gardes)
                valeurs.push_back (MoteurMesure::loudnessDeBloc (loudness.energiesCourtTerme()[(size_t) j]));

            double lra = MoteurMesure::percentile (valeurs, 0.95) - MoteurMesure::percentile (valeurs, 0.10);
            benchmark::DoNotOptimize (integre);
            benchmark::DoNotOptimize (lra);
        }

        etat.SetItemsProcessed ((int64_t) (etat.iterations() * t.trames()));
    }

    void ebur128 (benchmark::State& etat, int mode, const Tampon& t)
    {
        for (auto _ : etat)
        {
            etat.PauseTiming();
            ebur128_state* s = ebur128_init (2, (unsigned long) frequence, mode);
            etat.ResumeTiming();

            for (size_t i = 0; i < t.trames(); i += bloc)
                ebur128_add_frames_float (s, t.entrelace.data() + 2 * i, std::min<size_t> (bloc, t.trames() - i));

            double integre = 0.0, lra = 0.0, crete[2] = {};
            ebur128_loudness_global (s, &integre);
            ebur128_loudness_range (s, &lra);

            if ((mode & EBUR128_MODE_TRUE_PEAK) == EBUR128_MODE_TRUE_PEAK)
                for (unsigned c = 0; c < 2; ++c)
                    ebur128_true_peak (s, c, &crete[c]);

            benchmark::DoNotOptimize (integre);
            benchmark::DoNotOptimize (lra);
            benchmark::DoNotOptimize (crete);

            etat.PauseTiming();
            ebur128_destroy (&s);
            etat.ResumeTiming();
        }

        etat.SetItemsProcessed ((int64_t) (etat.iterations() * t.trames()));
    }

    void moteurBruit (benchmark::State& e)             { moteurComplet (e, bruit()); }
    void loudnessBruit (benchmark::State& e)           { moteurLoudness (e, bruit(), true); }
    void loudnessSilence (benchmark::State& e)         { moteurLoudness (e, bruitPuisSilence(), true); }
    void loudnessSilenceDenormaux (benchmark::State& e) { moteurLoudness (e, bruitPuisSilence(), false); }
    void ebur128Loudness (benchmark::State& e)         { ebur128 (e, EBUR128_MODE_I | EBUR128_MODE_LRA, bruit()); }
    void ebur128AvecCrete (benchmark::State& e)        { ebur128 (e, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK, bruit()); }
}

BENCHMARK (loudnessBruit)->Name ("moteurLoudness")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (ebur128Loudness)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (moteurBruit)->Name ("moteurComplet")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (ebur128AvecCrete)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (loudnessSilence)->Name ("moteurLoudness_bruitPuisSilence")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (loudnessSilenceDenormaux)->Name ("moteurLoudness_bruitPuisSilence_denormaux")->Unit (benchmark::kMillisecond)->UseRealTime();

namespace
{
    /** The console table, plus the time per iteration of each benchmark for the ratios (the
        median when the run is repeated). */
    class Rapport final : public benchmark::ConsoleReporter
    {
    public:
        std::map<std::string, double> temps;    // ms per iteration

        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& r : runs)
                if (r.run_type == Run::RT_Iteration ? r.iterations > 0 : r.aggregate_name == "median")
                    temps[r.run_name.str()] = r.GetAdjustedRealTime();

            ConsoleReporter::ReportRuns (runs);
        }
    };

    void ratio (const Rapport& r, const char* moteur, const char* reference, const char* cible)
    {
        const auto a = r.temps.find (moteur), b = r.temps.find (reference);

        if (a == r.temps.end() || b == r.temps.end())
            return;

        std::printf ("%-32s %8.2f ms   %-20s %8.2f ms   ratio %.2f (cible %s)\n",
                     moteur, a->second, reference, b->second, a->second / b->second, cible);
    }
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    Rapport rapport;
    benchmark::RunSpecifiedBenchmarks (&rapport);
    benchmark::Shutdown();

    std::printf ("\n60 s de bruit stereo a 48 kHz, blocs de %d trames:\n", bloc);
    ratio (rapport, "moteurLoudness/real_time", "ebur128Loudness/real_time", "<= 1");
    ratio (rapport, "moteurComplet/real_time", "ebur128AvecCrete/real_time", "<= 0.7");
    ratio (rapport, "moteurLoudness_bruitPuisSilence/real_time", "moteurLoudness/real_time", "~ 1: silence au prix du bruit");
    ratio (rapport, "moteurLoudness_bruitPuisSilence_denormaux/real_time", "moteurLoudness_bruitPuisSilence/real_time",
           "information: sans la garde");
    return 0;
}
