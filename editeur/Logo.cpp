#include "Logo.h"

#include "KitDessin.h"

#include <cmath>

namespace
{
    // The icon's design grid: 100 units, y downwards.
    constexpr float largeurBarre  = 7.0f;
    constexpr float rayonBarre    = 3.5f;
    constexpr float pasBarres     = 10.5f;
    constexpr float gaucheIcone   = 4.5f;
    constexpr float basBarres     = 90.0f;
    constexpr float hautFente     = 56.0f;   // the five middle bars are cut between these two
    constexpr float basFente      = 62.0f;
    constexpr float largeurIcone  = 91.0f;
    constexpr float hauteurIcone  = 80.0f;
    constexpr float milieuIcone   = 50.0f;
    constexpr float hautsBarres[] = { 76.0f, 62.0f, 46.0f, 28.0f, 10.0f, 28.0f, 46.0f, 62.0f, 76.0f };

    // The wordmark's metrics, in units of s / 750.
    constexpr float uniteParTaille  = 1.0f / 750.0f;
    constexpr float largeurMot      = 5379.0f;
    constexpr float hauteurMot      = 997.0f;
    constexpr float ecartMot        = 0.35f;   // gap after the icon, in sizes
    constexpr float baselineMot     = 0.5f;    // baseline below the centre line, in sizes

    bool estBarreCoupee (int i) noexcept    { return i >= 2 && i <= 6; }

    /** Opacity clamped to 0..1; NaN counts as 0 so it draws nothing. */
    float bornerOpacite (float o) noexcept  { return o > 0.0f ? juce::jmin (o, 1.0f) : 0.0f; }
}

//==============================================================================
const juce::Path& cheminsLogo()
{
    static const juce::Path chemins = []
    {
        juce::Path p;

        for (int i = 0; i < 9; ++i)
        {
            const float gauche = gaucheIcone + pasBarres * (float) i;
            const float haut = hautsBarres[i];

            if (estBarreCoupee (i))
            {
                // Rounded top, flat cut; then flat cut, rounded bottom.
                p.addRoundedRectangle (gauche, haut, largeurBarre, hautFente - haut,
                                       rayonBarre, rayonBarre, true, true, false, false);
                p.addRoundedRectangle (gauche, basFente, largeurBarre, basBarres - basFente,
                                       rayonBarre, rayonBarre, false, false, true, true);
            }
            else
            {
                p.addRoundedRectangle (gauche, haut, largeurBarre, basBarres - haut,
                                       rayonBarre, rayonBarre, true, true, true, true);
            }
        }

        return p;
    }();

    return chemins;
}

float echelleLogo (float s) noexcept
{
    return s * 1.5f / hauteurIcone;
}

float largeurLogo (float s) noexcept
{
    return largeurIcone * echelleLogo (s) + ecartMot * s + largeurMot * s * uniteParTaille;
}

//==============================================================================
void dessinerIconeLogo (juce::Graphics& g, const juce::AffineTransform& transformation, float opacite)
{
    const float o = bornerOpacite (opacite);

    if (o <= 0.0f || g.isClipEmpty())
        return;

    const auto& chemins = cheminsLogo();
    const auto boite = chemins.getBoundsTransformed (transformation);

    // setOpacity acts on the fill just set, so it comes after the gradient; the caller's fill
    // and opacity are given back.
    juce::Graphics::ScopedSaveState etat (g);
    g.setGradientFill (juce::ColourGradient (couleurAccent, boite.getBottomLeft(),
                                             couleurLogoFin, boite.getTopRight(), false));
    g.setOpacity (o);
    g.fillPath (chemins, transformation);
}

void dessinerLogo (juce::Graphics& g, float x, float y, float s, juce::Colour couleur, float opacite)
{
    const float o = bornerOpacite (opacite);

    if (! (std::isfinite (x) && std::isfinite (y) && std::isfinite (s)) || s <= 0.0f || o <= 0.0f)
        return;

    const float k = echelleLogo (s);
    dessinerIconeLogo (g, juce::AffineTransform::scale (k).translated (x - gaucheIcone * k, y - milieuIcone * k), o);

    const float u = s * uniteParTaille;
    const float gaucheMot = x + largeurIcone * k + ecartMot * s;
    const float largeurBoite = largeurMot * u;
    const float baseline = y + baselineMot * s;

    auto fonte = police (hauteurMot * u, 1);
    const auto mot = juce::String ("Vernalux");

    // The platform's bold face may be wider than the box the header leaves for the word; it is
    // narrowed then, so the word never runs under the pill that follows the logo.
    const float largeurTexte = fonte.getStringWidthFloat (mot);

    if (largeurTexte > largeurBoite)
        fonte.setHorizontalScale (fonte.getHorizontalScale() * largeurBoite / largeurTexte);

    const auto alpha = juce::jmin (255, juce::roundToInt ((float) couleur.getAlpha() * o));

    // Placed by its baseline, at fractional coordinates (drawSingleLineText would round them
    // to whole pixels), so the word sits on the same line whatever the font's ascent.
    juce::GlyphArrangement glyphes;
    glyphes.addLineOfText (fonte, mot, gaucheMot, baseline);

    juce::Graphics::ScopedSaveState etat (g);
    g.setColour (couleur.withAlpha ((juce::uint8) alpha));
    glyphes.draw (g);
}
