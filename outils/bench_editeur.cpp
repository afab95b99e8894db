// Cost of one frame of the measurement window: the whole editor painted into an image by the
// framework's software renderer (one core), beside the cost of filling that image once. The
// refresh repaints every 83 ms; a frame should stay under 4 ms at 960 x 660. Times are per frame.

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "analyse/JaugeronProcessor.h"
#include "editeur/JaugeronEditor.h"
#include "tests/editeur/OutilsEditeur.h"

namespace
{
    /** One editor on one processor, fed with a snapshot that has verdicts and a ready reference. */
    struct Banc
    {
        Banc (int w, int h)
            : image (juce::Image::ARGB, w, h, true)
        {
            auto& editeur = *fenetre.editeur;
            editeur.stopTimer();   // the benchmark drives the refresh itself
            editeur.setSize (w, h);

            instantane = enLecture (mesuresValides (95.0));
            instantane.mesuresDirect = mesuresValides (3.0);

            reference.etat = InfoReference::prete;
            reference.fichier = juce::File ("/tmp/reference.wav");
            reference.progression = 1.0f;
            reference.mesures = mesuresValides (192.0);

            editeur.appliquerEtat (instantane, reference);
        }

        void peindre()
        {
            juce::Graphics g (image);
            fenetre.editeur->paintEntireComponent (g, true);
        }

        Fenetre fenetre;
        juce::Image image;
        InstantaneAnalyse instantane;
        InfoReference reference;
    };

    /** Reference: one fill of the whole image, the least a frame can cost. */
    void BM_remplirImage (benchmark::State& etat)
    {
        const int w = (int) etat.range (0), h = (int) etat.range (1);
        juce::Image image (juce::Image::ARGB, w, h, true);

        for (auto _ : etat)
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff0a0a0au));
            benchmark::ClobberMemory();
        }

    }

    /** The paint alone: what every 83 ms repaint costs. */
    void BM_peindreEditeur (benchmark::State& etat)
    {
        Banc banc ((int) etat.range (0), (int) etat.range (1));

        for (auto _ : etat)
        {
            banc.peindre();
            benchmark::ClobberMemory();
        }

    }

    /** The whole refresh: apply a snapshot (verdicts rebuilt, list updated), then paint. */
    void BM_rafraichirEtPeindre (benchmark::State& etat)
    {
        Banc banc ((int) etat.range (0), (int) etat.range (1));

        for (auto _ : etat)
        {
            banc.fenetre.editeur->appliquerEtat (banc.instantane, banc.reference);
            banc.peindre();
            benchmark::ClobberMemory();
        }

    }

    void tailles (benchmark::internal::Benchmark* b)
    {
        b->Args ({ 960, 660 })->Args ({ 900, 620 })->Args ({ 1800, 1200 })->Unit (benchmark::kMillisecond);
    }
}

BENCHMARK (BM_remplirImage)->Apply (tailles);
BENCHMARK (BM_peindreEditeur)->Apply (tailles);
BENCHMARK (BM_rafraichirEtPeindre)->Apply (tailles);

int main (int argc, char** argv)
{
    // The framework's GUI state; this thread is the message thread.
    juce::ScopedJuceInitialiser_GUI initialisation;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
