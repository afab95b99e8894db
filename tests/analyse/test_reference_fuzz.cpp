// Bad reference files never hurt the host: truncated, bit-flipped and random files under every
// accepted extension each end ready or in error, without a crash, a hang or an unbounded
// allocation. Deterministic: fixed seeds.

#include <gtest/gtest.h>

#include <string_view>

#include <sys/resource.h>

#include "lecture/LectureReference.h"
#include "tests/analyse/fichiers_reference.h"

#if defined (__SANITIZE_ADDRESS__)
// Any single allocation above this is a failure, not a slow success.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=512";
}
#endif

namespace
{
    constexpr double frequence = 22050.0;

    long crMaxKo()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return u.ru_maxrss;
    }

    /** Valid MPEG-1 Layer III frame headers (128 kb/s, 44.1 kHz, 417 bytes) over random bodies. */
    juce::MemoryBlock tramesMp3 (juce::Random& r, int n)
    {
        juce::MemoryOutputStream o;

        for (int i = 0; i < n; ++i)
        {
            const juce::uint8 entete[] = { 0xff, 0xfb, 0x90, 0x00 };
            o.write (entete, 4);

            for (int k = 4; k < 417; ++k)
                o.writeByte ((char) r.nextInt (256));
        }

        return o.getMemoryBlock();
    }

    juce::MemoryBlock aleatoire (juce::Random& r, size_t n, const char* debut = "", size_t longueurDebut = 0)
    {
        juce::MemoryBlock b (n);
        auto* o = static_cast<juce::uint8*> (b.getData());

        for (size_t i = 0; i < n; ++i)
            o[i] = (juce::uint8) r.nextInt (256);

        if (n > 0)
            memcpy (o, debut, juce::jmin (n, longueurDebut));

        return b;
    }

    /** The seed files: short noise in each kind we decode, and real bytes under the others. */
    std::vector<juce::File> graines (const juce::File& d)
    {
        const auto bruit = essai::bruit (2, (int) (frequence * 0.6), 31, 0.4f);
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        essai::FormatFlac flac;
        essai::FormatVorbis ogg;

        std::vector<juce::File> g;
        const auto ajouter = [&] (const char* nom, juce::AudioFormat& f, int bits)
        {
            if (essai::ecrire (d.getChildFile (nom), f, frequence, bruit, bits, &f == &ogg ? 4 : 0))
                g.push_back (d.getChildFile (nom));
        };

        ajouter ("graine.wav", wav, 16);
        ajouter ("flottant.wav", wav, 32);
        ajouter ("graine.wave", wav, 24);
        ajouter ("graine.aiff", aiff, 16);
        ajouter ("graine.aif", aiff, 24);
        ajouter ("graine.flac", flac, 16);
        ajouter ("graine.ogg", ogg, 16);

        const auto mp3 = d.getChildFile ("graine.mp3");

        if (essai::sox ({ d.getChildFile ("graine.wav").getFullPathName(), mp3.getFullPathName() }))
            g.push_back (mp3);

        juce::Random r (77);
        const auto trames = tramesMp3 (r, 40);
        d.getChildFile ("trames.mp3").replaceWithData (trames.getData(), trames.getSize());
        g.push_back (d.getChildFile ("trames.mp3"));

        const auto caf = d.getChildFile ("graine.caf");

        if (essai::sox ({ d.getChildFile ("graine.wav").getFullPathName(), caf.getFullPathName() }))
            g.push_back (caf);

        for (const char* nom : { "graine.m4a", "graine.aac" })
        {
            d.getChildFile ("graine.wav").copyFileTo (d.getChildFile (nom));
            g.push_back (d.getChildFile (nom));
        }

        return g;
    }

    /** Truncations, bit flips (half of them in the header) and random bytes behind the magic. */
    std::vector<juce::MemoryBlock> variantes (const juce::MemoryBlock& source, int graine)
    {
        juce::Random r (graine);
        std::vector<juce::MemoryBlock> v;
        const auto n = source.getSize();

        for (const size_t t : { (size_t) 0, (size_t) 1, (size_t) 4, (size_t) 12, (size_t) 44, (size_t) 100,
                                (size_t) 1000, n / 2, n - 1 })
            if (t < n)
                v.emplace_back (source.getData(), t);

        for (int i = 0; i < 16; ++i)
        {
            auto b = source;
            auto* o = static_cast<juce::uint8*> (b.getData());
            const int flips = 1 << (i % 5);
            const size_t zone = (i % 2 == 0) ? juce::jmin (n, (size_t) 256) : n;

            for (int k = 0; k < flips; ++k)
                o[(size_t) r.nextInt ((int) zone)] ^= (juce::uint8) (1 << r.nextInt (8));

            v.push_back (b);
        }

        for (const size_t t : { (size_t) 64, (size_t) 4096, (size_t) 60000 })
            v.push_back (aleatoire (r, t, static_cast<const char*> (source.getData()), 16));

        return v;
    }
}

TEST (ReferenceFuzz, fichiersAbimes)
{
    const auto d = essai::dossierEssai ("fuzz");
    const auto sources = graines (d);
    ASSERT_GE (sources.size(), 12u);

    // VERNALUX_FUZZ_DETAIL: every file's outcome, and the files kept, to compare two builds.
    const bool detail = juce::SystemStats::getEnvironmentVariable ("VERNALUX_FUZZ_DETAIL", {}).isNotEmpty();
    const long avantKo = crMaxKo();
    JaugeronProcessor p;
    int prets = 0, erreurs = 0, cas = 0;

    const auto essayer = [&] (const juce::File& f)
    {
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        p.chargerReference (f);
        const auto r = essai::attendreFin (p, 120000);
        ++cas;

        if (detail)
            std::cout << f.getFileName() << " " << r.etat << " " << r.mesures.loudness << "\n";

        if (r.etat == InfoReference::prete)
            ++prets;
        else if (r.etat == InfoReference::erreur)
            ++erreurs;

        EXPECT_TRUE (r.etat == InfoReference::prete || r.etat == InfoReference::erreur)
            << f.getFileName() << " : still " << r.etat << " after "
            << (juce::Time::getMillisecondCounterHiRes() - debut) << " ms";

        if (r.etat == InfoReference::erreur)
        {
            EXPECT_TRUE (r.message == FilReference::texteFormatNonReconnu() || r.message == FilReference::texteTropCourt()
                         || r.message == FilReference::texteLectureInterrompue()) << f.getFileName();
        }

        // The same file read in this process too, where the sanitizers see the decoders: in the
        // reader program a fault would only show as an error text.
        const auto ici = LectureReference::mesurerDansCeProcessus (f, [] (float) { return true; });

        if (ici.message.isNotEmpty())
        {
            EXPECT_TRUE (ici.message == FilReference::texteFormatNonReconnu() || ici.message == FilReference::texteTropCourt()
                         || ici.message == FilReference::texteLectureInterrompue()) << f.getFileName();
        }

        return r.etat != InfoReference::chargement;
    };

    // Random bytes under every accepted extension, a few with each format's magic in front.
    juce::Random r (5);

    for (const char* extension : { ".wav", ".wave", ".aif", ".aiff", ".mp3", ".m4a", ".aac", ".flac", ".caf", ".ogg" })
    {
        for (const size_t taille : { (size_t) 0, (size_t) 1, (size_t) 16, (size_t) 700, (size_t) 30000 })
        {
            const auto f = d.getChildFile ("hasard" + juce::String ((juce::int64) taille) + extension);
            const auto b = aleatoire (r, taille);
            f.replaceWithData (b.getData(), b.getSize());
            ASSERT_TRUE (essayer (f));
        }
    }

    using namespace std::string_view_literals;
    const std::pair<std::string_view, const char*> magies[] = {
        { "RIFF\x10\x00\x00\x00WAVEfmt "sv, ".wav" }, { "FORM\x10\x00\x00\x00" "AIFF"sv, ".aiff" },
        { "fLaC\x00\x00\x00\x22"sv, ".flac" }, { "OggS\x00\x02"sv, ".ogg" },
        { "ID3\x03\x00\x00\x00\x00\x00\x10"sv, ".mp3" }, { "\xff\xfb\x90\x00"sv, ".mp3" },
        { "caff\x00\x01\x00\x00" "desc"sv, ".caf" }, { "ID3\x03\x00\x00\x00\x00\x00\x00fLaC"sv, ".flac" },
        { "RF64\xff\xff\xff\xffWAVEds64"sv, ".wav" }, { "FORM\x10\x00\x00\x00" "AIFC"sv, ".aif" },
    };

    for (const auto& [magie, extension] : magies)
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto f = d.getChildFile ("magie" + juce::String (i) + extension);
            const auto b = aleatoire (r, (size_t) (200 << (2 * i)), magie.data(), magie.size());
            f.replaceWithData (b.getData(), b.getSize());
            ASSERT_TRUE (essayer (f));
        }
    }

    // Every seed damaged in every way, under its own extension.
    int graine = 100;

    for (const auto& source : sources)
    {
        juce::MemoryBlock octets;
        ASSERT_TRUE (source.loadFileAsData (octets));
        int i = 0;

        for (const auto& v : variantes (octets, graine++))
        {
            const auto f = d.getChildFile (source.getFileNameWithoutExtension() + "-" + juce::String (i++)
                                           + source.getFileExtension());
            f.replaceWithData (v.getData(), v.getSize());
            ASSERT_TRUE (essayer (f));
        }
    }

    std::cout << cas << " files: " << prets << " ready, " << erreurs << " in error\n";
    EXPECT_EQ (prets + erreurs, cas);
    EXPECT_GT (prets, 0);   // damage past the header still decodes

   #if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
    // No file made the process grow by more than a short file's decoding needs.
    EXPECT_LT (crMaxKo() - avantKo, 512L * 1024L);
   #else
    juce::ignoreUnused (avantKo);
   #endif

    if (detail)
        std::cout << "kept in " << d.getFullPathName() << "\n";
    else
        d.deleteRecursively();
}
