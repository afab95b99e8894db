// The reference strip without a display: its four states drawn (and written as PNG files), the
// remove button's place, drops, clicks and the chooser's answer, on a real processor.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "analyse/FilReference.h"
#include "analyse/JaugeronProcessor.h"
#include "plateforme/Plateforme.h"
#include "editeur/KitDessin.h"
#include "editeur/ZoneReference.h"
#include "tests/editeur/OutilsEditeur.h"

namespace
{
    constexpr int largeurMini = 868;    // the strip in the smallest window
    constexpr int hauteur = 46;

    const DossierImages images { "images-editeur" };

    juce::Image photographier (ZoneReference& z, const char* nom)
    {
        auto image = ::photographier (z);
        images.ecrire (image, juce::String ("reference-") + nom);
        return image;
    }

    /** Pixels of a region whose colour is near c. */
    int pixelsProches (const juce::Image& image, juce::Rectangle<int> zone, juce::Colour c, int ecart = 40)
    {
        int n = 0;

        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);

                if (std::abs (p.getRed() - c.getRed()) + std::abs (p.getGreen() - c.getGreen())
                        + std::abs (p.getBlue() - c.getBlue()) < ecart)
                    ++n;
            }

        return n;
    }

    InfoReference etat (int e, const char* nom = "/musique/Un titre.wav")
    {
        InfoReference r;
        r.etat = e;

        if (e != InfoReference::aucune)
            r.fichier = juce::File (nom);

        if (e == InfoReference::chargement)
            r.progression = 0.5f;

        if (e == InfoReference::prete)
        {
            r.progression = 1.0f;
            r.mesures.valide = true;
            r.mesures.loudness = -9.84;
            r.mesures.duree = 191.6;
        }

        if (e == InfoReference::erreur)
        {
            r.progression = 1.0f;
            r.message = FilReference::texteFormatNonReconnu();
        }

        return r;
    }

    struct Banc
    {
        JaugeronProcessor processeur;
        ZoneReference zone { processeur };
        juce::File dossier = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("vernalux-zone-" + juce::String (juce::Time::currentTimeMillis()));
        int changements = 0;
        int choix = 0;
        juce::String titre, motifs;
        juce::File depart { "/nulle/part" };

        Banc()
        {
            dossier.createDirectory();
            zone.setSize (largeurMini, hauteur);
            zone.surChangement = [this] { ++changements; };
            zone.ouvrirChoix = [this] (const juce::String& t, const juce::File& d, const juce::String& m)
            {
                ++choix;
                titre = t;
                depart = d;
                motifs = m;
            };
        }

        ~Banc()   { dossier.deleteRecursively(); }

        /** Three seconds of noise, enough for a ready reference. */
        juce::File fichierSon (const char* nom)
        {
            const auto f = dossier.getChildFile (nom);
            juce::AudioBuffer<float> b (2, 44100 * 3);
            juce::Random r (3);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, 0.4f * (2.0f * r.nextFloat() - 1.0f));

            f.deleteFile();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (f.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
            w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
            return f;
        }

        InfoReference attendreFin()
        {
            for (int i = 0; i < 20000 && processeur.lireReference().etat == InfoReference::chargement; ++i)
                juce::Thread::sleep (1);

            return processeur.lireReference();
        }

        void cliquer (juce::Point<int> p)
        {
            zone.mouseUp (evenementSouris (zone, p.toFloat()));
        }
    };
}

//==============================================================================
// Each state drawn at the smallest window width: the invitation, the progress bar with its
// gradient up to the progress, the ready line, the error in red; the drag-over highlight.
TEST (ZoneReference, etatsDessines)
{
    Banc b;
    auto& z = b.zone;

    z.definirEtat (etat (InfoReference::aucune));
    auto image = photographier (z, "invitation");
    EXPECT_TRUE (z.lireZoneRetirer().isEmpty());
    EXPECT_GT (pixelsProches (image, { 16, 10, 180, 26 }, couleurAttenuee, 60), 20);         // the title
    EXPECT_EQ (image.getPixelAt (largeurMini / 2, 2).getARGB(), couleurCarte.getARGB());

    z.definirEtat (etat (InfoReference::chargement));
    image = photographier (z, "chargement");
    EXPECT_TRUE (z.lireZoneRetirer().isEmpty());
    // Bar from x 677, 150 wide, ending 25 before the inner column's right edge (852): at half
    // progress the gradient reaches 752, the trough goes on to 827.
    EXPECT_GT (pixelsProches (image, { 680, 21, 60, 4 }, couleurDegradeMilieu, 90), 150);
    EXPECT_EQ (pixelsProches (image, { 765, 21, 55, 4 }, couleurFond, 12), 55 * 4);
    EXPECT_LT (pixelsProches (image, { 830, 10, 22, 26 }, couleurCarte, 12), 22 * 26);   // "50 %" at the right

    z.definirEtat (etat (InfoReference::prete));
    image = photographier (z, "prete");
    EXPECT_EQ (z.lireZoneRetirer(), juce::Rectangle<int> (770, 0, 82, hauteur));
    EXPECT_TRUE (z.getLocalBounds().contains (z.lireZoneRetirer()));
    EXPECT_GT (pixelsProches (image, { 16, 10, 200, 26 }, couleurTexte, 60), 20);

    z.definirEtat (etat (InfoReference::erreur));
    image = photographier (z, "erreur");
    EXPECT_EQ (z.lireZoneRetirer(), juce::Rectangle<int> (770, 0, 82, hauteur));
    EXPECT_TRUE (z.getLocalBounds().contains (z.lireZoneRetirer()));
    EXPECT_GT (pixelsProches (image, { 16, 10, 600, 26 }, juce::Colour (0xffe11d48u), 60), 40);

    z.definirEtat (etat (InfoReference::aucune));
    z.fileDragEnter ({ "/musique/a.flac" }, 10, 10);
    image = photographier (z, "survol");
    EXPECT_TRUE (z.lireSurvolFichier());
    EXPECT_NE (image.getPixelAt (largeurMini / 2, 2).getARGB(), couleurCarte.getARGB());
    z.fileDragExit ({ "/musique/a.flac" });
    EXPECT_FALSE (z.lireSurvolFichier());

    // Narrower than the remove button: nothing negative, nothing outside, in both states that
    // place it.
    z.setSize (60, hauteur);

    for (const int e : { InfoReference::prete, InfoReference::erreur })
    {
        z.definirEtat (etat (e));
        photographier (z, e == InfoReference::prete ? "etroite" : "etroite-erreur");
        const auto retirer = z.lireZoneRetirer();
        EXPECT_GE (retirer.getWidth(), 0) << e;
        EXPECT_GE (retirer.getX(), 0) << e;
        EXPECT_TRUE (z.getLocalBounds().contains (retirer)) << e << ": " << retirer.toString();
    }
}

// The ready line's numbers, with the typographic minus and the duration rounded to the second:
// the painted column matches the expected text drawn on its own, and not a near miss.
TEST (ZoneReference, chiffresDeLaReference)
{
    Banc b;
    b.zone.definirEtat (etat (InfoReference::prete));
    const auto image = photographier (b.zone, "chiffres");

    // The right-aligned 170 px column before the remove button, less the dashed outline rows.
    const juce::Rectangle<int> colonne (16 + (largeurMini - 32 - 90) - 170, 0, 170, hauteur);
    const auto zone = colonne.withTrimmedTop (2).withTrimmedBottom (2);

    const auto ecart = [&] (const char* texte)
    {
        juce::Image seul (juce::Image::ARGB, largeurMini, hauteur, true);
        {
            juce::Graphics g (seul);
            g.fillAll (couleurCarte);
            g.setColour (couleurTexteDiscret);
            g.setFont (policeMono (11.5f, 0));
            g.drawText (utf8 (texte), colonne, juce::Justification::centredRight, true);
        }

        int differents = 0;

        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
                differents += memeCouleur (image.getPixelAt (x, y), seul.getPixelAt (x, y), 2) ? 0 : 1;

        return differents;
    };

    EXPECT_EQ (ecart ("−9.8 LUFS  ·  3 min 12 s"), 0);
    EXPECT_GT (ecart ("−9.8 LUFS  ·  3 min 11 s"), 0);    // truncated, not rounded
    EXPECT_GT (ecart ("-9.8 LUFS  ·  3 min 12 s"), 0);    // the hyphen is not the minus
    EXPECT_GT (ecart ("−9.9 LUFS  ·  3 min 12 s"), 0);
}

// Accepted extensions in any letter case; a set is taken when one of its files is accepted, and
// a drop loads the first accepted one only.
TEST (ZoneReference, depots)
{
    struct Cas { const char* chemin; bool accepte; };
    const Cas cas[] = {
        { "/a/b.wav", true }, { "/a/b.WAV", true }, { "/a/b.wave", true }, { "/a/b.Aif", true },
        { "/a/b.aiff", true }, { "/a/b.mp3", true }, { "/a/b.m4a", true }, { "/a/b.aac", true },
        { "/a/b.flac", true }, { "/a/b.caf", true }, { "/a/b.ogg", true }, { "/a/b.png", false },
        { "/a/b.wma", false }, { "/a/wav", false }, { "/a.wav/b", false }, { "/a/b.wav.txt", false },
        { "C:\\Musique\\b.FLAC", true },
    };

    for (const auto& c : cas)
        EXPECT_EQ (ZoneReference::extensionAcceptee (c.chemin), c.accepte) << c.chemin;

    Banc b;
    EXPECT_FALSE (b.zone.isInterestedInFileDrag ({ "/a/image.png" }));
    EXPECT_TRUE (b.zone.isInterestedInFileDrag ({ "/a/image.png", "/a/son.flac" }));

    // An image only: nothing loads, the strip still refreshes.
    b.zone.fileDragEnter ({ "/a/image.png" }, 0, 0);
    b.zone.filesDropped ({ "/a/image.png" }, 0, 0);
    EXPECT_FALSE (b.zone.lireSurvolFichier());
    EXPECT_EQ (b.processeur.lireReference().etat, InfoReference::aucune);
    EXPECT_EQ (b.changements, 1);

    const auto premier = b.fichierSon ("premier.flac.WAV");
    const auto second = b.fichierSon ("second.wav");
    b.zone.filesDropped ({ b.dossier.getChildFile ("image.png").getFullPathName(), premier.getFullPathName(),
                           second.getFullPathName() }, 0, 0);

    EXPECT_EQ (b.processeur.lireReference().fichier, premier);
    EXPECT_EQ (b.zone.lireCopieReference().fichier, premier);   // refreshed at once
    EXPECT_EQ (b.changements, 2);

    // Dropping during loading is taken.
    b.zone.filesDropped ({ second.getFullPathName() }, 0, 0);
    EXPECT_EQ (b.attendreFin().fichier, second);
    EXPECT_EQ (b.processeur.lireReference().etat, InfoReference::prete);
}

// Clicks: nothing opens while loading; the chooser opens on the strip otherwise, titled, in the
// music folder, with the offered patterns; "Retirer" returns to the invitation at once.
TEST (ZoneReference, clicsEtChoix)
{
    Banc b;
    auto& z = b.zone;

    z.definirEtat (etat (InfoReference::chargement));
    b.cliquer ({ 400, 20 });
    b.cliquer ({ 800, 20 });
    EXPECT_EQ (b.choix, 0);

    z.definirEtat (etat (InfoReference::aucune));
    b.cliquer ({ 400, 20 });
    EXPECT_EQ (b.choix, 1);
    EXPECT_EQ (b.titre, utf8 ("Choisis un morceau de référence"));
    EXPECT_EQ (b.motifs, "*.wav;*.wave;*.aif;*.aiff;*.mp3;*.m4a;*.aac;*.flac;*.caf;*.ogg");
    const auto musique = plateforme::dossierMusique();
    EXPECT_EQ (b.depart, musique.isDirectory() ? musique : juce::File());

    // A release outside the strip (the press was inside) does nothing.
    b.cliquer ({ 400, 60 });
    EXPECT_EQ (b.choix, 1);

    // The chooser's answers: cancel, a folder, a vanished path change nothing.
    for (const auto& f : { juce::File(), b.dossier, b.dossier.getChildFile ("parti.wav") })
        z.surFichierChoisi (f);

    EXPECT_EQ (b.processeur.lireReference().etat, InfoReference::aucune);
    EXPECT_EQ (b.changements, 0);

    const auto son = b.fichierSon ("choisi.wav");
    z.surFichierChoisi (son);
    EXPECT_EQ (b.changements, 1);
    ASSERT_EQ (b.attendreFin().etat, InfoReference::prete);
    z.rafraichir();

    // Ready: outside "Retirer" the chooser opens again; inside, the reference goes.
    b.cliquer ({ 400, 20 });
    EXPECT_EQ (b.choix, 2);

    b.cliquer (z.lireZoneRetirer().getCentre());
    EXPECT_EQ (b.choix, 2);
    EXPECT_EQ (b.processeur.lireReference().etat, InfoReference::aucune);
    EXPECT_EQ (z.lireCopieReference().etat, InfoReference::aucune);
    EXPECT_TRUE (z.lireZoneRetirer().isEmpty());
    EXPECT_EQ (b.changements, 2);
}

// The tooltip and the pointing hand over the whole strip.
TEST (ZoneReference, infobulleEtCurseur)
{
    Banc b;
    EXPECT_TRUE (b.zone.getTooltip().startsWith ("Glisse un fichier audio (WAV, AIFF, MP3, M4A, FLAC"));
    EXPECT_TRUE (b.zone.getTooltip().endsWith ("instru avec instru."));
    EXPECT_EQ (b.zone.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}
