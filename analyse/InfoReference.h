#pragma once

#include <juce_core/juce_core.h>

#include "Mesures.h"

/** The reference-track state; copied out under the processor's verrouReference. */
struct InfoReference
{
    enum Etat : int { aucune = 0, chargement = 1, prete = 2, erreur = 3 };

    int etat = aucune;
    juce::File fichier;
    float progression = 0.0f;   // 0..1, 1 once a result is published
    Mesures mesures;
    juce::String message;       // error text when etat is erreur

    InfoReference() = default;
    InfoReference (const InfoReference&) = default;
    InfoReference& operator= (const InfoReference&) = default;
    InfoReference (InfoReference&&) = default;

    InfoReference& operator= (InfoReference&& autre) noexcept
    {
        etat = autre.etat;
        fichier = autre.fichier;
        progression = autre.progression;
        mesures = autre.mesures;
        message.swapWith (autre.message);
        return *this;
    }
};
