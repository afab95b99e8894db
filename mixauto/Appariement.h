#pragma once

#include "analyse/Mesures.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

/** Which sibling sits on which host track. Members know their track only by name and the
    companion program lists the tracks by name, so names are compared tolerantly; a track whose
    name matches nothing may still be recognised by ear after its solo. Pure; texts are UTF-8. */

//==============================================================================
/** What the matching needs of one listed member. Lists are in ascending numero order, as the
    leader's listeMembres gives them. */
struct MembreVu
{
    int numero = 0;
    std::string plugin;                 // the sibling's product word, compared exactly
    std::string role;                   // "plugin" or "table"
    std::string piste;                  // the host track it sits on; may be empty
};

/** Empty, or holds "stereo out", "st out", "master", "sortie" or "output" (any case). */
bool estSortie (const std::string& nom);

/** 2 when the two names are equal once spaces are removed and letters lower-cased, 1 when the
    first is a subsequence of the second starting on the same character, else 0 (also when
    either name is empty). */
int nomsProches (const std::string& nomPiste, const std::string& nomMembre);

/** Family (Famille) of a Tranchel "instrument" code 1..12; Autre for any other code. */
int familleInstrument (int code) noexcept;

/** The "instrument" value as a code: rounded half away from zero; 0 when not finite. */
int codeInstrument (float valeur) noexcept;

/** Among the members with that word: the first on an output track (an empty name counts), else
    the only one, else 0. */
int membreUnique (const std::vector<MembreVu>& membres, std::string_view plugin);

/** The first member with that word whose track name is not empty and is an output, else 0. */
int membreSurSortie (const std::vector<MembreVu>& membres, std::string_view plugin);

/** Track index -> member number for the members with that word that sit on named, non-output
    tracks. Bus and output tracks get none; earlier tracks choose first; within a track an exact
    name beats a partial one; a member serves at most one track. */
std::map<int, int> associerPistes (const std::vector<MembreVu>& membres, std::string_view plugin,
                                   const std::vector<std::string>& nomsPistes);

//==============================================================================
/** Recognition by ear: how far a Tranchel's published meters are from what a solo measured. */
constexpr double ecartReconnaissanceMax = 4.0;          // a larger score is not the track
constexpr std::uint32_t fraicheurMesuresMs = 1500;      // older meters are not compared

/** Mean absolute band difference plus half the loudness difference, the solo's loudness taken
    before the track's fader (dB). Not finite when the solo's loudness is not. */
double ecartEcoute (const std::array<double, 6>& bandesFrere, double lufsFrere, const Mesures& solo, double faderDb) noexcept;
