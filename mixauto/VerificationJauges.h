#pragma once

#include "analyse/Fourchettes.h"
#include "analyse/Mesures.h"
#include "mixauto/CouleurLargeur.h"

#include <array>
#include <string>
#include <vector>

/** The arithmetic of the auto-mix's last refinement step: grading the master's live measurements
    the way the window's gauges do, and the small corrections it makes on the master Tranchel EQ,
    the master Largeon and the Crestol. Pure functions of plain values, message thread in
    practice; texts are UTF-8. */

//==============================================================================
/** The grading of one set of measurements. Every flag is true when that gauge is in the green. */
struct BilanJauges
{
    std::array<int, 6> positions {};    // gauge position 0..200 of each band against its zone
    bool basse = true;
    bool boue = true;
    bool presence = true;               // graded only with vocals
    bool loudness = true;
    bool crete = true;
    bool facteurCrete = true;
    bool correlation = true;
    std::vector<std::string> horsVert;  // one label per gauge out of the green, in grading order
};

/** Within 20 of the centre of the gauge. */
bool estVert (int position) noexcept;

/** Gauge position of a band level against its zone (both bounds). */
int positionZone (double niveau, const FourchetteBande& zone) noexcept;

/** Grades bands, defect controls, loudness, true peak, crest factor and correlation. A value the
    analysis could not measure (not finite) counts as green. */
BilanJauges listeJauges (const Mesures& m, const ZonesBandes& zones, bool modeVoix);

//==============================================================================
/** The master Tranchel's five EQ gains in dB, in the order of bandesEqCouleur (graveGain,
    cloche3Gain, cloche1Gain, cloche2Gain, aiguGain). */
using GainsEqMaster = std::array<float, 5>;

/** The final touch of at most ±1.5 dB per band on the master EQ, from the current gains; a band
    whose new gain differs by less than 0.25 dB keeps its gain. Nothing moves when the bands are
    not valid. */
GainsEqMaster toucheEqMasterCalcul (const Mesures& m, const ZonesBandes& zones, const GainsEqMaster& gains);

//==============================================================================
/** One wanted setting of a master Largeon band (0..3), before clamping. */
struct DemandeLargeon
{
    int bande;
    float elargir;                      // 0..100
    float mono;                         // 0..100 on the lowest band, 0..30 above
};

/** The width corrections for a stereo input: the lowest band fully mono when the "basse" control
    is not green, then the upper bands widened above a correlation of 0.93 or narrowed below 0.32. */
std::vector<DemandeLargeon> demandesLargeon (bool basseVerte, double correlation,
                                             const std::array<float, 4>& elargir,
                                             const std::array<float, 4>& mono);

/** Clamps a wanted band setting into "elargir" and "mono"; false when both stay within 1 of the
    current values (nothing to send). */
bool bornerBandeLargeon (DemandeLargeon& demande, float elargirActuel, float monoActuel) noexcept;

//==============================================================================
/** The Crestol's ceiling (dBTP) and input (dB) after one correction round. */
struct ReglageCrestol
{
    float plafond;
    float entree;
    bool plafondChange = false;
    bool entreeChange = false;
};

/** Lowers the ceiling by 0.2 dB (down to -2) while the true peak passes -1.05 dBTP, and moves the
    input toward the loudness aimed at, or down when the crest factor is under 9.2 dB. */
ReglageCrestol corrigerCrestol (double loudness, double crete, double facteurCrete, float cibleLufs,
                                float plafond, float entree, float entreeMax) noexcept;
