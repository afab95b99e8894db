// The analysis queue on its own, on small rings: wrap-around, full rings and where drops are
// recorded, the offline wait on a clock the test drives, and the marks.

#include <gtest/gtest.h>

#include "analyse/FileCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
    /** The writer's wait: offline or not, on a clock that moves only when the writer waits.
        Each round may let a reader take some samples. */
    struct AttenteEssai final : FileCapture::Attente
    {
        bool enHorsLigne = false;
        std::uint32_t t = 0;
        int tours = 0;
        std::function<void()> pendantTour;

        bool horsLigne() const noexcept override       { return enHorsLigne; }
        std::uint32_t maintenantMs() noexcept override  { return t; }

        void patienter() noexcept override
        {
            ++t;
            ++tours;

            if (pendantTour)
                pendantTour();
        }
    };

    /** Writes a run of numbered samples: left k, right -k, continuing from *suivant. */
    int ecrire (FileCapture& f, int n, int& suivant, FileCapture::Attente& attente)
    {
        std::vector<float> g ((size_t) n), d ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            g[(size_t) i] = (float) (suivant + i);
            d[(size_t) i] = (float) -(suivant + i);
        }

        const int ecrits = f.ecrireBloc (g.data(), d.data(), n, attente);
        suivant += ecrits;
        return ecrits;
    }

    /** Reads up to n samples and checks that they continue the numbering from *attendu. */
    int lire (FileCapture& f, int n, int& attendu)
    {
        std::vector<float> g ((size_t) n, -1.0f), d ((size_t) n, 1.0f);
        const int lus = f.lire (g.data(), d.data(), n);

        for (int i = 0; i < lus; ++i)
        {
            EXPECT_EQ (g[(size_t) i], (float) (attendu + i)) << "left, sample " << attendu + i;
            EXPECT_EQ (d[(size_t) i], (float) -(attendu + i)) << "right, sample " << attendu + i;
        }

        attendu += lus;
        return lus;
    }
}

//==============================================================================
TEST (FileCapture, tourDAnneauEtPlaceLibre)
{
    // Rings of 8: at most 7 samples wait. Each step writes then reads; the counts the queue
    // gives back and what waits afterwards.
    const struct { int ecrire, lire, ecrits, lus, attente; } etapes[] = {
        { 5, 0, 5, 0, 5 },
        { 0, 5, 0, 5, 0 },      // both indices at 5
        { 6, 0, 6, 0, 6 },      // 3 up to the end, 3 from slot 0
        { 1, 0, 1, 0, 7 },      // full: one slot stays free
        { 1, 0, 0, 0, 7 },
        { 0, 4, 0, 4, 3 },      // the read wraps too
        { 4, 9, 4, 7, 0 },      // a read asks for more than waits; both indices back at 0
        { 3, 3, 3, 3, 0 },
        { 7, 7, 7, 7, 0 },      // a whole ring's worth from slot 3: 5 up to the end, 2 from slot 0
        { 0, 3, 0, 0, 0 },
    };

    FileCapture f (8);
    AttenteEssai tempsReel;
    int suivant = 0, attendu = 0, total = 0;

    for (size_t i = 0; i < std::size (etapes); ++i)
    {
        const auto& e = etapes[i];
        EXPECT_EQ (ecrire (f, e.ecrire, suivant, tempsReel), e.ecrits) << "step " << i;
        EXPECT_EQ (lire (f, e.lire, attendu), e.lus) << "step " << i;
        EXPECT_EQ (f.enAttente(), e.attente) << "step " << i;
        total += e.ecrits;
        EXPECT_EQ (f.ecrits(), total) << "step " << i;
    }

    // Discarding moves the reader on like a read.
    ecrire (f, 5, suivant, tempsReel);
    EXPECT_EQ (f.lire (nullptr, nullptr, 2), 2);
    attendu += 2;
    EXPECT_EQ (lire (f, 8, attendu), 3);
}

TEST (FileCapture, pertesEnTempsReelEtOuElleSontNotees)
{
    FileCapture f (8);
    AttenteEssai tempsReel;
    int suivant = 0, attendu = 0;

    // Nothing dropped: no record.
    ecrire (f, 7, suivant, tempsReel);
    EXPECT_EQ (f.premierePerte(), -1);
    EXPECT_EQ (tempsReel.tours, 0);

    // Full: the block is dropped whole, at once, at the write position.
    EXPECT_EQ (ecrire (f, 3, suivant, tempsReel), 0);
    EXPECT_EQ (f.premierePerte(), 7);
    EXPECT_EQ (tempsReel.tours, 0);

    // A later drop keeps the first position; the samples that fit are written and counted.
    lire (f, 4, attendu);
    EXPECT_EQ (ecrire (f, 6, suivant, tempsReel), 4);
    EXPECT_EQ (f.ecrits(), 11);
    EXPECT_EQ (f.premierePerte(), 7);

    // A reset or a preparation before the drop leaves it; one at or after it clears it.
    f.effacerPerteJusquA (6);
    EXPECT_EQ (f.premierePerte(), 7);
    f.effacerPerteJusquA (7);
    EXPECT_EQ (f.premierePerte(), -1);

    // The next drop is recorded where it happens.
    EXPECT_EQ (ecrire (f, 1, suivant, tempsReel), 0);
    EXPECT_EQ (f.premierePerte(), 11);
    lire (f, 7, attendu);
    EXPECT_EQ (attendu, 11);
}

TEST (FileCapture, horsLigneAttendPuisAbandonne)
{
    // The clock moves 1 ms per round. Wrapped: the millisecond counter turns over mid-wait.
    const struct { const char* nom; std::uint32_t debut; int lusParTour; int ecrits, tours; std::int64_t perte; } cas[] = {
        { "le lecteur fait de la place", 100, 1, 20, 13, -1 },
        { "lecteur arrete", 100, 0, 7, 5001, 7 },
        { "compteur qui reboucle", 0xfffff000u, 0, 7, 5001, 7 },
        { "temps reel", 100, -1, 7, 0, 7 },
    };

    for (const auto& c : cas)
    {
        FileCapture f (8);
        AttenteEssai attente;
        attente.enHorsLigne = c.lusParTour >= 0;
        attente.t = c.debut;
        int suivant = 0, attendu = 0;

        if (c.lusParTour > 0)
            attente.pendantTour = [&] { lire (f, c.lusParTour, attendu); };

        EXPECT_EQ (ecrire (f, 20, suivant, attente), c.ecrits) << c.nom;
        EXPECT_EQ (attente.tours, c.tours) << c.nom;
        EXPECT_EQ (f.premierePerte(), c.perte) << c.nom;
        EXPECT_EQ (f.ecrits(), c.ecrits) << c.nom;
    }

    // The host leaving offline rendering mid-wait ends the wait at the next round.
    FileCapture f (8);
    AttenteEssai attente;
    attente.enHorsLigne = true;
    attente.pendantTour = [&] { if (attente.tours == 3) attente.enHorsLigne = false; };
    int suivant = 0;
    EXPECT_EQ (ecrire (f, 20, suivant, attente), 7);
    EXPECT_EQ (attente.tours, 3);
    EXPECT_EQ (f.premierePerte(), 7);
}

TEST (FileCapture, marqueDeRedemarrage)
{
    FileCapture f (64);
    AttenteEssai tempsReel;
    int suivant = 0;

    // Transport: (playing, near the start) per block, and the mark after it.
    const struct { bool joue, presDuDebut; std::int64_t marque; } blocs[] = {
        { false, true, -1 },    // stopped
        { true, false, -1 },    // starts past the beginning
        { false, false, -1 },
        { true, true, 5 },      // starts near the beginning: at the block's first sample
        { true, true, 5 },      // still playing: no new start
    };

    for (size_t i = 0; i < std::size (blocs); ++i)
    {
        f.noterTransport (blocs[i].joue, blocs[i].presDuDebut);
        EXPECT_EQ (f.enLecture(), blocs[i].joue) << "block " << i;
        EXPECT_EQ (f.marqueRedemarrage(), blocs[i].marque) << "block " << i;

        if (blocs[i].joue)
            ecrire (f, 5, suivant, tempsReel);
    }

    // A preparation makes the next playing block a start again.
    f.preparer (44100.0, 0);
    EXPECT_EQ (f.generation(), 1);
    EXPECT_EQ (f.positionPreparation(), 15);
    EXPECT_EQ (f.frequence(), 44100.0);
    EXPECT_EQ (f.canaux(), 1);
    f.noterTransport (true, true);
    EXPECT_EQ (f.marqueRedemarrage(), 15);

    // A mark set before the last is consumed replaces it; the reader's clear of the old one
    // leaves the new one.
    ecrire (f, 5, suivant, tempsReel);
    f.marquerRedemarrage();
    EXPECT_EQ (f.marqueRedemarrage(), 20);
    f.effacerRedemarrage (15);
    EXPECT_EQ (f.marqueRedemarrage(), 20);
    f.effacerRedemarrage (20);
    EXPECT_EQ (f.marqueRedemarrage(), -1);
}

// One writer, one reader, rings far smaller than the stream: every sample arrives once, in
// order, on both channels. The thread-sanitizer tree runs it too.
TEST (FileCapture, deuxFilsSansPerteNiDesordre)
{
    // The writer waits as long as the reader reads; once the reader is gone it gives up.
    struct TantQueLeLecteurLit final : FileCapture::Attente
    {
        const std::atomic<bool>& lecteurParti;
        std::uint32_t t = 0;

        explicit TantQueLeLecteurLit (const std::atomic<bool>& parti) : lecteurParti (parti) {}

        bool horsLigne() const noexcept override       { return true; }
        std::uint32_t maintenantMs() noexcept override  { return lecteurParti ? t += 10000 : t; }
        void patienter() noexcept override              { std::this_thread::yield(); }
    };

    constexpr int total = 300000;
    FileCapture f (257);
    std::atomic<bool> ecart { false }, lecteurParti { false };
    int attendu = 0;

    std::thread lecteur ([&]
    {
        std::vector<float> g (100), d (100);
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds (120);

        while (attendu < total && std::chrono::steady_clock::now() < fin)
        {
            const int n = f.lire (g.data(), d.data(), 1 + attendu % 97);

            for (int i = 0; i < n; ++i)
                if (g[(size_t) i] != (float) (attendu + i) || d[(size_t) i] != (float) -(attendu + i))
                    ecart = true;

            attendu += n;

            if (n == 0)
                std::this_thread::yield();
        }

        lecteurParti = true;
    });

    TantQueLeLecteurLit attente (lecteurParti);
    std::vector<float> g (200), d (200);

    for (int suivant = 0; suivant < total;)
    {
        const int n = std::min (total - suivant, 1 + suivant % 199);

        for (int i = 0; i < n; ++i)
        {
            g[(size_t) i] = (float) (suivant + i);
            d[(size_t) i] = (float) -(suivant + i);
        }

        const int ecrits = f.ecrireBloc (g.data(), d.data(), n, attente);
        suivant += ecrits;

        // A reader that gave up leaves no room: the counts below say what was lost.
        if (ecrits == 0 && lecteurParti)
            break;
    }

    lecteur.join();
    EXPECT_EQ (attendu, total);
    EXPECT_FALSE (ecart);
    EXPECT_EQ (f.ecrits(), total);
    EXPECT_EQ (f.premierePerte(), -1);
}
