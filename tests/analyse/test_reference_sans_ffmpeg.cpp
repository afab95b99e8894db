// A machine without FFmpeg's libraries, as the loader's test variable makes it look: M4A and ADTS
// references end in the usual error, every other kind still decodes. The libraries are opened once
// per process, so this runs alone, with VERNALUX_ESSAI_SANS_FFMPEG=1 set by ctest.

#include <gtest/gtest.h>

#include "lecture/DecodeurFfmpeg.h"
#include "tests/analyse/fichiers_reference.h"

TEST (ReferenceSansFfmpeg, seulsM4aEtAacRefuses)
{
    ASSERT_EQ (juce::SystemStats::getEnvironmentVariable ("VERNALUX_ESSAI_SANS_FFMPEG", {}), "1")
        << "run through ctest, which sets the variable";

    const auto d = essai::dossierEssai ("sans-ffmpeg");
    const auto wav = d.getChildFile ("source.wav");
    const auto signal = essai::bruit (2, 44100 * 3, 9, 0.3f);
    ASSERT_TRUE (essai::ecrireWav (wav, 44100.0, signal));

    for (const auto* nom : { "source.m4a", "source.aac" })
    {
        const auto f = d.getChildFile (nom);
        ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", f.getFullPathName() }));
        EXPECT_EQ (ouvrirDecodeurFfmpeg (f), nullptr) << nom;

        JaugeronProcessor p;
        p.chargerReference (f);
        const auto r = essai::attendreFin (p);
        EXPECT_EQ (r.etat, InfoReference::erreur) << nom;
        EXPECT_EQ (r.message, FilReference::texteFormatNonReconnu()) << nom;
    }

    const auto r = FilReference::mesurerFichier (wav, [] (float) { return true; });
    EXPECT_TRUE (r.message.isEmpty()) << r.message;
    EXPECT_NEAR (r.mesures.loudness, essai::mesurerDirectement (44100.0, essai::lire (wav)).loudness, 0.01);

    d.deleteRecursively();
}
