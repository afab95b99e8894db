#pragma once

#include <array>

struct AnalysePiste;

/** Equalisation and compressor proposals for a track's Tranchel, the filter model that predicts
    what an equalisation does to each tonal band, and the auto-mix's half-dB rounding.
    Pure functions; the engine calls them on the message thread. */

//==============================================================================
/** The four Tranchel controls the auto-mix reads and sets. */
struct EqPiste
{
    float coupeBas = 0.0f;      // Hz; below 20.5 means no low cut ("coupeBas")
    float boue = 0.0f;          // dB, bell at 300 Hz, Q 1.2 ("cloche1Gain")
    float presence = 0.0f;      // dB, bell at 3500 Hz, Q 1 ("cloche2Gain")
    float air = 0.0f;           // dB, high shelf at 10 kHz ("aiguGain")
};

/** A compressor setting proposed for a track's Tranchel. */
struct PropositionComp
{
    bool actif = false;
    float seuil = -18.0f;       // dB
    float ratio = 4.0f;
    float attaque = 10.0f;      // ms
    float relache = 120.0f;     // ms
    float reductionVisee = 0.0f; // dB of gain reduction aimed at on the track's hits
};

//==============================================================================
/** The proposed equalisation, starting from the track's current one (values that are not
    finite count as 0). Unchanged when the solo measurement or its bands are not valid. */
EqPiste proposerEq (const AnalysePiste& piste);

/** The compressor proposed for a track in a style (Style) at an intensity (Intensite). */
PropositionComp compresseurPropose (const AnalysePiste& piste, int style, int intensite);

/** Mean change in dB that the equalisation causes in tonal band 0..5 (bandesTonales order). */
double effetEqSurBande (const EqPiste& eq, int bande);

/** The six band effects at once; the solver's cheaper path to the same values. */
std::array<double, 6> effetsEqSurBandes (const EqPiste& eq);

/** Low cut proposed for a family in Hz (0: none). */
float frequenceCoupeBas (int famille) noexcept;

//==============================================================================
/** Power gains (linear) of the Tranchel's filters at a frequency f in Hz. */
double reponseCoupeBas (double f, double coupure);                       // 24 dB/octave, -3 dB at the cut
double reponseCloche (double f, double centre, double gainDb, double q); // analog peaking bell
double reponsePlateau (double f, double coin, double gainDb);           // analog high shelf, Q 0.7071

//==============================================================================
/** 2x rounded to the nearest integer (halves away from zero), halved: the half dB every
    proposed gain is given in. */
double arrondiDemiDouble (double x) noexcept;
float arrondiDemi (double x) noexcept;

/** x brought into [bas, haut]; haut when bas > haut, NaN stays NaN. */
double borner (double x, double bas, double haut) noexcept;

/** Raises the value by step towards a bound, rounded to the half dB; returns the new value,
    0 when the step is not positive (value untouched), the value when already at the bound. */
float monterVers (float& valeur, double pas, double borne) noexcept;

/** Lowers the value by a negative step towards a bound, rounded to the half dB; returns the
    new value, 0 when the step is not negative (value untouched). */
float descendreVers (float& valeur, double pas, double borne) noexcept;

/** 0 when a <= 0, else clamp (a * b + c, c, d). */
double gainBorne (double a, double b, double c, double d) noexcept;
