// processBlock on stereo blocks beside a plain copy of the same block, in the same run.

#include <benchmark/benchmark.h>

#include "outils/RapportBanc.h"

#include "analyse/JaugeronProcessor.h"
#include "tests/analyse/AccesEssaiProcesseur.h"

namespace
{
    struct Banc
    {
        juce::ScopedJuceInitialiser_GUI initialisation;
        JaugeronProcessor p;
        juce::AudioBuffer<float> bloc, copie;
        juce::MidiBuffer midi;

        explicit Banc (int n) : bloc (2, n), copie (2, n)
        {
            p.setRateAndBufferSizeDetails (48000.0, n);
            p.prepareToPlay (48000.0, n);
            juce::Random r (3);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    bloc.setSample (c, i, r.nextFloat() - 0.5f);
        }
    };

    void processBlock (benchmark::State& etat)
    {
        Banc banc ((int) etat.range (0));
        // Keep the rings drained so every block is captured, as with a live analysis thread.
        AccesEssaiProcesseur acces (banc.p);
        acces.arreterAnalyse();

        for (auto _ : etat)
        {
            banc.p.processBlock (banc.bloc, banc.midi);
            if (acces.file.enAttente() > (1 << 19))
            {
                etat.PauseTiming();
                acces.file.lire (nullptr, nullptr, 1 << 20);
                etat.ResumeTiming();
            }
            benchmark::ClobberMemory();
        }
    }

    void copieSimple (benchmark::State& etat)
    {
        Banc banc ((int) etat.range (0));

        for (auto _ : etat)
        {
            for (int c = 0; c < 2; ++c)
                std::memcpy (banc.copie.getWritePointer (c), banc.bloc.getReadPointer (c),
                             sizeof (float) * (size_t) banc.bloc.getNumSamples());
            benchmark::ClobberMemory();
        }
    }
}

BENCHMARK (processBlock)->Arg (64)->Arg (512);
BENCHMARK (copieSimple)->Arg (64)->Arg (512);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    banc::Rapport rapport;

    benchmark::RunSpecifiedBenchmarks (&rapport);

    // Ratio of each processBlock size to the copy of the same size.
    for (const char* n : { "64", "512" })
    {
        const auto p = rapport.lire ("processBlock/" + std::string (n));
        const auto c = rapport.lire ("copieSimple/" + std::string (n));
        if (c > 0)
            std::printf ("processBlock / copie, blocs de %s : %.2fx (cible <= 3x)\n", n, p / c);
    }

    benchmark::Shutdown();
    return 0;
}
