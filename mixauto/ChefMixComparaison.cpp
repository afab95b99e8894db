// The before/after comparison: the after side collected once the refinement is over, the switches
// between the two sides, and the ends of a run (keep or undo). Message thread only.
//
// The two sides are heard at their real levels: the output gain stays at 0 dB on both.

#include "ChefMix.h"

#include "mixauto/Demandes.h"

#include <cmath>

using kolmeri::reseau::objetVar;

namespace
{
    constexpr int periodeTickMs = 50;

    juce::String utf8 (const char* texte)   { return juce::String::fromUTF8 (texte); }

    bool estLigneFader (const LigneProposition& ligne)   { return ligne.plugin == "fader" || ligne.plugin == "sortie"; }
}

//==============================================================================
void ChefMix::noterApres (int membre, const juce::String& id, float valeur)
{
    const auto cle = id.toStdString();
    const int position = trouverReglage (cotes.reglagesApres, membre, cle);

    if (position >= 0)
        cotes.reglagesApres[(size_t) position].valeur = valeur;
    else
        cotes.reglagesApres.push_back ({ membre, cle, valeur });
}

void ChefMix::preparerComparaison()
{
    // Later entries override earlier ones for the same pair: what the last step set wins.
    cotes.reglagesApres = cotes.reglagesAvant;

    for (const auto& r : entendu.reglagesEcoute)
        noterApres (r.membre, utf8 (r.parametre.c_str()), r.valeur);

    for (const auto& ligne : suivi.lignes)
        if (ligne.membre > 0)
            for (const auto& r : ligne.reglages)
                noterApres (ligne.membre, utf8 (r.parametre.c_str()), r.valeur);

    for (const auto& ligne : suivi.lignes)
    {
        const int m = ligne.membreTranchel;

        if (m <= 0)
            continue;

        noterApres (m, "volume", (float) ligne.nouveau);

        // An equalisation the colour step read from the Tranchel was not set whole: only the
        // bands it moved are on this side (from reglagesRegles below).
        if (ligne.eq && affinage.eqRelues.count (m) == 0)
        {
            noterApres (m, "coupeBas", ligne.coupeBas > 20.5f ? ligne.coupeBas : 20.0f);
            noterApres (m, "penteBas", 1.0f);
            noterApres (m, "cloche1Dyn", 0.0f);
            noterApres (m, "cloche2Dyn", 0.0f);
            noterApres (m, "cloche1Freq", 300.0f);
            noterApres (m, "cloche1Q", 1.2f);
            noterApres (m, "cloche1Gain", ligne.boue);
            noterApres (m, "cloche2Freq", 3500.0f);
            noterApres (m, "cloche2Q", 1.0f);
            noterApres (m, "cloche2Gain", ligne.presence);
            noterApres (m, "aiguFreq", 10000.0f);
            noterApres (m, "aiguGain", ligne.air);
        }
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

        noterApres (m, "compActif", 1.0f);
        noterApres (m, "compSeuil", ligne.compSeuil);
        noterApres (m, "compRatio", ligne.compRatio);
        noterApres (m, "compAttaque", ligne.compAttaque);
        noterApres (m, "compRelache", ligne.compRelache);
        noterApres (m, "compGain", ligne.compGain);
        noterApres (m, "compMix", 100.0f);
    }

    if (places.membreLargeonMaster > 0)
    {
        noterApres (places.membreLargeonMaster, "coupe1", 120.0f);
        noterApres (places.membreLargeonMaster, "coupe2", 800.0f);
        noterApres (places.membreLargeonMaster, "coupe3", 5000.0f);

        for (int n = 1; n <= 4; ++n)
        {
            noterApres (places.membreLargeonMaster, "elargir" + juce::String (n), chaine.elargir[(size_t) n - 1]);
            noterApres (places.membreLargeonMaster, "mono" + juce::String (n), chaine.mono[(size_t) n - 1]);
        }
    }

    if (places.membreTranchelMaster > 0)
    {
        const int m = places.membreTranchelMaster;
        noterApres (m, "graveFreq", 55.0f);
        noterApres (m, "graveGain", chaine.gainsEqMaster[0]);
        noterApres (m, "cloche3Freq", 100.0f);
        noterApres (m, "cloche3Q", 1.0f);
        noterApres (m, "cloche3Gain", chaine.gainsEqMaster[1]);
        noterApres (m, "cloche1Freq", 300.0f);
        noterApres (m, "cloche1Q", 0.8f);
        noterApres (m, "cloche1Gain", chaine.gainsEqMaster[2]);
        noterApres (m, "cloche2Freq", 3500.0f);
        noterApres (m, "cloche2Q", 0.8f);
        noterApres (m, "cloche2Gain", chaine.gainsEqMaster[3]);
        noterApres (m, "aiguFreq", 8000.0f);
        noterApres (m, "aiguGain", chaine.gainsEqMaster[4]);
    }

    if (places.membreCollane > 0)
    {
        noterApres (places.membreCollane, "ratio", 0.0f);
        noterApres (places.membreCollane, "attack", 5.0f);
        noterApres (places.membreCollane, "release", 4.0f);
        noterApres (places.membreCollane, "scHpf", 2.0f);
        noterApres (places.membreCollane, "mix", 100.0f);
        noterApres (places.membreCollane, "makeUp", (float) colleVisee (suivi.styleResolu));
        noterApres (places.membreCollane, "threshold", chaine.seuilCollane);
    }

    if (places.membreCrestol > 0)
    {
        noterApres (places.membreCrestol, "plafond", chaine.plafondCrestol);
        noterApres (places.membreCrestol, "caractere", 50.0f);
        noterApres (places.membreCrestol, "douceur", 30.0f);
        noterApres (places.membreCrestol, "delta", 0.0f);
        noterApres (places.membreCrestol, "entree", chaine.entreeCrestol);
    }

    // What the adjusting steps really sent wins over what the lines say.
    for (const auto& r : cotes.reglagesRegles)
        noterApres (r.membre, utf8 (r.parametre.c_str()), r.valeur);

    // Nothing is sent: the plug-ins already hold the after values. The whole-track meters start
    // again on the after side.
    processeur.ecrireGainSortie (0.0f);
    processeur.remettreAZero();
    suivi.etat = EtatChef::Comparaison;
    suivi.coteApres = true;
    suivi.statut = "Tu entends l'APR\xc3\x88S. Compare avec \xc2\xab Avant \xc2\xbb, puis garde ou annule.";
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
        suivi.statut = apres ? "Retour \xc3\xa0 l'apr\xc3\xa8s\xe2\x80\xa6" : "Retour \xc3\xa0 l'avant\xe2\x80\xa6";

        if (demander (objetVar ({ { "type", "placer" }, { "reglages", entrees } }), "placer-fait",
                      delaisCompagnon::placer (entrees.size())))
            demandeTable.suiteReponse = [this, apres] (const juce::var&) { annoncerComparaison (apres); };
    }

    notifier();
}

void ChefMix::annoncerComparaison (bool apres)
{
    suivi.coteApres = apres;
    suivi.statut = apres ? "Tu entends l'APR\xc3\x88S (la proposition)." : "Tu entends l'AVANT (ton mix d'origine).";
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
        comparer (true);

        // Without the companion program the switch stopped the run: nothing is kept.
        if (suivi.etat != EtatChef::Comparaison)
            return;

        if (suivi.enAttente)
        {
            demandeTable.suiteReponse = [this] (const juce::var&)
            {
                suivi.coteApres = true;
                conserverProposition();
            };
            return;
        }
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
        comparer (false);

        if (suivi.etat != EtatChef::Comparaison)
            return;

        if (suivi.enAttente)
        {
            demandeTable.suiteReponse = [this] (const juce::var&)
            {
                suivi.coteApres = false;
                revenirAvant();
            };
            return;
        }
    }
    else if (suivi.etat != EtatChef::Proposition)
    {
        return;
    }

    revenirAvant();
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
    suivi.statut = "C'est gard\xc3\xa9 : tes Tranchel, tes Resonel, ton master et tes faders restent sur la proposition.";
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
    suivi.statut = "Annul\xc3\xa9 : ton mix est exactement comme avant.";
    stopTimer();
}
