#pragma once

#include "analyse/Mesures.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct AnalysePiste;

/** The small fixed vocabulary the auto-mix reasons with: instrument families, balance groups,
    mix styles and proposal strengths, and the pure functions that derive them from track names
    and solo measurements. Values are plain ints so that records and tables can hold them.
    Every function here is stateless; the engine calls them on the message thread. */

//==============================================================================
/** Instrument family of a track. */
namespace Famille
{
    enum Valeur : int
    {
        Kick = 0,
        CaisseClaire = 1,
        Charleston = 2,
        Basse = 3,
        Sub = 4,
        Voix = 5,
        Choeurs = 6,
        InstrumentSolo = 7,
        Accords = 8,
        Effets = 9,
        BatterieComplete = 10,
        Autre = 11,             // the default
        BusSortie = 12          // never adjusted by the auto-mix
    };

    /** A lead or backing voice: the families the voice siblings work on. */
    constexpr bool estVoix (int famille) noexcept   { return famille == Voix || famille == Choeurs; }
}

/** Balance group of a family (see groupeFamille). */
namespace GroupeEquilibre
{
    enum Valeur : int
    {
        Kick = 0,
        CaisseClaire = 1,
        Charleys = 2,
        Basse = 3,
        Voix = 4,
        Musique = 5
    };

    constexpr int nombre = 6;
}

/** Mix style. The processor setting holds 0..5; a resolved style is 1..6. */
namespace Style
{
    enum Valeur : int
    {
        Auto = 0,
        RapTrap = 1,
        Electro = 2,
        Orchestral = 3,
        PopVariete = 4,
        Rock = 5,
        TesReferences = 6       // the solver's learned balance; no pill selects it
    };
}

/** Strength of a proposal. */
namespace Intensite
{
    enum Valeur : int
    {
        Leger = 0,
        Normal = 1,             // the default
        Fort = 2
    };
}

//==============================================================================
/** Display texts (constant UTF-8). Out-of-range values give "autre", "", "auto" and "normal". */
const char* nomFamille (int famille) noexcept;
const char* nomGroupe (int groupe) noexcept;
const char* nomStyle (int style) noexcept;
const char* nomIntensite (int intensite) noexcept;

/** Balance group of a family; -1 for BusSortie and anything outside 0..11. */
int groupeFamille (int famille) noexcept;

//==============================================================================
/** Lower-cases the ASCII letters only: every other byte (UTF-8 included) is kept, whatever the
    process locale. */
std::string enMinuscules (const std::string& nom);

/** On a lower-cased name: it begins with one of the keywords. */
bool contientMot (const std::string& nomMinuscule, std::initializer_list<std::string_view> mots) noexcept;

/** On a lower-cased name: it contains one of the keywords anywhere. */
bool contientMotPartout (const std::string& nomMinuscule, std::initializer_list<std::string_view> mots) noexcept;

/** On a lower-cased name: "rim" at the start or after a byte that is not an ASCII letter. */
bool contientRim (const std::string& nomMinuscule) noexcept;

/** The name holds the word "tom" or "toms" ('Tom 1', 'floor-tom'; not 'tomate', 'atom'). */
bool sontDesToms (const std::string& nom);

/** The name denotes a bus, a group, a sum or an output. */
bool estBus (const std::string& nom);

//==============================================================================
/** Family from a track name (keyword rows tried in a fixed order; BusSortie first). */
int familleParNom (const std::string& nom);

/** Family from the six band levels of a solo measurement (Autre when the bands are not valid). */
int familleParSpectre (const Mesures& mesure) noexcept;

/** The name's family, corrected by the spectrum when the name promises what the track lacks. */
int familleParNomEtMesure (const std::string& nom, const Mesures& mesure);

/** Index of the output track (exact names "st out", "stereo out", "stereo output", "master",
    in that priority), -1 when none. */
int pisteSortie (const std::vector<AnalysePiste>& pistes);

/** Style guessed from the tracks' families, names and levels; never Auto nor TesReferences. */
int devinerStyle (const std::vector<AnalysePiste>& pistes);
