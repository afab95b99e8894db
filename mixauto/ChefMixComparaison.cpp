// The before/after comparison: the after side collected once the refinement is over, the switches
// between the two sides, and the ends of a run (keep or undo). Message thread only.
//
// The two sides are heard at their real levels: the output gain stays at 0 dB on both.

#include "ChefMix.h"

#include "mixauto/Demandes.h"
#include "mixauto/OutilsMix.h"

#include <cmath>
#include <string>

using kolmeri::reseau::objetVar;

namespace
{
    bool estLigneFader (const LigneProposition& ligne)   { return ligne.plugin == "fader" || ligne.plugin == "sortie"; }
}

//==============================================================================
void ChefMix::noterApres (int membre, const std::string& id, float valeur)
{
    const int position = trouverReglage (cotes.reglagesApres, membre, id);

    if (position >= 0)
        cotes.reglagesApres[(size_t) position].valeur = valeur;
    else
        cotes.reglagesApres.push_back ({ membre, id, valeur });
}

void ChefMix::preparerComparaison()
{
    // Later entries override earlier ones for the same pair: what the last step set wins.
    cotes.reglagesApres = cotes.reglagesAvant;

    for (const auto& r : entendu.reglagesEcoute)
        noterApres (r.membre, r.parametre, r.valeur);

    for (const auto& ligne : suivi.lignes)
        if (ligne.membre > 0)
            for (const auto& r : ligne.reglages)
                noterApres (ligne.membre, r.parametre, r.valeur);

    for (const auto& ligne : suivi.lignes)
    {
        const int m = ligne.membreTranchel;

        if (m <= 0)
            continue;

        noterApres (m, "volume", (float) ligne.nouveau);

        // An equalisation the colour step read from the Tranchel was not set whole: only the
        // bands it moved are on this side (from reglagesRegles below).
        if (ligne.eq && affinage.eqRelues.count (m) == 0)
            for (const auto& r : reglagesEqLigne (ligne))
                noterApres (m, r.id, r.valeur);
    }

    for (const auto& ligne : suivi.lignes)
        if (ligne.membreTranchel > 0 && std::isfinite (ligne.pan))
            noterApres (ligne.membreTranchel, "pan", ligne.pan);

    for (const auto& ligne : suivi.lignes)
    {
        const int m = ligne.membreTranchel;

        if (m <= 0)
            continue;

        if (std::isfinite (ligne.graveGain))
        {
            noterApres (m, "graveFreq", 55.0f);
            noterApres (m, "graveGain", ligne.graveGain);
        }

        if (std::isfinite (ligne.cloche3Gain))
        {
            noterApres (m, "cloche3Freq", 100.0f);
            noterApres (m, "cloche3Q", 1.0f);
            noterApres (m, "cloche3Gain", ligne.cloche3Gain);
        }
    }

    for (const auto& ligne : suivi.lignes)
    {
        const int m = ligne.membreTranchel;

        if (m <= 0 || ! ligne.comp)
            continue;

        for (const auto& r : reglagesCompLigne (ligne))
            noterApres (m, r.id, r.valeur);
    }

    if (places.membreLargeonMaster > 0)
    {
        for (const auto& r : reglagesCoupesLargeon())
            noterApres (places.membreLargeonMaster, r.id, r.valeur);

        for (int n = 1; n <= 4; ++n)
        {
            noterApres (places.membreLargeonMaster, "elargir" + std::to_string (n), chaine.elargir[(size_t) n - 1]);
            noterApres (places.membreLargeonMaster, "mono" + std::to_string (n), chaine.mono[(size_t) n - 1]);
        }
    }

    if (places.membreTranchelMaster > 0)
        for (const auto& r : reglagesEqMaster (chaine.gainsEqMaster))
            noterApres (places.membreTranchelMaster, r.id, r.valeur);

    if (places.membreCollane > 0)
        for (const auto& r : reglagesCollane ((float) colleVisee (suivi.styleResolu), chaine.seuilCollane))
            noterApres (places.membreCollane, r.id, r.valeur);

    if (places.membreCrestol > 0)
        for (const auto& r : reglagesCrestol (chaine.plafondCrestol, chaine.entreeCrestol))
            noterApres (places.membreCrestol, r.id, r.valeur);

    // What the adjusting steps really sent wins over what the lines say.
    for (const auto& r : cotes.reglagesRegles)
        noterApres (r.membre, r.parametre, r.valeur);

    // Nothing is sent: the plug-ins already hold the after values. The whole-track meters start
    // again on the after side.
    processeur.ecrireGainSortie (0.0f);
    processeur.remettreAZero();
    suivi.etat = EtatChef::Comparaison;
    suivi.coteApres = true;
    suivi.statut = "Tu entends l'APRÈS. Compare avec « Avant », puis garde ou annule.";
    notifier();
}

//==============================================================================
void ChefMix::comparer (bool apres)
{
    if (apres)
    {
        // Only what the before side can give back.
        std::vector<ReglagePlugin> cote;

        for (const auto& r : cotes.reglagesApres)
            if (trouverReglage (cotes.reglagesAvant, r.membre, r.parametre) >= 0)
                cote.push_back (r);

        appliquerReglages (cote);
    }
    else
    {
        appliquerReglages (cotes.reglagesAvant);
    }

    processeur.ecrireGainSortie (0.0f);

    juce::Array<juce::var> entrees;

    for (const auto& ligne : suivi.lignes)
    {
        // A fader whose position on that side is not known is not named.
        if (! estLigneFader (ligne) || (apres ? ligne.valeurApres : ligne.valeurAvant) < 0)
            continue;

        entrees.add (objetVar ({ { "piste", ligne.piste },
                                 { "valeur", apres ? ligne.valeurApres : ligne.valeurAvant },
                                 { "db", apres ? ligne.nouveau : ligne.ancien } }));
    }

    if (entrees.isEmpty())
    {
        annoncerComparaison (apres);
    }
    else
    {
        startTimer (periodeTickMs);
        suivi.statut = apres ? "Retour à l'après…" : "Retour à l'avant…";

        if (demander (objetVar ({ { "type", "placer" }, { "reglages", entrees } }), "placer-fait",
                      delaisCompagnon::placer (entrees.size())))
            demandeTable.suiteReponse = [this, apres] (const juce::var&) { annoncerComparaison (apres); };
    }

    notifier();
}

void ChefMix::annoncerComparaison (bool apres)
{
    suivi.coteApres = apres;
    suivi.statut = apres ? "Tu entends l'APRÈS (la proposition)." : "Tu entends l'AVANT (ton mix d'origine).";
}

void ChefMix::ecouterAvant()
{
    if (! suivi.enAttente && suivi.etat == EtatChef::Comparaison && suivi.coteApres)
        comparer (false);
}

void ChefMix::garder()
{
    if (suivi.enAttente || suivi.etat != EtatChef::Comparaison)
        return;

    if (! suivi.coteApres)
    {
        terminerSurCote (true, &ChefMix::conserverProposition);
        return;
    }

    conserverProposition();
    notifier();
}

void ChefMix::annuler()
{
    if (suivi.enAttente)
        return;

    if (suivi.etat == EtatChef::Comparaison)
    {
        // Sent even when the before side is already heard: the undo must not rely on it.
        terminerSurCote (false, &ChefMix::revenirAvant);
        return;
    }

    if (suivi.etat != EtatChef::Proposition)
        return;

    revenirAvant();
    notifier();
}

void ChefMix::terminerSurCote (bool apres, void (ChefMix::*fin)())
{
    comparer (apres);

    // Without the companion program the switch stopped the run: nothing is kept or undone.
    if (suivi.etat != EtatChef::Comparaison)
        return;

    if (suivi.enAttente)
    {
        demandeTable.suiteReponse = [this, apres, fin] (const juce::var&)
        {
            suivi.coteApres = apres;
            (this->*fin)();
        };
        return;
    }

    (this->*fin)();
    notifier();
}

//==============================================================================
void ChefMix::conserverProposition()
{
    processeur.ecrireGainSortie (0.0f);
    processeur.remettreAZero();

    // The listening-time settings are now the user's own.
    entendu.avantEcoute.clear();
    entendu.reglagesEcoute.clear();
    suivi.etat = EtatChef::Repos;
    suivi.statut = "C'est gardé : tes Tranchel, tes Resonel, ton master et tes faders restent sur la proposition.";
    stopTimer();
}

void ChefMix::revenirAvant()
{
    // In Comparaison the before side itself was sent by the switch that came first.
    processeur.ecrireGainSortie (0.0f);
    restaurerEcoute();
    suivi.etat = EtatChef::Repos;
    suivi.lignes.clear();
    suivi.notes.clear();
    suivi.statut = "Annulé : ton mix est exactement comme avant.";
    stopTimer();
}
