/*
 * Draws a column of word-wrapped verdicts, each with a coloured dot in its left margin, or a
 * message when there are none. New content only drops the cached layout; the next height query or
 * paint at a given width wraps the texts again through disposer. lignes and positions are filled
 * in the same order as verdicts, and paint relies on that to index all three together.
 */
#include "ListeVerdicts.h"

#include "KitDessin.h"

#include <cmath>

namespace
{
    constexpr int hauteurVide = 40;
    constexpr float hautDeListe = 2.0f;             // first line's top
    constexpr float ecartVerdicts = 10.0f;          // between two verdicts
    constexpr int retraitTexte = 20;                // the dot sits in this margin
    constexpr int largeurMiniTexte = 60;            // narrow windows still wrap at this width
    constexpr float taillePolice = 12.5f;
    constexpr float interligne = 2.0f;
    constexpr int lignesMessageMax = 3;
}

ListeVerdicts::ListeVerdicts() = default;
ListeVerdicts::~ListeVerdicts() = default;

void ListeVerdicts::definirVerdicts (const std::vector<Verdict>& nouveaux, const juce::String& message)
{
    // Gravities are part of the signature: a grade change redraws the dot and the text colour.
    auto s = message;

    for (const auto& v : nouveaux)
        s << v.gravite << juce::String::fromUTF8 (v.texte.data(), (int) v.texte.size());

    // Unchanged content stops here, which keeps the cached layout and queues no repaint.
    if (s == signature)
        return;

    signature = s;
    verdicts = nouveaux;
    messageVide = message;
    largeurMiseEnPage = -1;   // laid out again by the next hauteurPour or paint
    repaint();
}

int ListeVerdicts::hauteurPour (int largeur)
{
    if (verdicts.empty())
        return hauteurVide;

    if (largeur != largeurMiseEnPage)
        disposer (largeur);

    // Rounded up so that the last fraction of a pixel is not cut off; the total also includes the
    // gap that follows the last verdict.
    return (int) std::ceil (hauteurTotale);
}

void ListeVerdicts::disposer (int largeur)
{
    lignes.clear();
    positions.clear();
    lignes.reserve (verdicts.size());
    positions.reserve (verdicts.size());

    // A width of 300 wraps at 276; a width of 50 would leave 26, so 60 is used instead.
    const auto largeurTexte = (float) juce::jmax (largeur - 24, largeurMiniTexte);
    float y = hautDeListe;

    for (const auto& v : verdicts)
    {
        // These two grades get the full text colour; any other grade is dimmed.
        const bool aCorriger = v.gravite == graviteAttention || v.gravite == graviteProbleme;

        juce::AttributedString texte;
        texte.append (juce::String::fromUTF8 (v.texte.data(), (int) v.texte.size()), police (taillePolice, 0),
                      aCorriger ? couleurTexte : couleurAttenuee);
        texte.setLineSpacing (interligne);
        texte.setJustification (juce::Justification::left);
        texte.setWordWrap (juce::AttributedString::byWord);

        juce::TextLayout mise;
        mise.createLayout (texte, largeurTexte);

        // The top is stored before y moves on: with a first text 18 px high, the tops are 2 and 2
        // + 18 + 10 = 30.
        positions.push_back (y);
        y += mise.getHeight() + ecartVerdicts;
        lignes.push_back (std::move (mise));
    }

    largeurMiseEnPage = largeur;
    hauteurTotale = y;
}

void ListeVerdicts::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (verdicts.empty())
    {
        g.setColour (couleurTexteDiscret);
        g.setFont (police (taillePolice, 0));
        g.drawFittedText (messageVide, 2, 2, juce::jmax (0, w - 4), juce::jmax (0, h - 4),
                          juce::Justification::topLeft, lignesMessageMax);
        return;
    }

    // The real width may differ from the last one hauteurPour was asked about, so it is checked
    // again before drawing.
    if (w != largeurMiseEnPage)
        disposer (w);

    for (size_t i = 0; i < lignes.size(); ++i)
    {
        const float y = positions[i];

        g.setColour (couleurGravite (verdicts[i].gravite));
        g.fillEllipse (3.0f, y + 5.0f, 7.0f, 7.0f);

        lignes[i].draw (g, { (float) retraitTexte, y, (float) juce::jmax (0, w - 24), lignes[i].getHeight() });
    }
}
