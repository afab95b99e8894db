// End to end (run by bout_en_bout.sh). First this program writes a generated mix; the test host
// plays it through the built module in a real window and screenshots the window once the
// picture stands still. Then the same file is measured offline with the measurement engine, the
// real editor is rendered with that record injected, and the cards and the status bar of both
// pictures are compared pixel for pixel. Identical digits mean the shown loudness is the offline
// one within the display's 0.1 LU; a record 0.1 LU off, and one sample fewer analysed, must
// render differently, or the comparison would prove nothing.
//
//   test_bout_en_bout --ecrire-mix mix.wav
//   VERNALUX_BOUT_MIX=mix.wav VERNALUX_BOUT_CAPTURE=fenetre.png [VERNALUX_IMAGES=dossier] test_bout_en_bout

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "analyse/JaugeronProcessor.h"
#include "analyse/MoteurMesure.h"
#include "editeur/Cartes.h"
#include "editeur/JaugeronEditor.h"
#include "tests/editeur/OutilsEditeur.h"

namespace
{
    using R = juce::Rectangle<int>;

    juce::File fichierEnv (const char* nom)
    {
        const auto chemin = juce::SystemStats::getEnvironmentVariable (nom, {});
        return chemin.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (chemin) : juce::File();
    }

    const DossierImages images { "" };   // the working directory unless VERNALUX_IMAGES names one

    void ecrirePng (const juce::Image& image, const juce::String& nom)
    {
        EXPECT_TRUE (images.ecrire (image, nom)) << images.dossier().getChildFile (nom + ".png").getFullPathName();
    }

    //==============================================================================
    /** What the window should show for the file: the analysis thread's snapshot once the
        transport has stopped at the file's end with nothing dropped. */
    struct Releve
    {
        InstantaneAnalyse instantane;
        juce::int64 longueur = 0;       // samples of the file
        double frequence = 0.0;         // Hz
    };

    /** Reads the file and measures it as the analysis thread does: one engine prepared at the
        file's rate for two channels, fed in pieces of at most 8192 samples. */
    std::optional<Releve> mesurerHorsLigne (const juce::File& wav)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> lecteur (formats.createReaderFor (wav));

        if (lecteur == nullptr || lecteur->sampleRate <= 0.0 || lecteur->lengthInSamples <= 0
            || lecteur->lengthInSamples > std::numeric_limits<int>::max())
            return std::nullopt;

        // The host always plays two channels (a mono file is read into both).
        const int n = (int) lecteur->lengthInSamples;
        juce::AudioBuffer<float> signal (2, n);
        lecteur->read (&signal, 0, n, 0, true, true);

        MoteurMesure moteur;
        moteur.preparer (lecteur->sampleRate, 2);

        for (int debut = 0; debut < n; debut += 8192)
        {
            const int taille = juce::jmin (8192, n - debut);
            moteur.ajouter (signal.getReadPointer (0, debut), signal.getReadPointer (1, debut), taille);
        }

        Releve r;
        r.longueur = lecteur->lengthInSamples;
        r.frequence = lecteur->sampleRate;
        auto& a = r.instantane;
        a.mesuresMorceau = moteur.lireMesures();
        a.mesuresDirect = moteur.lireMesuresDirect();
        a.secondesAnalysees = (double) moteur.echantillonsTraites() / moteur.frequenceInterne();
        a.frequenceEntree = moteur.frequenceEntree();
        a.enLecture = false;
        a.pertes = false;
        return r;
    }

    /** Measured once for the whole run; empty when the file is missing or unreadable. */
    const std::optional<Releve>& releve()
    {
        static const auto r = mesurerHorsLigne (fichierEnv ("VERNALUX_BOUT_MIX"));
        return r;
    }

    std::optional<juce::Image> capture()
    {
        const auto f = fichierEnv ("VERNALUX_BOUT_CAPTURE");
        auto image = f.existsAsFile() ? juce::ImageFileFormat::loadFrom (f) : juce::Image();

        if (! image.isValid())
            return std::nullopt;

        return image;
    }

    //==============================================================================
    /** The real editor of a fresh processor (the host's instance is fresh too: voice mode, whole
        track view, no reference), painted as its window paints it: the software renderer into
        an opaque RGB image, as the X window's back buffer is. */
    class Rendu
    {
    public:
        juce::Image peindre (const InstantaneAnalyse& a, bool direct)
        {
            auto& editeur = *fenetre.editeur;
            fenetre.processeur.vueDirect.store (direct);
            editeur.appliquerEtat (a, {});
            juce::Image image (juce::Image::RGB, editeur.getWidth(), editeur.getHeight(), true);
            juce::Graphics g (image);
            editeur.paintEntireComponent (g, true);
            return image;
        }

        JaugeronEditor::Zones zones() const   { return fenetre.editeur->lireZones(); }

        /** The window manager may give the host's window another size than the editor's own
            (within its limits): lay the offline editor out at the size the screenshot has. */
        void commeLaCapture (const juce::Image& capture)
        {
            fenetre.editeur->setSize (capture.getWidth(), capture.getHeight());
        }

    private:
        Fenetre fenetre;
    };

    /** Card i of the row of six: equal widths, gaps of 8. */
    R zoneCarte (R cartes, int i)
    {
        const int c = (cartes.getWidth() - 8 * 6 + 8) / 6;
        return { cartes.getX() + i * (c + 8), cartes.getY(), c, cartes.getHeight() };
    }

    /** Pixels of the area whose colour differs (alpha ignored: the capture has none). */
    int pixelsDifferents (const juce::Image& a, const juce::Image& b, R zone)
    {
        zone = zone.getIntersection (a.getBounds()).getIntersection (b.getBounds());
        int n = 0;

        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
                n += (a.getPixelAt (x, y).getARGB() & 0xffffffu) != (b.getPixelAt (x, y).getARGB() & 0xffffffu) ? 1 : 0;

        return n;
    }

    /** The two pictures side by side, the differing pixels in magenta under them. */
    juce::Image planche (const juce::Image& capture, const juce::Image& attendu, R zone)
    {
        const int w = zone.getWidth(), h = zone.getHeight();
        juce::Image p (juce::Image::RGB, 2 * w + 8, 2 * h + 8, true);
        juce::Graphics g (p);
        g.drawImageAt (capture.getClippedImage (zone), 0, 0);
        g.drawImageAt (attendu.getClippedImage (zone), w + 8, 0);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((capture.getPixelAt (zone.getX() + x, zone.getY() + y).getARGB() & 0xffffffu)
                    != (attendu.getPixelAt (zone.getX() + x, zone.getY() + y).getARGB() & 0xffffffu))
                    p.setPixelAt (x, h + 8 + y, juce::Colours::magenta);

        return p;
    }

    struct Zone
    {
        const char* nom;
        R zone;
    };

    /** The areas painted from the whole-track record and the snapshot: six cards, the two gauge
        cards, the status bar. */
    std::vector<Zone> zonesComparees (const JaugeronEditor::Zones& z)
    {
        return { { "loudness", zoneCarte (z.cartes, 0) }, { "crete", zoneCarte (z.cartes, 1) },
                 { "facteur", zoneCarte (z.cartes, 2) }, { "plage", zoneCarte (z.cartes, 3) },
                 { "largeur", zoneCarte (z.cartes, 4) }, { "correlation", zoneCarte (z.cartes, 5) },
                 { "equilibre", z.equilibre }, { "controles", z.controles }, { "etat", z.etat } };
    }

    //==============================================================================
    /** A 12 s stereo mix at 48 kHz in four sections (verse, chorus, a quiet bridge, chorus), so
        that the gates and the loudness range have something to do: kick, bass, hats, snare and a
        chord pad slightly detuned between the sides, soft-clipped. Fixed seed. */
    bool ecrireMix (const juce::File& fichier)
    {
        constexpr double fe = 48000.0;
        constexpr int total = 12 * 48000;
        constexpr double pi2 = juce::MathConstants<double>::twoPi;
        constexpr double temps = 0.5;                             // one beat at 120 BPM, s
        const double accords[] = { 220.0, 261.63, 329.63 };

        juce::AudioBuffer<float> signal (2, total);
        juce::Random aleatoire (20260314);
        double phaseKick = 0.0, bruitPrecedent = 0.0;

        for (int i = 0; i < total; ++i)
        {
            const double t = i / fe;
            const bool pont = t >= 8.0 && t < 10.0;
            const double section = juce::Decibels::decibelsToGain (t < 4.0 ? -6.0 : (pont ? -16.0 : 0.0));
            const double dansTemps = std::fmod (t, temps);
            const int numeroTemps = (int) (t / temps);

            phaseKick += pi2 * (45.0 + 75.0 * std::exp (-dansTemps * 30.0)) / fe;
            const double kick = pont ? 0.0 : 0.8 * std::exp (-dansTemps * 8.0) * std::sin (phaseKick);
            const double basse = 0.3 * std::exp (-std::fmod (t, temps * 0.5) * 6.0) * std::sin (pi2 * 55.0 * t);

            const double bruit = aleatoire.nextDouble() * 2.0 - 1.0;
            const double hat = 0.15 * std::exp (-std::fmod (t + temps * 0.5, temps) * 60.0) * (bruit - bruitPrecedent);
            bruitPrecedent = bruit;
            const double caisse = numeroTemps % 2 == 1 ? 0.3 * std::exp (-dansTemps * 18.0) * bruit : 0.0;

            double gauche = kick + basse + caisse + 0.6 * hat, droite = kick + basse + caisse + 1.4 * hat;

            for (const double f : accords)
            {
                gauche += 0.06 * std::sin (pi2 * f * 0.997 * t);
                droite += 0.06 * std::sin (pi2 * f * 1.003 * t);
            }

            signal.setSample (0, i, (float) std::tanh (section * gauche));
            signal.setSample (1, i, (float) std::tanh (section * droite));
        }

        fichier.deleteFile();
        auto flux = std::make_unique<juce::FileOutputStream> (fichier);

        if (! flux->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> ecrivain (wav.createWriterFor (flux.get(), fe, 2, 24, {}, 0));

        if (ecrivain == nullptr)
            return false;

        flux.release();   // the writer owns it now
        return ecrivain->writeFromAudioSampleBuffer (signal, 0, total);
    }
}

//==============================================================================
TEST (BoutEnBout, laFenetreDuModuleMontreLaMesureHorsLigne)
{
    const auto& r = releve();
    ASSERT_TRUE (r.has_value()) << "mix illisible : VERNALUX_BOUT_MIX = "
                                << juce::SystemStats::getEnvironmentVariable ("VERNALUX_BOUT_MIX", {});
    const auto image = capture();
    ASSERT_TRUE (image.has_value()) << "capture illisible : VERNALUX_BOUT_CAPTURE = "
                                    << juce::SystemStats::getEnvironmentVariable ("VERNALUX_BOUT_CAPTURE", {});

    // A plausible whole-track record of a stereo mix.
    const auto& m = r->instantane.mesuresMorceau;
    ASSERT_TRUE (m.valide);
    EXPECT_TRUE (m.stereo);
    EXPECT_NEAR (m.duree, (double) r->longueur / r->frequence, 1e-9);
    EXPECT_TRUE (m.loudness > -30.0 && m.loudness < -3.0) << m.loudness;
    EXPECT_TRUE (m.crete > -20.0 && m.crete < 3.0) << m.crete;
    EXPECT_TRUE (m.correlation > 0.0 && m.correlation <= 1.0) << m.correlation;

    // "12 s analysées" turns into "11 s" for one sample missing only when the file lasts whole
    // seconds: then the status bar proves that the analysis covered all of it.
    ASSERT_EQ (r->longueur % (juce::int64) r->frequence, 0) << "le mix doit durer un nombre entier de secondes";

    Rendu rendu;
    rendu.commeLaCapture (*image);
    const auto attendu = rendu.peindre (r->instantane, false);
    ecrirePng (attendu, "attendu");
    ASSERT_EQ (image->getBounds(), attendu.getBounds()) << "la capture sort des limites de taille de l'editeur";

    const auto cartes = construireCartes (m, false);
    std::cout << "Hors ligne : " << cartes[0].valeur << " " << cartes[0].unite << ", crete " << cartes[1].valeur
              << ", facteur " << cartes[2].valeur << ", plage " << cartes[3].valeur << ", largeur " << cartes[4].valeur
              << ", correlation " << cartes[5].valeur << " ; " << texteBarreEtat (r->instantane) << std::endl;

    for (const auto& [nom, zone] : zonesComparees (rendu.zones()))
    {
        const int n = pixelsDifferents (*image, attendu, zone);
        EXPECT_EQ (n, 0) << nom << " : " << n << " pixels differents dans " << zone.toString()
                         << " (planche-" << nom << ".png : fenetre, rendu hors ligne, differences)";

        if (n != 0)
            ecrirePng (planche (*image, attendu, zone), juce::String ("planche-") + nom);
    }
}

TEST (BoutEnBout, laComparaisonVoitUnDixiemeDeLUEtUnEchantillonManquant)
{
    const auto& r = releve();
    ASSERT_TRUE (r.has_value());
    const auto image = capture();
    ASSERT_TRUE (image.has_value());

    Rendu rendu;
    rendu.commeLaCapture (*image);
    const auto z = zonesComparees (rendu.zones());
    const auto carteLoudness = z[0].zone;
    const auto barreEtat = z.back().zone;

    // The shown loudness 0.1 LU away from the offline one, either side: another picture.
    for (const double ecart : { -0.1, 0.1 })
    {
        auto a = r->instantane;
        a.mesuresMorceau.loudness += ecart;
        const auto decale = rendu.peindre (a, false);
        EXPECT_GT (pixelsDifferents (*image, decale, carteLoudness), 0) << ecart;

        if (ecart > 0.0)
            ecrirePng (decale, "decale-dixieme");
    }

    // The live view shows another title (and the short-term level): the capture is the whole
    // track's card.
    EXPECT_GT (pixelsDifferents (*image, rendu.peindre (r->instantane, true), carteLoudness), 0);

    // One sample fewer analysed, a transport still playing, dropped samples: another status bar.
    auto court = r->instantane;
    court.secondesAnalysees = (double) (r->longueur - 1) / r->frequence;
    EXPECT_GT (pixelsDifferents (*image, rendu.peindre (court, false), barreEtat), 0);

    auto enLecture = r->instantane;
    enLecture.enLecture = true;
    EXPECT_GT (pixelsDifferents (*image, rendu.peindre (enLecture, false), barreEtat), 0);

    auto pertes = r->instantane;
    pertes.pertes = true;
    EXPECT_GT (pixelsDifferents (*image, rendu.peindre (pertes, false), barreEtat), 0);
}

//==============================================================================
// The framework is initialised and the main thread is the message thread, as in the other
// window tests; "--ecrire-mix f.wav" writes the mix instead of running the tests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI initialisation;

    if (argc == 3 && std::string (argv[1]) == "--ecrire-mix")
    {
        const auto f = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));

        if (! ecrireMix (f))
        {
            std::cerr << "ecriture impossible : " << f.getFullPathName() << std::endl;
            return 1;
        }

        return 0;
    }

    return RUN_ALL_TESTS();
}
