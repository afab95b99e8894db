#pragma once

#include "Mesures.h"

#include <array>
#include <cstddef>

/** Target ranges of the tonal balance, the balance score and the grades of the measurement
    cards. Pure functions of plain values, any thread, no allocation: the window draws from
    them and the auto-mix checks its gauges with them. */

//==============================================================================
/** A target range of one tonal band, in dB relative to the six-band total (the unit of
    Mesures::bandes). */
struct FourchetteBande
{
    double bas;
    double haut;
};

/** Built-in ranges of commercial rap / urban productions, in the order of bandesTonales. */
extern const std::array<FourchetteBande, 6> fourchettesAvecVoix;
extern const std::array<FourchetteBande, 6> fourchettesInstrumental;

/** A reference record takes the place of the built-in ranges only when its bands were measured:
    a ready reference of silence has nothing to compare with. Null means no reference ready. */
bool referenceComparable (const Mesures* reference) noexcept;

/** Target range of band i (0..5): the reference's own level ±1 dB when it is comparable,
    else the row of the built-in table for the vocal mode. */
FourchetteBande fourchetteBande (std::size_t bande, bool modeVoix, const Mesures* reference) noexcept;

/** Gauge position of every band of a record against its target range. */
std::array<int, 6> positionsBandes (const Mesures& mesures, bool modeVoix, const Mesures* reference) noexcept;

/** Share of one band in the match score: 100 at the centre, 0 from 100 positions away. */
int scoreBande (int position) noexcept;

/** Match score 0..100: the mean of the six band scores, rounded half away from zero. */
int scoreEquilibre (const std::array<int, 6>& positions) noexcept;

/** Gravite of a match score: good from 85, problem under 65, warning between. */
int graviteScoreEquilibre (int score) noexcept;

//==============================================================================
// Grades of the measurement cards, for a valid record. A NaN compares false everywhere and so
// grades good, as the cards show it.

/** Integrated (or live short-term) loudness in LUFS: problem above -8, warning above -11 or
    below -18, else good. */
int graviteLoudness (double lufs) noexcept;

/** True peak in dBTP: problem above -0.1, warning above -1, else good. */
int graviteCreteVraie (double dbtp) noexcept;

/** Crest factor in dB: problem below 6, warning below 9, else good. */
int graviteFacteurCrete (double db) noexcept;

/** Correlation -1..1, only meaningful for a valid stereo record: problem below 0, warning
    below 0.3 or above 0.95, else good. */
int graviteCorrelation (double correlation) noexcept;

//==============================================================================
/** Whether a row of `controles` applies: "durete" only with a lead vocal. */
bool controleApplicable (const Controle& controle, bool modeVoix) noexcept;

/** The measure of a record that a row of `controles` checks, in dB. */
double valeurControle (const Mesures& mesures, const Controle& controle) noexcept;
