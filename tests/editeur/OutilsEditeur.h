#pragma once

// What the editor's tests and its benchmark share: the real editor on a real processor, a
// record and a snapshot to inject with appliquerEtat, the editor's picture, and pictures written as PNG
// files (looked at, never compared with stored images). Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

#include "analyse/JaugeronProcessor.h"
#include "editeur/JaugeronEditor.h"
#include "analyse/TexteUtf8.h"
#include "tests/editeur/DossierImages.h"

/** A left-button event at p in c, as the framework would deliver it. */
inline juce::MouseEvent evenementSouris (juce::Component& c, juce::Point<float> p)
{
    const auto maintenant = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, {},
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, maintenant, p, maintenant, 1, false };
}

//==============================================================================
/** The real editor of a fresh processor in the given mode and view. The editor goes before the
    processor it reads. */
struct Fenetre
{
    explicit Fenetre (bool voix = true, bool direct = false)
    {
        processeur.modeVoix.store (voix);
        processeur.vueDirect.store (direct);
        editeur.reset (dynamic_cast<JaugeronEditor*> (processeur.createEditor()));
    }

    ~Fenetre()   { editeur.reset(); }

    JaugeronProcessor processeur;
    std::unique_ptr<JaugeronEditor> editeur;
};

/** A whole-track record long and valid enough for verdicts: a loud master, every measure valid. */
inline Mesures mesuresValides (double duree)
{
    return { .valide = true, .duree = duree, .stereo = true, .loudness = -9.2, .courtTerme = -8.9, .momentane = -8.1,
             .crete = -0.3, .facteurCrete = 8.9, .lra = 5.4, .largeur = -9.5, .correlation = 0.42,
             .bandesValides = true, .bandes = { -5.0, -4.0, -9.0, -8.0, -18.0, -19.5 },
             .controlesValides = true, .basseLargeur = -14.0, .basMedium = -8.0, .presence = -16.0 };
}

/** A playing snapshot with m as both records, secondes analysed at 48 kHz. */
inline InstantaneAnalyse enLecture (const Mesures& m, double secondes)
{
    InstantaneAnalyse a;
    a.mesuresMorceau = m;
    a.mesuresDirect = m;
    a.enLecture = true;
    a.secondesAnalysees = secondes;
    a.frequenceEntree = 48000.0;
    return a;
}

/** The same, played for the record's whole duration. */
inline InstantaneAnalyse enLecture (const Mesures& m)   { return enLecture (m, m.duree); }

/** The component's picture at scale 1, children included. */
inline juce::Image photographier (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Whether two colours match, each of red, green and blue within the tolerance (alpha ignored). */
inline bool memeCouleur (juce::Colour a, juce::Colour b, int tolerance = 0)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

/** Whether some pixel of the area (clipped to the image) has this colour within the tolerance. */
inline bool contientCouleur (const juce::Image& image, juce::Rectangle<int> zone, juce::Colour c, int tolerance = 0)
{
    zone = zone.getIntersection (image.getBounds());

    for (int y = zone.getY(); y < zone.getBottom(); ++y)
        for (int x = zone.getX(); x < zone.getRight(); ++x)
            if (memeCouleur (image.getPixelAt (x, y), c, tolerance))
                return true;

    return false;
}
