// MP3 references: files sox encodes at every MPEG version and rate decode to the loudness of
// their sources; crafted and damaged streams end in the usual errors; each decoder keeps a
// handle of its own.

#include <gtest/gtest.h>

#include "lecture/DecodeurMp3.h"
#include "tests/analyse/fichiers_reference.h"

#include <limits>

namespace
{
    constexpr double dureeS = 3.0;

    struct Dossier
    {
        juce::File d = essai::dossierEssai ("mp3");
        ~Dossier()   { d.deleteRecursively(); }
        juce::File operator/ (const juce::String& nom) const   { return d.getChildFile (nom); }
    };

    /** Two low tones per channel, different on each side: far below the bandwidth that even
        an 8 kHz file keeps, so the encoder leaves their level alone. */
    essai::Canaux tons (double frequence, int canaux)
    {
        const double hz[2][2] = { { 220.0, 550.0 }, { 330.0, 770.0 } };
        essai::Canaux c ((size_t) canaux, std::vector<float> ((size_t) (frequence * dureeS)));

        for (size_t k = 0; k < c.size(); ++k)
            for (size_t i = 0; i < c[k].size(); ++i)
            {
                const double t = (double) i / frequence;
                c[k][i] = (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * hz[k][0] * t)
                                   + 0.2 * std::sin (juce::MathConstants<double>::twoPi * hz[k][1] * t));
            }

        return c;
    }

    /** sox's MP3 writer: a positive compression is a constant bit rate in kb/s, a negative one
        a variable rate of that quality. */
    bool encoder (const juce::File& wav, const juce::File& mp3, double compression)
    {
        return essai::sox ({ wav.getFullPathName(), "-C", juce::String (compression), mp3.getFullPathName() });
    }

    juce::MemoryBlock octetsDe (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    /** An ID3v2.3 tag whose size field says `tailleAnnoncee` (its real size when 0): a title and
        a private frame full of fake MPEG frame headers, which a decoder must skip, not play. */
    juce::MemoryBlock tagId3v2 (juce::uint32 tailleAnnoncee = 0)
    {
        juce::MemoryOutputStream trames;
        const auto trame = [&] (const char* id, const juce::MemoryBlock& contenu)
        {
            trames.write (id, 4);
            trames.writeIntBigEndian ((int) contenu.getSize());
            trames.writeShort (0);
            trames.write (contenu.getData(), contenu.getSize());
        };

        trame ("TIT2", juce::MemoryBlock ("\0Essai", 6));
        juce::MemoryOutputStream leurre;
        leurre.write ("vernalux", 9);

        for (int i = 0; i < 200; ++i)
        {
            const juce::uint8 entete[] = { 0xff, 0xfb, 0x90, 0x64, 0x7f, 0x00, 0xff, 0xf3, 0xe4, 0x75 };
            leurre.write (entete, sizeof (entete));
        }

        trame ("PRIV", leurre.getMemoryBlock());
        trames.writeRepeatedByte (0, 512);   // padding

        const auto taille = tailleAnnoncee != 0 ? tailleAnnoncee : (juce::uint32) trames.getDataSize();
        juce::MemoryOutputStream o;
        o.write ("ID3\x03\x00\x00", 6);

        for (int decalage = 21; decalage >= 0; decalage -= 7)
            o.writeByte ((char) ((taille >> decalage) & 0x7f));   // synch-safe

        o.write (trames.getData(), trames.getDataSize());
        return o.getMemoryBlock();
    }

    /** Up to n frames of the front left channel, in reads of `bloc`; short where the samples
        end, empty on an error. */
    std::vector<float> lireTout (DecodeurReference& d, int bloc, juce::int64 n = std::numeric_limits<juce::int64>::max())
    {
        std::vector<float> tout, g ((size_t) bloc), dr ((size_t) bloc);

        while ((juce::int64) tout.size() < n)
        {
            const int k = d.lire (g.data(), d.canaux() >= 2 ? dr.data() : nullptr,
                                  (int) juce::jmin ((juce::int64) bloc, n - (juce::int64) tout.size()));

            if (k < 0)
                return {};

            tout.insert (tout.end(), g.begin(), g.begin() + k);

            if (k == 0)
                break;
        }

        return tout;
    }
}

//==============================================================================
// Every MPEG version at its own rate, constant and variable bit rates, mono and stereo, and a
// tag in front: each decodes at the file's rate and measures as its source did. At constant
// rates sox writes no header of the encoder's delay, so libmad (sox) plays the same samples and
// must measure the same; there, at the low rates, the encoder itself loses about half a
// decibel, and the source is only a bound.
TEST (ReferenceMp3, decodeCommeSaSource)
{
    Dossier d;

    struct Cas { double frequence; int canaux; double compression; bool tag = false; double ecartSource = 0.1; };
    const Cas cas[] = {
        { 44100.0, 2, 320.0 },              // MPEG-1, constant rate
        { 44100.0, 1, -4.0 },               // MPEG-1, variable rate
        { 48000.0, 2, -2.0 },
        { 48000.0, 1, 320.0 },
        { 22050.0, 1, 32.0, false, 0.7 },   // MPEG-2
        { 22050.0, 2, -6.0 },
        { 24000.0, 2, -5.0 },
        { 24000.0, 1, 40.0, false, 0.7 },
        { 8000.0, 1, 16.0, false, 0.7 },    // MPEG-2.5
        { 8000.0, 2, -7.0 },
        { 44100.0, 2, -4.0, true },         // behind an ID3v2 tag
    };

    JaugeronProcessor p;

    for (const auto& c : cas)
    {
        const auto nom = juce::String (c.frequence) + "-" + juce::String (c.canaux) + "-" + juce::String (c.compression)
                         + (c.tag ? "-tag" : "");
        const auto signal = tons (c.frequence, c.canaux);
        const auto wav = d / (nom + ".wav"), mp3 = d / (nom + ".mp3"), mad = d / (nom + "-mad.wav");
        ASSERT_TRUE (essai::ecrireWav (wav, c.frequence, signal));
        ASSERT_TRUE (encoder (wav, mp3, c.compression)) << nom << " : sox cannot write MP3 (libsox-fmt-mp3 missing?)";
        ASSERT_TRUE (essai::sox ({ mp3.getFullPathName(), "-e", "floating-point", "-b", "32", mad.getFullPathName() })) << nom;

        if (c.tag)
        {
            const auto b = essai::joindre ({ tagId3v2(), octetsDe (mp3) });
            mp3.replaceWithData (b.getData(), b.getSize());
        }

        // Decoded at its own rate, with at most the encoder's delay and padding (under two long
        // frames) when no header tells them.
        const double dureeMaxi = dureeS + 2304.0 / c.frequence;
        const auto decodeMad = essai::lire (mad);
        ASSERT_FALSE (decodeMad.empty()) << nom;
        {
            const auto r = ouvrirDecodeurMp3 (mp3);
            ASSERT_NE (r, nullptr) << nom;
            EXPECT_EQ (r->frequence(), c.frequence) << nom;
            EXPECT_EQ (r->canaux(), c.canaux) << nom;
            const auto n = (double) lireTout (*r, 4096).size();
            EXPECT_GE (n / c.frequence, dureeS - 0.01) << nom;
            EXPECT_LE (n / c.frequence, dureeMaxi) << nom;

            // Not walked at opening: the header's word or the size's estimate, near the samples.
            EXPECT_NEAR ((double) r->longueur(), n, 0.05 * n) << nom;
        }

        const auto source = essai::mesurerDirectement (c.frequence, signal);
        const auto parMad = essai::mesurerDirectement (c.frequence, decodeMad);
        ASSERT_TRUE (source.valide && parMad.valide) << nom;

        p.chargerReference (mp3);
        const auto r = essai::attendreFin (p);

        EXPECT_EQ (r.etat, InfoReference::prete) << nom << " : " << r.message;
        EXPECT_EQ (r.mesures.stereo, c.canaux == 2) << nom;
        EXPECT_NEAR (r.mesures.loudness, source.loudness, c.ecartSource) << nom;

        if (c.compression > 0.0)
        {
            EXPECT_NEAR (r.mesures.loudness, parMad.loudness, 0.01) << nom;
        }

        EXPECT_GE (r.mesures.duree, dureeS - 0.05) << nom;
        EXPECT_LE (r.mesures.duree, dureeMaxi + 0.05) << nom;
    }
}

//==============================================================================
// Crafted and damaged streams: no whole frame is not a format we know; a file cut short, or a
// header claiming far more frames, is measured on what it holds.
TEST (ReferenceMp3, fluxPieges)
{
    Dossier d;
    ASSERT_TRUE (essai::ecrireWav (d / "source.wav", 44100.0, tons (44100.0, 2)));
    ASSERT_TRUE (encoder (d / "source.wav", d / "vbr.mp3", -4.0));
    const auto vbr = octetsDe (d / "vbr.mp3");
    ASSERT_TRUE (essai::ecrireWav (d / "mono.wav", 22050.0, tons (22050.0, 1)));
    ASSERT_TRUE (encoder (d / "mono.wav", d / "mono.mp3", 32.0));
    const auto mono = octetsDe (d / "mono.mp3");

    JaugeronProcessor p;
    const auto mesurer = [&] (const juce::File& f)
    {
        p.chargerReference (f);
        const auto r = essai::attendreFin (p);
        EXPECT_EQ (r.etat, InfoReference::prete) << r.message;
        return r.mesures;
    };
    const auto entier = mesurer (d / "vbr.mp3");
    const auto entierMono = mesurer (d / "mono.mp3");

    // One MPEG-2 Layer III header with intensity stereo, then padding: no whole frame.
    const juce::uint8 intensite[14] = { 0xff, 0xf3, 0xe4, 0x75 };

    // The Xing header claims 2^32 - 1 frames.
    auto menteur = vbr;
    {
        auto* o = static_cast<juce::uint8*> (menteur.getData());
        auto* fin = o + menteur.getSize();
        const char xing[] = "Xing";
        auto* x = std::search (o, fin, xing, xing + 4);
        ASSERT_NE (x, fin) << "no Xing header in sox's variable-rate file";
        ASSERT_TRUE (x[7] & 1);   // the frame count is there
        memset (x + 8, 0xff, 4);
    }

    // Ready files are measured as the whole file whose frames they start with.
    struct Cas { const char* nom; juce::MemoryBlock octets; juce::String message; double duree = 0.0; const Mesures* comme = nullptr; };
    const Cas cas[] = {
        { "intensite.mp3", juce::MemoryBlock (intensite, sizeof (intensite)), FilReference::texteFormatNonReconnu() },
        { "tag-seul.mp3", tagId3v2(), FilReference::texteFormatNonReconnu() },
        { "tag-geant.mp3", essai::joindre ({ tagId3v2 (0x0fffffff), vbr }), FilReference::texteFormatNonReconnu() },
        { "moitie.mp3", juce::MemoryBlock (vbr.getData(), vbr.getSize() / 2), {}, dureeS / 2, &entier },
        { "menteur.mp3", menteur, {}, dureeS, &entier },
        // A second stream at another rate and channel count: decoding stops where it starts.
        { "collage.mp3", essai::joindre ({ vbr, mono }), {}, dureeS, &entier },
        { "collage-mono.mp3", essai::joindre ({ mono, vbr }), {}, entierMono.duree, &entierMono },
    };

    for (const auto& c : cas)
    {
        const auto f = d / c.nom;
        f.replaceWithData (c.octets.getData(), c.octets.getSize());
        p.chargerReference (f);
        const auto r = essai::attendreFin (p);

        EXPECT_EQ (r.message, c.message) << c.nom;

        if (c.message.isEmpty())
        {
            EXPECT_EQ (r.etat, InfoReference::prete) << c.nom;
            EXPECT_NEAR (r.mesures.duree, c.duree, 0.1) << c.nom;
            EXPECT_NEAR (r.mesures.loudness, c.comme->loudness, 0.05) << c.nom;
            EXPECT_EQ (r.mesures.stereo, c.comme->stereo) << c.nom;
        }
        else
        {
            EXPECT_EQ (r.etat, InfoReference::erreur) << c.nom;
        }
    }

    EXPECT_EQ (ouvrirDecodeurMp3 (d / "intensite.mp3"), nullptr);
}

//==============================================================================
// Two decoders of one file, read in turn in small reads, each give what one read whole gives, at
// a low rate where a frame's data starts frames back.
TEST (ReferenceMp3, deuxDecodeurs)
{
    Dossier d;
    ASSERT_TRUE (essai::ecrireWav (d / "source.wav", 22050.0, tons (22050.0, 2)));
    ASSERT_TRUE (encoder (d / "source.wav", d / "vbr.mp3", -5.0));

    const auto seul = ouvrirDecodeurMp3 (d / "vbr.mp3");
    ASSERT_NE (seul, nullptr);
    const auto tout = lireTout (*seul, 1 << 20);
    ASSERT_GT (tout.size(), (size_t) 22050);

    const auto a = ouvrirDecodeurMp3 (d / "vbr.mp3"), b = ouvrirDecodeurMp3 (d / "vbr.mp3");
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    std::vector<float> parA, parB;

    for (int tour = 0; tour < 200 && (parA.size() < tout.size() || parB.size() < tout.size()); ++tour)
    {
        const auto x = lireTout (*a, 1000, 1000), y = lireTout (*b, 777, 777);
        parA.insert (parA.end(), x.begin(), x.end());
        parB.insert (parB.end(), y.begin(), y.end());
    }

    EXPECT_EQ (parA, tout);
    EXPECT_EQ (parB, tout);
}
