// The brand mark rendered into images: where its pixels land at the header's size and at
// double size, the bars' shape, the gradient, the opacity, and inputs that must draw nothing.
// The renders are also written as PNG files (VERNALUX_IMAGES, else ./images-logo) to look at.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <limits>

#include "editeur/KitDessin.h"
#include "editeur/Logo.h"
#include "tests/editeur/DossierImages.h"

namespace
{
    /** A transparent ARGB image of w x h painted by dessin. */
    juce::Image peindre (int w, int h, const std::function<void (juce::Graphics&)>& dessin)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        dessin (g);
        return image;
    }

    /** Pixel box [gauche, droite) x [haut, bas) of the pixels whose alpha is above seuil,
        looked for in the columns [x0, x1). */
    struct Bornes
    {
        int gauche = std::numeric_limits<int>::max(), haut = std::numeric_limits<int>::max();
        int droite = std::numeric_limits<int>::min(), bas = std::numeric_limits<int>::min();
        int alphaMax = 0;

        bool vide() const noexcept  { return droite < gauche; }
    };

    Bornes bornesPeintes (const juce::Image& image, int x0, int x1, int seuil = 0)
    {
        Bornes b;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = juce::jmax (0, x0); x < juce::jmin (x1, image.getWidth()); ++x)
            {
                const int a = pixels.getPixelColour (x, y).getAlpha();
                b.alphaMax = juce::jmax (b.alphaMax, a);

                if (a > seuil)
                {
                    b.gauche = juce::jmin (b.gauche, x);
                    b.droite = juce::jmax (b.droite, x + 1);
                    b.haut = juce::jmin (b.haut, y);
                    b.bas = juce::jmax (b.bas, y + 1);
                }
            }

        return b;
    }

    int nombrePeints (const juce::Image& image)
    {
        int n = 0;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += pixels.getPixelColour (x, y).getAlpha() > 0 ? 1 : 0;

        return n;
    }

    const DossierImages images { "images-logo" };

    /** Writes the render on the window's background, and a pixel-for-pixel zoom of it when zoom > 1. */
    void enregistrer (const juce::Image& rendu, const juce::String& nom, int zoom)
    {
        auto ecrire = [] (const juce::Image& image, const juce::String& fichier)
        {
            EXPECT_TRUE (images.ecrire (image, fichier)) << images.dossier().getChildFile (fichier + ".png").getFullPathName();
        };

        const int w = rendu.getWidth(), h = rendu.getHeight();
        juce::Image surFond (juce::Image::RGB, w, h, true);
        {
            juce::Graphics g (surFond);
            g.fillAll (couleurFond);
            g.drawImageAt (rendu, 0, 0);
        }
        ecrire (surFond, nom);

        if (zoom <= 1)
            return;

        juce::Image agrandi (juce::Image::RGB, w * zoom, h * zoom, true);
        {
            juce::Graphics g (agrandi);
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImageTransformed (surFond, juce::AffineTransform::scale ((float) zoom));
        }
        ecrire (agrandi, nom + "-x" + juce::String (zoom));
    }
}

//==============================================================================
TEST (Logo, DimensionsDeLaMarque)
{
    struct Cas { float s, k, largeur; };
    const Cas cas[] = { { 15.0f, 0.28125f, 138.42f }, { 30.0f, 0.5625f, 276.84f }, { 80.0f, 1.5f, 738.26f } };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.s);
        EXPECT_FLOAT_EQ (echelleLogo (c.s), c.k);
        EXPECT_NEAR (largeurLogo (c.s), c.largeur, 0.01f);
    }

    EXPECT_NEAR (largeurLogo (15.0f), 138.4f, 0.05f);
    EXPECT_FLOAT_EQ (largeurLogo (30.0f), 2.0f * largeurLogo (15.0f));

    // The icon's outline fills its box on the 100-unit grid.
    const auto boite = cheminsLogo().getBounds();
    EXPECT_FLOAT_EQ (boite.getX(), 4.5f);
    EXPECT_FLOAT_EQ (boite.getY(), 10.0f);
    EXPECT_FLOAT_EQ (boite.getWidth(), 91.0f);
    EXPECT_FLOAT_EQ (boite.getHeight(), 80.0f);
}

// Each bar's centre column, at 4 pixels per design unit: rounded top and bottom where the
// design puts them, the cut through the five middle bars, and empty columns between bars.
TEST (Logo, BarresEtFente)
{
    constexpr float k = 4.0f, marge = 10.0f;
    const auto t = juce::AffineTransform::scale (k).translated (marge - 4.5f * k, marge - 10.0f * k);
    const auto image = peindre (384, 340, [&] (juce::Graphics& g) { dessinerIconeLogo (g, t, 1.0f); });
    enregistrer (image, "icone-k4", 1);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    auto pixelY = [&] (float unite) { return marge + (unite - 10.0f) * k; };
    auto alpha = [&] (float xPixel, float yPixel) { return pixels.getPixelColour ((int) xPixel, (int) yPixel).getAlpha(); };

    const float hauts[] = { 76.0f, 62.0f, 46.0f, 28.0f, 10.0f, 28.0f, 46.0f, 62.0f, 76.0f };

    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE (i);
        const float gauche = 4.5f + 10.5f * (float) i;
        const float centre = marge + (gauche + 3.5f - 4.5f) * k;

        // First and last painted rows of the centre column.
        int premier = -1, dernier = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (alpha (centre, (float) y) > 127)
            {
                if (premier < 0)
                    premier = y;
                dernier = y;
            }

        EXPECT_NEAR ((float) premier, pixelY (hauts[i]), 1.0f);
        EXPECT_NEAR ((float) dernier + 1.0f, pixelY (90.0f), 1.0f);

        // The cut: empty at its middle, full just above and just below.
        const bool coupee = i >= 2 && i <= 6;
        if (coupee)
        {
            EXPECT_EQ (alpha (centre, pixelY (59.0f)), 0);
            EXPECT_EQ (alpha (centre, pixelY (55.5f)), 255);
        }
        EXPECT_EQ (alpha (centre, pixelY (62.5f)), i == 0 || i == 8 ? 0 : 255);

        // Rounded ends: the bar's corner pixels near its top are empty, its flat cuts are full.
        EXPECT_EQ (alpha (marge + (gauche - 4.5f) * k + 1.0f, pixelY (hauts[i]) + 1.0f), 0);
        if (coupee)
        {
            EXPECT_EQ (alpha (marge + (gauche - 4.5f) * k + 1.0f, pixelY (56.0f) - 1.0f), 255);
        }

        // The gap to the next bar (3.5 units) is empty.
        EXPECT_EQ (alpha (marge + (gauche + 7.0f + 1.75f - 4.5f) * k, pixelY (89.0f)), 0);
    }
}

// At the header's size and at double size, the icon fills its box centred on y and the word
// stays in its own box, sitting on the baseline (no letter of "Vernalux" goes below it).
TEST (Logo, PixelsPeintsEnTete)
{
    struct Cas { float x, y, s; int w, h; const char* nom; };
    const Cas cas[] = { { 16.0f, 38.0f, 15.0f, 320, 76, "logo-entete-15" },
                        { 16.0f, 60.0f, 30.0f, 320, 120, "logo-30" } };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto image = peindre (c.w, c.h, [&] (juce::Graphics& g) { dessinerLogo (g, c.x, c.y, c.s, couleurBlanc, 1.0f); });
        enregistrer (image, c.nom, 4);

        const float k = echelleLogo (c.s), u = c.s / 750.0f;
        const float finIcone = c.x + 91.0f * k;
        const float gaucheMot = finIcone + 0.35f * c.s;
        const float baseline = c.y + 0.5f * c.s;
        const int coupure = (int) (finIcone + 0.175f * c.s);

        const auto icone = bornesPeintes (image, 0, coupure);
        ASSERT_FALSE (icone.vide());
        EXPECT_NEAR ((float) icone.gauche, c.x, 1.0f);
        EXPECT_NEAR ((float) icone.droite, finIcone, 1.0f);
        EXPECT_NEAR ((float) icone.haut, c.y - 40.0f * k, 1.0f);
        EXPECT_NEAR ((float) icone.bas, c.y + 40.0f * k, 1.0f);
        EXPECT_NEAR ((float) (icone.droite - icone.gauche), 91.0f * k, 1.5f);
        EXPECT_NEAR ((float) (icone.bas - icone.haut), 80.0f * k, 1.5f);

        const auto mot = bornesPeintes (image, coupure, c.w);
        ASSERT_FALSE (mot.vide());
        EXPECT_GE ((float) mot.gauche, gaucheMot - 1.0f);
        EXPECT_LE ((float) mot.gauche, gaucheMot + 0.15f * c.s);
        EXPECT_LE ((float) mot.droite, gaucheMot + 5379.0f * u + 1.0f);
        EXPECT_LE ((float) mot.droite, c.x + largeurLogo (c.s) + 1.0f);
        EXPECT_GE ((float) mot.haut, baseline - 816.0f * u - 1.0f);
        EXPECT_NEAR ((float) bornesPeintes (image, coupure, c.w, 127).bas, baseline, 1.0f);

        // The word is a word, not a speck: at least half its box is covered in width, and its
        // capital rises well above the centre line.
        EXPECT_GT ((float) (mot.droite - mot.gauche), 0.5f * 5379.0f * u);
        EXPECT_LT ((float) mot.haut, c.y - 0.2f * c.s);
    }
}

TEST (Logo, DegradeCyanVersBleu)
{
    constexpr float k = 4.0f, marge = 10.0f;
    const auto t = juce::AffineTransform::scale (k).translated (marge - 4.5f * k, marge - 10.0f * k);
    const auto image = peindre (384, 340, [&] (juce::Graphics& g) { dessinerIconeLogo (g, t, 1.0f); });

    // Runs from the icon box's bottom-left corner to its top-right corner.
    const juce::Point<float> debut { marge, marge + 80.0f * k }, fin { marge + 91.0f * k, marge };

    auto attendue = [&] (juce::Point<float> p)
    {
        const auto d = fin - debut;
        const float proportion = juce::jlimit (0.0f, 1.0f, (p - debut).getDotProduct (d) / d.getDotProduct (d));
        return couleurAccent.interpolatedWith (couleurLogoFin, proportion);
    };

    struct Point { int barre; float yUnite; };
    const Point points[] = { { 0, 88.0f }, { 0, 80.0f }, { 4, 12.5f }, { 4, 88.0f }, { 5, 30.0f }, { 8, 80.0f } };

    for (const auto& p : points)
    {
        SCOPED_TRACE (p.barre);
        const juce::Point<float> centre { marge + (10.5f * (float) p.barre + 3.5f) * k + 0.5f,
                                          marge + (p.yUnite - 10.0f) * k + 0.5f };
        const auto lue = image.getPixelAt ((int) centre.x, (int) centre.y);
        const auto voulue = attendue (centre);
        EXPECT_EQ (lue.getAlpha(), 255);
        EXPECT_NEAR (lue.getRed(), voulue.getRed(), 4);
        EXPECT_NEAR (lue.getGreen(), voulue.getGreen(), 4);
        EXPECT_NEAR (lue.getBlue(), voulue.getBlue(), 4);
    }

    // The first bar's foot is close to pure cyan, the peak close to the blue end.
    EXPECT_GT (image.getPixelAt ((int) (marge + 3.5f * k), (int) (marge + 78.0f * k)).getGreen(), 190);
    EXPECT_LT (image.getPixelAt ((int) (marge + 45.5f * k), (int) (marge + 2.5f * k)).getGreen(), 160);
}

// The opacity scales both the icon and the word; the word's alpha is the colour's times it.
TEST (Logo, Opacite)
{
    struct Cas { float o; juce::Colour couleur; int alphaIcone, alphaMot; };
    const Cas cas[] = {
        { 1.0f, couleurBlanc, 255, 255 },
        { 0.5f, couleurBlanc, 128, 128 },
        { 1.0f, juce::Colour (0x80ffffffu), 255, 128 },
        { 0.25f, juce::Colour (0x80ffffffu), 64, 32 },
        { 3.0f, couleurBlanc, 255, 255 },   // more than opaque is opaque
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.o);
        SCOPED_TRACE (c.couleur.toString());
        const auto image = peindre (320, 120, [&] (juce::Graphics& g) { dessinerLogo (g, 16.0f, 60.0f, 30.0f, c.couleur, c.o); });
        const int coupure = (int) (16.0f + largeurLogo (30.0f) - 5379.0f * 30.0f / 750.0f) - 5;

        EXPECT_NEAR (bornesPeintes (image, 0, coupure).alphaMax, c.alphaIcone, 1);
        EXPECT_NEAR (bornesPeintes (image, coupure, 320).alphaMax, c.alphaMot, 1);
    }

    // Opaque white: the strokes' inner pixels are exactly the colour given.
    const auto blanc = peindre (320, 120, [] (juce::Graphics& g) { dessinerLogo (g, 16.0f, 60.0f, 30.0f, couleurBlanc, 1.0f); });
    int blancsPurs = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 80; x < 320; ++x)
            blancsPurs += blanc.getPixelAt (x, y) == couleurBlanc ? 1 : 0;
    EXPECT_GT (blancsPurs, 50);
}

TEST (Logo, RienQuandIlNYARienADessiner)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Cas { float x, y, s, o; const char* quoi; };
    const Cas cas[] = {
        { 16.0f, 38.0f, 15.0f, 0.0f, "opacite 0" },
        { 16.0f, 38.0f, 15.0f, -1.0f, "opacite negative" },
        { 16.0f, 38.0f, 15.0f, nan, "opacite NaN" },
        { 16.0f, 38.0f, 0.0f, 1.0f, "taille 0" },
        { 16.0f, 38.0f, -15.0f, 1.0f, "taille negative" },
        { 16.0f, 38.0f, nan, 1.0f, "taille NaN" },
        { 16.0f, 38.0f, inf, 1.0f, "taille infinie" },
        { nan, 38.0f, 15.0f, 1.0f, "x NaN" },
        { 16.0f, -inf, 15.0f, 1.0f, "y infini" },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.quoi);
        const auto image = peindre (320, 76, [&] (juce::Graphics& g) { dessinerLogo (g, c.x, c.y, c.s, couleurBlanc, c.o); });
        EXPECT_EQ (nombrePeints (image), 0);
    }

    const auto vide = peindre (320, 76, [] (juce::Graphics& g)
    {
        g.reduceClipRegion (juce::Rectangle<int>());
        dessinerLogo (g, 16.0f, 38.0f, 15.0f, couleurBlanc, 1.0f);
    });
    EXPECT_EQ (nombrePeints (vide), 0);
}

// The header's painter goes on with its own colour and opacity after the logo.
TEST (Logo, EtatDuContexteRendu)
{
    const auto image = peindre (320, 76, [] (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xffe11d48u));
        dessinerLogo (g, 16.0f, 38.0f, 15.0f, couleurBlanc, 0.5f);
        g.fillRect (300, 60, 10, 10);
    });

    EXPECT_EQ (image.getPixelAt (305, 65), juce::Colour (0xffe11d48u));
}
