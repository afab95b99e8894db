#pragma once

#include "mixauto/Propositions.h"
#include "mixauto/Vocabulaire.h"

#include <string>
#include <vector>

/** The auto-mix run state that the engine keeps and the panel copies whole at each refresh, the
    engine's states, and the number format of the engine's texts. Pure; texts are UTF-8. */

//==============================================================================
/** States of a run. */
namespace EtatChef
{
    enum Valeur : int
    {
        Repos = 0,
        AttenteLecture = 1,
        EcouteOrigine = 2,
        EcouteMix = 3,
        AttenteSolo = 4,
        EcouteSolo = 5,
        AttenteSolosOff = 6,
        AttenteReglages = 7,
        Proposition = 8,
        Application = 9,
        Compresseurs = 10,
        EquilibreCompresseurs = 11,
        CouleurLargeur = 12,
        NiveauKick = 13,
        EcouteMultrel = 14,
        Colle = 15,
        VolumeFinal = 16,
        Verification = 17,
        Comparaison = 18
    };
}

/** Listening phase (1..7) and applying or adjusting (9..17); on the unsigned difference, so no
    other value passes. */
constexpr bool estEnEcoute (int etat) noexcept    { return (unsigned) etat - 1u < 7u; }
constexpr bool estEnReglage (int etat) noexcept   { return (unsigned) etat - 9u < 9u; }

/** In Repos or Proposition the only reply ever awaited is the track inventory that starts a run
    (or starts it again after a refused solo). */
constexpr bool attendInventaire (int etat, bool enAttente) noexcept
{
    return enAttente && (etat == EtatChef::Repos || etat == EtatChef::Proposition);
}

//==============================================================================
struct SuiviMix
{
    int etat = EtatChef::Repos;
    std::string statut;                 // the status line under the panel title
    bool arretSurErreur = false;        // the run stopped by itself
    float progression = 0.0f;           // 0..1, solos done / solos to do
    std::vector<LigneProposition> lignes;
    std::vector<std::string> notes;
    bool coteApres = false;             // side heard in the comparison: true = after
    bool enAttente = false;             // a companion reply is awaited
    bool modeReference = false;         // the proposal was computed against the reference track
    int intensite = Intensite::Normal;  // survives the start of a run
    int styleResolu = Style::PopVariete;
    int nbTranchel = 0, nbResonel = 0;
    bool aCollane = false, aCrestol = false, aTranchelMaster = false, aLargeonMaster = false;
    int nbRoles = 0, nbJustel = 0, nbPortane = 0, nbMultrel = 0, nbSouflan = 0;
    std::string tonalite;               // key found for the voices
};

//==============================================================================
/** The settings the engine stores, clamped rather than refused. */
constexpr float cibleLufsMin = -20.0f, cibleLufsMax = -6.0f;   // LUFS

float bornerCible (float lufs) noexcept;                        // NaN gives the default -11.5
int bornerStyle (int style) noexcept;                           // 0..5
int bornerIntensite (int intensite) noexcept;                   // 0..2

/** x with that many fixed decimals, a decimal comma and "−" (U+2212) for the minus sign; a
    value that rounds to zero has no sign. The same whatever the process locale. */
std::string formaterNombreFr (double x, int decimales);

/** One decimal, with "+" in front above 0.04 dB. */
std::string formaterDbSigne (float x);

/** The proposal view's change column: the signed gain; under 0.05 dB, "EQ" for a line that
    carries an equalisation, "pan" for one that carries only a pan, else the gain as it is. */
std::string texteChangement (const LigneProposition& ligne);
