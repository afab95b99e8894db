#pragma once

#include "analyse/Fourchettes.h"
#include "analyse/Mesures.h"
#include "mixauto/Propositions.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

/** The arithmetic of the colour and width step: the band zones and their helpers, the track EQ
    bands the colour correction may move, the master Largeon's width rule, and the step's texts.
    Pure functions of plain values; the engine calls them on the message thread. */

//==============================================================================
/** Indices of the analyser bands (bandesTonales order). */
namespace BandeTonale
{
    enum Valeur : int { Sub = 0, Basses = 1, BasMedium = 2, Medium = 3, Presence = 4, Aigus = 5 };
}

/** One zone per tonal band, in dB relative to the six-band total. */
using ZonesBandes = std::array<FourchetteBande, 6>;

/** The reference's bands ±1 dB when reference is not null and its bands were measured, else
    the built-in ranges of the vocal mode. Pass null unless the reference is ready. */
ZonesBandes zonesBandesPour (bool modeVoix, const Mesures* reference) noexcept;

/** The band's gauge position (both bounds) is more than 20 away from the centre. */
bool horsZone (const Mesures& m, const ZonesBandes& zones, int bande) noexcept;

/** The level aimed at inside a zone: the middle, or 60 % up for Sub and Basses. */
double pointVise (const ZonesBandes& zones, int bande) noexcept;

/** The change that brings the band just inside its zone when it points against d or is larger
    than d; else d. */
double ecartZone (const Mesures& m, const ZonesBandes& zones, int bande, double d) noexcept;

//==============================================================================
/** A Tranchel EQ band that the colour correction may move. Médium has none: it is the
    reference of the mix level. */
struct BandeEqCouleur
{
    int bande;                          // analyser band
    const char* idFrequence;
    const char* idGain;
    const char* idQ;                    // null: the band has no Q
    float frequence;                    // Hz
    float q;
    float tolerance;                    // Hz: further away, the band is set elsewhere
    float gainBas, gainHaut;            // dB
};

/** grave, cloche3, cloche1, cloche2, aigu: the processing order. */
extern const std::array<BandeEqCouleur, 5> bandesEqCouleur;

/** The output Tranchel's equaliser: its fixed frequencies and Q with these five gains (dB, the
    bandesEqCouleur order), in the order the colour step sends them; all 0 is its neutral. */
std::array<Reglage, 13> reglagesEqMaster (const std::array<float, 5>& gains);

/** The master Largeon's three crossovers, as the colour step sets them. */
std::array<Reglage, 3> reglagesCoupesLargeon();

/** The proposal line's field for EQ band i (graveGain, cloche3Gain, boue, presence, air). */
float& champBandeEq (LigneProposition& ligne, std::size_t i) noexcept;

/** A boost of that analyser band would not be given to a track of that family. */
bool exclueDuRenfort (int bande, int famille) noexcept;

/** Energy of a track in a band of the mix: band level, solo loudness and proposed gain in dB. */
double energieBande (double bandeDb, double loudness, double gainDb) noexcept;

/** A track that may take the band's change. */
struct CandidatCouleur
{
    int index;                          // track index
    int membre;                         // its Tranchel
    double energie;                     // energieBande in the band
};

/** How many candidates take the change and the gain they get (dB). */
struct GainCouleur
{
    std::size_t nombre = 0;
    double gain = 0.0;
};

/** Sorts the candidates by energy, largest first, takes up to six until their share reaches
    60 % of the band's total, and gives the gain that moves the whole band by d (dB). */
GainCouleur gainCouleur (std::vector<CandidatCouleur>& candidats, double total, double d);

//==============================================================================
/** One band of the master Largeon: its weights over the six analyser bands, its width target
    and the limits of its two controls. */
struct BandeLargeon
{
    const char* nom;                    // UTF-8, in texts
    std::array<double, 6> poids;
    double largeurVisee;                // dB
    float limiteElargir, limiteMono;    // 0..100
};

extern const std::array<BandeLargeon, 4> bandesLargeon;

/** The new "elargir" and "mono" of a Largeon band; change false leaves the band alone. */
struct ReglageLargeon
{
    bool change = false;
    float elargir = 0.0f, mono = 0.0f;
};

/** The width rule for Largeon band j (0..3) given m with valid band widths and the band's
    current values: nothing without energy, within 1.5 dB of the target, or within 3 of both. */
ReglageLargeon reglerBandeLargeon (const Mesures& m, std::size_t j, float elargir, float mono);

//==============================================================================
// The step's texts (UTF-8).

/** "grave mono 100 %, bas-médium +12 %, médium intact, aigu intact". */
std::string texteLargeon (const std::array<float, 4>& elargir, const std::array<float, 4>& mono);

std::string noteCouleurPistes (int corrections);
std::string noteLargeonMaster (const std::string& largeon);
std::string raisonLargeonMesuree (const std::string& largeon);
std::string raisonMasterEqMesuree (const std::array<float, 5>& gains);
std::string statutCouleurTour (int tour);

extern const char* const statutCouleurDebut;
extern const char* const raisonCouleurPiste;
