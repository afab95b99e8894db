// M4A and ADTS references decoded through FFmpeg's libraries: files Debian's ffmpeg makes decode
// to their sources' samples and loudness, from their first real sample; other codecs, other
// streams and hostile files end quickly in no decoder, an error or a reading, without memory
// their samples do not need.

#include <gtest/gtest.h>

#include "lecture/DecodeurFfmpeg.h"
#include "tests/analyse/fichiers_reference.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <thread>

namespace
{
    struct Dossier
    {
        juce::File d = essai::dossierEssai ("m4a");
        ~Dossier()   { d.deleteRecursively(); }
        juce::File operator/ (const juce::String& nom) const   { return d.getChildFile (nom); }
    };

    juce::StringArray suite (juce::StringArray a, const juce::StringArray& b)
    {
        a.addArray (b);
        return a;
    }

    /** Two low tones per channel, different on each side, over quiet noise: the tones keep their
        level through any AAC encoder, the noise makes every bit of a lossless one count. */
    essai::Canaux signal (double frequence, int canaux, double secondes)
    {
        const double hz[2][2] = { { 220.0, 550.0 }, { 330.0, 770.0 } };
        auto c = essai::bruit (canaux, (int) (frequence * secondes), 17, 0.02f);

        for (size_t k = 0; k < c.size(); ++k)
            for (size_t i = 0; i < c[k].size(); ++i)
            {
                const double t = (double) i / frequence;
                c[k][i] += (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * hz[k][0] * t)
                                    + 0.2 * std::sin (juce::MathConstants<double>::twoPi * hz[k][1] * t));
            }

        return c;
    }

    /** All a decoder gives, read in blocks of `bloc` frames. */
    struct Decode
    {
        bool ouvert = false, erreur = false;
        double frequence = 0.0;
        int canaux = 0;
        juce::int64 longueur = 0;
        essai::Canaux c;
    };

    Decode decoderTout (const juce::File& f, int bloc = FilReference::tailleBloc)
    {
        Decode r;
        const auto d = ouvrirDecodeurFfmpeg (f);

        if (d == nullptr)
            return r;

        r.ouvert = true;
        r.frequence = d->frequence();
        r.canaux = d->canaux();
        r.longueur = d->longueur();

        const bool stereo = r.canaux >= 2;
        r.c.resize (stereo ? 2 : 1);
        std::vector<float> g ((size_t) bloc), dr ((size_t) bloc);

        // Bounded like the caller: no test file holds more.
        for (juce::int64 total = 0; total < (juce::int64) 48000 * 3600;)
        {
            const int n = d->lire (g.data(), stereo ? dr.data() : nullptr, bloc);

            if (n < 0)
            {
                r.erreur = true;
                break;
            }

            r.c[0].insert (r.c[0].end(), g.begin(), g.begin() + n);

            if (stereo)
                r.c[1].insert (r.c[1].end(), dr.begin(), dr.begin() + n);

            total += n;

            if (n < bloc)
            {
                // Past the end nothing more comes.
                EXPECT_EQ (d->lire (g.data(), stereo ? dr.data() : nullptr, bloc), 0) << f.getFileName();
                break;
            }
        }

        return r;
    }

    /** The shift, in frames, that best lines the decoded channel up with the source (least
        squared difference: the tones repeat, the noise does not): 0 when the first decoded
        sample is the first real one. */
    int decalage (const std::vector<float>& source, const std::vector<float>& decode, int maxi)
    {
        int meilleur = 0;
        double moindre = std::numeric_limits<double>::max();
        const int n = (int) juce::jmin (source.size(), decode.size(), (size_t) 4 * (size_t) maxi) - maxi;

        for (int k = -maxi; k <= maxi; ++k)
        {
            double e = 0.0;

            for (int i = maxi; i < n; ++i)
                e += juce::square ((double) source[(size_t) i] - (double) decode[(size_t) (i + k)]);

            if (e < moindre)
            {
                moindre = e;
                meilleur = k;
            }
        }

        return meilleur;
    }



    using essai::sousSanitizer;

    juce::MemoryBlock octetsDe (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    /** The offset of the first atom of this type, header included; -1 when none. */
    int atome (const juce::MemoryBlock& b, const char* type)
    {
        const auto* o = static_cast<const char*> (b.getData());

        for (size_t i = 4; i + 4 <= b.getSize(); ++i)
            if (std::memcmp (o + i, type, 4) == 0)
                return (int) i - 4;

        return -1;
    }

    void ecrireBE32 (juce::MemoryBlock& b, int position, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            b[position + i] = (char) (v >> (24 - 8 * i));
    }

    juce::MemoryBlock be32 (juce::uint32 v)
    {
        juce::MemoryBlock b (4);
        ecrireBE32 (b, 0, v);
        return b;
    }

    juce::MemoryBlock texte (const char* t)   { return juce::MemoryBlock (t, std::strlen (t)); }

    /** A box of this type around its contents. */
    juce::MemoryBlock boite (const char* type, const juce::MemoryBlock& contenu = {})
    {
        return essai::joindre ({ be32 ((juce::uint32) (8 + contenu.getSize())), texte (type), contenu });
    }

    /** Opens and reads a hostile file whole, as the reference thread would: within a second and
        32 MB of peak growth in the release build (the sanitizers only look for faults). */
    Decode decoderBorne (const juce::File& f, const juce::String& nom)
    {
        Decode r;
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        const auto croissanceKo = essai::croissanceCreteKo ([&] { r = decoderTout (f); });
        const auto dureeMs = juce::Time::getMillisecondCounterHiRes() - debut;

        if (! sousSanitizer)
        {
            EXPECT_LT (dureeMs, 1000.0) << nom;
            EXPECT_LT (croissanceKo, 32L * 1024L) << nom;
        }

        return r;
    }

    long frames (const essai::Canaux& c)   { return c.empty() ? 0L : (long) c[0].size(); }

    /** Debian's ffmpeg has no HE-AAC encoder, but its AAC-LC files end their decoder config with
        an SBR extension marked absent. Marking it present, at twice the core's rate, is how an
        HE-AAC file declares itself: the decoder then runs its SBR path and hands out frames of
        2,048 at twice the rate that the container's tables give (the core band only, as an
        HE-AAC stream gives before its first SBR data). */
    bool declarerSbr (const juce::File& f)
    {
        auto b = octetsDe (f);
        auto* o = static_cast<juce::uint8*> (b.getData());
        const int esds = atome (b, "esds");

        // The decoder config descriptor's payload: 2 bytes of AAC-LC, then the 0x2b7 sync word
        // and object type 5 with its presence flag clear.
        for (int i = juce::jmax (0, esds); esds >= 0 && i + 10 <= (int) b.getSize(); ++i)
            if (o[i] == 0x05 && o[i + 4] == 5 && (o[i + 5] >> 3) == 2
                && o[i + 7] == 0x56 && o[i + 8] == 0xe5 && o[i + 9] == 0x00)
            {
                const int indexCoeur = ((o[i + 5] & 7) << 1) | (o[i + 6] >> 7);
                o[i + 9] = (juce::uint8) (0x80 | ((indexCoeur - 3) << 3));   // flag, then twice the rate
                return f.replaceWithData (b.getData(), b.getSize());
            }

        return false;
    }
}

//==============================================================================
// AAC-LC and ALAC in M4A, and AAC in ADTS, at both usual rates, mono and stereo: ALAC gives its
// source's samples exactly, AAC its loudness within 0.1 LU, starting on the first real sample.
TEST (ReferenceM4a, fichiersReels)
{
    Dossier d;

    struct Cas { const char* nom; const char* codec; double frequence; int canaux; int bits; juce::StringArray options; bool sbr = false; };
    const Cas cas[] = {
        { "aac44s.m4a", "aac", 44100.0, 2, 16, {} },
        { "aac48m.m4a", "aac", 48000.0, 1, 16, {} },
        { "he44s.m4a", "aac", 44100.0, 2, 16, { "-ar", "22050" }, true },
        { "he48m.m4a", "aac", 48000.0, 1, 16, { "-ar", "24000" }, true },
        { "alac44s.m4a", "alac", 44100.0, 2, 16, {} },
        { "alac48m.m4a", "alac", 48000.0, 1, 24, {} },
        { "adts44s.aac", "aac", 44100.0, 2, 16, {} },
        { "adts48m.aac", "aac", 48000.0, 1, 16, {} },
        { "debut44s.m4a", "aac", 44100.0, 2, 16, { "-movflags", "+faststart" } },
        { "fragments48s.m4a", "alac", 48000.0, 2, 16, { "-movflags", "frag_keyframe+empty_moov", "-frag_duration", "1000000" } },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto wav = d / (juce::String (c.nom) + ".wav");
        ASSERT_TRUE (essai::ecrireWav (wav, c.frequence, signal (c.frequence, c.canaux, 3.0 + 777.0 / c.frequence), c.bits));
        const auto source = essai::lire (wav);
        const auto attendu = essai::mesurerDirectement (c.frequence, source);

        const auto f = d / c.nom;
        ASSERT_TRUE (essai::ffmpeg (suite (suite ({ "-i", wav.getFullPathName(), "-c:a", c.codec }, c.options), { f.getFullPathName() })));
        ASSERT_TRUE (! c.sbr || declarerSbr (f));

        const auto r = decoderTout (f);
        ASSERT_TRUE (r.ouvert);
        EXPECT_FALSE (r.erreur);
        EXPECT_EQ (r.frequence, c.frequence);
        EXPECT_EQ (r.canaux, c.canaux);
        ASSERT_EQ (r.c.size(), source.size());

        // The reference thread's own path.
        const auto mesure = FilReference::mesurerFichier (f, [] (float) { return true; });
        EXPECT_TRUE (mesure.message.isEmpty()) << mesure.message;
        EXPECT_NEAR (mesure.mesures.loudness, attendu.loudness, juce::String (c.codec) == "alac" ? 0.01 : 0.1);
        EXPECT_NEAR (mesure.mesures.duree, attendu.duree, 0.03);

        if (juce::String (c.codec) == "alac")
        {
            EXPECT_EQ (r.c, source);
            EXPECT_EQ (r.longueur, frames (source));
        }
        else
        {
            EXPECT_LE (std::abs (frames (r.c) - frames (source)), 1024L);

            // ADTS states no length: an estimate from its first frames, which only paces the progress.
            if (juce::String (c.nom).endsWith (".aac"))
            {
                EXPECT_GT (r.longueur, frames (r.c) / 2);
                EXPECT_LT (r.longueur, frames (r.c) * 2);
            }
            else
            {
                EXPECT_EQ (r.longueur, frames (r.c));
            }
            EXPECT_NEAR (essai::mesurerDirectement (c.frequence, r.c).loudness, attendu.loudness, 0.1);

            // The SBR rows' edit lists count in the core's rate, which the decoder doubles:
            // their start is off by design.
            if (! c.sbr)
            {
                EXPECT_EQ (decalage (source[0], r.c[0], 2048), 0);
            }
        }
    }
}

// The first audio stream is read, whatever comes beside it (cover art and tags, a video track
// before it, a second audio track); a first audio stream in another codec, a file without one and
// containers other than MP4's and ADTS give no decoder.
TEST (ReferenceM4a, fluxChoisis)
{
    Dossier d;
    const auto wav = d / "source.wav", autre = d / "autre.wav", image = d / "image.png";
    ASSERT_TRUE (essai::ecrireWav (wav, 44100.0, signal (44100.0, 2, 2.0)));
    ASSERT_TRUE (essai::ecrireWav (autre, 44100.0, essai::bruit (2, 44100 * 2, 4)));
    ASSERT_TRUE (essai::ffmpeg ({ "-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-frames:v", "1", image.getFullPathName() }));

    const auto simple = d / "simple.m4a";
    ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", simple.getFullPathName() }));
    const auto attendu = decoderTout (simple);
    ASSERT_TRUE (attendu.ouvert);

    const juce::String w = wav.getFullPathName(), a = autre.getFullPathName();
    const juce::StringArray video { "-f", "lavfi", "-i", "color=c=blue:s=64x64:d=2:r=10" };

    struct Cas { const char* nom; juce::StringArray arguments; bool decode; };
    const Cas cas[] = {
        { "pochette.m4a", { "-i", w, "-i", image.getFullPathName(), "-map", "0:a", "-map", "1:v", "-c:a", "aac", "-c:v", "png",
                            "-disposition:v", "attached_pic", "-metadata", "title=Essai", "-metadata", "artist=Vernalux" }, true },
        { "video-avant.mp4", suite (video, { "-i", w, "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac" }), true },
        { "deux-audio.m4a", { "-i", w, "-i", a, "-map", "0:a", "-map", "1:a", "-c:a:0", "aac", "-c:a:1", "alac" }, true },
        { "video.mp4", suite (video, { "-c:v", "mpeg4" }), false },
        { "mp3.m4a", { "-i", w, "-c:a", "libmp3lame", "-f", "mp4" }, false },
        { "alac-puis-mp3.m4a", { "-i", a, "-i", w, "-map", "1:a", "-map", "0:a", "-c:a:0", "libmp3lame", "-c:a:1", "alac", "-f", "mp4" }, false },
        { "pcm.mov", { "-i", w, "-c:a", "pcm_s16le" }, false },
        { "alac.mkv", { "-i", w, "-c:a", "alac" }, false },
        { "flac.mp4", { "-i", w, "-c:a", "flac", "-strict", "-2" }, false },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto f = d / c.nom;
        ASSERT_TRUE (essai::ffmpeg (suite (c.arguments, { f.getFullPathName() })));
        const auto r = decoderTout (f);
        EXPECT_EQ (r.ouvert, c.decode);

        if (c.decode)
        {
            EXPECT_FALSE (r.erreur);
            EXPECT_EQ (r.c, attendu.c);
        }
    }

    // Not MP4 nor ADTS at all, or nothing.
    d.d.getChildFile ("vide.m4a").create();
    d.d.getChildFile ("texte.aac").replaceWithText ("ceci n'est pas un fichier audio");

    for (const auto* nom : { "source.wav", "vide.m4a", "texte.aac", "absent.m4a" })
        EXPECT_EQ (ouvrirDecodeurFfmpeg (d / nom), nullptr) << nom;
}

// Damaged copies of real files, cut, bit-flipped and random, each end quickly in no decoder, an
// error or a reading; damage past the header still leaves most of them decodable.
TEST (ReferenceM4a, fichiersAbimes)
{
    Dossier d;
    const auto wav = d / "source.wav";
    ASSERT_TRUE (essai::ecrireWav (wav, 44100.0, signal (44100.0, 2, 3.0)));

    int ouverts = 0, total = 0;

    for (const auto* nom : { "aac.m4a", "alac.m4a", "adts.aac", "debut.m4a" })
    {
        const auto source = d / nom;
        const bool alac = juce::String (nom) == "alac.m4a";
        juce::StringArray arguments { "-i", wav.getFullPathName(), "-c:a", alac ? "alac" : "aac" };

        if (juce::String (nom) == "debut.m4a")
            arguments.addArray ({ "-movflags", "+faststart" });   // the index before the samples

        arguments.add (source.getFullPathName());
        ASSERT_TRUE (essai::ffmpeg (arguments));
        const auto propre = octetsDe (source);
        const auto f = d / (juce::String ("abime-") + nom);

        const auto essayer = [&] (const juce::MemoryBlock& b, const juce::String& cas)
        {
            f.replaceWithData (b.getData(), b.getSize());
            ouverts += decoderBorne (f, cas).ouvert ? 1 : 0;
            ++total;
        };

        for (const double fraction : { 0.0005, 0.01, 0.3, 0.5, 0.9, 0.999 })
        {
            auto b = propre;
            b.setSize ((size_t) ((double) b.getSize() * fraction));
            essayer (b, juce::String (nom) + " cut at " + juce::String (fraction));
        }

        for (int graine = 1; graine <= 24; ++graine)
        {
            auto b = propre;
            juce::Random r (graine);

            for (int k = 0; k < 1 + graine % 8; ++k)
            {
                const int bit = r.nextInt ((int) b.getSize() * 8);
                b[bit / 8] = (char) (b[bit / 8] ^ (1 << (bit % 8)));
            }

            essayer (b, juce::String (nom) + " flipped, seed " + juce::String (graine));
        }

        // Random bytes behind the real first ones, which send the file to this decoder.
        for (int graine = 1; graine <= 8; ++graine)
        {
            auto b = propre;
            juce::Random r (100 + graine);

            for (size_t i = 8; i < b.getSize(); ++i)
                b[i] = (char) r.nextInt (256);

            essayer (b, juce::String (nom) + " random, seed " + juce::String (graine));
        }
    }

    EXPECT_GT (ouverts, total / 4);
}

// Headers that declare what the file does not hold: 2^31 entries in a sample table, atoms nested
// ten thousand deep, an index after samples that the file lacks, endless empty ADTS frames.
TEST (ReferenceM4a, entetesMensongeres)
{
    Dossier d;
    const auto wav = d / "source.wav", m4a = d / "aac.m4a";
    ASSERT_TRUE (essai::ecrireWav (wav, 44100.0, signal (44100.0, 2, 2.0)));
    ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", "-movflags", "+faststart", m4a.getFullPathName() }));
    const auto propre = octetsDe (m4a);

    // enProcessus: bounded by the decoder itself, in this process. An index whose counts no
    // table backs makes the demuxer build it from the counts before the first sample, as large
    // as they say: only the reader program's limits and the host's opening deadline bound it.
    struct Cas
    {
        Cas (const juce::String& n, const juce::MemoryBlock& o, bool p = true) : nom (n), octets (o), enProcessus (p) {}
        juce::String nom;
        juce::MemoryBlock octets;
        bool enProcessus;
    };

    std::vector<Cas> cas;

    // The count after the version and flags; stsz has its constant size first.
    struct Table { const char* type; int decalageCompte; juce::uint32 tailleConstante; };
    for (const auto& t : { Table { "stsz", 16, 0 }, Table { "stsz", 16, 1 }, Table { "stco", 12, 0 },
                           Table { "stts", 12, 0 }, Table { "stsc", 12, 0 } })
    {
        auto b = propre;
        const int p = atome (b, t.type);
        ASSERT_GT (p, 0) << t.type;
        ecrireBE32 (b, p + t.decalageCompte, 0x80000000u);

        if (t.tailleConstante != 0)
            ecrireBE32 (b, p + 12, t.tailleConstante);

        cas.emplace_back (juce::String (t.type) + " of 2^31 entries" + (t.tailleConstante != 0 ? ", one size" : ""), b);
    }

    // One chunk of many samples, all of one byte: no table in the file to read them from.
    for (const auto compte : { 0x80000000u, 1u << 26, 1u << 24 })
    {
        auto b = propre;
        const int stsc = atome (b, "stsc"), stsz = atome (b, "stsz");
        ecrireBE32 (b, stsc + 20, compte);
        cas.emplace_back ("a first chunk of " + juce::String (compte) + " samples", b, false);

        ecrireBE32 (b, stsz + 12, 1);
        ecrireBE32 (b, stsz + 16, compte);
        cas.emplace_back ("one chunk of " + juce::String (compte) + " samples of one byte", b, false);
    }

    // A fragment's run of many samples whose entries hold nothing.
    {
        const auto fragmente = d / "fragmente.m4a";
        ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov",
                               "-frag_duration", "500000", fragmente.getFullPathName() }));
        auto b = octetsDe (fragmente);
        const int trun = atome (b, "trun");
        ASSERT_GT (trun, 0);

        for (const auto compte : { 0x80000000u, 1u << 26 })
        {
            ecrireBE32 (b, trun + 8, 0);   // no field per sample
            ecrireBE32 (b, trun + 12, compte);
            cas.emplace_back ("a run of " + juce::String (compte) + " samples", b, false);
        }
    }

    const auto ftyp = juce::MemoryBlock (propre.getData(), (size_t) atome (propre, "ftyp") + 0 + 28);

    for (const auto* type : { "moov", "trak", "udta" })
    {
        juce::MemoryBlock imbrique;

        for (int i = 0; i < 10000; ++i)
            imbrique = boite (i == 9999 ? "moov" : type, imbrique);

        cas.emplace_back (juce::String ("atoms nested 10000 deep, ") + type, essai::joindre ({ ftyp, imbrique }));
    }

    // A 64-bit mdat of 2^62 bytes, then the real index: the file ends right after the mdat's header.
    {
        const int moov = atome (propre, "moov");
        const juce::MemoryBlock index (static_cast<const char*> (propre.getData()) + moov, propre.getSize() - (size_t) moov);
        juce::MemoryBlock grand (8);
        grand[0] = 0x40;
        cas.emplace_back ("moov after a huge mdat", essai::joindre ({ ftyp, be32 (1), texte ("mdat"), grand, index }));
        cas.emplace_back ("moov after a 4 GB mdat", essai::joindre ({ ftyp, be32 (0xfffffff0u), texte ("mdat"), index }));
    }

    // ADTS, 44.1 kHz stereo LC, no CRC: headers alone, then frames holding only an end element.
    for (const int longueur : { 7, 8 })
    {
        juce::MemoryOutputStream o;

        for (int i = 0; i < 100000; ++i)
        {
            const juce::uint8 entete[7] = { 0xff, 0xf1, 0x50, (juce::uint8) (0x80 | (longueur >> 11)),
                                            (juce::uint8) (longueur >> 3), (juce::uint8) (((longueur & 7) << 5) | 0x1f), 0xfc };
            o.write (entete, 7);

            if (longueur == 8)
                o.writeByte ((char) 0xe0);   // ID_END
        }

        cas.emplace_back ("100000 empty ADTS frames of " + juce::String (longueur) + " bytes", o.getMemoryBlock());
    }

    // One real frame, then megabytes of noise for the length walk and the parser to search.
    {
        const auto adts = d / "vrai.aac";
        ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", adts.getFullPathName() }));
        const auto vrai = octetsDe (adts);
        const int premiere = ((vrai[3] & 3) << 11) | ((juce::uint8) vrai[4] << 3) | ((juce::uint8) vrai[5] >> 5);
        juce::MemoryBlock bruit (16u << 20);
        juce::Random r (5);

        for (size_t i = 0; i < bruit.getSize(); ++i)
            bruit[i] = (char) r.nextInt (256);

        cas.emplace_back ("one ADTS frame, then 16 MB of noise", essai::joindre ({ juce::MemoryBlock (vrai.getData(), (size_t) premiere), bruit }));
    }

    for (const auto& [nom, b, enProcessus] : cas)
    {
        const auto f = d / "mensonge.m4a";
        f.replaceWithData (b.getData(), b.getSize());

        if (enProcessus)
            decoderBorne (f, nom);

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        const auto r = FilReference::mesurerFichier (f, [] (float) { return true; });

        if (! sousSanitizer)
        {
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - debut, 4000.0) << nom;
        }

        EXPECT_TRUE (r.message == FilReference::texteFormatNonReconnu() || r.message == FilReference::texteLectureInterrompue()
                     || r.message == FilReference::texteTropCourt() || r.message.isEmpty()) << nom << " : " << r.message;
    }
}

// Files as users have them, each read whole from a programme whose halves differ in level: ADTS
// behind an ID3v2 tag, an M4A whose media header states a second of its four, ALAC, IMA4 ADPCM
// and MP3 in CAF as ffmpeg writes them; an ADTS stream whose rate changes half-way ends in the interrupted-reading
// error rather than a half-reading. Lossy rows match Debian's ffmpeg's decoding, ALAC its samples.
TEST (ReferenceM4a, lecturesCompletes)
{
    Dossier d;
    const auto programme = essai::deuxNiveaux (44100.0, 2, 4.0);
    const auto wav = d / "programme.wav", wav48 = d / "programme48.wav";
    ASSERT_TRUE (essai::ecrireWav (wav, 44100.0, programme));
    ASSERT_TRUE (essai::ecrireWav (wav48, 48000.0, essai::extrait (essai::deuxNiveaux (48000.0, 2, 4.0), 96000)));

    const auto encoder = [&] (const juce::File& source, const char* nom, const juce::StringArray& options)
    {
        const auto f = d / nom;
        EXPECT_TRUE (essai::ffmpeg (suite (suite ({ "-i", source.getFullPathName() }, options), { f.getFullPathName() }))) << nom;
        return octetsDe (f);
    };

    const auto adts = encoder (wav, "simple.aac", { "-c:a", "aac" });
    const auto m4a = encoder (wav, "simple.m4a", { "-c:a", "aac" });
    const auto caf = encoder (wav, "alac.caf", { "-c:a", "alac" });
    const auto ima4 = encoder (wav, "ima4.caf", { "-c:a", "adpcm_ima_qt" });
    const auto mp3 = encoder (wav, "mp3.caf", { "-c:a", "libmp3lame", "-b:a", "192k" });
    const auto moitie = octetsDe (d / "simple.aac");
    const auto adts48 = encoder (wav48, "fin48.aac", { "-c:a", "aac" });

    // An ID3v2.4 tag of a title and padding, as radio rips carry.
    juce::MemoryOutputStream tag;
    tag.write ("ID3\x04\x00\x00\x00\x00\x02\x00", 10);   // 256 bytes of frames
    tag.write ("TIT2\x00\x00\x00\x06\x00\x00\x03Essai", 16);
    tag.writeRepeatedByte (0, 256 - 16);

    // The media header's duration, after its version, flags, two dates and its time scale.
    auto court = m4a;
    const int mdhd = atome (court, "mdhd");
    ASSERT_GT (mdhd, 0);
    ASSERT_EQ (court[mdhd + 8], 0);   // version 0: 32-bit fields
    const auto echelle = (juce::uint32) juce::ByteOrder::bigEndianInt (static_cast<const char*> (court.getData()) + mdhd + 20);
    ecrireBE32 (court, mdhd + 24, echelle);

    // Half of the 44.1 kHz stream, then the 48 kHz one's second half.
    const auto coupe = juce::MemoryBlock (moitie.getData(), moitie.getSize() / 2);
    juce::ignoreUnused (adts);

    // commeFfmpeg: the same samples in a plain file, for the lossy rows; null: the programme's own.
    struct Cas { const char* nom; juce::MemoryBlock fichier; const char* commeFfmpeg; juce::String message; };
    const Cas cas[] = {
        { "id3.aac", essai::joindre ({ tag.getMemoryBlock(), moitie }), "simple.aac", {} },
        { "mdhd-court.m4a", court, "simple.m4a", {} },
        { "alac-ffmpeg.caf", caf, nullptr, {} },
        { "ima4.caf", ima4, "ima4.caf", {} },
        { "mp3.caf", mp3, "mp3.caf", {} },
        { "44-puis-48.aac", essai::joindre ({ coupe, adts48 }), nullptr, FilReference::texteLectureInterrompue() },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto f = d / c.nom;
        f.replaceWithData (c.fichier.getData(), c.fichier.getSize());
        const auto r = FilReference::mesurerFichier (f, [] (float) { return true; });

        if (c.message.isNotEmpty())
        {
            EXPECT_EQ (r.message, c.message);
            continue;
        }

        // The M4A as the decoder reads it unpatched, which fichiersReels holds to its source: ffmpeg's
        // own tool keeps the encoder's priming and padding.
        const auto decodes = c.commeFfmpeg == nullptr ? essai::lire (wav)
                           : juce::String (c.nom).endsWith (".m4a") ? decoderTout (d / c.commeFfmpeg).c
                                                                    : essai::decoderParFfmpeg (d / c.commeFfmpeg);
        ASSERT_FALSE (decodes.empty());
        const auto attendu = essai::mesurerDirectement (44100.0, decodes);

        EXPECT_TRUE (r.message.isEmpty()) << r.message;
        EXPECT_NEAR (r.mesures.loudness, attendu.loudness, c.commeFfmpeg != nullptr ? 0.1 : 0.02);
        EXPECT_NEAR (r.mesures.duree, attendu.duree, 0.05);
        EXPECT_TRUE (r.mesures.stereo);
    }
}

// Decoders of two files on two threads at once, as two instances' reference threads run: each
// gives what it gives alone.
TEST (ReferenceM4a, deuxFilsEnMemeTemps)
{
    Dossier d;
    const auto wav = d / "source.wav";
    ASSERT_TRUE (essai::ecrireWav (wav, 48000.0, signal (48000.0, 2, 3.0)));
    const juce::File fichiers[2] = { d / "a.m4a", d / "b.aac" };

    for (const auto& f : fichiers)
        ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", f.hasFileExtension (".m4a") ? "alac" : "aac", f.getFullPathName() }));

    const Decode seuls[2] = { decoderTout (fichiers[0]), decoderTout (fichiers[1]) };

    for (int tour = 0; tour < 4; ++tour)
    {
        Decode ensemble[2];
        std::thread a ([&] { ensemble[0] = decoderTout (fichiers[0], 4096); });
        std::thread b ([&] { ensemble[1] = decoderTout (fichiers[1], 1000); });
        a.join();
        b.join();

        for (int i = 0; i < 2; ++i)
        {
            EXPECT_TRUE (ensemble[i].ouvert && ! ensemble[i].erreur) << i;
            EXPECT_EQ (ensemble[i].c, seuls[i].c) << i;
        }
    }
}

// Clearing the reference while a ten-minute M4A decodes ends its worker within a fifth of a
// second; loading it again then ends ready, with the file's duration.
TEST (ReferenceM4a, retraitPendantDecodage)
{
    Dossier d;
    const auto f = d / "long.m4a";
    ASSERT_TRUE (essai::ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=600", "-c:a", "aac",
                                  "-b:a", "64k", f.getFullPathName() }));

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        JaugeronProcessor p;
        p.chargerReference (f);

        // Well into the decode: past the opening, between two blocks or inside one.
        ASSERT_EQ (essai::attendreMontee (p, f, 0.02f * (float) (i + 1)).etat, InfoReference::chargement);

        const auto debut = juce::Time::getMillisecondCounterHiRes();
        p.effacerReference();
        ASSERT_TRUE (essai::attendreFilsArretes (p));
        const auto dureeMs = juce::Time::getMillisecondCounterHiRes() - debut;

        EXPECT_LT (dureeMs, sousSanitizer ? 3000.0 : 200.0);
        EXPECT_EQ (p.lireReference().etat, InfoReference::aucune);
    }

    // The whole ten minutes, in the release tree only: the sanitizers' trees would spend minutes
    // of a small machine on an engine that other tests already run there.
    if (sousSanitizer)
        return;

    JaugeronProcessor p;
    p.chargerReference (f);
    const auto r = essai::attendreFin (p, 300000);
    EXPECT_EQ (r.etat, InfoReference::prete) << r.message;
    EXPECT_NEAR (r.mesures.duree, 600.0, 0.05);
}
