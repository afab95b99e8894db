#include "KitDessin.h"

#include "../analyse/Mesures.h"

#include <cmath>

juce::Font police (float hauteur, int style)
{
    return juce::Font (hauteur, style == 1 ? juce::Font::bold : juce::Font::plain);
}

juce::Font policeMono (float hauteur, int style)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), hauteur,
                       style == 1 ? juce::Font::bold : juce::Font::plain);
}

void dessinerFondCarte (juce::Graphics& g, juce::Rectangle<int> zone)
{
    g.setColour (couleurCarte);
    g.fillRoundedRectangle (zone.toFloat(), 12.0f);

    g.setColour (couleurBordCarte);
    g.drawRoundedRectangle ((float) zone.getX() + 0.5f, (float) zone.getY() + 0.5f,
                            (float) juce::jmax (0, zone.getWidth() - 1), (float) juce::jmax (0, zone.getHeight() - 1),
                            12.0f, 1.0f);
}

juce::ColourGradient degradeAccent (juce::Rectangle<float> r)
{
    juce::ColourGradient degrade (couleurDegradeDebut, r.getX(), r.getY(),
                                  couleurDegradeFin, r.getRight(), r.getBottom(), false);
    degrade.addColour (0.5, couleurDegradeMilieu);
    return degrade;
}

juce::Colour couleurGravite (int gravite)
{
    return juce::Colour ((juce::uint32) couleurDeGravite (gravite));
}

juce::String formaterValeur (double x, int decimales)
{
    if (! std::isfinite (x))
        return juce::String::fromUTF8 ("\xe2\x80\x94");   // —

    const auto texte = formaterNombre (x, decimales);
    return juce::String::fromUTF8 (texte.data(), (int) texte.size())
               .replace ("-", juce::String::fromUTF8 ("\xe2\x88\x92"));   // −
}

juce::String formaterDuree (double secondes)
{
    // A NaN or an absurd duration must not reach the integer conversion.
    const double borne = std::isfinite (secondes) ? juce::jlimit (-1.0e9, 1.0e9, secondes) : 0.0;
    const int s = (int) borne;
    const int m = s / 60;
    const int r = s % 60;

    if (m <= 0)
        return juce::String (r) + " s";

    return juce::String (m) + " min " + juce::String (r).paddedLeft ('0', 2) + " s";
}

juce::String texteOuVide (const char* texteUtf8)
{
    return texteUtf8 != nullptr ? juce::String::fromUTF8 (texteUtf8) : juce::String();
}
