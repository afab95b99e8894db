// Speed of the balance solver on a large session. It runs on the message thread while the
// window paints, so a 64-track proposal must stay well under a millisecond. The reference beside
// it is the copy of the same track list, a cost the proposal builder pays anyway.

#include <benchmark/benchmark.h>

#include "mixauto/Equilibre.h"
#include "mixauto/PilesDePistes.h"

#include <cmath>
#include <random>

namespace
{
    std::vector<AnalysePiste> session (int nombre)
    {
        const std::array<std::array<double, 6>, 6> formes {{
            { -3, -4, -12, -15, -22, -30 }, { -25, -12, -6, -3, -8, -14 }, { -40, -35, -25, -12, -4, -2 },
            { -2, -3, -14, -28, -38, -40 }, { -40, -22, -7, -2.5, -9, -11 }, { -38, -17, -6.5, -2.5, -11, -26.5 },
        }};
        const int familles[] = { Famille::Kick, Famille::CaisseClaire, Famille::Charleston, Famille::Basse, Famille::Voix,
                                 Famille::Accords, Famille::Sub, Famille::Choeurs, Famille::InstrumentSolo, Famille::Autre };

        std::mt19937 alea (7);
        std::uniform_real_distribution<double> u (0.0, 1.0);
        std::vector<AnalysePiste> pistes;

        for (int n = 0; n < nombre; ++n)
        {
            AnalysePiste p;
            p.nom = "Piste " + std::to_string (n);
            p.famille = familles[n % 10];
            p.tranchel = true;
            p.mesure.valide = true;
            p.mesure.bandesValides = true;
            p.mesure.loudness = -35.0 + 20.0 * u (alea);
            p.mesure.crete = p.mesure.loudness + 8.0 + 8.0 * u (alea);
            p.mesure.facteurCrete = p.mesure.crete - p.mesure.loudness;

            const auto& forme = formes[(size_t) (n % 6)];
            double somme = 0.0;
            for (size_t k = 0; k < 6; ++k)
                somme += std::pow (10.0, (forme[k] + 2.0 * u (alea)) / 10.0);
            for (size_t k = 0; k < 6; ++k)
                p.mesure.bandes[k] = forme[k] - 10.0 * std::log10 (somme);

            pistes.push_back (p);
        }

        return pistes;
    }

    Mesures mixDe (const std::vector<AnalysePiste>& pistes)
    {
        Mesures mix = pistes.front().mesure;
        double w = 0.0;
        for (const auto& p : pistes)
            w += std::pow (10.0, p.mesure.loudness / 10.0);
        mix.loudness = 10.0 * std::log10 (w);
        return mix;
    }

    void copiePistes (benchmark::State& etat)
    {
        const auto pistes = session ((int) etat.range (0));

        for (auto _ : etat)
        {
            auto copie = pistes;
            benchmark::DoNotOptimize (copie.data());
        }
    }

    /** Learned mode (colour of the groups, 60-step group iteration) with both targets. */
    void equilibrerAppris (benchmark::State& etat)
    {
        const auto pistes = session ((int) etat.range (0));
        const auto mix = mixDe (pistes);

        for (auto _ : etat)
            benchmark::DoNotOptimize (equilibrer (pistes, mix, Intensite::Fort, Style::Auto, -6.0, -12.0));

    }

    /** A fixed style without targets: the loudness bisection. */
    void equilibrerStyle (benchmark::State& etat)
    {
        const auto pistes = session ((int) etat.range (0));
        const auto mix = mixDe (pistes);

        for (auto _ : etat)
            benchmark::DoNotOptimize (equilibrer (pistes, mix, Intensite::Normal, Style::RapTrap, NAN, NAN));

    }

    /** What the proposal builder runs in a row: the stack search, then the solver. */
    void pilesPuisEquilibre (benchmark::State& etat)
    {
        const auto pistes = session ((int) etat.range (0));
        const auto mix = mixDe (pistes);

        for (auto _ : etat)
        {
            auto copie = pistes;
            benchmark::DoNotOptimize (pilesDePistes (copie));
            benchmark::DoNotOptimize (equilibrer (copie, mix, Intensite::Normal, Style::Auto, -6.0, -12.0));
        }
    }
}

BENCHMARK (copiePistes)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (equilibrerAppris)->Arg (8)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (equilibrerStyle)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (pilesPuisEquilibre)->Arg (64)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
