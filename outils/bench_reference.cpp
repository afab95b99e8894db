// A reference file decoded and measured whole, as the reference thread does it (through the
// reader program) and in this process: ten minutes of 48 kHz stereo music-like noise in each
// kind, beside libebur128 fed by libsndfile (integrated loudness, range and true peak) and a plain
// read of the same file's bytes. The same noise as 16-bit WAV and FLAC at 44.1 kHz, and one
// minute of it as 24-bit WAV at 176.4 and 192 kHz, each beside libebur128 at the file's own rate:
// the engine resamples 44.1 and 176.4 kHz. Files are made once in the temporary folder (sox
// writes the MP3, ffmpeg the M4A and ADTS). VERNALUX_ESSAI_SANS_AVX2=1 shows the plain x86-64
// path. The ratios are printed after the table, from CPU times: run it pinned to one core
// (taskset -c N), so that the reader program's time is the caller's wait.

#include <benchmark/benchmark.h>

#include "outils/RapportBanc.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>
#include <sndfile.h>

#include "lecture/BibliothequesFfmpeg.h"
#include "lecture/LectureReference.h"
#include "analyse/FilReference.h"
#include "outils/FormatSndfile.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
    /** What a file holds: its rate, length and sample size, from its name. */
    struct Contenu
    {
        double frequence = 48000.0;
        int secondes = 600;
        int bits = 16;
    };

    Contenu contenu (const juce::String& nom)
    {
        if (nom.contains ("176k4"))
            return { 176400.0, 60, 24 };

        if (nom.contains ("192k"))
            return { 192000.0, 60, 24 };

        if (nom.contains ("44k1"))
            return { 44100.0, 600, 16 };

        return {};
    }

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
    bool ecrire (const juce::File& f, juce::AudioFormat& format)
    {
        const auto [frequence, secondes, bits] = contenu (f.getFileName());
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

        if (f.hasFileExtension (".wav"))
        {
            juce::WavAudioFormat format;
            ecrire (f, format);
        }
        else if (! wav.existsAsFile())
        {
            juce::WavAudioFormat format;
            ecrire (wav, format);
        }

        if (f.hasFileExtension (".flac"))
        {
            essai::FormatFlac format;
            ecrire (f, format);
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

    enum class Ou { lecteur, ceProcessus };

    void mesurer (benchmark::State& etat, const char* nom, Ou ou)
    {
        const auto f = fichier (nom);

        if (! f.existsAsFile())
        {
            etat.SkipWithError ("the file could not be made");
            return;
        }

        for (auto _ : etat)
        {
            const auto continuer = [] (float) { return true; };
            const auto r = ou == Ou::lecteur ? FilReference::mesurerFichier (f, continuer)
                                             : LectureReference::mesurerDansCeProcessus (f, continuer);

            if (r.message.isNotEmpty())
            {
                etat.SkipWithError (r.message.toRawUTF8());
                return;
            }

            benchmark::DoNotOptimize (r.mesures.loudness);
        }

        etat.counters["s_par_s"] = benchmark::Counter ((double) contenu (nom).secondes * (double) etat.iterations(),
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

    /** What the reader program costs alone: started, refusing a file that is not there, ended. */
    void demarrageLecteur (benchmark::State& etat)
    {
        const auto absent = dossier().getChildFile ("absent.wav");

        for (auto _ : etat)
            benchmark::DoNotOptimize (FilReference::mesurerFichier (absent, [] (float) { return true; }).message);
    }

    /** The anchor: libebur128 measuring I, LRA and true peak of the same file, read by libsndfile
        in blocks of the same size. */
    void libebur128 (benchmark::State& etat, const char* nom)
    {
        const auto f = fichier (nom);

        for (auto _ : etat)
        {
            SF_INFO info {};
            auto* sf = sf_open (f.getFullPathName().toRawUTF8(), SFM_READ, &info);

            if (sf == nullptr)
            {
                etat.SkipWithError ("libsndfile does not open the file");
                return;
            }

            auto* e = ebur128_init ((unsigned) info.channels, (unsigned long) info.samplerate,
                                    EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
            std::vector<float> tampon ((size_t) LectureReference::tailleBloc * (size_t) info.channels);
            sf_count_t n;

            while ((n = sf_readf_float (sf, tampon.data(), LectureReference::tailleBloc)) > 0)
                ebur128_add_frames_float (e, tampon.data(), (size_t) n);

            double i = 0.0, lra = 0.0, crete = 0.0;
            ebur128_loudness_global (e, &i);
            ebur128_loudness_range (e, &lra);
            ebur128_true_peak (e, 0, &crete);
            benchmark::DoNotOptimize (i + lra + crete);
            ebur128_destroy (&e);
            sf_close (sf);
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
BENCHMARK (demarrageLecteur)->Unit (benchmark::kMillisecond);

#define VERNALUX_RANGEE(nom, fichier) \
    BENCHMARK_CAPTURE (mesurer, nom, fichier, Ou::lecteur)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime(); \
    BENCHMARK_CAPTURE (mesurer, nom##_ce_processus, fichier, Ou::ceProcessus)->Unit (benchmark::kMillisecond)->MinTime (2.0);

#define VERNALUX_EBUR128(nom, fichier) \
    BENCHMARK_CAPTURE (libebur128, nom, fichier)->Unit (benchmark::kMillisecond)->MinTime (2.0);

VERNALUX_RANGEE (wav, "bruit.wav")
VERNALUX_EBUR128 (wav, "bruit.wav")
VERNALUX_RANGEE (flac, "bruit.flac")
VERNALUX_EBUR128 (flac, "bruit.flac")
VERNALUX_RANGEE (wav_44k1, "bruit-44k1.wav")
VERNALUX_EBUR128 (wav_44k1, "bruit-44k1.wav")
VERNALUX_RANGEE (flac_44k1, "bruit-44k1.flac")
VERNALUX_EBUR128 (flac_44k1, "bruit-44k1.flac")
VERNALUX_RANGEE (wav24_176k4, "bruit-176k4.wav")
VERNALUX_EBUR128 (wav24_176k4, "bruit-176k4.wav")
VERNALUX_RANGEE (wav24_192k, "bruit-192k.wav")
VERNALUX_EBUR128 (wav24_192k, "bruit-192k.wav")
VERNALUX_RANGEE (mp3, "bruit.mp3")
VERNALUX_RANGEE (m4a_aac, "bruit.m4a")
VERNALUX_RANGEE (m4a_alac, "bruit-alac.m4a")
VERNALUX_RANGEE (adts, "bruit.aac")
BENCHMARK (lireOctets)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    banc::Rapport rapport;
    benchmark::RunSpecifiedBenchmarks (&rapport);
    benchmark::Shutdown();

    std::printf ("\nTemps reel (ms), sur un seul coeur: le lecteur y compte son programme.\n");
    std::printf ("%-12s %9s %13s %11s %9s %14s %8s\n", "fichier", "lecteur", "ce processus", "libebur128", "/ebur128", "par s d'audio", "cible");

    struct { const char* nom; const char* fichier; const char* cible; } rangees[] = {
        { "wav", "bruit.wav", "" }, { "flac", "bruit.flac", "" },
        { "wav_44k1", "bruit-44k1.wav", "<= 0.30" }, { "flac_44k1", "bruit-44k1.flac", "<= 0.45" },
        { "wav24_176k4", "bruit-176k4.wav", "" }, { "wav24_192k", "bruit-192k.wav", "" },
    };

    std::map<std::string, double> parSeconde;

    for (const auto& r : rangees)
    {
        const double l = rapport.lireFonction (std::string ("mesurer/") + r.nom);
        const double p = rapport.lireFonction (std::string ("mesurer/") + r.nom + "_ce_processus");
        const double e = rapport.lireFonction (std::string ("libebur128/") + r.nom);
        parSeconde[r.nom] = l / contenu (r.fichier).secondes;
        std::printf ("%-12s %9.1f %13.1f %11.1f %9.2f %14.3f %8s\n", r.nom, l, p, e, l / e, parSeconde[r.nom], r.cible);
    }

    std::printf ("176,4 kHz / 192 kHz par seconde d'audio: %.2f (cible <= 1.5)\n", parSeconde["wav24_176k4"] / parSeconde["wav24_192k"]);
    return 0;
}
