// A reference file decoded and measured whole, as the reference thread does it: ten minutes of
// 48 kHz stereo music-like noise in each kind, beside a plain read of the same file's bytes.
// Files are made once in the temporary folder (sox writes the MP3, ffmpeg the M4A and ADTS).

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "analyse/lecture/BibliothequesFfmpeg.h"
#include "analyse/FilReference.h"
#include "outils/FormatSndfile.h"

namespace
{
    constexpr double frequence = 48000.0;
    constexpr int secondes = 600;

    juce::File dossier()
    {
        static const auto d = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vernalux-banc-reference");
            f.createDirectory();
            return f;
        }();
        return d;
    }

    /** Pink-ish noise, a second at a time: the writers see blocks of it as from a mix. */
    bool ecrire (const juce::File& f, juce::AudioFormat& format, int bits)
    {
        f.deleteFile();
        auto flux = f.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> w (flux == nullptr ? nullptr
                                                    : format.createWriterFor (flux.get(), frequence, 2, bits, {}, 0));
        if (w == nullptr)
            return false;

        flux.release();
        juce::Random r (7);
        juce::AudioBuffer<float> b (2, (int) frequence);
        float etat[2] = {};

        for (int s = 0; s < secondes; ++s)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                {
                    etat[c] = 0.97f * etat[c] + 0.03f * (2.0f * r.nextFloat() - 1.0f);
                    b.setSample (c, i, 3.0f * etat[c]);
                }

            if (! w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()))
                return false;
        }

        return true;
    }

    juce::File fichier (const char* nom)
    {
        const auto f = dossier().getChildFile (nom);

        if (f.existsAsFile())
            return f;

        const auto wav = dossier().getChildFile ("bruit.wav");

        if (! wav.existsAsFile())
        {
            juce::WavAudioFormat format;
            ecrire (wav, format, 16);
        }

        if (f.hasFileExtension (".flac"))
        {
            essai::FormatFlac format;
            ecrire (f, format, 16);
        }
        else if (f.hasFileExtension (".mp3"))
        {
            juce::ChildProcess p;
            p.start (juce::StringArray { "sox", wav.getFullPathName(), "-C", "256", f.getFullPathName() });
            p.waitForProcessToFinish (300000);
        }
        else if (f.hasFileExtension (".m4a") || f.hasFileExtension (".aac"))
        {
            juce::ChildProcess p;
            p.start (juce::StringArray { "ffmpeg", "-nostdin", "-loglevel", "error", "-i", wav.getFullPathName(), "-c:a",
                                         f.getFileName().contains ("alac") ? "alac" : "aac", f.getFullPathName() });
            p.waitForProcessToFinish (300000);
        }

        return f;
    }

    void mesurer (benchmark::State& etat, const char* nom)
    {
        const auto f = fichier (nom);

        if (! f.existsAsFile())
        {
            etat.SkipWithError ("the file could not be made");
            return;
        }

        for (auto _ : etat)
        {
            const auto r = FilReference::mesurerFichier (f, [] (float) { return true; });

            if (r.message.isNotEmpty())
            {
                etat.SkipWithError (r.message.toRawUTF8());
                return;
            }

            benchmark::DoNotOptimize (r.mesures.loudness);
        }

        etat.counters["s_par_s"] = benchmark::Counter ((double) secondes * (double) etat.iterations(),
                                                       benchmark::Counter::kIsRate);
    }

    /** The first M4A's extra cost: opening FFmpeg's libraries, once per process. Must run
        before any M4A row, so it is registered first. */
    void chargementFfmpeg (benchmark::State& etat)
    {
        for (auto _ : etat)
        {
            const auto debut = juce::Time::getMillisecondCounterHiRes();
            const bool charge = fonctionsFfmpeg() != nullptr;
            etat.counters["ms"] = juce::Time::getMillisecondCounterHiRes() - debut;

            if (! charge)
                etat.SkipWithError ("FFmpeg's libraries are missing here");
        }
    }

    /** The bytes alone, read in the same blocks: the floor under any decoder. */
    void lireOctets (benchmark::State& etat)
    {
        const auto f = fichier ("bruit.wav");
        std::vector<char> tampon (1 << 18);

        for (auto _ : etat)
        {
            juce::FileInputStream flux (f);

            while (flux.read (tampon.data(), (int) tampon.size()) > 0)
                benchmark::ClobberMemory();
        }
    }
}

BENCHMARK (chargementFfmpeg)->Iterations (1);
BENCHMARK_CAPTURE (mesurer, wav, "bruit.wav")->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (mesurer, flac, "bruit.flac")->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (mesurer, mp3, "bruit.mp3")->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (mesurer, m4a_aac, "bruit.m4a")->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (mesurer, m4a_alac, "bruit-alac.m4a")->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_CAPTURE (mesurer, adts, "bruit.aac")->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (lireOctets)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
