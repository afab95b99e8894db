/*
 * Decides from plain values whether a reply answers the request awaited, whether a listen must be
 * given up, and whether a sibling's reading is new.
 */
#include "Demandes.h"

bool estReponseAttendue (const std::string& type, bool aNumero, int numero,
                         const std::string& typeAttendu, int numeroDemande) noexcept
{
    return aNumero && numero == numeroDemande && type == typeAttendu;
}

std::string texteSansReponse (const std::string& typeAttendu)
{
    return "Kolmeri Mix ne répond plus (" + typeAttendu + ").";
}

int etatEcouteEnCours (const DemandeEcoute& demande, bool accusee, double maintenantMs) noexcept
{
    const double age = maintenantMs - demande.envoyeA;

    // Both limits are inclusive: an unacknowledged listen ends at 5000 ms, an acknowledged one at
    // 35000 ms.
    if (age >= delaiEcouteMaxMs || (! accusee && age >= delaiAccuseEcouteMs))
        return EtatEcoute::Abandonnee;

    return EtatEcoute::EnCours;
}

bool nouvelleLecture (DerniereLecture& derniere, std::uint32_t numeroMessage, bool aSecondes, double secondes) noexcept
{
    if (numeroMessage == derniere.message)
        return false;

    const bool memeReleve = aSecondes && derniere.aSecondes && secondes == derniere.secondes;
    // Updated even for a repeated reading, so the next comparison uses the latest message number.
    derniere = { numeroMessage, aSecondes, secondes };
    return ! memeReleve;
}
