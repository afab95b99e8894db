// The analysis thread through the real processor: marks on the exact sample, drops, re-preparation,
// transport, and the processor's life with audio flowing.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "analyse/MoteurMesure.h"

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

        /** Waits until the rings are empty and a snapshot published after that is seen. */
        InstantaneAnalyse attendreFin (double secondesAttendues = -1.0)
        {
            const auto limite = Horloge::now() + std::chrono::seconds (30);

            while (Horloge::now() < limite)
            {
                if (p.echantillonsEnAttente() == 0)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (200));
                    const auto s = p.lireAnalyse();

                    if (secondesAttendues < 0.0 || std::abs (s.secondesAnalysees - secondesAttendues) < 1e-9)
                        return s;
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }

            return p.lireAnalyse();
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
        const auto s = banc.attendreFin();
        EXPECT_TRUE (s.pertes);
        EXPECT_GT (s.secondesAnalysees, 20.0);
        EXPECT_LT (s.secondesAnalysees, 120.0);

        // The measure goes on.
        banc.jouer (5.0, true, 0.3f);
        EXPECT_GT (banc.attendreFin().secondesAnalysees, s.secondesAnalysees);
    }
}

TEST (FilAnalyse, preparationANouvelleFrequence)
{
    Banc banc (48000.0, false);
    banc.jouer (40.0, true, 0.3f, 1 << 21);   // fills and drops
    ASSERT_TRUE (banc.attendreFin().pertes);

    banc.p.setRateAndBufferSizeDetails (44100.0, 4096);
    banc.p.prepareToPlay (44100.0, 4096);
    banc.p.setNonRealtime (true);
    banc.jouer (44100.0 * 3.0 / 48000.0, false, 0.1f);   // 3 s at 44.1 kHz

    const auto s = banc.attendreFin();
    EXPECT_EQ (s.frequenceEntree, 44100.0);
    EXPECT_FALSE (s.pertes);
    EXPECT_NEAR (s.secondesAnalysees, 3.0, 0.01);
}

TEST (FilAnalyse, transportArreteGeleEtRepriseAuDebut)
{
    Banc banc;
    TeteFactice tete;
    banc.p.setPlayHead (&tete);
    banc.jouer (4.0, true, 0.3f);
    const auto avant = banc.attendreFin (4.0);
    EXPECT_TRUE (avant.enLecture);

    tete.joue = false;
    banc.jouer (2.0, true, 0.9f);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto arrete = banc.p.lireAnalyse();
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

    const auto s = banc.attendreFin();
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

    EXPECT_EQ (p.totalEcrit.load(), 3 << 20);
    EXPECT_EQ (p.debordementA.load(), -1);
}
