#pragma once

// A measured mix with every gauge in the middle of its green: the starting point of the gauge
// check's tests, which then move one measure at a time.

#include "analyse/Mesures.h"
#include "mixauto/CouleurLargeur.h"

namespace essai
{
    inline double milieu (const FourchetteBande& z)   { return (z.bas + z.haut) * 0.5; }

    /** Stereo, loudness, peak, crest and correlation green; bands at the middle of these zones;
        the three defect measures inside their ranges. */
    inline Mesures mixAuVert (const ZonesBandes& zones = zonesBandesPour (true, nullptr))
    {
        Mesures m;
        m.valide = true;
        m.stereo = true;
        m.loudness = -12.0;
        m.crete = -1.5;
        m.facteurCrete = 10.0;
        m.correlation = 0.6;
        m.bandesValides = true;

        for (size_t i = 0; i < 6; ++i)
            m.bandes[i] = milieu (zones[i]);

        m.controlesValides = true;
        m.basseLargeur = -20.0;
        m.basMedium = -8.3;
        m.presence = -16.5;
        return m;
    }
}
