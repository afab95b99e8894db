#pragma once

#include "mixauto/Propositions.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

/** The balance solver of the auto-mix and the level models it shares with the engine's balance
    step: from the solo measurement of every track, one common offset for the whole mix plus a
    correction per family (or per balance group, in the learned mode), bounded by each track's
    range and by the kick's target peak, with an equalisation and a compressor proposal for the
    tracks that carry a Tranchel and a French reason per changed track.
    Pure functions; the proposal builder calls equilibrer once per proposal on the message thread.
    Levels in dB, loudness in LUFS, band levels as in Mesures::bandes. */

//==============================================================================
/** One changed track. */
struct ChangementPiste
{
    int piste = -1;                     // index in the AnalysePiste list (not the companion's id)
    double gain = 0.0;                  // dB, a multiple of 0.5 inside the track's range
    std::string raison;                 // UTF-8
    bool eq = false;                    // the equalisation differs from the Tranchel's current one
    EqPiste eqPropose;                  // the equalisation to set (the current one when eq is false)
    bool comp = false;                  // equal to compresseur.actif
    PropositionComp compresseur;
};

struct ResultatEquilibre
{
    std::vector<ChangementPiste> changements;   // the output track's change, if any, is last
    std::vector<std::string> notes;             // UTF-8 remarks on the tracks left alone, then a summary
    int indexSortie = -1;                       // output track, -1 = none
    int styleResolu = Style::PopVariete;
    std::string ancre;                          // the anchor of the balance, e.g. "le kick (Kick)"
    double decalage = 0.0;                      // dB, the common offset
};

/** The balance part of a proposal. pistes: families set, stacked tracks already BusSortie;
    mesureMix: the whole mix in its listening window; style: the processor's styleMix (Style);
    cibleMaster, cibleKick: dB, NaN when absent. Never fails: unmeasured tracks are left alone. */
ResultatEquilibre equilibrer (const std::vector<AnalysePiste>& pistes, const Mesures& mesureMix,
                              int intensite, int style, double cibleMaster, double cibleKick);

//==============================================================================
/** Band weights of the loudness model, dB, Sub to Aigus. */
extern const std::array<double, 6> ponderationBandes;

/** A learned target spectrum of a group of families. */
struct SpectreAppris
{
    const char* nom;
    std::array<int, 3> familles;        // -1 pads a shorter list
    std::array<double, 6> cible;        // dB, Sub to Aigus
    bool basse;                         // a bass row (low-mid against the low end), else an upper row
};

/** Rows in the order they are applied: musique, voix, basse. */
extern const std::array<SpectreAppris, 3> spectresAppris;

/** Level of a family relative to the kick (dB RMS) expected in a style (style clamped to 0..6;
    0 for a family outside 0..11). */
double decalageStyle (int famille, int style) noexcept;

/** Learned level of a balance group relative to the kick group (dB); 0 for the kick and others. */
double equilibreAppris (int groupe) noexcept;

inline double dbEnPuissance (double x) noexcept  { return std::pow (10.0, x / 10.0); }

/** Flat level (dB) estimated from the loudness and the band shape; -200 without a finite loudness. */
double volumePondere (const Mesures& mesure) noexcept;

/** The energy (power) of a track of this family at this level, spread over the six balance
    groups; all 0 without a group or a finite level. A kick, snare or hat track gives its low
    share to the kick group; snare and hat tracks give their mids to the snare group and their
    top to the hats group. */
std::array<double, 6> energiesGroupes (int famille, const std::array<double, 6>& bandes, double niveau) noexcept;

//==============================================================================
/** printf "%+.0f" in the "C" locale: "+2", "-10", "+0", "-0". */
std::string formaterGainEntier (double x);

/** printf "%+.*f" (signed) or "%.*f" in the "C" locale with ',' for '.': "+2,5", "-12", "6,0".
    A value that is not finite prints as 0. */
std::string formaterNombreVirgule (double x, int decimales, bool signe = false);
