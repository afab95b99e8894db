/*
 * Handles the hover, click and drawing of a pill-shaped button. The mouse sets survol and the
 * owner sets accentuee; each change asks for a repaint, and paint picks one of four looks from the
 * two flags.
 */
#include "Pilule.h"

#include "KitDessin.h"

Pilule::Pilule (const juce::String& libelle)
    : texte (libelle)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Pilule::~Pilule() = default;

void Pilule::changerTexte (const juce::String& nouveau)
{
    texte = nouveau;
    repaint();
}

void Pilule::definirAccentuee (bool oui)
{
    // Repeating the current look costs nothing, so an owner can call this at each refresh without
    // causing repaints.
    if (accentuee == oui)
        return;

    accentuee = oui;
    repaint();
}

//==============================================================================
void Pilule::mouseEnter (const juce::MouseEvent&)
{
    survol = true;
    repaint();
}

void Pilule::mouseExit (const juce::MouseEvent&)
{
    survol = false;
    repaint();
}

// surClic is tested because calling an empty std::function throws.
void Pilule::mouseUp (const juce::MouseEvent& e)
{
    // The framework sends the release to the pressed component wherever it happens.
    if (contains (e.position) && surClic)
        surClic();
}

void Pilule::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float l = (float) juce::jmax (0, w - 1);
    const float ht = (float) juce::jmax (0, h - 1);
    // A 100 x 30 pill gives a 99 x 29 shape starting at 0.5, so the 1 px outline stays sharp and
    // within bounds. Corners of half that height make the ends fully round.
    const juce::Rectangle<float> forme (0.5f, 0.5f, l, ht);
    const float coin = ht * 0.5f;

    if (accentuee)
    {
        juce::ColourGradient degrade (couleurDegradeDebut, 0.5f, 0.5f, couleurDegradeFin, l + 0.5f, ht + 0.5f, false);
        degrade.addColour (0.5, couleurDegradeMilieu);
        g.setGradientFill (degrade);
        g.fillRoundedRectangle (forme, coin);

        if (survol)
        {
            // A thin white veil lightens the gradient on hover, about 12% opaque (31 of 255).
            g.setColour (couleurBlanc.withAlpha ((juce::uint8) 0x1f));
            g.fillRoundedRectangle (forme, coin);
        }

        g.setColour (couleurBlanc);
        g.setFont (police (13.5f, 1));
    }
    else
    {
        g.setColour (survol ? couleurContour : couleurCarte);
        g.fillRoundedRectangle (forme, coin);
        g.setColour (survol ? couleurAccent : couleurContour);
        g.drawRoundedRectangle (forme, coin, 1.0f);

        g.setColour (survol ? couleurTexte : couleurAttenuee);
        g.setFont (police (12.5f, 1));
    }

    g.drawText (texte, 0, 0, w, h, juce::Justification::centred, true);
}
