// The verdict list: its signature test (no layout, no repaint for the same content), its heights,
// its dots and text colours, the waiting message, and the verdict card in the real window with
// its title line, its viewport and its scroll bar. Pictures are written as PNG files beside the
// test, never compared with stored images.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "analyse/JaugeronProcessor.h"
#include "analyse/Verdicts.h"
#include "editeur/JaugeronEditor.h"
#include "editeur/KitDessin.h"
#include "editeur/ListeVerdicts.h"
#include "tests/editeur/OutilsEditeur.h"

namespace
{
    using R = juce::Rectangle<int>;

    const char* const texteAttente = "Lance la lecture dans ton logiciel : le diagnostic s'écrit après "
                                     "quelques secondes d'écoute.";

    /** Counts the repaints asked of a component (the framework tells its cached image first) and
        paints it as usual. The component owns it. */
    class EspionRepeint final : public juce::CachedComponentImage
    {
    public:
        EspionRepeint (juce::Component& c, int& compteur) : composant (c), compte (compteur) {}

        void paint (juce::Graphics& g) override             { composant.paintEntireComponent (g, false); }
        bool invalidateAll() override                       { ++compte; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++compte; return true; }
        void releaseResources() override                    {}

    private:
        juce::Component& composant;
        int& compte;
    };

    std::vector<Verdict> verdictsCourts (std::initializer_list<int> gravites)
    {
        std::vector<Verdict> v;
        int i = 0;

        for (const int g : gravites)
            v.push_back ({ g, "Ligne courte numéro " + std::to_string (++i) + "." });

        return v;
    }

    /** Verdicts long enough to wrap at every width the window gives. */
    std::vector<Verdict> verdictsLongs()
    {
        Mesures m;
        m.valide = true;
        m.duree = 60.0;
        m.loudness = -6.0;
        m.crete = 0.4;
        m.facteurCrete = 4.2;
        m.stereo = true;
        m.correlation = -0.2;
        return construireVerdicts (m, nullptr, true);
    }

    juce::Image peindreListe (ListeVerdicts& l, juce::Colour fond = couleurCarte)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, l.getWidth()), juce::jmax (1, l.getHeight()), true);
        juce::Graphics g (image);
        g.fillAll (fond);
        l.paintEntireComponent (g, true);
        return image;
    }

    int pixelsDessines (const juce::Image& image, R zone, juce::Colour fond)
    {
        zone = zone.getIntersection (image.getBounds());
        int n = 0;

        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
                n += memeCouleur (image.getPixelAt (x, y), fond) ? 0 : 1;

        return n;
    }

    /** Runs of rows of the area holding some pixel other than the background: [top, bottom). */
    std::vector<juce::Range<int>> bandesEncrees (const juce::Image& image, R zone, juce::Colour fond)
    {
        std::vector<juce::Range<int>> bandes;
        zone = zone.getIntersection (image.getBounds());

        for (int y = zone.getY(); y < zone.getBottom(); ++y)
        {
            if (pixelsDessines (image, { zone.getX(), y, zone.getWidth(), 1 }, fond) == 0)
                continue;

            if (! bandes.empty() && bandes.back().getEnd() == y)
                bandes.back().setEnd (y + 1);
            else
                bandes.push_back ({ y, y + 1 });
        }

        return bandes;
    }

    /** Rows from the first to the last holding some pixel other than the background. */
    juce::Range<int> etendueEncree (const juce::Image& image, R zone, juce::Colour fond)
    {
        const auto bandes = bandesEncrees (image, zone, fond);
        return bandes.empty() ? juce::Range<int>() : juce::Range<int> (bandes.front().getStart(), bandes.back().getEnd());
    }

    /** The brightest red channel of the area: light text reaches 0xe8, grey text 0xc8 at most. */
    int rougeMax (const juce::Image& image, R zone)
    {
        int m = 0;
        zone = zone.getIntersection (image.getBounds());

        for (int y = zone.getY(); y < zone.getBottom(); ++y)
            for (int x = zone.getX(); x < zone.getRight(); ++x)
                m = juce::jmax (m, (int) image.getPixelAt (x, y).getRed());

        return m;
    }

    const DossierImages images { "images-verdicts" };

    /** A whole-track record of a healthy stereo mix; the cases change what they judge. */
    Mesures morceau (double duree = 60.0)
    {
        return { .valide = true, .duree = duree, .stereo = true, .loudness = -14.0, .courtTerme = -13.5, .momentane = -12.8,
                 .crete = -1.5, .facteurCrete = 12.5, .lra = 6.0, .largeur = -9.0, .correlation = 0.6,
                 .bandesValides = true, .bandes = { -6.0, -5.5, -9.4, -10.5, -18.3, -19.4 },
                 .controlesValides = true, .basseLargeur = -15.0, .basMedium = -8.3, .presence = -16.5 };
    }
}

//==============================================================================
TEST (ListeVerdicts, leMemeContenuNeRedisposeNiNeRepeint)
{
    ListeVerdicts l;
    l.setVisible (true);
    int repeints = 0;
    l.setCachedComponentImage (new EspionRepeint (l, repeints));

    const auto v = verdictsLongs();
    l.setSize (373, 40);
    repeints = 0;

    l.definirVerdicts (v, {});
    EXPECT_EQ (repeints, 1);
    EXPECT_EQ (l.lireLargeurMiseEnPage(), -1);   // laid out later, by the height or the paint

    const int hauteur = l.hauteurPour (373);
    EXPECT_EQ (l.lireLargeurMiseEnPage(), 373);
    l.setSize (373, hauteur);
    repeints = 0;

    for (int i = 0; i < 5; ++i)
    {
        const auto copie = v;
        l.definirVerdicts (copie, {});
        EXPECT_EQ (l.hauteurPour (373), hauteur);
    }

    EXPECT_EQ (repeints, 0);
    EXPECT_EQ (l.lireLargeurMiseEnPage(), 373);

    // Every real change installs the content, drops the layout and repaints once.
    struct Cas { const char* nom; std::function<void (std::vector<Verdict>&, juce::String&)> changer; };
    const Cas cas[] = {
        { "une gravite",     [] (auto& x, auto&) { x[1].gravite = x[1].gravite == 1 ? 2 : 1; } },
        { "un caractere",    [] (auto& x, auto&) { x.back().texte.back() = '!'; } },
        { "une ligne de plus", [] (auto& x, auto&) { x.push_back ({ 3, "Encore une ligne." }); } },
        { "vide, un message", [] (auto& x, auto& m) { x.clear(); m = utf8 (texteAttente); } },
        { "vide, un autre message", [] (auto& x, auto& m) { x.clear(); m = "Autre message."; } },
        { "de nouveau des verdicts", [] (auto&, auto& m) { m = {}; } },
    };

    auto courant = v;
    juce::String message;

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        c.changer (courant, message);
        repeints = 0;
        l.definirVerdicts (courant, message);

        EXPECT_EQ (repeints, 1);
        EXPECT_EQ (l.lireLargeurMiseEnPage(), -1);
        ASSERT_EQ (l.lireVerdicts().size(), courant.size());

        for (size_t i = 0; i < courant.size(); ++i)
        {
            EXPECT_EQ (l.lireVerdicts()[i].gravite, courant[i].gravite);
            EXPECT_EQ (l.lireVerdicts()[i].texte, courant[i].texte);
        }

        EXPECT_EQ (l.lireMessageVide(), message);
        l.setSize (373, juce::jmax (40, l.hauteurPour (373)));

        repeints = 0;
        l.definirVerdicts (courant, message);
        EXPECT_EQ (repeints, 0);
    }

    l.setCachedComponentImage (nullptr);
}

TEST (ListeVerdicts, hauteursSelonLaLargeur)
{
    ListeVerdicts l;

    // Empty: 40 whatever the width and the message.
    for (const auto* m : { "", "Court.", texteAttente })
    {
        juce::String long_ (utf8 (m));

        for (int i = 0; i < 3; ++i)
            long_ += long_;

        l.definirVerdicts ({}, long_);

        for (const int w : { 0, 30, 373, 1800 })
            EXPECT_EQ (l.hauteurPour (w), 40) << m << " " << w;
    }

    l.definirVerdicts (verdictsLongs(), {});
    const int etroite = l.hauteurPour (30);
    const int minimum = l.hauteurPour (84);     // 84 - 24 = 60: the same wrapping width
    const int fenetre = l.hauteurPour (373);
    const int large = l.hauteurPour (1800);

    EXPECT_EQ (etroite, minimum);
    EXPECT_GT (minimum, fenetre);
    EXPECT_GT (fenetre, large);

    // At the widest every verdict fits on one line: 2 at the top, then a line and 10 per verdict.
    const auto n = (int) verdictsLongs().size();
    EXPECT_GE (large, 2 + n * (12 + 10));
    EXPECT_LE (large, 2 + n * (20 + 10));

    // Laid out again only when the width changes.
    EXPECT_EQ (l.lireLargeurMiseEnPage(), 1800);
    EXPECT_EQ (l.hauteurPour (1800), large);
    EXPECT_EQ (l.hauteurPour (373), fenetre);
    EXPECT_EQ (l.lireLargeurMiseEnPage(), 373);

    // A paint at another width lays the list out for that width.
    l.setSize (500, 300);
    peindreListe (l);
    EXPECT_EQ (l.lireLargeurMiseEnPage(), 500);

    // A list too narrow for its text is still painted (clipped), never with a negative area.
    l.setSize (30, etroite);
    EXPECT_NO_FATAL_FAILURE (peindreListe (l));
}

TEST (ListeVerdicts, pastillesEtCouleursDeTexteSelonLaGravite)
{
    // Dot: green, orange, red, then grey for information and any other value. Text: light for
    // warnings and problems, grey otherwise.
    const int gravites[] = { 0, 1, 2, 3, 7 };
    const juce::Colour pastilles[] = { juce::Colour (0xff22c55eu), juce::Colour (0xfff59e0bu), juce::Colour (0xffe11d48u),
                                       couleurAttenuee, couleurAttenuee };
    const bool clair[] = { false, true, true, false, false };

    ListeVerdicts l;
    l.definirVerdicts (verdictsCourts ({ 0, 1, 2, 3, 7 }), {});
    l.setSize (373, l.hauteurPour (373));
    const auto image = peindreListe (l);
    images.ecrire (image, "liste-gravites");

    // Column 6 crosses every dot (x 3..10) and no text (from x 20).
    const auto points = bandesEncrees (image, { 6, 0, 1, image.getHeight() }, couleurCarte);
    ASSERT_EQ (points.size(), 5u);
    EXPECT_EQ (pixelsDessines (image, { 11, 0, 9, image.getHeight() }, couleurCarte), 0);

    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE ("gravite " + std::to_string (gravites[i]));
        const auto p = points[i];
        const int y = p.getStart() - 5;                                  // the verdict's top
        EXPECT_LE (p.getLength(), 8);
        EXPECT_TRUE (memeCouleur (image.getPixelAt (6, p.getStart() + p.getLength() / 2), pastilles[i]));

        const R texte (20, y, 353, 18);
        EXPECT_GT (pixelsDessines (image, texte, couleurCarte), 40);

        if (clair[i])
            EXPECT_GT (rougeMax (image, texte), 0xd8);
        else
            EXPECT_LE (rougeMax (image, texte), (int) couleurAttenuee.getRed());
    }

    EXPECT_EQ (points[0].getStart(), 2 + 5);   // the first verdict starts at y 2, its dot 5 lower
}

TEST (ListeVerdicts, messageVideSurTroisLignesAuPlus)
{
    ListeVerdicts l;
    juce::String tresLong (utf8 (texteAttente));

    for (int i = 0; i < 3; ++i)
        tresLong += " " + tresLong;

    // Lines of 12.5 px: one line inks at most 17 rows, three at least 28.
    struct Cas { const char* nom; juce::String message; int largeur; bool troisLignes; };
    const Cas cas[] = {
        { "attente-373", utf8 (texteAttente), 373, false },   // one line, squashed a little
        { "attente-770", utf8 (texteAttente), 770, false },
        { "tres-long", tresLong, 373, true },                 // cut after the third line
        { "tres-long-etroit", tresLong, 120, true },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        l.definirVerdicts ({}, c.message);
        l.setSize (c.largeur, juce::jmax (40, l.hauteurPour (c.largeur)));
        ASSERT_EQ (l.getHeight(), 40);

        const auto image = peindreListe (l);
        images.ecrire (image, juce::String ("liste-message-") + c.nom);

        const auto encre = etendueEncree (image, image.getBounds(), couleurCarte);
        EXPECT_GE (encre.getStart(), 2);
        EXPECT_LE (encre.getEnd(), 39);   // the last row stays clear: the third line is not cut

        if (c.troisLignes)
            EXPECT_GE (encre.getLength(), 28);
        else
            EXPECT_LE (encre.getLength(), 17);

        // Discreet text from the top-left corner, inside the 2 px margin, never a dot.
        EXPECT_EQ (pixelsDessines (image, { 0, 0, c.largeur, 2 }, couleurCarte), 0);
        EXPECT_EQ (pixelsDessines (image, { 0, 0, 2, 40 }, couleurCarte), 0);
        EXPECT_GT (pixelsDessines (image, { 2, 2, 60, 14 }, couleurCarte), 0);
        EXPECT_LT (rougeMax (image, image.getBounds()), 0xa0);
    }
}

//==============================================================================
TEST (FenetreVerdicts, titreEtQuatrePastillesDansLaCarte)
{
    struct Cas { const char* nom; int w, h; bool voix; };
    const Cas cas[] = {
        { "960-voix", 960, 660, true },
        { "900-instrumental", 900, 620, false },
        { "1800-voix", 1800, 1200, true },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        Fenetre f (c.voix);
        auto& e = *f.editeur;
        e.setSize (c.w, c.h);

        // Green loudness, orange peak, red crest factor, grey mono line.
        auto m = morceau();
        m.crete = -0.05;
        m.facteurCrete = 4.5;
        m.stereo = false;
        e.appliquerEtat (enLecture (m), {});

        auto image = photographier (e);
        images.ecrire (image, juce::String ("fenetre-quatre-pastilles-") + c.nom);

        const auto z = e.lireZones().verdicts;
        auto& vueVerdicts = e.lireVueVerdicts();
        const auto vue = vueVerdicts.getBounds();
        EXPECT_EQ (vue, R (z.getX() + 16, z.getY() + 44, z.getWidth() - 32, z.getHeight() - 58));

        auto& liste = e.lireListeVerdicts();
        ASSERT_EQ (liste.lireVerdicts().size(), 4u);
        EXPECT_EQ (liste.getWidth(), vue.getWidth() - 10);
        EXPECT_EQ (liste.getHeight(), liste.hauteurPour (liste.getWidth()));

        // The four dots, in the list's column inside the viewport; the small windows show the
        // last one once scrolled to the end.
        const R colonne (vue.getX() + 3, vue.getY(), 8, vue.getHeight());

        for (const int g : { 0, 1, 2 })
            EXPECT_TRUE (contientCouleur (image, colonne, couleurGravite (g))) << g;

        if (liste.getHeight() > vue.getHeight())
        {
            EXPECT_TRUE (vueVerdicts.getVerticalScrollBar().isVisible());
            vueVerdicts.setViewPosition (0, liste.getHeight());
            const auto fin = photographier (e);
            images.ecrire (fin, juce::String ("fenetre-quatre-pastilles-") + c.nom + "-fin");
            EXPECT_TRUE (contientCouleur (fin, colonne, couleurGravite (3)));
        }
        else
        {
            EXPECT_FALSE (vueVerdicts.getVerticalScrollBar().isVisible());
            EXPECT_TRUE (contientCouleur (image, colonne, couleurGravite (3)));
        }

        // The title line, drawn here as it must read, matches the window's pixels.
        juce::Image attendue (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        {
            juce::Graphics g (attendue);
            g.fillAll (couleurFond);
            dessinerFondCarte (g, z);
            const R ligne (z.getX() + 18, z.getY() + 14, z.getWidth() - 36, 22);
            g.setColour (couleurTexte);
            g.setFont (police (15.5f, 1));
            g.drawText ("Ce qu'on en retient", ligne, juce::Justification::centredLeft, true);
            g.setColour (couleurTexteDiscret);
            g.setFont (police (10.5f, 0));
            g.drawText (utf8 ("sur tout ce qui a été écouté"), ligne, juce::Justification::centredRight, true);
        }

        const R entete (z.getX(), z.getY(), z.getWidth(), 44);
        int differents = 0;

        for (int y = entete.getY(); y < entete.getBottom(); ++y)
            for (int x = entete.getX(); x < entete.getRight(); ++x)
                differents += image.getPixelAt (x, y) == attendue.getPixelAt (x, y) ? 0 : 1;

        EXPECT_EQ (differents, 0);
        EXPECT_GT (pixelsDessines (image, { z.getX() + 18, z.getY() + 14, 120, 22 }, couleurCarte), 100);
        EXPECT_GT (pixelsDessines (image, { z.getRight() - 18 - 120, z.getY() + 14, 120, 22 }, couleurCarte), 50);
    }
}

TEST (FenetreVerdicts, uneLongueListeDefileSansPasserSousLaBarre)
{
    Fenetre f;
    auto& e = *f.editeur;

    // Every rule that can fire at once: about fifteen lines, far taller than the card.
    auto m = morceau();
    m.loudness = -6.0;
    m.crete = 0.6;
    m.facteurCrete = 4.0;
    m.correlation = -0.3;
    m.largeur = -2.0;
    m.basseLargeur = -4.0;
    m.basMedium = -2.0;
    m.presence = -9.0;

    InfoReference r;
    r.etat = InfoReference::prete;
    r.mesures = morceau (200.0);
    r.mesures.bandes = { -12.0, -1.0, -13.0, -6.0, -22.0, -15.0 };
    r.mesures.loudness = -10.0;
    r.mesures.largeur = -8.0;

    e.appliquerEtat (enLecture (m), r);

    auto& vue = e.lireVueVerdicts();
    auto& liste = e.lireListeVerdicts();
    const auto b = vue.getBounds();
    ASSERT_GE (liste.lireVerdicts().size(), 12u);
    ASSERT_GT (liste.getHeight(), b.getHeight());
    EXPECT_EQ (liste.getHeight(), liste.hauteurPour (liste.getWidth()));
    EXPECT_TRUE (vue.isVerticalScrollBarShown());
    EXPECT_FALSE (vue.isHorizontalScrollBarShown());
    EXPECT_TRUE (vue.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (vue.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (vue.getScrollBarThickness(), 8);

    const auto haut = photographier (e);
    images.ecrire (haut, "fenetre-liste-longue-haut");

    // The 2 px between the list and the 8 px scroll bar stay the card's colour; the thumb shows.
    const R ecart (b.getX() + liste.getWidth(), b.getY(), 2, b.getHeight());
    const R barre (b.getRight() - 8, b.getY(), 8, b.getHeight());
    EXPECT_EQ (pixelsDessines (haut, ecart, couleurCarte), 0);
    EXPECT_TRUE (contientCouleur (haut, barre, couleurContour));

    // The mouse wheel scrolls the list; the next refresh keeps the position.
    const auto p = juce::Point<float> (40.0f, 40.0f);
    const auto t = juce::Time::getCurrentTime();
    const juce::MouseEvent roue (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &liste, &liste, t, p, t, 0, false);
    juce::MouseWheelDetails details {};
    details.deltaY = -1.0f;

    // As the framework delivers it: to the list under the mouse, which passes it to its parents.
    for (int i = 0; i < 40; ++i)
        liste.mouseWheelMove (roue, details);

    const int bas = liste.getHeight() - vue.getViewHeight();
    EXPECT_EQ (vue.getViewPositionY(), bas);

    e.appliquerEtat (enLecture (m), r);
    EXPECT_EQ (vue.getViewPositionY(), bas);

    const auto fin = photographier (e);
    images.ecrire (fin, "fenetre-liste-longue-bas");
    EXPECT_EQ (pixelsDessines (fin, ecart, couleurCarte), 0);

    // Scrolled to its end: the last verdict's dot (orange, the width comparison) is in view,
    // the first one (red, the loudness) is not.
    ASSERT_EQ (liste.lireVerdicts().back().gravite, 1);
    const R colonne (b.getX() + 3, b.getY(), 8, b.getHeight());
    EXPECT_TRUE (contientCouleur (fin, { colonne.getX(), b.getBottom() - 60, 8, 60 }, couleurGravite (1)));

    int differents = 0;

    for (int y = b.getY(); y < b.getBottom(); ++y)
        for (int x = b.getX(); x < b.getRight() - 8; ++x)
            differents += haut.getPixelAt (x, y) == fin.getPixelAt (x, y) ? 0 : 1;

    EXPECT_GT (differents, 500);

    // Nothing drawn outside the viewport: the card's rows under it stay empty.
    EXPECT_EQ (pixelsDessines (fin, { b.getX(), b.getBottom(), b.getWidth(), e.lireZones().verdicts.getBottom() - 2 - b.getBottom() },
                               couleurCarte), 0);
}

TEST (FenetreVerdicts, messageDAttenteAvantTroisSecondes)
{
    struct Cas { const char* nom; int w, h; bool voix; double duree; bool valide; };
    const Cas cas[] = {
        { "jamais-jouee-960", 960, 660, true, 0.0, false },
        { "2.9s-960", 960, 660, true, 2.9, true },
        { "invalide-900-instrumental", 900, 620, false, 30.0, false },
        { "2.9s-1800", 1800, 1200, true, 2.9, true },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        Fenetre f (c.voix);
        auto& e = *f.editeur;
        e.setSize (c.w, c.h);

        auto m = morceau (c.duree);
        m.valide = c.valide;
        m.loudness = -6.0;   // would give a red verdict if it were judged
        auto a = enLecture (m);
        a.mesuresDirect = morceau (40.0);
        e.appliquerEtat (a, {});

        const auto& liste = e.lireListeVerdicts();
        EXPECT_TRUE (liste.lireVerdicts().empty());
        EXPECT_EQ (liste.lireMessageVide().toStdString(), std::string (texteAttente));
        EXPECT_EQ (liste.getHeight(), 40);

        const auto image = photographier (e);
        images.ecrire (image, juce::String ("fenetre-attente-") + c.nom);

        const auto b = e.lireVueVerdicts().getBounds();
        // One line at these widths, inside the list's 40 px.
        const auto encre = etendueEncree (image, b, couleurCarte);
        EXPECT_GE (encre.getStart(), b.getY() + 2);
        EXPECT_LE (encre.getEnd(), b.getY() + 17);

        for (const int g : { 0, 1, 2 })
            EXPECT_FALSE (contientCouleur (image, b, couleurGravite (g))) << g;

        EXPECT_FALSE (e.lireVueVerdicts().getVerticalScrollBar().isVisible());
    }
}

TEST (FenetreVerdicts, lesRafraichissementsDUneListeInchangeeNeLaRepeignentPas)
{
    Fenetre f;
    auto& e = *f.editeur;
    auto& liste = e.lireListeVerdicts();
    int repeints = 0;
    liste.setCachedComponentImage (new EspionRepeint (liste, repeints));

    // The processor's own snapshot (never played): the first refresh already showed the waiting
    // message, so the following ones leave the list alone.
    repeints = 0;

    for (int i = 0; i < 5; ++i)
        e.rafraichir();

    EXPECT_EQ (repeints, 0);

    // Verdicts: installed once, then the same list every refresh.
    const auto a = enLecture (morceau());
    e.appliquerEtat (a, {});
    EXPECT_GE (repeints, 1);
    const int largeur = liste.lireLargeurMiseEnPage();
    EXPECT_EQ (largeur, liste.getWidth());
    repeints = 0;

    for (int i = 0; i < 5; ++i)
        e.appliquerEtat (a, {});

    EXPECT_EQ (repeints, 0);
    EXPECT_EQ (liste.lireLargeurMiseEnPage(), largeur);

    // A wider window lays the list out again for its new width.
    e.setSize (1400, 900);
    EXPECT_EQ (liste.getWidth(), e.lireVueVerdicts().getWidth() - 10);
    EXPECT_EQ (liste.lireLargeurMiseEnPage(), liste.getWidth());
    EXPECT_EQ (liste.getHeight(), juce::jmax (40, liste.hauteurPour (liste.getWidth())));

    // Switching to the vocal-less setting judges the same record again, without the 2-5 kHz check.
    auto dur = morceau();
    dur.presence = -9.0;
    e.appliquerEtat (enLecture (dur), {});
    ASSERT_EQ (liste.lireVerdicts().size(), 5u);
    EXPECT_EQ (liste.lireVerdicts().back().texte.rfind ("Beaucoup d'énergie entre 2 et 5 kHz", 0), 0u);

    f.processeur.modeVoix.store (false);
    repeints = 0;
    e.appliquerEtat (enLecture (dur), {});
    EXPECT_GE (repeints, 1);
    ASSERT_EQ (liste.lireVerdicts().size(), 5u);
    EXPECT_EQ (liste.lireVerdicts().back().texte.rfind ("Aucun défaut mesurable détecté.", 0), 0u);
    EXPECT_EQ (liste.lireLargeurMiseEnPage(), liste.getWidth());

    liste.setCachedComponentImage (nullptr);
}
