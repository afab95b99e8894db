// The analysis thread through the real processor: marks on the exact sample, drops, re-preparation,
// transport, and the processor's life with audio flowing.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "analyse/MoteurMesure.h"
#include "tests/analyse/AccesEssaiProcesseur.h"
#include "tests/reseau/OutilsLien.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace
{
    using Horloge = std::chrono::steady_clock;

    struct TeteFactice final : juce::AudioPlayHead
    {
        std::atomic<bool> joue { true };
        std::atomic<double> secondes { 10.0 };

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (joue);
            info.setTimeInSeconds (secondes.load());
            return info;
        }
    };

    /** Fills a stereo block: noise at a level, or a sine, continuing from sample t. */
    void remplir (juce::AudioBuffer<float>& b, std::int64_t t, bool bruit, float niveau, juce::Random& r)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double phase = 2.0 * std::numbers::pi * 1000.0 * (double) ((t + i) % 48000) / 48000.0;
            for (int c = 0; c < b.getNumChannels(); ++c)
                b.setSample (c, i, bruit ? niveau * (r.nextFloat() * 2.0f - 1.0f) : niveau * (float) std::sin (phase));
        }
    }

    struct Banc
    {
        JaugeronProcessor p;
        FileCapture& file = AccesEssaiProcesseur (p).file;
        juce::Random r { 11 };
        juce::MidiBuffer midi;
        std::int64_t t = 0;

        explicit Banc (double frequence = 48000.0, bool horsLigne = true)
        {
            p.setNonRealtime (horsLigne);
            p.setRateAndBufferSizeDetails (frequence, 4096);
            p.prepareToPlay (frequence, 4096);
        }

        void jouer (double secondes, bool bruit, float niveau, int bloc = 4096)
        {
            juce::AudioBuffer<float> b (2, bloc);
            const auto total = (std::int64_t) std::llround (secondes * 48000.0);

            for (std::int64_t fait = 0; fait < total; fait += bloc)
            {
                const int n = (int) std::min ((std::int64_t) bloc, total - fait);
                b.setSize (2, n, false, false, true);
                remplir (b, t, bruit, niveau, r);
                p.processBlock (b, midi);
                t += n;
            }
        }

        /** Waits, 60 s at most, until the rings are empty and a published snapshot satisfies the
            condition; returns the last snapshot read. */
        template <typename Condition>
        InstantaneAnalyse attendreQue (Condition&& condition)
        {
            InstantaneAnalyse s;
            essai::attendreQue ([&] { s = p.lireAnalyse(); return file.enAttente() == 0 && condition (s); }, 60000.0);
            return s;
        }

        /** Waits until every played sample is measured: exactly this many seconds analysed. */
        InstantaneAnalyse attendreFin (double secondesAttendues)
        {
            return attendreQue ([=] (const InstantaneAnalyse& s) { return s.secondesAnalysees == secondesAttendues; });
        }
    };

    double loudnessSinus (double secondes, float niveau)
    {
        MoteurMesure m;
        m.preparer (48000.0, 2);
        juce::AudioBuffer<float> b (2, (int) (secondes * 48000.0));
        juce::Random r;
        remplir (b, 0, false, niveau, r);
        m.ajouter (b.getReadPointer (0), b.getReadPointer (1), b.getNumSamples());
        return m.lireMesures().loudness;
    }
}

TEST (FilAnalyse, remiseAZeroSurLEchantillonMarque)
{
    Banc banc;
    banc.jouer (10.0, true, 0.9f);
    banc.p.remettreAZero();
    banc.jouer (10.0, false, 0.05f);

    const auto s = banc.attendreFin (10.0);
    EXPECT_DOUBLE_EQ (s.secondesAnalysees, 10.0);
    EXPECT_NEAR (s.mesuresMorceau.loudness, loudnessSinus (10.0, 0.05f), 0.05);
    EXPECT_FALSE (s.pertes);
    EXPECT_EQ (s.frequenceEntree, 48000.0);
}

TEST (FilAnalyse, marqueDeRemiseAZeroEffaceeApresPublication)
{
    // A reader that sees the mark gone reads the restarted meters, never the last window's.
    Banc banc;

    for (int i = 0; i < 40; ++i)
    {
        banc.jouer (0.25, false, 0.1f);
        ASSERT_EQ (banc.attendreFin (0.25).echantillonsLus, banc.file.ecrits());

        const auto marque = banc.file.ecrits();
        banc.p.remettreAZero();
        // Spun rather than pumped: the moment the mark goes is the one that matters.
        const auto fin = Horloge::now() + std::chrono::seconds (60);

        while (banc.file.marqueRedemarrage() >= 0 && Horloge::now() < fin)
            std::this_thread::yield();

        ASSERT_LT (banc.file.marqueRedemarrage(), 0);

        const auto s = banc.p.lireAnalyse();
        ASSERT_EQ (s.secondesAnalysees, 0.0) << "restart " << i;
        ASSERT_EQ (s.echantillonsLus, marque);
    }
}

TEST (FilAnalyse, horsLigneToutEstMesureTempsReelPerd)
{
    {
        Banc banc;
        banc.jouer (120.0, true, 0.3f);
        const auto s = banc.attendreFin (120.0);
        EXPECT_DOUBLE_EQ (s.secondesAnalysees, 120.0);
        EXPECT_FALSE (s.pertes);
        EXPECT_TRUE (s.mesuresMorceau.valide);
    }
    {
        // Real time, in blocks far larger than the rings: the rest of each block is dropped.
        Banc banc (48000.0, false);
        banc.jouer (120.0, true, 0.3f, 1 << 21);
        const auto s = banc.attendreQue ([] (const InstantaneAnalyse& i) { return i.pertes && i.secondesAnalysees > 20.0; });
        EXPECT_TRUE (s.pertes);
        EXPECT_GT (s.secondesAnalysees, 20.0);
        EXPECT_LT (s.secondesAnalysees, 120.0);

        // The measure goes on.
        banc.jouer (5.0, true, 0.3f);
        const auto ensuite = banc.attendreQue ([&] (const InstantaneAnalyse& i) { return i.secondesAnalysees > s.secondesAnalysees; });
        EXPECT_GT (ensuite.secondesAnalysees, s.secondesAnalysees);
    }
}

TEST (FilAnalyse, preparationANouvelleFrequence)
{
    Banc banc (48000.0, false);
    banc.jouer (40.0, true, 0.3f, 1 << 21);   // fills and drops
    ASSERT_TRUE (banc.attendreQue ([] (const InstantaneAnalyse& s) { return s.pertes; }).pertes);

    banc.p.setRateAndBufferSizeDetails (44100.0, 4096);
    banc.p.prepareToPlay (44100.0, 4096);
    banc.p.setNonRealtime (true);
    banc.jouer (44100.0 * 3.0 / 48000.0, false, 0.1f);   // 3 s at 44.1 kHz

    const auto s = banc.attendreQue ([] (const InstantaneAnalyse& i)
                                     { return i.frequenceEntree == 44100.0 && std::abs (i.secondesAnalysees - 3.0) < 0.01; });
    EXPECT_EQ (s.frequenceEntree, 44100.0);
    EXPECT_FALSE (s.pertes);
    EXPECT_NEAR (s.secondesAnalysees, 3.0, 0.01);
}

TEST (FilAnalyse, horsLigneAbandonneApresCinqSecondes)
{
    // The analysis thread is held at its next publication, so the rings fill and stay full.
    Banc banc;
    juce::AudioBuffer<float> b (2, 65536);
    b.clear();
    double attenteMs = 0.0;
    juce::int64 ecritsALAbandon = -1;

    {
        const juce::SpinLock::ScopedLockType bloque (AccesEssaiProcesseur (banc.p).verrouInstantane);

        for (int i = 0; i < 100 && banc.file.premierePerte() < 0; ++i)
        {
            const auto debut = Horloge::now();
            banc.p.processBlock (b, banc.midi);
            attenteMs = std::chrono::duration<double, std::milli> (Horloge::now() - debut).count();
        }

        // The block that gave up waited its 5 s, and the drop is marked where it stopped writing.
        ecritsALAbandon = banc.file.ecrits();
        ASSERT_GE (banc.file.premierePerte(), 0);
        EXPECT_EQ (banc.file.premierePerte(), ecritsALAbandon);
        EXPECT_GE (attenteMs, 4900.0);
    }

    // Released: the next block is written whole and the first drop position stays.
    banc.p.processBlock (b, banc.midi);
    EXPECT_EQ (banc.file.ecrits(), ecritsALAbandon + 65536);
    EXPECT_EQ (banc.file.premierePerte(), ecritsALAbandon);
    EXPECT_TRUE (banc.attendreQue ([] (const InstantaneAnalyse& s) { return s.pertes; }).pertes);
}

TEST (FilAnalyse, remiseAZeroEffaceLesPertes)
{
    Banc banc (48000.0, false);
    banc.jouer (40.0, true, 0.3f, 1 << 21);
    ASSERT_TRUE (banc.attendreQue ([] (const InstantaneAnalyse& s) { return s.pertes; }).pertes);

    banc.p.remettreAZero();
    banc.jouer (2.0, false, 0.1f);
    const auto s = banc.attendreFin (2.0);
    EXPECT_FALSE (s.pertes);
    EXPECT_EQ (banc.file.premierePerte(), -1);
    EXPECT_DOUBLE_EQ (s.secondesAnalysees, 2.0);
}

TEST (FilAnalyse, echantillonsDeLAnciennePreparationJetes)
{
    // Samples captured at 48 kHz still wait in the rings (the thread is held) when the host
    // prepares at 44.1 kHz: none of them may enter the new measure.
    Banc banc;
    {
        const juce::SpinLock::ScopedLockType bloque (AccesEssaiProcesseur (banc.p).verrouInstantane);
        banc.jouer (1.0, true, 0.9f);
        banc.p.setRateAndBufferSizeDetails (44100.0, 4096);
        banc.p.prepareToPlay (44100.0, 4096);
        banc.jouer (88200.0 / 48000.0, false, 0.1f);   // 88,200 samples: 2 s at 44.1 kHz
    }

    const auto s = banc.attendreQue ([] (const InstantaneAnalyse& i) { return i.frequenceEntree == 44100.0 && i.secondesAnalysees > 1.99; });
    EXPECT_EQ (s.frequenceEntree, 44100.0);
    EXPECT_NEAR (s.secondesAnalysees, 2.0, 0.01);
    EXPECT_NEAR (s.mesuresMorceau.loudness, loudnessSinus (2.0, 0.1f), 0.3);
}

TEST (FilAnalyse, transportArreteGeleEtRepriseAuDebut)
{
    Banc banc;
    TeteFactice tete;
    banc.p.setPlayHead (&tete);
    banc.jouer (4.0, true, 0.3f);
    const auto avant = banc.attendreFin (4.0);
    EXPECT_TRUE (avant.enLecture);

    // Stopped: nothing enters the queue, so nothing more is measured.
    tete.joue = false;
    const auto ecritsAvant = banc.file.ecrits();
    banc.jouer (2.0, true, 0.9f);
    EXPECT_EQ (banc.file.ecrits(), ecritsAvant);
    const auto arrete = banc.attendreQue ([] (const InstantaneAnalyse& s) { return ! s.enLecture; });
    EXPECT_FALSE (arrete.enLecture);
    EXPECT_EQ (arrete.secondesAnalysees, avant.secondesAnalysees);
    EXPECT_EQ (arrete.mesuresMorceau.loudness, avant.mesuresMorceau.loudness);

    // Playback from the timeline's start restarts the whole-track measure.
    tete.joue = true;
    tete.secondes = 0.0;
    banc.jouer (1.0, false, 0.1f);
    EXPECT_DOUBLE_EQ (banc.attendreFin (1.0).secondesAnalysees, 1.0);
}

TEST (FilAnalyse, creationEtDestructionEnBoucle)
{
    std::atomic<bool> fin { false };
    std::atomic<JaugeronProcessor*> courant { nullptr };
    std::mutex verrouCourant;

    // A host audio thread playing into whichever instance is alive.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 512);
        juce::Random r;
        juce::MidiBuffer midi;
        while (! fin)
        {
            const std::lock_guard<std::mutex> l (verrouCourant);
            if (auto* p = courant.load())
            {
                remplir (b, 0, true, 0.3f, r);
                p->processBlock (b, midi);
            }
        }
    });

    for (int i = 0; i < 50; ++i)
    {
        auto p = std::make_unique<JaugeronProcessor>();
        p->prepareToPlay (48000.0, 512);
        courant = p.get();
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

        {
            const std::lock_guard<std::mutex> l (verrouCourant);
            courant = nullptr;
        }

        const auto debut = Horloge::now();
        p.reset();
        EXPECT_LT (Horloge::now() - debut, std::chrono::milliseconds (500)) << i;
    }

    fin = true;
    audio.join();
}

TEST (FilAnalyse, echantillonsNonFinisIgnores)
{
    Banc banc;
    banc.jouer (2.0, false, 0.1f);
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    b.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    b.setSample (1, 20, std::numeric_limits<float>::infinity());
    juce::MidiBuffer midi;
    banc.p.processBlock (b, midi);
    banc.jouer (2.0, false, 0.1f);

    const auto s = banc.attendreFin ((4.0 * 48000.0 + 512.0) / 48000.0);
    EXPECT_TRUE (std::isfinite (s.mesuresMorceau.loudness));
    EXPECT_TRUE (std::isfinite (s.mesuresMorceau.crete));
}

TEST (FilAnalyse, pasDeBoucleActiveAvantLaPreparation)
{
    // Samples captured before any prepareToPlay wait in the rings; the thread must sleep, not spin.
    JaugeronProcessor p;
    juce::AudioBuffer<float> b (2, 4096);
    b.clear();
    juce::MidiBuffer midi;
    p.processBlock (b, midi);

    const auto avant = std::clock();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const double cpuMs = 1000.0 * (double) (std::clock() - avant) / CLOCKS_PER_SEC;
    EXPECT_LT (cpuMs, 150.0);
    EXPECT_EQ (p.lireAnalyse().secondesAnalysees, 0.0);
}

TEST (FilAnalyse, horsLigneSansPreparationNeBloquePas)
{
    // Nothing will measure these samples, but an offline render must not wait on full rings.
    JaugeronProcessor p;
    p.setNonRealtime (true);
    juce::AudioBuffer<float> b (2, 1 << 20);
    b.clear();
    juce::MidiBuffer midi;

    for (int i = 0; i < 3; ++i)
        p.processBlock (b, midi);

    const FileCapture& file = AccesEssaiProcesseur (p).file;
    EXPECT_EQ (file.ecrits(), 3 << 20);
    EXPECT_EQ (file.premierePerte(), -1);
}
