#include "Demandes.h"

bool estReponseAttendue (const std::string& type, bool aNumero, int numero,
                         const std::string& typeAttendu, int numeroDemande) noexcept
{
    return aNumero && numero == numeroDemande && type == typeAttendu;
}

std::string texteSansReponse (const std::string& typeAttendu)
{
    return "Kolmeri Mix ne r\xc3\xa9pond plus (" + typeAttendu + ").";
}

int etatEcouteEnCours (const DemandeEcoute& demande, bool accusee, double maintenantMs) noexcept
{
    const double age = maintenantMs - demande.envoyeA;

    if (age >= delaiEcouteMaxMs || (! accusee && age >= delaiAccuseEcouteMs))
        return EtatEcoute::Abandonnee;

    return EtatEcoute::EnCours;
}
