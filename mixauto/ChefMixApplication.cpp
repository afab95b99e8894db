// Applying the proposal: the before side of the whole run is written down, the proposal's track
// settings go to the siblings, the companion program moves the faders, and the listening
// refinement takes over. Message thread only.

#include "ChefMix.h"

#include "mixauto/Demandes.h"
#include "mixauto/OutilsMix.h"

using kolmeri::reseau::objetVar;

namespace
{
    bool estLigneFader (const LigneProposition& ligne)   { return ligne.plugin == "fader" || ligne.plugin == "sortie"; }
}

//==============================================================================
void ChefMix::appliquer()
{
    if (suivi.enAttente || suivi.lignes.empty())
        return;

    if (suivi.etat == EtatChef::Comparaison)
    {
        comparer (true);
        return;
    }

    if (suivi.etat != EtatChef::Proposition)
        return;

    // The before side starts with what listening set aside, so that an undo also gives the role
    // plug-ins back their values from before the run; a pair already there is not noted again.
    cotes.reglagesAvant = entendu.avantEcoute;
    cotes.reglagesRegles.clear();
    affinage.eqRelues.clear();

    for (const auto& [index, membre] : places.tranchelParPiste)
        noterAvantListe (cotes.reglagesAvant, membre, parametresTranchel);

    noterAvantListe (cotes.reglagesAvant, places.membreCollane, parametresCollane);
    noterAvantListe (cotes.reglagesAvant, places.membreCrestol, parametresCrestol);
    noterAvantListe (cotes.reglagesAvant, places.membreTranchelMaster, parametresEqMaster);
    noterAvantListe (cotes.reglagesAvant, places.membreLargeonMaster, parametresLargeon);

    for (const auto& ligne : suivi.lignes)
    {
        if (ligne.membre <= 0)
            continue;

        std::vector<std::string> ids;

        for (const auto& r : ligne.reglages)
            ids.push_back (r.parametre);

        noterAvantNoms (cotes.reglagesAvant, ligne.membre, ids);
    }

    const auto idsMultrel = parametresMultrel();

    for (const int membre : places.multrelsAEcouter)
        noterAvantNoms (cotes.reglagesAvant, membre, idsMultrel);

    startTimer (periodeTickMs);
    suivi.etat = EtatChef::Application;
    suivi.statut = "Je règle tes Tranchel et tes faders…";

    for (const auto& ligne : suivi.lignes)
    {
        const int m = ligne.membreTranchel;

        if (m <= 0)
            continue;

        reglerParametre (m, "volume", (float) ligne.nouveau);

        if (ligne.eq)
            for (const auto& r : reglagesEqLigne (ligne))
                reglerParametre (m, r.id, r.valeur);
    }

    // A NaN pan is "not touched": reglerParametre sends nothing for it.
    for (const auto& ligne : suivi.lignes)
        if (ligne.membreTranchel > 0)
            reglerParametre (ligne.membreTranchel, "pan", ligne.pan);

    // The multiband lines are set by their own listening step.
    for (const auto& ligne : suivi.lignes)
        if (ligne.membre >= 1 && ligne.plugin != "Multrel")
            for (const auto& r : ligne.reglages)
                reglerParametre (ligne.membre, juce::String::fromUTF8 (r.parametre.c_str()), r.valeur);

    for (auto& ligne : suivi.lignes)
    {
        const int m = ligne.membreTranchel;

        if (m <= 0 || ! ligne.comp)
            continue;

        // The make-up is found by the compressor step; it starts from none.
        ligne.compGain = 0.0f;

        for (const auto& r : reglagesCompLigne (ligne))
            reglerParametre (m, r.id, r.valeur);
    }

    juce::Array<juce::var> entrees;

    for (const auto& ligne : suivi.lignes)
        if (estLigneFader (ligne))
            entrees.add (objetVar ({ { "piste", ligne.piste }, { "db", ligne.nouveau } }));

    if (entrees.isEmpty())
    {
        cotes.fadersAppliques = true;
        etapeCompresseurs();
    }
    else if (demander (objetVar ({ { "type", "faders" }, { "reglages", entrees } }), "faders-faits",
                       delaisCompagnon::faders (entrees.size())))
    {
        cotes.fadersDemandes = true;      // from now on the faders may have moved
        demandeTable.suiteReponse = [this] (const juce::var& reponse) { surFadersFaits (reponse); };
    }

    notifier();
}

void ChefMix::surFadersFaits (const juce::var& reponse)
{
    const auto* resultats = reponse.getProperty ("resultats", {}).getArray();

    if (resultats != nullptr)
    {
        for (auto& ligne : suivi.lignes)
        {
            if (! estLigneFader (ligne))
                continue;

            for (const auto& entree : *resultats)
            {
                const auto piste = kolmeri::reseau::lireEntier (entree.getProperty ("piste", {}));
                const auto valeur = kolmeri::reseau::lireEntier (entree.getProperty ("valeur", {}));

                // An entry that names no track, or gives no position (or no integer for either),
                // would otherwise read as track 0 or as a fader at the very bottom on the way back
                // to the after side.
                if (piste != ligne.piste || ! valeur.has_value())
                    continue;

                ligne.valeurApres = *valeur;

                const auto& db = entree.getProperty ("db", {});

                if (! db.isVoid())
                    ligne.nouveau = (double) db;
            }
        }
    }

    cotes.fadersAppliques = true;
    etapeCompresseurs();
}
