// The Windows reader under Wine reads what the Linux reader reads: every kind of file the gate
// lets through, made here, within 0.001 LU, and the same errors. Built when the Linux tree is
// given the Windows tree (VERNALUX_ARBRE_WINDOWS).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/analyse/fichiers_reference.h"
#include "tests/analyse/lectures_windows.h"

namespace
{
    struct Dossier
    {
        juce::File d = essai::dossierEssai ("windows");
        ~Dossier()   { d.deleteRecursively(); }
        juce::File operator/ (const char* nom) const   { return d.getChildFile (nom); }
    };

    juce::File concatener (const juce::File& a, const juce::File& b, const juce::File& sortie)
    {
        juce::MemoryBlock m;
        a.loadFileAsData (m);
        juce::MemoryBlock suite;
        b.loadFileAsData (suite);
        m.append (suite.getData(), suite.getSize());
        return sortie.replaceWithData (m.getData(), m.getSize()) ? sortie : juce::File();
    }
}

TEST (LecturesWindows, memesLecturesQueSousLinux)
{
    Dossier d;
    const auto source = d / "source.wav", autre = d / "autre.wav";
    ASSERT_TRUE (essai::ecrireWav (source, 44100.0, essai::deuxNiveaux (44100.0, 2, 12.0)));
    ASSERT_TRUE (essai::ecrireWav (autre, 44100.0, essai::bruit (2, 44100 * 3, 5, 0.1f)));
    const auto s = source.getFullPathName();

    juce::Array<juce::File> fichiers { source };
    const auto parSox = [&] (const char* nom, juce::StringArray options)
    {
        options.insert (0, s);
        options.add ((d / nom).getFullPathName());
        EXPECT_TRUE (essai::sox (options)) << nom;
        fichiers.add (d / nom);
    };
    const auto parFfmpeg = [&] (const char* nom, juce::StringArray options, const juce::File& depuis)
    {
        options.insert (0, "-i");
        options.insert (1, depuis.getFullPathName());
        options.add ((d / nom).getFullPathName());
        EXPECT_TRUE (essai::ffmpeg (options)) << nom;
        return d / nom;
    };

    parSox ("flottant.wav", { "-e", "floating-point", "-b", "32" });
    parSox ("adpcm.wav", { "-e", "ima-adpcm" });
    parSox ("mulaw.wav", { "-e", "u-law" });
    parSox ("pcm.aiff", {});
    parSox ("pcm.aifc", { "-t", "aifc" });
    parSox ("pcm.flac", {});
    parSox ("mp3.mp3", {});
    fichiers.add (parFfmpeg ("rf64.wav", { "-rf64", "always" }, source));
    fichiers.add (parFfmpeg ("aac.m4a", { "-c:a", "aac" }, source));
    fichiers.add (parFfmpeg ("alac.m4a", { "-c:a", "alac" }, source));
    fichiers.add (parFfmpeg ("adts.aac", { "-c:a", "aac" }, source));
    fichiers.add (parFfmpeg ("alac.caf", { "-c:a", "alac" }, source));
    fichiers.add (parFfmpeg ("ima4.caf", { "-c:a", "adpcm_ima_qt" }, source));
    fichiers.add (parFfmpeg ("mp3.caf", { "-c:a", "libmp3lame", "-b:a", "192k" }, source));
    fichiers.add (parFfmpeg ("flac.oga", { "-c:a", "flac", "-f", "ogg" }, source));

    // Two MP3 files glued end to end, each with its Info frame: read to the end of the data.
    const auto m1 = parFfmpeg ("m1.mp3", { "-c:a", "libmp3lame" }, source), m2 = parFfmpeg ("m2.mp3", { "-c:a", "libmp3lame" }, autre);
    fichiers.add (concatener (m1, m2, d / "colle.mp3"));

    // Chained Ogg: two links, read whole.
    const auto v1 = parFfmpeg ("v1.ogg", { "-c:a", "libvorbis" }, source), v2 = parFfmpeg ("v2.ogg", { "-c:a", "libvorbis" }, autre);
    const auto o1 = parFfmpeg ("o1.opus", { "-c:a", "libopus" }, source), o2 = parFfmpeg ("o2.opus", { "-c:a", "libopus" }, autre);
    fichiers.add (v1);
    fichiers.add (o1);
    fichiers.add (concatener (v1, v2, d / "chaine.ogg"));
    fichiers.add (concatener (o1, o2, d / "chaine.opus"));
    // A later link at another rate, converted to the first link's.
    const auto v48 = parFfmpeg ("v48.ogg", { "-ar", "48000", "-c:a", "libvorbis" }, autre);
    fichiers.add (concatener (v1, v48, d / "chaine-44-48.ogg"));

    // And refused ones: too short, not audio.
    ASSERT_TRUE (essai::ecrireWav (d / "court.wav", 44100.0, essai::bruit (2, 4410, 3)));
    fichiers.add (d / "court.wav");
    ASSERT_TRUE ((d / "texte.wav").replaceWithText ("ceci n'est pas un son"));
    fichiers.add (d / "texte.wav");

    const auto windows = essai::lireSousWine (fichiers);
    ASSERT_EQ (windows.size(), (size_t) fichiers.size());

    for (int i = 0; i < fichiers.size(); ++i)
    {
        SCOPED_TRACE (fichiers[i].getFileName());
        const auto linux_ = FilReference::mesurerFichier (fichiers[i], [] (float) { return true; });
        const auto& w = windows[(size_t) i];

        if (linux_.message.isNotEmpty())
        {
            EXPECT_EQ (w.message, linux_.message);
            continue;
        }

        ASSERT_TRUE (w.message.isEmpty()) << w.message;
        const auto proches = [] (double a, double b) { return std::isnan (a) ? std::isnan (b) : std::abs (a - b) <= 0.001; };
        EXPECT_PRED2 (proches, w.loudness, linux_.mesures.loudness);
        EXPECT_PRED2 (proches, w.crete, linux_.mesures.crete);
        EXPECT_PRED2 (proches, w.lra, linux_.mesures.lra);
        EXPECT_EQ (w.duree, linux_.mesures.duree);
        std::printf ("%-14s Linux %.12f LUFS, Windows %.12f LUFS (%+.2e)\n", fichiers[i].getFileName().toRawUTF8(),
                     linux_.mesures.loudness, w.loudness, w.loudness - linux_.mesures.loudness);
    }
}
