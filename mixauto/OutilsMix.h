#pragma once

#include "reseau/Chef.h"
#include "analyse/TexteUtf8.h"

#include <string>
#include <vector>

/** The small helpers that the engine's files (ChefMix*.cpp) and the panel share. Message thread only. */

//==============================================================================
constexpr int periodeTickMs = 50;               // the engine's tick while a run is going
constexpr double periodeReleveMs = 350.0;       // siblings publish "mesures" about this often
constexpr double lufsMin = -70.0;               // a sibling's "lufs" below this: a silent track, no reading

/** A JSON number (a bool, a string or a null is not one). */
inline bool estNombre (const juce::var& v) noexcept   { return v.isInt() || v.isInt64() || v.isDouble(); }

/** A JSON object. Not isObject(): the framework says that of an array too, which has no
    properties to read. */
inline bool estObjet (const juce::var& v) noexcept   { return v.getDynamicObject() != nullptr; }

/** The companion program's id of one track of its list ("piste"). A track whose id is missing,
    or is no integer, reads as 0, as a track without "piste" always has. */
inline int idPiste (const juce::var& piste)   { return kolmeri::reseau::lireEntier (piste.getProperty ("piste", {})).value_or (0); }

/** The member with that number in one copy of the member table, else null. */
inline const kolmeri::reseau::InfoMembre* chercherMembre (const std::vector<kolmeri::reseau::InfoMembre>& liste, int numero)
{
    for (const auto& m : liste)
        if (m.numero == numero)
            return &m;

    return nullptr;
}

/** The member's last message is a meters reading (a "mesures" message); any other is not one. */
inline bool aDesMesures (const kolmeri::reseau::InfoMembre& m)
{
    return estObjet (m.dernierMessage) && m.dernierMessage.getProperty ("type", {}).toString() == "mesures";
}

/** The member with that number in one copy of the member table when its last message is a
    meters reading, else null. */
inline const kolmeri::reseau::InfoMembre* membreAvecMesures (const std::vector<kolmeri::reseau::InfoMembre>& liste, int numero)
{
    const auto* m = chercherMembre (liste, numero);
    return m != nullptr && aDesMesures (*m) ? m : nullptr;
}

/** The companion program in one copy of the member table: the first member with the role
    "table" (the lowest number, the one the engine talks to), else null. */
inline const kolmeri::reseau::InfoMembre* trouverCompagnon (const std::vector<kolmeri::reseau::InfoMembre>& liste)
{
    for (const auto& m : liste)
        if (m.role == "table")
            return &m;

    return nullptr;
}
