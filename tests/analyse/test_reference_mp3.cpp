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
// header claiming far more frames, is measured on what it holds; files glued end to end are read
// whole.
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

    // A glued file read whole, at its first stream's rate and channels: ffmpeg's decoding of
    // each stream, the second converted to the first's rate, its left channel or its one twice.
    const auto vbr44 = essai::decoderParFfmpeg (d / "vbr.mp3"), mono22 = essai::decoderParFfmpeg (d / "mono.mp3");
    const auto mono44 = essai::decoderParFfmpeg (d / "mono.mp3", { "-ar", "44100", "-af", "pan=stereo|c0=c0|c1=c0" });
    const auto gauche22 = essai::decoderParFfmpeg (d / "vbr.mp3", { "-ar", "22050", "-af", "pan=mono|c0=c0" });
    ASSERT_FALSE (vbr44.empty() || mono22.empty() || mono44.empty() || gauche22.empty());
    const auto colle = essai::mesurerDirectement (44100.0, essai::bout (vbr44, mono44));
    const auto colleMono = essai::mesurerDirectement (22050.0, essai::bout (mono22, gauche22));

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
        // A second stream at another rate and channel count: read whole.
        { "collage.mp3", essai::joindre ({ vbr, mono }), {}, colle.duree, &colle },
        { "collage-mono.mp3", essai::joindre ({ mono, vbr }), {}, colleMono.duree, &colleMono },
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

//==============================================================================
namespace
{
    /** Debian's ffmpeg's MP3 of these channels: a Xing or Info frame first, counting its frames,
        as every LAME-made file has; an ID3v2 tag before it unless `sansTag`. */
    juce::MemoryBlock mp3ParFfmpeg (const juce::File& dossier, const juce::String& nom, double frequence,
                                    const essai::Canaux& c, const juce::StringArray& options, bool sansTag = false)
    {
        const auto wav = dossier.getChildFile (nom + ".wav"), mp3 = dossier.getChildFile (nom);
        EXPECT_TRUE (essai::ecrireWav (wav, frequence, c)) << nom;
        juce::StringArray a { "-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-fflags", "+bitexact" };
        a.addArray (options);

        if (sansTag)
            a.addArray ({ "-id3v2_version", "0" });

        a.add (mp3.getFullPathName());
        EXPECT_TRUE (essai::ffmpeg (a)) << nom;
        return octetsDe (mp3);
    }

    /** The frames of an MPEG-1 Layer III stream that starts at its first byte, each whole. */
    std::vector<juce::MemoryBlock> tramesMpeg1 (const juce::MemoryBlock& b)
    {
        static const int debits[16] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
        static const int frequences[4] = { 44100, 48000, 32000, 0 };
        const auto* o = static_cast<const juce::uint8*> (b.getData());
        std::vector<juce::MemoryBlock> r;

        for (size_t p = 0; p + 4 <= b.getSize();)
        {
            if (o[p] != 0xff || (o[p + 1] & 0xfe) != 0xfa || debits[o[p + 2] >> 4] == 0 || frequences[(o[p + 2] >> 2) & 3] == 0)
                break;

            const auto taille = (size_t) (144000 * debits[o[p + 2] >> 4] / frequences[(o[p + 2] >> 2) & 3] + ((o[p + 2] >> 1) & 1));

            if (p + taille > b.getSize())
                break;

            r.emplace_back (o + p, taille);
            p += taille;
        }

        return r;
    }
}

// MP3 files glued end to end (DJ sets, podcasts), the first's Info frame counting only its own
// frames: read to the end of the data, as ffmpeg decodes it. The first stream's start is trimmed
// as when it is alone; the second's Info frame is skipped, as if the file had none.
TEST (ReferenceMp3, fichiersColles)
{
    Dossier d;
    auto doux = tons (44100.0, 2), fort = essai::extrait (tons (44100.0, 2), 0, 88200);

    for (auto& canal : doux)
        for (auto& x : canal)
            x *= 0.1f;

    const auto a = mp3ParFfmpeg (d.d, "a.mp3", 44100.0, doux, { "-b:a", "128k" });
    const auto b = mp3ParFfmpeg (d.d, "b.mp3", 44100.0, fort, { "-q:a", "4" });
    const auto bSansInfo = mp3ParFfmpeg (d.d, "b-sans-info.mp3", 44100.0, fort, { "-q:a", "4", "-write_xing", "0" });
    const auto colle = d / "colle.mp3", colleSansInfo = d / "colle-sans-info.mp3";
    const auto octets = essai::joindre ({ a, b }), octetsSansInfo = essai::joindre ({ a, bSansInfo });
    colle.replaceWithData (octets.getData(), octets.getSize());
    colleSansInfo.replaceWithData (octetsSansInfo.getData(), octetsSansInfo.getSize());

    const auto decodes = essai::decoderParFfmpeg (colle);
    ASSERT_FALSE (decodes.empty());
    const auto attendu = essai::mesurerDirectement (44100.0, decodes);
    const auto premier = essai::mesurerDirectement (44100.0, doux);

    const auto r = FilReference::mesurerFichier (colle, [] (float) { return true; });
    EXPECT_TRUE (r.message.isEmpty()) << r.message;
    EXPECT_NEAR (r.mesures.loudness, attendu.loudness, 0.05);
    EXPECT_NEAR (r.mesures.duree, attendu.duree, 0.05);
    EXPECT_GT (r.mesures.loudness, premier.loudness + 3.0);

    const auto seul = ouvrirDecodeurMp3 (d / "a.mp3"), entier = ouvrirDecodeurMp3 (colle), sansInfo = ouvrirDecodeurMp3 (colleSansInfo);
    ASSERT_TRUE (seul != nullptr && entier != nullptr && sansInfo != nullptr);
    const auto debut = lireTout (*seul, 4096), tout = lireTout (*entier, 4096);
    ASSERT_GT (tout.size(), debut.size() + 80000);
    EXPECT_TRUE (std::equal (debut.begin(), debut.end(), tout.begin()));
    EXPECT_EQ (tout.size(), lireTout (*sansInfo, 4096).size());
}

// Glued files built to cost, through the reader program: ten thousand streams of a few frames
// each, each behind its Info frame, and an Info frame after every frame of a stream. Each ends
// within 3 s, in a reading or an error text.
TEST (ReferenceMp3, collagesHostiles)
{
    Dossier d;
    const auto minuscule = mp3ParFfmpeg (d.d, "minuscule.mp3", 44100.0, essai::extrait (tons (44100.0, 1), 0, 200),
                                         { "-b:a", "32k" }, true);
    const auto trames = tramesMpeg1 (mp3ParFfmpeg (d.d, "plein.mp3", 44100.0, tons (44100.0, 2), { "-b:a", "128k" }, true));
    ASSERT_GE (tramesMpeg1 (minuscule).size(), (size_t) 2);
    ASSERT_GT (trames.size(), (size_t) 100);

    juce::MemoryOutputStream dixMille, infoSurDeux;

    for (int i = 0; i < 10000; ++i)
        dixMille << minuscule;

    for (size_t i = 1; i < trames.size(); ++i)
        infoSurDeux << trames[0] << trames[i];

    for (const auto& [nom, octets] : { std::pair { "dix-mille.mp3", dixMille.getMemoryBlock() },
                                       std::pair { "info-sur-deux.mp3", infoSurDeux.getMemoryBlock() } })
    {
        SCOPED_TRACE (nom);
        const auto f = d / nom;
        f.replaceWithData (octets.getData(), octets.getSize());
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        const auto r = FilReference::mesurerFichier (f, [] (float) { return true; });

        if (! essai::sousSanitizer)
        {
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 3000.0);
        }

        EXPECT_TRUE (r.message.isEmpty() || r.message == FilReference::texteLectureInterrompue()
                     || r.message == FilReference::texteFormatNonReconnu() || r.message == FilReference::texteTropCourt())
            << r.message;

        if (juce::SystemStats::getEnvironmentVariable ("VERNALUX_MORCEAU", {}).isNotEmpty())
            std::cout << nom << ": " << r.message << " " << r.mesures.loudness << " LUFS " << r.mesures.duree << " s, "
                      << juce::Time::getMillisecondCounterHiRes() - debut << " ms\n";
    }
}
