#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What every painter of the window and of the auto-mix panel shares: the palette, the two
    typefaces, the card background, the accent gradient and the window's number formats.
    Message thread only. */

//==============================================================================
// Palette (ARGB).
inline const juce::Colour couleurFond          { 0xff0a0a0au };   // window background, troughs
inline const juce::Colour couleurCarte         { 0xff141414u };   // card, pill, selector fill
inline const juce::Colour couleurBordCarte     { 0xff1e1e1eu };   // card outline
inline const juce::Colour couleurContour       { 0xff2a2a2au };   // control outline, hovered pill, scroll-bar thumb
inline const juce::Colour couleurTexte         { 0xffe8e4dcu };   // main text
inline const juce::Colour couleurTexteDiscret  { 0x8ce8e4dcu };   // subtitles, units, captions, hints
inline const juce::Colour couleurAttenuee      { 0xffc8c4bcu };   // labels, status text, Gravite 3
inline const juce::Colour couleurAccent        { 0xff22d3eeu };   // hovered outlines, drag-over, logo start
inline const juce::Colour couleurBlanc         { 0xffffffffu };   // text on the accent gradient, wordmark
inline const juce::Colour couleurOmbre         { 0xff000000u };   // gauge marker shadow
inline const juce::Colour couleurLogoFin       { 0xff3b82f6u };   // logo gradient end

inline const juce::Colour couleurDegradeDebut  { 0xff0891b2u };
inline const juce::Colour couleurDegradeMilieu { 0xff0284c7u };
inline const juce::Colour couleurDegradeFin    { 0xff2563ebu };

//==============================================================================
/** The platform's default typeface; style 0 plain, 1 bold. Height in pixels. A character the
    typeface lacks is drawn from another installed typeface that has it, or as its plain
    equivalent ("+" for the full-width plus), never as a missing-glyph box. */
juce::Font police (float hauteur, int style);

/** The framework's default monospaced typeface: card numbers, gauge values, reference numbers.
    Missing characters as for police. */
juce::Font policeMono (float hauteur, int style);

/** Rounded card (corner 12) in couleurCarte with a 1 px couleurBordCarte outline. */
void dessinerFondCarte (juce::Graphics& g, juce::Rectangle<int> zone);

/** A hint: plain police (taille) in couleurTexteDiscret, from the top left of zone, on at most
    lignes lines (drawFittedText, with its smallest horizontal scale). */
void dessinerIndication (juce::Graphics& g, const juce::String& texte, juce::Rectangle<int> zone, float taille,
                         int lignes, float echelleMin = 0.0f);

/** Accent gradient from the top-left to the bottom-right corner of r, through 0xff0284c7. */
juce::ColourGradient degradeAccent (juce::Rectangle<float> r);

/** Colour of a Gravite; anything outside 0..2 is drawn as information. */
juce::Colour couleurGravite (int gravite);

/** The window's number text: the verdicts' digits with "−" for the minus sign, "—" when x is
    not finite. Independent of the process locale. */
juce::String formaterValeur (double x, int decimales);

/** "42 s" under a minute, else "3 min 05 s"; the seconds are truncated. */
juce::String formaterDuree (double secondes);

/** The UTF-8 text, or an empty string for a null pointer. */
juce::String texteOuVide (const char* texteUtf8);
