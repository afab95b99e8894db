// Readings of fixed programmes, held against the values a Linux build gave: every build, the
// Windows one included (its FFTW, its vector paths, MinGW's libm), must read them within 1e-9.
// The programmes use exact arithmetic only (integers, binary-fraction gains), so that every build
// measures the very same samples whatever its libm.

#include <gtest/gtest.h>

#include "analyse/MoteurMesure.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    /** Two channels: white noise in binary-fraction level steps over a triangle wave at about
        59 Hz, the right channel half the triangle and its own noise, and one loud click. */
    struct Programme
    {
        std::vector<float> gauche, droite;
    };

    Programme fabriquer (int frequence, int secondes)
    {
        Programme p;
        const auto n = (std::size_t) frequence * (std::size_t) secondes;
        p.gauche.resize (n);
        p.droite.resize (n);

        std::uint32_t g = 12345u, d = 67890u;
        const auto bruit = [] (std::uint32_t& e) { e = e * 1664525u + 1013904223u; return (double) (std::int32_t) e * 0x1p-31; };
        const double niveaux[] = { 0.25, 0.0625, 0.5, 0.015625, 0.125, 0.03125 };
        const int periode = frequence / 59;

        for (std::size_t i = 0; i < n; ++i)
        {
            const double niveau = niveaux[(i / (std::size_t) (4 * frequence)) % 6];
            const auto k = (int) (i % (std::size_t) periode);
            const double triangle = (double) (k < periode / 2 ? k : periode - k) / (double) periode - 0.25;
            p.gauche[i] = (float) (niveau * bruit (g) + 0.5 * triangle);
            p.droite[i] = (float) (niveau * bruit (d) + 0.25 * triangle);
        }

        p.gauche[n / 3] = 0.9375f;
        p.gauche[n / 3 + 1] = -0.9375f;
        return p;
    }

    struct Lecture
    {
        std::string nom;
        double valeur;
    };

    void lire (std::vector<Lecture>& l, const Mesures& m, const std::string& record)
    {
        const auto ajouter = [&] (const std::string& nom, double v) { l.push_back ({ record + "." + nom, v }); };

        ajouter ("duree", m.duree);
        ajouter ("loudness", m.loudness);
        ajouter ("courtTerme", m.courtTerme);
        ajouter ("momentane", m.momentane);
        ajouter ("crete", m.crete);
        ajouter ("facteurCrete", m.facteurCrete);

        if (! std::isnan (m.lra))   // the live record has no range
            ajouter ("lra", m.lra);

        ajouter ("largeur", m.largeur);
        ajouter ("correlation", m.correlation);

        for (std::size_t b = 0; b < m.bandes.size(); ++b)
            ajouter ("bandes" + std::to_string (b), m.bandes[b]);

        ajouter ("basseLargeur", m.basseLargeur);
        ajouter ("basMedium", m.basMedium);
        ajouter ("presence", m.presence);

        for (std::size_t b = 0; b < m.largeurBandes.size(); ++b)
            ajouter ("largeurBandes" + std::to_string (b), m.largeurBandes[b]);
    }

    std::vector<Lecture> mesurer (int frequence, int secondes)
    {
        const auto p = fabriquer (frequence, secondes);
        MoteurMesure moteur;
        moteur.preparer ((double) frequence, 2);

        for (std::size_t i = 0; i < p.gauche.size(); i += 4096)
        {
            const auto m = (int) std::min<std::size_t> (4096, p.gauche.size() - i);
            moteur.ajouter (p.gauche.data() + i, p.droite.data() + i, m);
        }

        const auto morceau = moteur.lireMesures();
        const auto direct = moteur.lireMesuresDirect();
        EXPECT_TRUE (morceau.valide && morceau.bandesValides && direct.valide);

        std::vector<Lecture> l;
        lire (l, morceau, "morceau");
        lire (l, direct, "direct");
        return l;
    }

    bool memesBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof (double)) == 0;
    }

    /** Compares, tells how many readings are bit for bit the same, and prints the table to paste
        when the engine changes on purpose. */
    void comparer (const std::vector<Lecture>& obtenues, const std::vector<double>& attendues)
    {
        EXPECT_EQ (obtenues.size(), attendues.size()) << "new readings: record the table below";
        int identiques = 0;

        for (std::size_t i = 0; i < obtenues.size() && obtenues.size() == attendues.size(); ++i)
        {
            const double o = obtenues[i].valeur, a = attendues[i];
            SCOPED_TRACE (obtenues[i].nom);
            EXPECT_TRUE (std::isfinite (o));
            EXPECT_NEAR (o, a, 1e-9);

            if (memesBits (o, a))
                ++identiques;
            else
                std::printf ("  %-26s %a, recorded %a (%.3g apart)\n", obtenues[i].nom.c_str(), o, a, o - a);
        }

        std::printf ("  %d of %zu readings bit for bit as recorded\n", identiques, obtenues.size());

        if (::testing::Test::HasFailure())
            for (const auto& l : obtenues)
                std::printf ("        %a,   // %s\n", l.valeur, l.nom.c_str());
    }
}

TEST (LecturesFixes, programmeA48kHzCommeEnregistre)
{
    comparer (mesurer (48000, 24), {
        0x1.8p+4,   // morceau.duree
        -0x1.2deae2ebc406dp+3,   // morceau.loudness
        -0x1.7cc7d988e7ab4p+4,   // morceau.courtTerme
        -0x1.7cc1b66801d73p+4,   // morceau.momentane
        0x1.f5955dc90382p-2,   // morceau.crete
        0x1.3d978dda0c22ep+3,   // morceau.facteurCrete
        0x1.222fc626722fbp+4,   // morceau.lra
        -0x1.12f74d385b30ep+0,   // morceau.largeur
        0x1.f9f4698e6ad69p-4,   // morceau.correlation
        -0x1.9710f973181cep+2,   // morceau.bandes0
        -0x1.88472a2a2aa6bp+2,   // morceau.bandes1
        -0x1.2782f7d2175afp+4,   // morceau.bandes2
        -0x1.823b3c05478afp+3,   // morceau.bandes3
        -0x1.07c7281b5a3acp+3,   // morceau.bandes4
        -0x1.4fbd2510bbdcep+2,   // morceau.bandes5
        -0x1.20a98ba1fe6adp+3,   // morceau.basseLargeur
        -0x1.34c790fcc7031p+4,   // morceau.basMedium
        -0x1.36b62eaeec92bp+3,   // morceau.presence
        -0x1.2aa60dc066605p+3,   // morceau.largeurBandes0
        -0x1.234cddc06f01bp+3,   // morceau.largeurBandes1
        -0x1.7ba66f595d076p+0,   // morceau.largeurBandes2
        -0x1.13678ddf256dp-3,   // morceau.largeurBandes3
        0x1.067880a98abebp-5,   // morceau.largeurBandes4
        -0x1.5bf7a250f66a8p-7,   // morceau.largeurBandes5
        0x1.8p+4,   // direct.duree
        -0x1.7cc7d988e7ab4p+4,   // direct.loudness
        -0x1.7cc7d988e7ab4p+4,   // direct.courtTerme
        -0x1.7cc1b66801d73p+4,   // direct.momentane
        -0x1.e29b8902d0afep+3,   // direct.crete
        0x1.16f42a0efea6ap+3,   // direct.facteurCrete
        -0x1.14b644bc58f7bp+2,   // direct.largeur
        0x1.f600b352587c7p-2,   // direct.correlation
        -0x1.de7e220349472p+1,   // direct.bandes0
        -0x1.c4cea9b2c3aabp+1,   // direct.bandes1
        -0x1.41e2658dd3d22p+4,   // direct.bandes2
        -0x1.2221447e4f6c4p+4,   // direct.bandes3
        -0x1.cbfd647905ba6p+3,   // direct.bandes4
        -0x1.6c500c8f3ced2p+3,   // direct.bandes5
        -0x1.2f344b7ac093ep+3,   // direct.basseLargeur
        -0x1.5ab7f8cf22cd1p+4,   // direct.basMedium
        -0x1.95c312807b1a5p+3,   // direct.presence
        -0x1.30e667d4a7ee6p+3,   // direct.largeurBandes0
        -0x1.2f56f05b47cbdp+3,   // direct.largeurBandes1
        -0x1.3955570726088p+2,   // direct.largeurBandes2
        -0x1.cdceb9e1e75dep-3,   // direct.largeurBandes3
        0x1.c2094a2cdfb64p-6,   // direct.largeurBandes4
        0x1.507cd14f5cf2dp-10,   // direct.largeurBandes5
    });
}

TEST (LecturesFixes, programmeA44k1HzCommeEnregistre)
{
    // Resampled inside the engine: its filters are designed with the library's sines and cosines.
    comparer (mesurer (44100, 12), {
        0x1.7ffa32846ff51p+3,   // morceau.duree
        -0x1.ba06631b6dd91p+2,   // morceau.loudness
        -0x1.2bfdf4aeb39ddp+2,   // morceau.courtTerme
        -0x1.2d69fd000ffa6p+2,   // morceau.momentane
        0x1.9db4c3f886518p-2,   // morceau.crete
        0x1.d3e1af5af63e2p+2,   // morceau.facteurCrete
        0x1.95827c86246bap+3,   // morceau.lra
        -0x1.3f09ec4a3440ap-1,   // morceau.largeur
        0x1.25bad514341b4p-4,   // morceau.correlation
        -0x1.093bdb79d22ap+3,   // morceau.bandes0
        -0x1.00e9bd38c9ca7p+3,   // morceau.bandes1
        -0x1.1d6d299afc826p+4,   // morceau.bandes2
        -0x1.5c413770666bp+3,   // morceau.bandes3
        -0x1.c2bb1e5e65edbp+2,   // morceau.bandes4
        -0x1.ff47e7a183844p+1,   // morceau.bandes5
        -0x1.0c2fcd129867ep+3,   // morceau.basseLargeur
        -0x1.2857a97a9bbedp+4,   // morceau.basMedium
        -0x1.1fd01759a6dbap+3,   // morceau.presence
        -0x1.1fa7f6c4ff6efp+3,   // morceau.largeurBandes0
        -0x1.0fe85a41f9163p+3,   // morceau.largeurBandes1
        -0x1.b2fbda9b0ece4p-1,   // morceau.largeurBandes2
        -0x1.82b3d10a13b7dp-4,   // morceau.largeurBandes3
        0x1.8e8c86e033fa6p-7,   // morceau.largeurBandes4
        -0x1.d57806a3475aap-6,   // morceau.largeurBandes5
        0x1.7ffa32846ff51p+3,   // direct.duree
        -0x1.2bfdf4aeb39ddp+2,   // direct.loudness
        -0x1.2bfdf4aeb39ddp+2,   // direct.courtTerme
        -0x1.2d69fd000ffa6p+2,   // direct.momentane
        0x1.8eb1de8c52cdep-5,   // direct.crete
        0x1.2f1b586bcc437p+2,   // direct.facteurCrete
        -0x1.7f3a0d285ad12p-2,   // direct.largeur
        0x1.60e878814f0a4p-5,   // direct.correlation
        -0x1.46e352dabf55ep+3,   // direct.bandes0
        -0x1.3cfcec8e9b2a1p+3,   // direct.bandes1
        -0x1.170a20b42c046p+4,   // direct.bandes2
        -0x1.47a56063766c7p+3,   // direct.bandes3
        -0x1.99b1b60ff8dcdp+2,   // direct.bandes4
        -0x1.ae8362dc1726ap+1,   // direct.bandes5
        -0x1.eec0af0115622p+2,   // direct.basseLargeur
        -0x1.251e601c25013p+4,   // direct.basMedium
        -0x1.1a3d90e3e01acp+3,   // direct.presence
        -0x1.14aeba00f048ap+3,   // direct.largeurBandes0
        -0x1.fae5ddceee8ddp+2,   // direct.largeurBandes1
        -0x1.22bce63cf1c5ep-1,   // direct.largeurBandes2
        -0x1.c2d91c61099e7p-4,   // direct.largeurBandes3
        -0x1.07a0df4a05e8ep-8,   // direct.largeurBandes4
        -0x1.d4ab26eb9e8ccp-8,   // direct.largeurBandes5
    });
}
