#pragma once

// Reference-track fixtures, all generated at test time: noise written by the framework's own
// writers (FLAC and Vorbis by libsndfile's, behind the same interface), hand-made headers, files
// made by sox, and the wait for a load to end.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "analyse/FilReference.h"
#include "tests/analyse/AccesEssaiProcesseur.h"
#include "analyse/JaugeronProcessor.h"
#include "analyse/MoteurMesure.h"
#include "outils/FormatSndfile.h"

namespace essai
{
    using Canaux = std::vector<std::vector<float>>;

    // The sanitizer trees: slower, and their reader program has no memory limit.
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr bool sousSanitizer = true;
   #else
    constexpr bool sousSanitizer = false;
   #endif

    /** A new folder of this process's own under the temporary folder. */
    inline juce::File dossierEssai (const juce::String& nom)
    {
        static std::atomic<int> compteur { 0 };
        auto d = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vernalux-" + nom + "-" + juce::String (juce::Time::currentTimeMillis())
                                    + "-" + juce::String (compteur++));
        d.deleteRecursively();
        d.createDirectory();
        return d;
    }

    /** Uniform noise of the given amplitude, one vector per channel, fixed seed. */
    inline Canaux bruit (int canaux, int n, int graine, float amplitude = 0.5f)
    {
        juce::Random r (graine);
        Canaux c ((size_t) canaux, std::vector<float> ((size_t) n));

        for (auto& canal : c)
            for (auto& x : canal)
                x = amplitude * (2.0f * r.nextFloat() - 1.0f);

        return c;
    }

    /** Writes the channels with a framework writer; bits 32 is float PCM in WAV. */
    inline bool ecrire (const juce::File& f, juce::AudioFormat& format, double frequence, const Canaux& c,
                        int bits = 16, int qualite = 0)
    {
        f.deleteFile();
        auto flux = f.createOutputStream();

        if (flux == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (flux.get(), frequence, (unsigned int) c.size(),
                                                                            bits, {}, qualite));
        if (w == nullptr)
            return false;

        flux.release();   // the writer owns it now
        std::vector<const float*> p;

        for (const auto& canal : c)
            p.push_back (canal.data());

        return w->writeFromFloatArrays (p.data(), (int) p.size(), (int) c[0].size());
    }

    inline bool ecrireWav (const juce::File& f, double frequence, const Canaux& c, int bits = 16)
    {
        juce::WavAudioFormat wav;
        return ecrire (f, wav, frequence, c, bits);
    }

    /** Every channel of a file, read with the framework's readers. */
    inline Canaux lire (const juce::File& f)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (formats.createReaderFor (f));

        if (r == nullptr)
            return {};

        juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
        r->read (&b, 0, b.getNumSamples(), 0, true, true);
        Canaux c;

        for (int i = 0; i < b.getNumChannels(); ++i)
            c.emplace_back (b.getReadPointer (i), b.getReadPointer (i) + b.getNumSamples());

        return c;
    }

    /** A WAV whose header fields the test chooses, then `donnees` as the data chunk. */
    struct EnteteWav
    {
        int format = 1;                 // 1 PCM, 3 float
        int canaux = 2;
        juce::uint32 frequence = 44100;
        int bits = 16;
        juce::uint32 tailleDonnees = 0xffffffffu;   // 0xffffffff: the real size
    };

    inline juce::MemoryBlock wavFabrique (const EnteteWav& e, const juce::MemoryBlock& donnees)
    {
        juce::MemoryOutputStream o;
        const auto octetsParTrame = (juce::uint32) (e.canaux * e.bits / 8);
        const auto taille = e.tailleDonnees == 0xffffffffu ? (juce::uint32) donnees.getSize() : e.tailleDonnees;

        o.write ("RIFF", 4);
        o.writeInt ((int) (36 + donnees.getSize()));
        o.write ("WAVEfmt ", 8);
        o.writeInt (16);
        o.writeShort ((short) e.format);
        o.writeShort ((short) e.canaux);
        o.writeInt ((int) e.frequence);
        o.writeInt ((int) (e.frequence * octetsParTrame));
        o.writeShort ((short) octetsParTrame);
        o.writeShort ((short) e.bits);
        o.write ("data", 4);
        o.writeInt ((int) taille);
        o.write (donnees.getData(), donnees.getSize());
        return o.getMemoryBlock();
    }

    /** Interleaved 16-bit PCM of the channels. */
    inline juce::MemoryBlock pcm16 (const Canaux& c)
    {
        juce::MemoryOutputStream o;

        for (size_t i = 0; i < c[0].size(); ++i)
            for (const auto& canal : c)
                o.writeShort ((short) juce::jlimit (-32768, 32767, (int) std::lround (canal[i] * 32767.0f)));

        return o.getMemoryBlock();
    }

    /** Runs sox with these arguments; false when it is missing or fails (format not built in). */
    inline bool sox (const juce::StringArray& arguments)
    {
        juce::ChildProcess p;
        juce::StringArray ligne ("sox");
        ligne.addArray (arguments);

        if (! p.start (ligne, juce::ChildProcess::wantStdErr))
            return false;

        p.readAllProcessOutput();
        return p.waitForProcessToFinish (60000) && p.getExitCode() == 0;
    }

    /** Runs Debian's ffmpeg, quiet, overwriting its output; false when it fails, after showing
        what it said. */
    inline bool ffmpeg (const juce::StringArray& arguments)
    {
        juce::ChildProcess p;
        juce::StringArray ligne { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        ligne.addArray (arguments);

        if (! p.start (ligne, juce::ChildProcess::wantStdErr))
            return false;

        const auto sortie = p.readAllProcessOutput();

        if (p.waitForProcessToFinish (300000) && p.getExitCode() == 0)
            return true;

        std::cout << ligne.joinIntoString (" ") << "\n" << sortie << "\n";
        return false;
    }

    /** A programme whose halves differ by 12 dB, so that a reading of half of it shows: two tones
        per channel, others on each channel, over quiet noise (lossy encoders keep tones' levels).
        Channels past the second are louder, so that measuring one of them shows too. */
    inline Canaux deuxNiveaux (double frequence, int canaux, double secondes)
    {
        auto c = bruit (canaux, (int) (frequence * secondes), 31, 0.01f);

        for (size_t k = 0; k < c.size(); ++k)
        {
            const double hz = 180.0 + 70.0 * (double) k, niveau = k < 2 ? 0.25 : 0.6;

            for (size_t i = 0; i < c[k].size(); ++i)
            {
                const double t = (double) i / frequence;
                const double moitie = i < c[k].size() / 2 ? 1.0 : 0.25;
                c[k][i] += (float) (moitie * niveau * (std::sin (juce::MathConstants<double>::twoPi * hz * t)
                                                       + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 3.1 * hz * t)));
            }
        }

        return c;
    }

    /** The channels from `debut` for n frames (to the end when n < 0). */
    inline Canaux extrait (const Canaux& c, size_t debut, long n = -1)
    {
        Canaux r;

        for (const auto& canal : c)
            r.emplace_back (canal.begin() + (long) debut, n < 0 ? canal.end() : canal.begin() + (long) debut + n);

        return r;
    }

    /** Debian's ffmpeg's reading of a file, as float samples in its own channel order (front
        left and right first), after these output options (a rate, a filter); empty when it fails. */
    inline Canaux decoderParFfmpeg (const juce::File& f, const juce::StringArray& options = {})
    {
        const auto wav = f.getSiblingFile (f.getFileName() + ".ffmpeg.wav");
        juce::StringArray a { "-i", f.getFullPathName() };
        a.addArray (options);
        a.addArray ({ "-c:a", "pcm_f32le", wav.getFullPathName() });

        if (! ffmpeg (a))
            return {};

        auto c = lire (wav);
        wav.deleteFile();
        return c;
    }

    /** The engine's own reading of the same samples, fed as the reference thread feeds it. */
    inline Mesures mesurerDirectement (double frequence, const Canaux& c)
    {
        MoteurMesure m;
        const int canaux = c.size() >= 2 ? 2 : 1;
        m.preparer (frequence, canaux);
        const int n = (int) c[0].size();

        for (int p = 0; p < n; p += FilReference::tailleBloc)
        {
            const int b = juce::jmin (FilReference::tailleBloc, n - p);
            m.ajouter (c[0].data() + p, canaux == 2 ? c[1].data() + p : nullptr, b);
        }

        return m.lireMesures();
    }

    /** The frames of b after those of a, channel by channel. */
    inline Canaux bout (Canaux a, const Canaux& b)
    {
        for (size_t k = 0; k < a.size() && k < b.size(); ++k)
            a[k].insert (a[k].end(), b[k].begin(), b[k].end());

        return a;
    }

    /** The bytes of the blocks, one after the other. */
    inline juce::MemoryBlock joindre (std::initializer_list<juce::MemoryBlock> morceaux)
    {
        juce::MemoryOutputStream o;

        for (const auto& m : morceaux)
            o.write (m.getData(), m.getSize());

        return o.getMemoryBlock();
    }

    /** One field of /proc/self/status, in kB; -1 when missing. */
    inline long statutKo (const char* cle)
    {
        const auto lignes = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());

        for (const auto& l : lignes)
            if (l.startsWith (cle))
                return l.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    /** The process's peak resident growth while `f` runs, kB: the peak is reset first. */
    inline long croissanceCreteKo (const std::function<void()>& f)
    {
        const int d = ::open ("/proc/self/clear_refs", O_WRONLY);
        const bool remis = d >= 0 && ::write (d, "5", 1) == 1;

        if (d >= 0)
            ::close (d);

        if (! remis)
            ADD_FAILURE() << "the peak resident size cannot be reset here";

        const auto avant = statutKo ("VmHWM:");
        f();
        return statutKo ("VmHWM:") - avant;
    }

    /** Polls until the load has left the loading state; the copy seen last. */
    inline InfoReference attendreFin (const JaugeronProcessor& p, int delaiMs = 60000)
    {
        const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;
        auto r = p.lireReference();

        while (r.etat == InfoReference::chargement && juce::Time::getMillisecondCounterHiRes() < fin)
        {
            juce::Thread::sleep (2);
            r = p.lireReference();
        }

        return r;
    }

    /** Waits until the file's progress, still loading, rises above `depuis`, or until its load
        ends; the last state read. */
    inline InfoReference attendreMontee (const JaugeronProcessor& p, const juce::File& f, float depuis, int delaiMs = 30000)
    {
        const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;

        for (;;)
        {
            const auto r = p.lireReference();

            if (r.etat != InfoReference::chargement || r.fichier != f || r.progression > depuis
                || juce::Time::getMillisecondCounterHiRes() > fin)
                return r;

            juce::Thread::sleep (1);
        }
    }

    /** Waits until every set-aside worker has ended; false after the delay. */
    inline bool attendreFilsArretes (JaugeronProcessor& p, int delaiMs = 30000)
    {
        const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;

        for (;;)
        {
            bool tousFinis = true;

            {
                AccesEssaiProcesseur acces (p);
                const juce::ScopedLock verrou (acces.verrouFilReference);

                for (const auto& f : acces.filsReferenceArretes)
                    tousFinis = tousFinis && ! f->isThreadRunning();
            }

            if (tousFinis)
                return true;

            if (juce::Time::getMillisecondCounterHiRes() > fin)
                return false;

            juce::Thread::sleep (2);
        }
    }
}
