#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The brand mark at the left of the window's header: nine rounded bars under a cyan-to-blue
    gradient, then the word "Vernalux". Painting is for the message thread; the icon's outline
    is built once, on first use, and shared for the life of the module. */

//==============================================================================
/** Draws the icon and the wordmark. (x, y) is the icon's left edge and vertical centre, s the
    size in pixels (15 in the header), couleur the wordmark's colour and opacite (0..1) applies
    to both. A size that is not a positive finite number, or an opacity of 0, draws nothing. */
void dessinerLogo (juce::Graphics& g, float x, float y, float s, juce::Colour couleur, float opacite);

/** Fills the icon, placed by transformation, with the logo gradient at the given opacity. */
void dessinerIconeLogo (juce::Graphics& g, const juce::AffineTransform& transformation, float opacite);

/** Icon scale for a logo of size s: the icon's 80-unit height becomes 1.5 x s pixels. */
float echelleLogo (float s) noexcept;

/** Width of the whole logo of size s in pixels: icon, gap and wordmark box. */
float largeurLogo (float s) noexcept;

/** The icon's outline on its 100-unit grid (y downwards; box x 4.5..95.5, y 10..90). Built on
    the first call (thread-safe) and kept until the module unloads. */
const juce::Path& cheminsLogo();
