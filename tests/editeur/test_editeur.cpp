// The measurement window without a display: drawing kit, selector, layout at the limits, the
// refresh from an injected snapshot, and pictures of the real editor written as PNG files.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "analyse/JaugeronProcessor.h"
#include "analyse/Verdicts.h"
#include "tests/analyse/fichiers_reference.h"
#include "editeur/JaugeronEditor.h"
#include "editeur/KitDessin.h"
#include "editeur/PanneauMixAuto.h"
#include "editeur/Selecteur.h"
#include "mixauto/ChefMix.h"
#include "tests/analyse/AccesEssaiProcesseur.h"
#include "tests/editeur/OutilsEditeur.h"
#include "tests/mixauto/AccesEssaiMix.h"
#include "tests/reseau/OutilsLien.h"

namespace
{
    const DossierImages images { "images-editeur" };

    /** The accent gradient is blue-cyan: far more blue than red. */
    bool estAccent (juce::Colour c)     { return (int) c.getBlue() > (int) c.getRed() + 80 && c.getBlue() > 150; }
}

//==============================================================================
TEST (KitDessin, formaterValeurEcritLeMoinsTypographiqueEtLeTiretPourLeNonFini)
{
    const auto moins = utf8 ("−");
    const auto tiret = utf8 ("—");

    struct Cas { double x; int decimales; juce::String attendu; };
    const Cas cas[] = {
        { -14.04, 1, moins + "14.0" },
        { -0.04, 1, "0.0" },
        { -0.05, 1, moins + "0.1" },
        { 0.3456, 2, "0.35" },
        { 12.0, 0, "12" },
        { -std::numeric_limits<double>::infinity(), 1, tiret },
        { std::numeric_limits<double>::infinity(), 1, tiret },
        { std::numeric_limits<double>::quiet_NaN(), 2, tiret },
    };

    for (const auto& c : cas)
        EXPECT_EQ (formaterValeur (c.x, c.decimales), c.attendu) << c.x;
}

TEST (KitDessin, formaterDureeTronqueLesSecondes)
{
    struct Cas { double s; const char* attendu; };
    const Cas cas[] = {
        { 0.0, "0 s" }, { 42.9, "42 s" }, { 59.9, "59 s" }, { 60.0, "1 min 00 s" },
        { 125.7, "2 min 05 s" }, { 192.0, "3 min 12 s" }, { 3600.0, "60 min 00 s" },
        { std::numeric_limits<double>::quiet_NaN(), "0 s" },
    };

    for (const auto& c : cas)
        EXPECT_EQ (formaterDuree (c.s), juce::String (c.attendu)) << c.s;

    // An absurd duration is held at a billion seconds before the integer conversion.
    EXPECT_EQ (formaterDuree (1.0e300), juce::String ("16666666 min 40 s"));
}

TEST (KitDessin, texteOuVideCouleursEtDegrade)
{
    EXPECT_EQ (texteOuVide (nullptr), juce::String());
    EXPECT_EQ (texteOuVide ("Bas-médium"), utf8 ("Bas-médium"));

    EXPECT_EQ (couleurGravite (0).getARGB(), 0xff22c55eu);
    EXPECT_EQ (couleurGravite (1).getARGB(), 0xfff59e0bu);
    EXPECT_EQ (couleurGravite (2).getARGB(), 0xffe11d48u);
    EXPECT_EQ (couleurGravite (3).getARGB(), 0xffc8c4bcu);
    EXPECT_EQ (couleurGravite (-1).getARGB(), 0xffc8c4bcu);
    EXPECT_EQ (couleurGravite (7).getARGB(), 0xffc8c4bcu);

    const auto d = degradeAccent ({ 10.0f, 20.0f, 100.0f, 50.0f });
    EXPECT_EQ (d.point1, juce::Point<float> (10.0f, 20.0f));
    EXPECT_EQ (d.point2, juce::Point<float> (110.0f, 70.0f));
    EXPECT_EQ (d.getColourAtPosition (0.0).getARGB(), 0xff0891b2u);
    EXPECT_EQ (d.getColourAtPosition (0.5).getARGB(), 0xff0284c7u);
    EXPECT_EQ (d.getColourAtPosition (1.0).getARGB(), 0xff2563ebu);
}

TEST (KitDessin, fondDeCarteArrondiAvecContour)
{
    juce::Image image (juce::Image::ARGB, 100, 60, true);

    {
        juce::Graphics g (image);
        g.fillAll (couleurFond);
        dessinerFondCarte (g, { 10, 10, 80, 40 });
    }

    EXPECT_EQ (image.getPixelAt (50, 30).getARGB(), couleurCarte.getARGB());
    EXPECT_EQ (image.getPixelAt (50, 10).getARGB(), couleurBordCarte.getARGB());   // top outline
    EXPECT_EQ (image.getPixelAt (11, 11).getARGB(), couleurFond.getARGB());        // outside the corner
}

//==============================================================================
TEST (Selecteur, choisitALaPressionSelonLaMoitie)
{
    Selecteur s ("Avec voix", "Instrumental");
    s.setSize (201, 32);   // odd width: the half is 100
    std::vector<int> appels;
    s.surChoix = [&] (int i) { appels.push_back (i); };

    struct Cas { float x; int choixAttendu; bool appel; };
    const Cas cas[] = {
        { 150.0f, 1, true },    // 0 -> 1
        { 190.0f, 1, false },   // already 1: nothing
        { 99.0f, 0, true },
        { 0.0f, 0, false },
        { 100.0f, 1, true },    // exactly half the width picks option 1
    };

    for (const auto& c : cas)
    {
        const auto avant = appels.size();
        s.mouseDown (evenementSouris (s, { c.x, 16.0f }));
        EXPECT_EQ (s.lireChoix(), c.choixAttendu) << c.x;
        EXPECT_EQ (appels.size() - avant, c.appel ? 1u : 0u) << c.x;

        if (c.appel)
        {
            EXPECT_EQ (appels.back(), c.choixAttendu);
        }
    }
}

TEST (Selecteur, choisirBorneEtNePrevientQueSurDemande)
{
    Selecteur s ("Morceau entier", "En direct");
    int appels = 0;
    s.surChoix = [&] (int) { ++appels; };

    s.choisir (5, false);
    EXPECT_EQ (s.lireChoix(), 1);
    s.choisir (-3, false);
    EXPECT_EQ (s.lireChoix(), 0);
    EXPECT_EQ (appels, 0);
    s.choisir (1, true);
    EXPECT_EQ (appels, 1);

    const auto f = police (12.5f, 1);
    const float plusLarge = juce::jmax (f.getStringWidthFloat ("Morceau entier"), f.getStringWidthFloat ("En direct"));
    EXPECT_EQ (s.largeurPreferee(), 2 * (int) std::ceil (plusLarge) + 60);
}

TEST (Selecteur, segmentChoisiEnDegrade)
{
    Selecteur s ("Avec voix", "Instrumental");
    s.setSize (240, 32);

    for (int choix = 0; choix < 2; ++choix)
    {
        s.choisir (choix, false);
        const auto image = s.createComponentSnapshot (s.getLocalBounds(), true, 1.0f);
        const auto gauche = image.getPixelAt (10, 16), droite = image.getPixelAt (230, 16);
        EXPECT_EQ (estAccent (choix == 0 ? gauche : droite), true) << choix;
        EXPECT_EQ ((choix == 0 ? droite : gauche).getARGB(), couleurCarte.getARGB()) << choix;
    }
}

TEST (Pilule, seDessineAToutesLesTailles)
{
    Pilule p ("Mix auto");

    for (const int h : { 0, 1, 2, 32 })
    {
        p.setSize (120, h);
        EXPECT_NO_FATAL_FAILURE (p.createComponentSnapshot ({ 0, 0, 120, juce::jmax (1, h) }, true, 1.0f)) << h;
    }

    p.setSize (120, 32);
    auto image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (5, 16).getARGB(), couleurCarte.getARGB());

    p.definirAccentuee (true);
    image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (estAccent (image.getPixelAt (5, 16)));
}

//==============================================================================
namespace
{
    using R = juce::Rectangle<int>;

    struct Disposition
    {
        int w, h;
        bool voix;
        R entete, reference, cartes, equilibre, controles, verdicts, etat, vue, remise, mixAuto;
    };

    // Worked out by hand from the layout rules: margins 16, header 44, gaps 10 and 12, strip 46,
    // cards 84, status 22, balance 54 % of the width, controls 176 with vocals and 138 without.
    const Disposition dispositions[] = {
        { 960, 660, true,  { 16, 16, 928, 44 }, { 16, 70, 928, 46 }, { 16, 128, 928, 84 }, { 16, 224, 501, 388 },
          { 529, 224, 415, 176 }, { 529, 412, 415, 200 }, { 16, 622, 928, 22 }, { 545, 456, 383, 142 },
          { 794, 22, 150, 32 }, { 178, 22, 120, 32 } },
        { 960, 660, false, { 16, 16, 928, 44 }, { 16, 70, 928, 46 }, { 16, 128, 928, 84 }, { 16, 224, 501, 388 },
          { 529, 224, 415, 138 }, { 529, 374, 415, 238 }, { 16, 622, 928, 22 }, { 545, 418, 383, 180 },
          { 794, 22, 150, 32 }, { 178, 22, 120, 32 } },
        { 900, 620, true,  { 16, 16, 868, 44 }, { 16, 70, 868, 46 }, { 16, 128, 868, 84 }, { 16, 224, 468, 348 },
          { 496, 224, 388, 176 }, { 496, 412, 388, 160 }, { 16, 582, 868, 22 }, { 512, 456, 356, 102 },
          { 734, 22, 150, 32 }, { 178, 22, 120, 32 } },
        { 900, 620, false, { 16, 16, 868, 44 }, { 16, 70, 868, 46 }, { 16, 128, 868, 84 }, { 16, 224, 468, 348 },
          { 496, 224, 388, 138 }, { 496, 374, 388, 198 }, { 16, 582, 868, 22 }, { 512, 418, 356, 140 },
          { 734, 22, 150, 32 }, { 178, 22, 120, 32 } },
        { 1800, 1200, true,  { 16, 16, 1768, 44 }, { 16, 70, 1768, 46 }, { 16, 128, 1768, 84 }, { 16, 224, 954, 928 },
          { 982, 224, 802, 176 }, { 982, 412, 802, 740 }, { 16, 1162, 1768, 22 }, { 998, 456, 770, 682 },
          { 1634, 22, 150, 32 }, { 178, 22, 120, 32 } },
        { 1800, 1200, false, { 16, 16, 1768, 44 }, { 16, 70, 1768, 46 }, { 16, 128, 1768, 84 }, { 16, 224, 954, 928 },
          { 982, 224, 802, 138 }, { 982, 374, 802, 778 }, { 16, 1162, 1768, 22 }, { 998, 418, 770, 720 },
          { 1634, 22, 150, 32 }, { 178, 22, 120, 32 } },
    };

    juce::String nomCas (const Disposition& d)
    {
        return juce::String (d.w) + "x" + juce::String (d.h) + (d.voix ? "-voix" : "-instrumental");
    }
}

TEST (FenetreDisposition, tableDesZonesAuxTroisTailles)
{
    for (const auto& d : dispositions)
    {
        SCOPED_TRACE (nomCas (d).toStdString());
        Fenetre f (d.voix);
        auto& e = *f.editeur;
        e.setSize (d.w, d.h);

        const auto z = e.lireZones();
        EXPECT_EQ (z.entete, d.entete);
        EXPECT_EQ (z.reference, d.reference);
        EXPECT_EQ (z.cartes, d.cartes);
        EXPECT_EQ (z.equilibre, d.equilibre);
        EXPECT_EQ (z.controles, d.controles);
        EXPECT_EQ (z.verdicts, d.verdicts);
        EXPECT_EQ (z.etat, d.etat);
        EXPECT_EQ (e.lireVueVerdicts().getBounds(), d.vue);
        EXPECT_EQ (e.lirePiluleRemiseAZero().getBounds(), d.remise);
        EXPECT_EQ (e.lirePiluleMixAuto().getBounds(), d.mixAuto);

        // The header fills from the right: reset pill, gap 10, view selector, gap 10, voice
        // selector; when that would run over the auto-mix pill, the selectors shrink to end 10
        // after it.
        const auto vue = e.lireSelecteurVue().getBounds();
        const auto voix = e.lireSelecteurVoix().getBounds();
        const int lv = e.lireSelecteurVue().largeurPreferee(), lw = e.lireSelecteurVoix().largeurPreferee();
        const int manque = juce::jmax (0, lv + 10 + lw - (d.remise.getX() - 10 - (d.mixAuto.getRight() + 10)));

        EXPECT_EQ (vue, R (d.remise.getX() - 10 - (lv - manque / 2), 22, lv - manque / 2, 32));
        EXPECT_EQ (voix, R (vue.getX() - 10 - (lw - (manque - manque / 2)), 22, lw - (manque - manque / 2), 32));

        if (d.w >= 960)
        {
            EXPECT_EQ (manque, 0);
        }

        // The list is narrower than the viewport by the scroll bar and 2 px; empty, it is 40 high.
        EXPECT_EQ (e.lireListeVerdicts().getWidth(), d.vue.getWidth() - 10);
        EXPECT_EQ (e.lireListeVerdicts().getHeight(), 40);
    }
}

TEST (FenetreDisposition, imagesAuxTroisTaillesAvecEtSansVoix)
{
    for (const auto& d : dispositions)
    {
        SCOPED_TRACE (nomCas (d).toStdString());
        Fenetre f (d.voix);
        auto& e = *f.editeur;
        e.setSize (d.w, d.h);

        auto a = enLecture (mesuresValides (42.0));
        a.mesuresDirect = mesuresValides (3.0);
        e.appliquerEtat (a, {});

        const auto image = photographier (e);
        ASSERT_EQ (image.getWidth(), d.w);
        ASSERT_EQ (image.getHeight(), d.h);
        EXPECT_TRUE (images.ecrire (image, "editeur-" + nomCas (d)));

        const auto pixel = [&] (int x, int y) { return image.getPixelAt (x, y).getARGB(); };
        const auto fond = couleurFond.getARGB(), carte = couleurCarte.getARGB();

        EXPECT_EQ (pixel (4, 4), fond);                                          // margin
        EXPECT_EQ (pixel (d.w / 2, 66), fond);                                   // between header and strip
        // Inside the areas, points are taken in the padding columns, which no content reaches.
        EXPECT_EQ (pixel (d.reference.getX() + 6, d.reference.getCentreY()), carte);
        EXPECT_EQ (pixel (d.equilibre.getX() + 8, d.equilibre.getCentreY()), carte);
        EXPECT_EQ (pixel (d.equilibre.getRight() + 6, d.equilibre.getCentreY()), fond);   // column gap
        EXPECT_EQ (pixel (d.controles.getX() + 8, d.controles.getY() + 100), carte);
        EXPECT_EQ (pixel (d.verdicts.getX() + 8, d.verdicts.getBottom() - 20), carte);
        EXPECT_EQ (pixel (d.w / 2, d.equilibre.getBottom() + 5), fond);          // above the status bar

        // The controls card ends 12 above the verdict card: 176 with vocals, 138 without.
        EXPECT_EQ (pixel (d.controles.getX() + 8, d.controles.getY() + 144), d.voix ? carte : fond);
        EXPECT_EQ (pixel (d.controles.getX() + 8, d.controles.getY() + 182), d.voix ? fond : carte);

        // Six cards of equal width with gaps of 8.
        const int c = (d.cartes.getWidth() - 40) / 6;

        for (int i = 0; i < 6; ++i)
        {
            const int x = d.cartes.getX() + i * (c + 8);
            EXPECT_EQ (pixel (x + 5, d.cartes.getCentreY()), carte) << i;

            if (i < 5)
            {
                EXPECT_EQ (pixel (x + c + 4, d.cartes.getCentreY()), fond) << i;
            }
        }

        // The chosen option of each selector is drawn on the accent gradient.
        const auto voix = e.lireSelecteurVoix().getBounds();
        EXPECT_EQ (estAccent (image.getPixelAt (voix.getX() + 5, voix.getCentreY())), d.voix);
        EXPECT_EQ (estAccent (image.getPixelAt (voix.getRight() - 5, voix.getCentreY())), ! d.voix);

        const auto vue = e.lireSelecteurVue().getBounds();
        EXPECT_TRUE (estAccent (image.getPixelAt (vue.getX() + 5, vue.getCentreY())));
        EXPECT_EQ (pixel (vue.getRight() - 5, vue.getCentreY()), carte);

        EXPECT_EQ (pixel (d.remise.getX() + 5, d.remise.getCentreY()), carte);   // reset pill, not hovered
    }
}

TEST (FenetreDisposition, redimensionnerDansLesLimitesSansChevauchement)
{
    Fenetre f;
    auto& e = *f.editeur;

    for (const bool voix : { true, false })
    {
        f.processeur.modeVoix.store (voix);
        e.rafraichir();

        for (const int w : { 900, 901, 937, 960, 1111, 1440, 1799, 1800 })
        {
            for (const int h : { 620, 621, 660, 873, 1200 })
            {
                SCOPED_TRACE ((juce::String (w) + "x" + juce::String (h) + (voix ? " voix" : "")).toStdString());
                e.setSize (w, h);

                const auto z = e.lireZones();
                const R zones[] = { z.entete, z.reference, z.cartes, z.equilibre, z.controles, z.verdicts, z.etat };
                const R fenetre (16, 16, w - 32, h - 32);

                for (size_t i = 0; i < std::size (zones); ++i)
                {
                    EXPECT_FALSE (zones[i].isEmpty()) << i;
                    EXPECT_TRUE (fenetre.contains (zones[i])) << i;

                    for (size_t j = i + 1; j < std::size (zones); ++j)
                        EXPECT_FALSE (zones[i].intersects (zones[j])) << i << " " << j;
                }

                EXPECT_EQ (z.controles.getHeight(), voix ? 176 : 138);
                EXPECT_EQ (z.etat.getBottom(), h - 16);
                EXPECT_TRUE (z.verdicts.contains (e.lireVueVerdicts().getBounds()));

                const R enTete[] = { e.lireSelecteurVoix().getBounds(), e.lireSelecteurVue().getBounds(),
                                     e.lirePiluleRemiseAZero().getBounds(), e.lirePiluleMixAuto().getBounds() };

                // The labels still fit in their segments.
                const auto gras = police (12.5f, 1);

                EXPECT_LE (gras.getStringWidthFloat ("Instrumental"), (float) e.lireSelecteurVoix().getWidth() * 0.5f - 6.0f);
                EXPECT_LE (gras.getStringWidthFloat ("Morceau entier"), (float) e.lireSelecteurVue().getWidth() * 0.5f - 6.0f);

                for (size_t i = 0; i < std::size (enTete); ++i)
                {
                    EXPECT_TRUE (z.entete.contains (enTete[i])) << i;

                    for (size_t j = i + 1; j < std::size (enTete); ++j)
                        EXPECT_FALSE (enTete[i].intersects (enTete[j])) << i << " " << j;
                }
            }
        }
    }
}

TEST (FenetreDisposition, lesLimitesDeTailleSontCellesDeLaFenetre)
{
    Fenetre f;
    auto& e = *f.editeur;
    EXPECT_EQ (e.getWidth(), 960);
    EXPECT_EQ (e.getHeight(), 660);
    EXPECT_TRUE (e.isResizable());

    e.setBoundsConstrained ({ 0, 0, 400, 300 });
    EXPECT_EQ (e.getBounds(), R (0, 0, 900, 620));
    e.setBoundsConstrained ({ 0, 0, 4000, 3000 });
    EXPECT_EQ (e.getBounds(), R (0, 0, 1800, 1200));
}

//==============================================================================
TEST (FenetreRafraichissement, lesReglagesDuProcesseurSontSuivis)
{
    Fenetre f (false, true);
    auto& e = *f.editeur;

    // Opened on an instrumental, live processor: from the first frame.
    EXPECT_EQ (e.lireSelecteurVoix().lireChoix(), 1);
    EXPECT_EQ (e.lireSelecteurVue().lireChoix(), 1);
    EXPECT_EQ (e.lireZones().controles.getHeight(), 138);

    // A state restore changes the atomics: the next refresh follows without calling back.
    f.processeur.modeVoix.store (true);
    f.processeur.vueDirect.store (false);
    e.rafraichir();
    EXPECT_EQ (e.lireSelecteurVoix().lireChoix(), 0);
    EXPECT_EQ (e.lireSelecteurVue().lireChoix(), 0);
    EXPECT_EQ (e.lireZones().controles.getHeight(), 176);
    EXPECT_EQ (e.lireZones().verdicts.getY(), 412);
}

TEST (FenetreRafraichissement, lesSelecteursReglentLeProcesseur)
{
    Fenetre f;
    auto& e = *f.editeur;
    auto& voix = e.lireSelecteurVoix();
    auto& vue = e.lireSelecteurVue();

    voix.mouseDown (evenementSouris (voix, { (float) voix.getWidth() - 5.0f, 16.0f }));
    EXPECT_FALSE (f.processeur.modeVoix.load());
    EXPECT_EQ (e.lireZones().controles.getHeight(), 138);   // laid out again at once

    vue.mouseDown (evenementSouris (vue, { (float) vue.getWidth() - 5.0f, 16.0f }));
    EXPECT_TRUE (f.processeur.vueDirect.load());

    voix.mouseDown (evenementSouris (voix, { 5.0f, 16.0f }));
    vue.mouseDown (evenementSouris (vue, { 5.0f, 16.0f }));
    EXPECT_TRUE (f.processeur.modeVoix.load());
    EXPECT_FALSE (f.processeur.vueDirect.load());
    EXPECT_EQ (e.lireZones().controles.getHeight(), 176);
}

TEST (FenetreRafraichissement, lesVerdictsAttendentTroisSecondesDuMorceauEntier)
{
    Fenetre f;
    auto& e = *f.editeur;
    const auto attente = utf8 ("Lance la lecture dans ton logiciel : le diagnostic s'écrit après quelques "
                               "secondes d'écoute.");

    EXPECT_TRUE (e.lireListeVerdicts().lireVerdicts().empty());
    EXPECT_EQ (e.lireListeVerdicts().lireMessageVide(), attente);

    const auto textes = [] (const std::vector<Verdict>& v)
    {
        std::vector<std::string> t;

        for (const auto& x : v)
            t.push_back (std::to_string (x.gravite) + " " + x.texte);

        return t;
    };

    struct Cas { const char* nom; bool valide; double duree; bool direct; bool reference; bool verdicts; };
    const Cas cas[] = {
        { "2.9 s", true, 2.9, false, false, false },
        { "invalide", false, 60.0, false, false, false },
        { "3 s", true, 3.0, false, false, true },
        { "en direct", true, 30.0, true, false, true },
        { "avec reference", true, 30.0, false, true, true },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        f.processeur.vueDirect.store (c.direct);

        InstantaneAnalyse a;
        a.mesuresMorceau = mesuresValides (c.duree);
        a.mesuresMorceau.valide = c.valide;
        a.mesuresDirect = mesuresValides (3.0);
        a.mesuresDirect.loudness = -20.0;   // the live record must not be judged

        InfoReference r;

        if (c.reference)
        {
            r.etat = InfoReference::prete;
            r.mesures = mesuresValides (180.0);
            r.mesures.bandes = { -2.0, -2.0, -12.0, -12.0, -25.0, -25.0 };
        }

        e.appliquerEtat (a, r);
        const auto& liste = e.lireListeVerdicts();

        if (c.verdicts)
        {
            const auto attendus = construireVerdicts (a.mesuresMorceau, c.reference ? &r.mesures : nullptr, true);
            EXPECT_EQ (textes (liste.lireVerdicts()), textes (attendus));
            EXPECT_FALSE (liste.lireVerdicts().empty());
            EXPECT_TRUE (liste.lireMessageVide().isEmpty());
        }
        else
        {
            EXPECT_TRUE (liste.lireVerdicts().empty());
            EXPECT_EQ (liste.lireMessageVide(), attente);
        }
    }
}

TEST (FenetreRafraichissement, remiseAZeroEtMixAuto)
{
    Fenetre f;
    auto& e = *f.editeur;

    EXPECT_EQ (e.lirePiluleRemiseAZero().lireTexte(), utf8 ("↺  Remise à zéro"));
    EXPECT_TRUE (e.lirePiluleRemiseAZero().getTooltip().startsWith (utf8 ("Remet l'analyse à zéro.")));

    // The reset pill moves only the restart mark, to the current write position. The analysis
    // thread is stopped first, or it would consume the mark.
    AccesEssaiProcesseur acces (f.processeur);
    acces.arreterAnalyse();
    juce::AudioBuffer<float> bloc (2, 1234);
    bloc.clear();
    juce::MidiBuffer midi;
    f.processeur.processBlock (bloc, midi);
    ASSERT_EQ (acces.file.ecrits(), 1234);
    ASSERT_TRUE (e.lirePiluleRemiseAZero().surClic);
    e.lirePiluleRemiseAZero().surClic();
    EXPECT_EQ (acces.file.marqueRedemarrage(), 1234);

    auto& mix = e.lirePiluleMixAuto();
    EXPECT_EQ (mix.lireTexte(), juce::String ("Mix auto"));
    EXPECT_FALSE (mix.estAccentuee());
    mix.surClic();
    EXPECT_EQ (mix.lireTexte(), utf8 ("← Analyse"));
    EXPECT_TRUE (mix.estAccentuee());
    mix.surClic();
    EXPECT_EQ (mix.lireTexte(), juce::String ("Mix auto"));
    EXPECT_FALSE (mix.estAccentuee());
}

//==============================================================================
namespace
{
    /** The host's side: counts the notices that the plug-in's own state changed, which the VST3
        wrapper turns into the host's unsaved-changes mark. */
    struct EcouteHote final : juce::AudioProcessorListener
    {
        std::atomic<int> avis { 0 };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++avis;
        }
    };

    /** A second of noise in a WAV file, enough for a ready reference. */
    bool ecrireSon (const juce::File& f)
    {
        return essai::ecrireWav (f, 44100.0, essai::bruit (2, 44100, 5, 0.3f));
    }

    /** What the pill's release runs (its own test checks the release; without a display no
        point is inside a component). */
    void cliquer (Pilule& pilule)
    {
        ASSERT_TRUE (pilule.surClic);
        pilule.surClic();
    }
}

// Every setting the user changes in the window or the panel tells the host once; choosing what
// is already set, a restore from the host and the threads' own work tell it nothing.
TEST (FenetreEtatHote, chaqueChoixDeLUtilisateurPrevientLHoteUneFois)
{
    const auto dossier = juce::File::createTempFile ("");
    ASSERT_TRUE (dossier.createDirectory());
    const auto son = dossier.getChildFile ("reference.wav");
    const auto autre = dossier.getChildFile ("autre.wav");
    ASSERT_TRUE (ecrireSon (son) && ecrireSon (autre));

    EcouteHote hote;
    Fenetre f;
    auto& e = *f.editeur;
    auto& p = f.processeur;
    auto& panneau = e.lirePanneauMixAuto();
    auto& zone = e.lireBandeauReference();
    p.addListener (&hote);

    // The action, then the notice it owes (if any) and everything it posted: the count is exact.
    const auto verifier = [&hote] (const char* quoi, int notices, const std::function<void()>& action)
    {
        const int attendu = hote.avis + notices;
        action();
        EXPECT_TRUE (essai::attendreQue ([&] { return hote.avis >= attendu; }, 10000.0)) << quoi;
        EXPECT_TRUE (essai::attendreRepere (10000.0)) << quoi;
        EXPECT_EQ (hote.avis.load(), attendu) << quoi;
    };

    const auto referencePrete = [&p] (const juce::File& fichier)
    {
        return essai::attendreQue ([&] { const auto r = p.lireReference(); return r.etat == InfoReference::prete && r.fichier == fichier; },
                                   20000.0);
    };

    auto& voix = e.lireSelecteurVoix();
    auto& vue = e.lireSelecteurVue();
    const juce::Point<float> droite { (float) voix.getWidth() - 5.0f, 16.0f };

    verifier ("Instrumental", 1, [&] { voix.mouseDown (evenementSouris (voix, droite)); });
    verifier ("Instrumental encore", 0, [&] { voix.mouseDown (evenementSouris (voix, droite)); });
    verifier ("Instrumental, deja choisi", 0, [&] { p.choisirModeVoix (false); });
    verifier ("En direct", 1, [&] { vue.mouseDown (evenementSouris (vue, { (float) vue.getWidth() - 5.0f, 16.0f })); });
    verifier ("En direct, deja choisi", 0, [&] { p.choisirVueDirect (true); });
    EXPECT_FALSE (p.modeVoix.load());
    EXPECT_TRUE (p.vueDirect.load());

    verifier ("Rock", 1, [&] { cliquer (panneau.lirePiluleStyle (5)); });
    verifier ("Rock encore", 0, [&] { cliquer (panneau.lirePiluleStyle (5)); });
    verifier ("-14 LUFS", 1, [&] { cliquer (panneau.lirePiluleCible (0)); });
    verifier ("-14 LUFS encore", 0, [&] { cliquer (panneau.lirePiluleCible (0)); });
    EXPECT_EQ (p.styleMix.load(), 5);
    EXPECT_EQ (p.cibleLufs.load(), -14.0f);

    // While a companion reply is awaited the engine takes no option; its own gain is no setting.
    AccesEssaiMix (*p.chefMix).suivi.enAttente = true;
    verifier ("Rap pendant une attente", 0, [&] { cliquer (panneau.lirePiluleStyle (1)); });
    AccesEssaiMix (*p.chefMix).suivi.enAttente = false;
    verifier ("gain de sortie", 0, [&] { p.ecrireGainSortie (-3.0f); p.ecrireGainSortie (0.0f); });
    EXPECT_EQ (p.styleMix.load(), 5);

    // The reference: dropped, chosen again (the same path: nothing to save), removed.
    verifier ("depot", 1, [&] { zone.filesDropped ({ son.getFullPathName() }, 0, 0); });
    ASSERT_TRUE (referencePrete (son));
    verifier ("le meme fichier choisi", 0, [&] { zone.surFichierChoisi (son); });
    verifier ("un autre fichier choisi", 1, [&] { zone.surFichierChoisi (autre); });
    ASSERT_TRUE (referencePrete (autre));
    zone.rafraichir();
    ASSERT_FALSE (zone.lireZoneRetirer().isEmpty());
    verifier ("Retirer", 1, [&] { zone.mouseUp (evenementSouris (zone, zone.lireZoneRetirer().getCentre().toFloat())); });
    verifier ("Retirer sans reference", 0, [&] { p.retirerReference(); });
    EXPECT_EQ (p.lireReference().etat, InfoReference::aucune);

    // A restore changes every setting and loads a reference; the window follows it. Then one
    // user change: exactly one notice more, so the restore and the load sent none.
    juce::ValueTree arbre ("KOLMERI_JAUGERON");
    arbre.setProperty ("modeVoix", true, nullptr);
    arbre.setProperty ("styleMix", 2, nullptr);
    arbre.setProperty ("cibleLufs", -12.5, nullptr);
    arbre.setProperty ("reference", son.getFullPathName(), nullptr);
    juce::MemoryBlock bloc;
    {
        juce::MemoryOutputStream flux (bloc, false);
        arbre.writeToStream (flux);
    }

    const int avantRestauration = hote.avis;
    p.setStateInformation (bloc.getData(), (int) bloc.getSize());
    ASSERT_TRUE (referencePrete (son));
    EXPECT_TRUE (essai::attendreQue ([&] { return voix.lireChoix() == 0 && vue.lireChoix() == 0; }, 10000.0));
    EXPECT_EQ (p.styleMix.load(), 2);

    verifier ("Instrumental apres la restauration", 1, [&] { voix.mouseDown (evenementSouris (voix, droite)); });
    EXPECT_EQ (hote.avis.load(), avantRestauration + 1);

    p.removeListener (&hote);
    f.editeur.reset();
    dossier.deleteRecursively();
}

TEST (FenetreRafraichissement, infobullesParZone)
{
    Fenetre f;
    auto& e = *f.editeur;
    photographier (e);   // the painters register the tooltip areas

    const auto z = e.lireZones().reference;
    EXPECT_TRUE (e.infobulleA (z.getCentre()).startsWith ("Glisse un fichier audio"));
    EXPECT_TRUE (e.infobulleA (z.getTopLeft()).isNotEmpty());               // left and top edges inside
    EXPECT_TRUE (e.infobulleA (z.getBottomRight()).isEmpty());              // right and bottom outside
    EXPECT_TRUE (e.infobulleA ({ 4, 4 }).isEmpty());
}

//==============================================================================
namespace
{
    /** The software renderer, noting every glyph it draws with the font it is drawn in. */
    class ReleveGlyphes final : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        explicit ReleveGlyphes (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

        void drawGlyph (int glyphe, const juce::AffineTransform& t) override
        {
            traces.push_back ({ getFont(), glyphe });
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphe, t);
        }

        std::vector<std::pair<juce::Font, int>> traces;
    };

    /** The outline a typeface draws for a character; for a code point that no typeface maps,
        that is its missing-glyph shape. */
    juce::Path contourDe (juce::Typeface& t, juce::juce_wchar c)
    {
        juce::Array<int> numeros;
        juce::Array<float> positions;
        t.getGlyphPositions (juce::String::charToString (c), numeros, positions);
        juce::Path p;

        if (! numeros.isEmpty())
            t.getOutlineForGlyph (numeros.getFirst(), p);

        return p;
    }

    /** Paints the window whole and sorts the glyphs drawn: the characters seen, and those drawn
        as their typeface's missing-glyph shape (or as nothing), named with their typeface. */
    void releverGlyphes (JaugeronEditor& e, std::set<juce::juce_wchar>& vus, std::set<std::string>& manquants)
    {
        juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        ReleveGlyphes releve (image);
        {
            juce::Graphics g (releve);
            e.paintEntireComponent (g, true);
        }

        ASSERT_FALSE (releve.traces.empty());

        for (const auto& [police, glyphe] : releve.traces)
        {
            auto t = police.getTypefacePtr();
            ASSERT_NE (t, nullptr);
            juce::Path contour;
            t->getOutlineForGlyph (glyphe, contour);

            // On this platform's typefaces a glyph number is its character.
            const auto c = (juce::juce_wchar) glyphe;
            vus.insert (c);

            if (contour.isEmpty() || contour == contourDe (*t, 0x10fffd))
                manquants.insert (juce::String::formatted ("U+%04X", (int) c).toStdString() + " in "
                                  + (t->getName() + " " + t->getStyle()).toStdString());
        }
    }
}

// Every text the window and the panel draw, in the states that show the typographic signs, has
// a glyph of its own in the typeface it is drawn with: no character shows as an empty box.
TEST (FenetreGlyphes, chaqueCaractereDessineASonGlyphe)
{
    Fenetre f;
    auto& e = *f.editeur;
    AccesEssaiMix mix (*f.processeur.chefMix);
    e.setSize (960, 660);

    std::set<juce::juce_wchar> vus;
    std::set<std::string> manquants;

    // The invitation strip, the waiting cards and verdicts; then a ready reference, lost
    // instants in the status bar, and verdicts with a hollow low-mid band.
    e.appliquerEtat ({}, {});
    releverGlyphes (e, vus, manquants);

    auto m = mesuresValides (42.0);
    m.basMedium = -40.0;
    m.crete = std::numeric_limits<double>::quiet_NaN();
    auto a = enLecture (m);
    a.pertes = true;
    InfoReference r;
    r.etat = InfoReference::prete;
    r.fichier = juce::File ("/musique/Un titre.wav");
    r.mesures = mesuresValides (191.6);
    e.appliquerEtat (a, r);
    releverGlyphes (e, vus, manquants);

    for (const int etat : { (int) InfoReference::chargement, (int) InfoReference::erreur })
    {
        r.etat = etat;
        r.message = "illisible";
        e.appliquerEtat (a, r);
        releverGlyphes (e, vus, manquants);
    }

    // The auto-mix panel: the plug-in view, then its proposal view through the run's states.
    e.afficherMixAuto (true);
    auto& panneau = e.lirePanneauMixAuto();
    panneau.rafraichir();
    releverGlyphes (e, vus, manquants);

    auto& s = mix.suivi;
    const auto etats = { (int) EtatChef::EcouteSolo, (int) EtatChef::Colle, (int) EtatChef::Proposition, (int) EtatChef::Comparaison, (int) EtatChef::Repos };

    for (const int etat : etats)
    {
        s = SuiviMix();
        s.etat = etat;
        s.statut = etat == EtatChef::Repos ? "" : "statut";
        s.nbTranchel = 2;
        s.nbResonel = 1;
        s.aCollane = true;
        s.notes = { "Une note", "Une autre note" };

        for (int i = 0; i < 30; ++i)
        {
            LigneProposition l;
            l.piste = i % 5 == 4 ? -1 : i;
            l.nom = "Piste";
            l.plugin = "Tranchel";
            l.raison = "raison";
            l.ancien = -6.0;
            l.gain = i % 2 == 0 ? -2.5 : 1.5;
            l.nouveau = l.ancien + l.gain;
            s.lignes.push_back (l);
        }

        panneau.rafraichir();

        if (! panneau.estVueProposition())
            panneau.lirePiluleVue().surClic();

        releverGlyphes (e, vus, manquants);
    }

    mix.suivi = SuiviMix();

    // Tooltips are drawn by the framework's tooltip window, in its bold 13 px default typeface.
    e.afficherMixAuto (false);
    e.appliquerEtat (a, r);
    releverGlyphes (e, vus, manquants);
    juce::StringArray infobulles;

    for (int y = 0; y < e.getHeight(); y += 6)
        for (int x = 0; x < e.getWidth(); x += 6)
            infobulles.addIfNotAlreadyThere (e.infobulleA ({ x, y }));

    std::function<void (juce::Component&)> parcourir = [&] (juce::Component& c)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c); client != nullptr && &c != &e)
            infobulles.addIfNotAlreadyThere (client->getTooltip());

        for (auto* enfant : c.getChildren())
            parcourir (*enfant);
    };

    parcourir (e);
    infobulles.removeEmptyStrings();
    EXPECT_GT (infobulles.size(), 10);

    auto policeInfobulle = juce::Font (13.0f, juce::Font::bold).getTypefacePtr();
    const auto manquantInfobulle = contourDe (*policeInfobulle, 0x10fffd);

    for (const auto& texte : infobulles)
        for (auto p = texte.getCharPointer(); ! p.isEmpty();)
            if (const auto c = p.getAndAdvance(); ! juce::CharacterFunctions::isWhitespace (c)
                    && (contourDe (*policeInfobulle, c).isEmpty() || contourDe (*policeInfobulle, c) == manquantInfobulle))
                manquants.insert (juce::String::formatted ("U+%04X in a tooltip: ", (int) c).toStdString() + texte.toStdString());

    std::string liste;

    for (const auto& t : manquants)
        liste += t + "\n";

    EXPECT_TRUE (manquants.empty()) << liste;

    // The signs that a typeface may lack were all drawn at least once (the en dash only shows
    // in the band tooltips).
    for (const juce::juce_wchar c : { 0xff0b, 0x2715, 0x21ba, 0x2190, 0x26a0, 0x2026, 0x00b7, 0x00ab, 0x00bb, 0x2212, 0x2014, 0x2192 })
        EXPECT_EQ (vus.count (c), 1u) << juce::String::formatted ("U+%04X", (int) c);

    EXPECT_TRUE (infobulles.joinIntoString ("\n").containsChar (0x2013));
}
