// The gauge check, last refinement step of a run: every measuring period it grades this
// plug-in's live measurements on the master as the window's gauges do and, while something is
// out of the green, makes small corrections on the track EQ, the master EQ, the master Largeon
// and the Crestol, for at most eight rounds. Message thread only.

#include "ChefMix.h"

#include "mixauto/OutilsMix.h"
#include "mixauto/VerificationJauges.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
    constexpr int toursMax = 8;                 // correction rounds
    // Compared with a strict "greater than", so four misses are tolerated.
    constexpr int lecturesRateesMax = 4;        // the fifth unreadable reading ends the step

    // Joins with a comma and a space: "basse" and "crête" give "basse, crête", and an empty list
    // gives an empty text.
    std::string joindre (const std::vector<std::string>& textes)
    {
        std::string resultat;

        for (const auto& t : textes)
            resultat += (resultat.empty() ? "" : ", ") + t;

        return resultat;
    }
}

//==============================================================================
void ChefMix::etapeVerification()
{
    // Deals with the order of the master chain once, before the first gauge reading, then arms the
    // timer and the round counter for tourVerification.
    if (places.membreCrestol > 0 && places.membreMultrelMaster > 0)
    {
        // A Multrel fed with the final loudness sits after the Crestol: its bands would undo
        // the limiting, so it goes back to neutral.
        const auto liste = membres();
        const auto* multrel = membreAvecMesures (liste, places.membreMultrelMaster);
        const auto entree = multrel != nullptr ? multrel->dernierMessage.getProperty ("entree", {}) : juce::var();
        // A missing member or a non-numeric level counts as "not after", so nothing is reset
        // without evidence. An input of -1.0 passes the threshold, -6.0 does not.
        const bool apresCrestol = estNombre (entree) && (double) entree > -2.5;

        for (auto& ligne : suivi.lignes)
        {
            // A line without settings has nothing to neutralise and is left as it is.
            if (! apresCrestol || ligne.plugin != "Multrel" || ligne.membre != places.membreMultrelMaster || ligne.reglages.empty())
                continue;

            reglerParametre (places.membreMultrelMaster, "mix", 0.0f);

            // Keeps the displayed plan equal to what was just sent. A line without a "mix" setting
            // does not gain one.
            for (auto& r : ligne.reglages)
                if (r.parametre == "mix")
                    r.valeur = 0.0f;

            ligne.raison = "remis au neutre : il est placé APRÈS Crestol (il reçoit le volume final) — mets-le avant Collane, puis relance";
            suivi.notes.emplace_back ("Multrel est après Crestol sur ton master (il reçoit déjà le volume final) : remis au neutre. "
                                      "Place-le avant Collane et relance le mix auto.");
        }
    }

    etape.debutPause = 0.0;
    etape.tour = 0;
    // Starting the clock now delays the first grading by one full measuring period.
    etape.debutEtape = maintenantMs();
    suivi.etat = EtatChef::Verification;
    suivi.statut = "Je vérifie les jauges d'Vernalux…";
    notifier();
}

void ChefMix::terminerVerification (const std::string& texte)
{
    // Every way out of the check passes here; the note is stored before the comparison is
    // prepared.
    suivi.notes.push_back (texte);
    preparerComparaison();
}

bool ChefMix::toucheEqMaster (const Mesures& m)
{
    if (places.membreTranchelMaster <= 0 || ! m.bandesValides)
        return false;

    // Starts from the gains already applied, so successive rounds build on each other instead of
    // restarting from neutral.
    const auto gains = toucheEqMasterCalcul (m, zonesBandes(), chaine.gainsEqMaster);
    bool envoye = false;

    for (size_t k = 0; k < gains.size(); ++k)
    {
        // Exact comparison is enough: an untouched band keeps the very same value and is not sent
        // again.
        if (gains[k] == chaine.gainsEqMaster[k])
            continue;

        // Frequencies and Q stay at the neutral values the colour step set.
        chaine.gainsEqMaster[k] = gains[k];
        reglerParametre (places.membreTranchelMaster, bandesEqCouleur[k].idGain, gains[k]);
        envoye = true;
    }

    return envoye;
}

bool ChefMix::reglerBandeLargeonMaster (int bande, float voulueElargir, float voulueMono)
{
    // Bands are numbered 0 to 3 here, and the check protects the indexing of the stored values
    // below.
    if (bande < 0 || bande > 3)
        return false;

    const auto n = (size_t) bande;
    DemandeLargeon demande { bande, voulueElargir, voulueMono };

    // The request is weighed against the band's current values; a refusal sends nothing and
    // reports no change.
    if (! bornerBandeLargeon (demande, chaine.elargir[n], chaine.mono[n]))
        return false;

    chaine.elargir[n] = demande.elargir;
    chaine.mono[n] = demande.mono;
    // Parameter names count from 1, so band 0 drives "elargir1" and "mono1".
    reglerParametre (places.membreLargeonMaster, "elargir" + juce::String (bande + 1), demande.elargir);
    reglerParametre (places.membreLargeonMaster, "mono" + juce::String (bande + 1), demande.mono);
    return true;
}

void ChefMix::tourVerification (double maintenant)
{
    // The period is in seconds and the clock in milliseconds: a period of 3 waits 3000 ms.
    if (maintenant - etape.debutEtape < reperes.periodeMaster * 1000.0)
        return;

    // Restarts from the present time, not from the missed deadline, so a late call does not
    // shorten the next period.
    etape.debutEtape = maintenant;
    verifierJauges (processeur.lireAnalyse().mesuresDirect);
}

void ChefMix::verifierJauges (const Mesures& m)
{
    // Without valid bands the gauges cannot be graded, so no correction is made on such a reading.
    if (! m.valide || ! m.bandesValides)
    {
        if (++etape.tour > lecturesRateesMax)
            terminerVerification ("Je n'ai pas pu relire les jauges d'Vernalux (pas de son ?).");

        return;
    }

    const auto bilan = listeJauges (m, zonesBandes(), processeur.lireModeVoix());
    const auto horsVert = joindre (bilan.horsVert);

    // Tested before the round limit, so a success brought by the last allowed correction is still
    // reported as one.
    if (bilan.horsVert.empty())
    {
        terminerVerification ("Toutes les jauges d'Vernalux sont au vert : " + formaterNombreFr (m.loudness, 1)
                              + " LUFS, crête " + formaterNombreFr (m.crete, 1) + " dB, facteur de crête "
                              + formaterNombreFr (m.facteurCrete, 1) + " dB, les 6 bandes dans leur zone.");
        return;
    }

    // At 8 the reading is graded but not corrected, which ends the step with the list of gauges
    // still out.
    if (etape.tour >= toursMax)
    {
        terminerVerification ("Encore hors du vert après 8 réglages : " + horsVert
                              + ". Il faudrait corriger les pistes elles-mêmes (le son de départ), "
                                "le master ne peut pas tout rattraper.");
        return;
    }

    // Colour: the tracks first; the master EQ only gets a final touch when they cannot move.
    bool change = toucheEqPistes (m, true);

    // Tried only if no track EQ moved, so the same colour fault is not corrected twice in one
    // round.
    if (! change)
        change = toucheEqMaster (m);

    // Skipped on mono material. In the loop the call stands before "|| change" on purpose: the
    // other way round, an earlier change would short-circuit it and the band would never be set.
    if (places.membreLargeonMaster > 0 && m.stereo)
        for (auto d : demandesLargeon (bilan.basse, m.correlation, chaine.elargir, chaine.mono))
            change = reglerBandeLargeonMaster (d.bande, d.elargir, d.mono) || change;

    if (places.membreCrestol > 0)
    {
        // Works from the ceiling and input last sent, and each is stored again when it changes, so
        // the next round starts from the real state.
        const auto r = corrigerCrestol (m.loudness, m.crete, m.facteurCrete, processeur.lireCibleLufs(),
                                        chaine.plafondCrestol, chaine.entreeCrestol, chaine.entreeMaxCrestol);

        if (r.plafondChange)
        {
            chaine.plafondCrestol = r.plafond;
            reglerParametre (places.membreCrestol, "plafond", chaine.plafondCrestol);
        }

        if (r.entreeChange)
        {
            chaine.entreeCrestol = r.entree;
            reglerParametre (places.membreCrestol, "entree", chaine.entreeCrestol);
        }

        change = change || r.plafondChange || r.entreeChange;
    }

    // Counted before the status text, so the first round is shown as 1.
    ++etape.tour;

    // Leaves the step open: the effect is judged at the next period, on a new reading.
    if (change)
    {
        suivi.statut = "Je règle ce qu'Vernalux ne montre pas au vert (" + horsVert + ") — tour "
                       + std::to_string (etape.tour) + "…";
        notifier();
        return;
    }

    // Reached when no stage could move anything; further rounds would meet the same limits, so the
    // check ends without using up the remaining ones.
    terminerVerification ("Pas encore au vert : " + horsVert
                          + " — et je n'ai plus rien à régler sur le master pour ça "
                            "(pose un Tranchel, Largeon et Crestol sur le master, ou corrige les pistes).");
}
