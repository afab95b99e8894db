/*
 * Keeps a two-way switch whose state is one index, choix. A press or a call to choisir changes it,
 * asks for a repaint and may report it through surChoix; paint highlights the matching half.
 */
#include "Selecteur.h"

#include "KitDessin.h"

#include <cmath>

Selecteur::Selecteur (const juce::String& option0, const juce::String& option1)
    : options { option0, option1 }
{
}

Selecteur::~Selecteur() = default;

void Selecteur::choisir (int index, bool notifier)
{
    // Clamping keeps the index valid for options: 5 becomes 1. Unlike a press, this notifies on
    // request even when the choice is unchanged.
    choix = juce::jlimit (0, 1, index);
    repaint();

    if (notifier && surChoix)
        surChoix (choix);
}

int Selecteur::largeurPreferee() const
{
    // Must be the font that paint uses. A wider label of 80.3 px rounds up to 81, giving 222 px.
    const auto f = police (12.5f, 1);
    const float plusLarge = juce::jmax (f.getStringWidthFloat (options[0]), f.getStringWidthFloat (options[1]));
    return 2 * (int) std::ceil (plusLarge) + 60;
}

//==============================================================================
void Selecteur::mouseDown (const juce::MouseEvent& e)
{
    // At a width of 101 the middle is 50: x = 49 picks the left option, x = 50 the right.
    const int index = e.x >= getWidth() / 2 ? 1 : 0;

    if (index == choix)
        return;

    choix = index;
    repaint();

    if (surChoix)
        surChoix (choix);
}

void Selecteur::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    g.setColour (couleurCarte);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 0.5f);
    g.setColour (couleurContour);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), h * 0.5f, 1.0f);

    g.setFont (police (12.5f, 1));

    for (int i = 0; i < 2; ++i)
    {
        // At a width of 200, the segments start at 3 and 103 and are 94 px wide.
        const juce::Rectangle<float> segment ((float) i * w * 0.5f + 3.0f, 3.0f,
                                              juce::jmax (0.0f, w * 0.5f - 6.0f), juce::jmax (0.0f, h - 6.0f));

        if (i == choix)
        {
            g.setGradientFill (degradeAccent (segment));
            g.fillRoundedRectangle (segment, segment.getHeight() * 0.5f);
            g.setColour (couleurBlanc);
        }
        else
        {
            g.setColour (couleurTexteDiscret);
        }

        g.drawText (options[i], segment, juce::Justification::centred, true);
    }
}
