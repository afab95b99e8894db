#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/** What the auto-mix knows of its sibling plug-ins' parameters: the ids it saves or sets as a
    group, the record of one setting, and the checks that tell whether a sibling still has its
    factory settings. Pure and stateless; the engine calls it on the message thread. */

//==============================================================================
/** One setting of one sibling parameter. */
struct ReglagePlugin
{
    int membre = 0;                     // the leader's member number
    std::string parametre;              // parameter id, as the sibling publishes it
    float valeur = 0.0f;                // plain value in the parameter's unit ("brut")
};

/** One setting that the engine's own rules write: parameter id and plain value. */
struct Reglage
{
    const char* id;
    float valeur;
};

/** Position of the entry for (membre, parametre) in the list, -1 when there is none. */
int trouverReglage (const std::vector<ReglagePlugin>& liste, int membre, std::string_view parametre) noexcept;

//==============================================================================
// Parameter ids, in the order in which they are saved and restored.
extern const std::array<const char*, 26> parametresTranchel;    // channel strip on a track
extern const std::array<const char*, 7> parametresCollane;      // glue compressor on the master
extern const std::array<const char*, 5> parametresCrestol;      // clipper on the master
extern const std::array<const char*, 5> parametresResonel;      // resonance suppressor on a track
extern const std::array<const char*, 13> parametresEqMaster;    // output Tranchel, its equaliser only
extern const std::array<const char*, 11> parametresLargeon;     // stereo tool on the output

/** The 31 multiband ids: "mix", "sortie", "delta", then seuil1, ratio1 ... bypass4. */
std::vector<std::string> parametresMultrel();

//==============================================================================
/** Reads one plain value of one sibling; NaN when it does not publish it. */
using LecteurParametre = std::function<float (const char* id)>;

/** Missing (not finite) or more than 0.05 away from the factory value. */
bool differeDuDefaut (float valeur, float defaut) noexcept;

/** Every value present and at its factory setting; reading stops at the first that is not. */
bool multrelParDefaut (const LecteurParametre& lire);
bool portaneParDefaut (const LecteurParametre& lire);
bool souflanParDefaut (const LecteurParametre& lire);

/** Pitch corrector: which groups the user already changed (a missing value counts as changed).
    True when all three did. */
bool justelDejaRegle (const LecteurParametre& lire, bool& gammeChangee, bool& vitesseChangee, bool& humanizeChange);
