// Speed of the measurement engine beside libebur128 on the same buffer, in the same run:
// 60 s of 48 kHz stereo noise, fed in blocks of 8192 frames.
//   - loudness only (K-weighting, blocks, gated integrated loudness, loudness range)
//     against libebur128 in integrated + range mode;
//   - the complete engine (every measure) against libebur128 with true peak added, and the same
//     without the live view, as a reference file is measured;
//   - the complete engine at 44.1 kHz (resampled to 48 kHz) and at 176.4 kHz (resampled to
//     192 kHz) beside 192 kHz, the same noise made at each rate, with libebur128 at the same
//     rate; the high rates on 20 s;
//   - the live engine as the analysis thread feeds it while a host plays: one or two host
//     blocks per wake, here 512 frames, at 44.1 and 48 kHz.
// The ratios are printed after the table, with the cost of digital silence (the filters' states
// decay into denormals) with and without the engine's guard. libebur128 takes interleaved
// frames, the engine one buffer per channel: each gets its own layout prepared outside the timing.
// VERNALUX_ESSAI_SANS_AVX2=1 times the path of a processor without AVX2.
//
// Then the whole-run reading after 1 min, 1 h, 10 h and 24 h of noise, built outside the timing:
//   - `lireMesures` (gates, range, and the constant rest: sums, peak, bands);
//   - the analysis thread's publication step: both readings and the snapshot copied under a
//     spin lock;
//   - the plain definitions (`loudnessAvecPortes`, `percentile`) on the same blocks, which is
//     how the reading used to work;
//   - libebur128's integrated loudness and range, in histogram mode and in its exact mode.
// The engine holds one real minute of the noise, then block energies drawn like that minute's
// (same mean and spread) up to the length: hours of audio through the filters would take
// minutes. libebur128 is fed the same noise for the whole length, at 8 kHz: its reading depends
// only on how many blocks it holds, which the rate does not change.
#include <benchmark/benchmark.h>

#include "outils/RapportBanc.h"

#include "analyse/MoteurMesure.h"
#include "tests/analyse/AccesEssaiMoteur.h"

#include <ebur128.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr double frequence = 48000.0;
    constexpr int bloc = 8192;

    struct Tampon
    {
        std::vector<float> gauche, droite, entrelace;
        double frequence = 48000.0;

        Tampon (double secondesBruit, double secondesSilence, double f = 48000.0)
            : frequence (f)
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
        double secondes() const noexcept    { return (double) trames() / frequence; }
    };

    const Tampon& bruit()
    {
        static const Tampon t (60.0, 0.0);
        return t;
    }

    /** The same noise made at another rate: 60 s, or 20 s at the high rates. */
    const Tampon& bruitA (double f)
    {
        static std::map<double, std::unique_ptr<Tampon>> faits;
        auto& t = faits[f];

        if (t == nullptr)
            t = std::make_unique<Tampon> (f > 96000.0 ? 20.0 : 60.0, 0.0, f);

        return *t;
    }

    // 10 s of noise then 50 s of digital silence: the filters' states decay into denormals.
    const Tampon& bruitPuisSilence()
    {
        static const Tampon t (10.0, 50.0);
        return t;
    }

    void moteurComplet (benchmark::State& etat, const Tampon& t, bool vueDirecte, int taille = bloc)
    {
        MoteurMesure moteur;
        moteur.sansVueDirecte (! vueDirecte);
        moteur.preparer (t.frequence, 2);

        for (auto _ : etat)
        {
            moteur.reinitialiser();

            for (size_t i = 0; i < t.trames(); i += (size_t) taille)
            {
                const int n = (int) std::min<size_t> ((size_t) taille, t.trames() - i);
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
        loudness.preparer (t.frequence, 2);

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
            double integre = MoteurMesure::loudnessAvecPortes (loudness.momentanees(), normesLoudness::porteRelativeIntegree).loudness;
            double lra = MoteurMesure::plageLoudness (loudness.courtTerme());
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
            ebur128_state* s = ebur128_init (2, (unsigned long) t.frequence, mode);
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

    void moteurBruit (benchmark::State& e)             { moteurComplet (e, bruit(), true); }
    void moteurBruitSansDirect (benchmark::State& e)   { moteurComplet (e, bruit(), false); }
    void loudnessBruit (benchmark::State& e)           { moteurLoudness (e, bruit(), true); }
    void loudnessSilence (benchmark::State& e)         { moteurLoudness (e, bruitPuisSilence(), true); }
    void loudnessSilenceDenormaux (benchmark::State& e) { moteurLoudness (e, bruitPuisSilence(), false); }
    void ebur128Loudness (benchmark::State& e)         { ebur128 (e, EBUR128_MODE_I | EBUR128_MODE_LRA, bruit()); }
    void ebur128AvecCrete (benchmark::State& e)        { ebur128 (e, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK, bruit()); }

    // The same at another rate f (Hz); the live engine in host-sized blocks.
    void moteurA (benchmark::State& e, double f)       { moteurComplet (e, bruitA (f), true); }
    void ebur128A (benchmark::State& e, double f)      { ebur128 (e, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK, bruitA (f)); }
    void moteurDirect (benchmark::State& e, double f)  { moteurComplet (e, bruitA (f), true, 512); }
}

//==============================================================================
namespace
{
    constexpr int minutesDe[] = { 1, 60, 600, 1440 };

    /** Blocks the engine has made after `secondes` at 48 kHz: momentary blocks of 19,200 samples
        every 4,800, short-term ones of 144,000 every 48,960. */
    std::int64_t blocsApres (double secondes, std::int64_t taille, std::int64_t saut)
    {
        const auto n = (std::int64_t) std::llround (secondes * frequence);
        return n < taille ? 0 : (n - taille) / saut + 1;
    }

    /** Draws block energies with the mean and spread of the given ones. */
    struct Tirage
    {
        double moyenne = 0.0, ecart = 0.0;

        explicit Tirage (const std::vector<double>& e)
        {
            for (double x : e)
                moyenne += x / (double) e.size();

            for (double x : e)
                ecart += (x - moyenne) * (x - moyenne) / (double) e.size();

            ecart = std::sqrt (ecart);
        }

        double operator() (std::mt19937_64& alea) const
        {
            return std::max (0.0, moyenne + ecart * std::normal_distribution<double> (0.0, 1.0) (alea));
        }
    };

    struct Programme
    {
        MoteurMesure moteur;
        std::vector<double> momentanees, courtTerme;    // copies for the plain definitions
        std::size_t octets = 0;                         // held for the sorted block energies
    };

    /** The engine after `minutes` of the noise, built once. */
    const Programme& programme (int minutes)
    {
        static std::map<int, std::unique_ptr<Programme>> faits;
        auto& p = faits[minutes];

        if (p != nullptr)
            return *p;

        p = std::make_unique<Programme>();
        auto& moteur = p->moteur;
        moteur.preparer (frequence, 2);
        const auto& t = bruit();

        for (size_t i = 0; i < t.trames(); i += bloc)
            moteur.ajouter (t.gauche.data() + i, t.droite.data() + i, (int) std::min<size_t> (bloc, t.trames() - i));

        const auto& blocs = moteur.blocsLoudness();
        const Tirage momentane (blocs.momentanees().copie()), courtTerme (blocs.courtTerme().copie());
        std::mt19937_64 alea ((std::uint64_t) minutes);
        AccesEssaiMoteur acces (moteur);
        const double secondes = minutes * 60.0;

        for (auto n = blocsApres (secondes, 19200, 4800) - blocs.nombreMomentanees(); n > 0; --n)
            acces.blocs.ajouterMomentanee (momentane (alea));

        for (auto n = blocsApres (secondes, 144000, 48960) - blocs.nombreCourtTerme(); n > 0; --n)
            acces.blocs.ajouterCourtTerme (courtTerme (alea));

        p->momentanees = blocs.momentanees().copie();
        p->courtTerme = blocs.courtTerme().copie();
        p->octets = blocs.momentanees().octets() + blocs.courtTerme().octets();
        return *p;
    }

    void lectureMorceau (benchmark::State& etat)
    {
        const auto& moteur = programme ((int) etat.range (0)).moteur;

        for (auto _ : etat)
        {
            auto m = moteur.lireMesures();
            benchmark::DoNotOptimize (m);
        }
    }

    void publication (benchmark::State& etat)
    {
        // FilAnalyse::publierAnalyse without the processor: the snapshot is built, then copied
        // whole under a spin lock.
        const auto& moteur = programme ((int) etat.range (0)).moteur;
        std::atomic_flag verrou = ATOMIC_FLAG_INIT;
        InstantaneAnalyse partage;

        for (auto _ : etat)
        {
            InstantaneAnalyse instantane;
            instantane.mesuresMorceau = moteur.lireMesures();
            instantane.mesuresDirect = moteur.lireMesuresDirect();
            instantane.secondesAnalysees = (double) moteur.echantillonsTraites() / moteur.frequenceInterne();
            instantane.frequenceEntree = moteur.frequenceEntree();

            while (verrou.test_and_set (std::memory_order_acquire)) {}
            partage = instantane;
            verrou.clear (std::memory_order_release);
            benchmark::DoNotOptimize (partage);
        }
    }

    void portes (benchmark::State& etat)
    {
        // The part of the reading that depends on the length: both gates and the range.
        const auto& blocs = programme ((int) etat.range (0)).moteur.blocsLoudness();

        for (auto _ : etat)
        {
            double integre = MoteurMesure::loudnessAvecPortes (blocs.momentanees(), normesLoudness::porteRelativeIntegree).loudness;
            double lra = MoteurMesure::plageLoudness (blocs.courtTerme());
            benchmark::DoNotOptimize (integre);
            benchmark::DoNotOptimize (lra);
        }
    }

    void definitions (benchmark::State& etat)
    {
        const auto& p = programme ((int) etat.range (0));

        for (auto _ : etat)
        {
            double integre = MoteurMesure::loudnessAvecPortes (p.momentanees, -10.0).loudness;
            double lra = MoteurMesure::plageLoudness (p.courtTerme);
            benchmark::DoNotOptimize (integre);
            benchmark::DoNotOptimize (lra);
        }
    }

    /** libebur128 after `minutes` of the noise at 8 kHz, in histogram or exact mode, built once. */
    ebur128_state* etatEbur128 (int minutes, bool histogramme)
    {
        static std::map<std::pair<int, bool>, std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>> faits;
        const auto cle = std::pair { minutes, histogramme };

        if (const auto trouve = faits.find (cle); trouve != faits.end())
            return trouve->second.get();

        constexpr unsigned long frequenceEbur128 = 8000;
        const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | (histogramme ? EBUR128_MODE_HISTOGRAM : 0);
        std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> s (ebur128_init (2, frequenceEbur128, mode),
                                                                      [] (ebur128_state* x) { ebur128_destroy (&x); });

        // The bench's noise, its first 10 s at 8 kHz, over and over.
        const auto& t = bruit();
        const size_t morceau = 10 * frequenceEbur128;
        auto reste = (std::uint64_t) minutes * 60 * frequenceEbur128;

        while (reste > 0)
        {
            const auto n = (size_t) std::min<std::uint64_t> (reste, morceau);
            ebur128_add_frames_float (s.get(), t.entrelace.data(), n);
            reste -= n;
        }

        return faits.emplace (cle, std::move (s)).first->second.get();
    }

    void ebur128Lecture (benchmark::State& etat, bool histogramme)
    {
        auto* s = etatEbur128 ((int) etat.range (0), histogramme);

        for (auto _ : etat)
        {
            double integre = 0.0, lra = 0.0;
            ebur128_loudness_global (s, &integre);
            ebur128_loudness_range (s, &lra);
            benchmark::DoNotOptimize (integre);
            benchmark::DoNotOptimize (lra);
        }
    }

    void ebur128Histogramme (benchmark::State& e)  { ebur128Lecture (e, true); }
    void ebur128Exact (benchmark::State& e)        { ebur128Lecture (e, false); }

    void longueurs (benchmark::internal::Benchmark* b)
    {
        for (int m : minutesDe)
            b->Arg (m);

        b->Unit (benchmark::kMicrosecond)->UseRealTime();
    }
}

BENCHMARK (loudnessBruit)->Name ("moteurLoudness")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (ebur128Loudness)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (moteurBruit)->Name ("moteurComplet")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (moteurBruitSansDirect)->Name ("moteurComplet_sansVueDirecte")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (ebur128AvecCrete)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (moteurA, 44k1, 44100.0)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (ebur128A, 44k1, 44100.0)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (moteurA, 176k4, 176400.0)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (ebur128A, 176k4, 176400.0)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (moteurA, 192k, 192000.0)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (ebur128A, 192k, 192000.0)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (moteurDirect, 44k1_blocs512, 44100.0)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (moteurDirect, 48k_blocs512, 48000.0)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (loudnessSilence)->Name ("moteurLoudness_bruitPuisSilence")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (loudnessSilenceDenormaux)->Name ("moteurLoudness_bruitPuisSilence_denormaux")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (lectureMorceau)->Apply (longueurs);
BENCHMARK (portes)->Apply (longueurs);
BENCHMARK (publication)->Apply (longueurs);
BENCHMARK (definitions)->Apply (longueurs);
BENCHMARK (ebur128Histogramme)->Apply (longueurs);
BENCHMARK (ebur128Exact)->Apply (longueurs);

namespace
{
    void ratio (const banc::Rapport& r, const char* moteur, const char* reference, const char* cible)
    {
        const auto a = r.temps.find (moteur), b = r.temps.find (reference);

        if (a == r.temps.end() || b == r.temps.end())
            return;

        std::printf ("%-32s %8.2f ms   %-20s %8.2f ms   ratio %.2f (cible %s)\n",
                     moteur, a->second, reference, b->second, a->second / b->second, cible);
    }

    /** Milliseconds of the run per second of audio. */
    double parSeconde (const banc::Rapport& r, const char* nom, double f)
    {
        const auto a = r.temps.find (nom);
        return a == r.temps.end() ? std::nan ("") : a->second / bruitA (f).secondes();
    }
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    banc::Rapport rapport;
    benchmark::RunSpecifiedBenchmarks (&rapport);
    benchmark::Shutdown();

    std::printf ("\n60 s de bruit stereo a 48 kHz, blocs de %d trames:\n", bloc);
    ratio (rapport, "moteurLoudness/real_time", "ebur128Loudness/real_time", "<= 1");
    ratio (rapport, "moteurComplet/real_time", "ebur128AvecCrete/real_time", "<= 0.3");
    ratio (rapport, "moteurComplet_sansVueDirecte/real_time", "ebur128AvecCrete/real_time", "<= 0.3: passe d'une reference");
    ratio (rapport, "moteurLoudness_bruitPuisSilence/real_time", "moteurLoudness/real_time", "~ 1: silence au prix du bruit");
    ratio (rapport, "moteurA/44k1/real_time", "ebur128A/44k1/real_time", "information: 44,1 kHz reechantillonne");
    ratio (rapport, "moteurA/176k4/real_time", "ebur128A/176k4/real_time", "information: 176,4 kHz reechantillonne");
    ratio (rapport, "moteurA/192k/real_time", "ebur128A/192k/real_time", "information");

    const double t176 = parSeconde (rapport, "moteurA/176k4/real_time", 176400.0);
    const double t192 = parSeconde (rapport, "moteurA/192k/real_time", 192000.0);
    std::printf ("par seconde d'audio: 176,4 kHz %.2f ms, 192 kHz %.2f ms, ratio %.2f (cible <= 1.5)\n", t176, t192, t176 / t192);
    std::printf ("moteur en direct, blocs de 512 trames, par seconde d'audio: 44,1 kHz %.3f ms, 48 kHz %.3f ms\n",
                 parSeconde (rapport, "moteurDirect/44k1_blocs512/real_time", 44100.0),
                 parSeconde (rapport, "moteurDirect/48k_blocs512/real_time", 48000.0));
    ratio (rapport, "moteurLoudness_bruitPuisSilence_denormaux/real_time", "moteurLoudness_bruitPuisSilence/real_time",
           "information: sans la garde");

    // Whole-run readings, in microseconds.
    auto temps = [&rapport] (const char* nom, int minutes)
    {
        const auto t = rapport.temps.find (std::string (nom) + "/" + std::to_string (minutes) + "/real_time");
        return t == rapport.temps.end() ? std::nan ("") : t->second;
    };

    std::printf ("\nLecture du morceau entier (us), cibles: lecture <= 20 us, 24 h <= 2 x 1 min, publication a 24 h <= 100 us\n");
    std::printf ("%-8s %8s %8s %11s %12s %12s %12s %7s %8s %8s %9s %7s\n", "duree", "lecture", "portes", "publication", "definitions",
                 "ebur128 hist", "ebur128 ex", "/hist", "/exact", "/def", "Mo/heure", "listes");

    // What two vectors in order would hold: room for 40,000 and 4,000 reserved, doubled when full.
    auto listes = [] (double secondes)
    {
        auto capacite = [] (std::int64_t n, std::int64_t c) { while (c < n) c *= 2; return (double) c; };
        return 8.0 * (capacite (blocsApres (secondes, 19200, 4800), 40000) + capacite (blocsApres (secondes, 144000, 48960), 4000));
    };

    for (int m : minutesDe)
    {
        const double l = temps ("lectureMorceau", m), h = temps ("ebur128Histogramme", m), x = temps ("ebur128Exact", m);
        const double d = temps ("definitions", m);
        // Memory only for the programmes that were built.
        const double octets = std::isnan (l) ? std::nan ("") : (double) programme (m).octets;
        std::printf ("%4d min %8.2f %8.2f %11.2f %12.1f %12.2f %12.1f %7.2f %8.4f %8.5f %9.3f %7.3f\n", m, l, temps ("portes", m),
                     temps ("publication", m), d, h, x, l / h, l / x, l / d, octets / 1e6 / (m / 60.0), listes (m * 60.0) / 1e6 / (m / 60.0));
    }

    std::printf ("lecture 24 h / 1 min: %.2f (cible <= 2); portes 24 h / 1 min: %.2f\n",
                 temps ("lectureMorceau", 1440) / temps ("lectureMorceau", 1), temps ("portes", 1440) / temps ("portes", 1));
    std::printf ("(Mo/heure: memoire des blocs tries; listes: ce que deux vecteurs dans l'ordre tiendraient)\n");
    return 0;
}
