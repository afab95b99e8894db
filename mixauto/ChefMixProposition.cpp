/*
 * Rebuilds the whole mix plan from stored measurements and leaves it in the shared suivi state.
 * proposer turns the track inventory into one analysis per track, balances them, then adds stereo
 * placement, master plug-in lines and voice listens before the journal and status are written.
 * Order matters: lines and notes are first replaced, then only appended to, and the status is
 * computed from the finished lines. The voice part sends Justel, Souflan and Portane listens
 * through one result object, which is emptied into the same lists. The helpers at the top turn
 * loosely typed published values into plain structures.
 */
#include "ChefMix.h"

#include "mixauto/Appariement.h"
#include "mixauto/ConstructionProposition.h"
#include "mixauto/EcoutesVoix.h"
#include "mixauto/Equilibre.h"
#include "mixauto/OutilsMix.h"
#include "mixauto/PilesDePistes.h"
#include "mixauto/Placement.h"
#include "mixauto/Vocabulaire.h"

#include <cmath>
#include <limits>

// The proposal: built again from the same measurements at each call (end of listening, and each
// change of target, style or intensity in Proposition). Sends nothing; the lines are a plan.

using kolmeri::reseau::InfoMembre;

namespace
{
    /** A published list of numbers; anything else in it reads as NaN, so the list is refused. */
    std::vector<double> nombres (const juce::var& liste)
    {
        // Stays empty when the value is not an array. A bad item keeps its place, so [3, "x", 5]
        // becomes 3, NaN, 5 and later positions do not shift.
        std::vector<double> valeurs;

        if (const auto* tableau = liste.getArray())
            for (const auto& v : *tableau)
                valeurs.push_back (estNombre (v) ? (double) v : std::numeric_limits<double>::quiet_NaN());

        return valeurs;
    }

    /** A finished listen of a denoiser or a gate, as the proposal reads it. */
    EcouteFrere lireEcoute (int membre, const std::string& nom, const juce::var* ecoute, bool objetExige)
    {
        // There are three outcomes: no usable listen (aRendu false), a listen that failed (aRendu
        // and aErreur both true), or a result with settings and a summary. Test aRendu first, then
        // aErreur, before reading the settings.
        EcouteFrere e;
        e.membre = membre;
        e.nom = nom;
        // With objetExige a published value that is not an object counts as no listen at all;
        // without it, any published value counts as returned, even if nothing can be read from it
        // below.
        e.aRendu = ecoute != nullptr && (! objetExige || estObjet (*ecoute));

        if (! e.aRendu)
            return e;

        // An error ends the reading here, so settings published beside it are ignored.
        if (const auto* objet = ecoute->getDynamicObject(); objet != nullptr && objet->hasProperty ("erreur"))
        {
            e.aErreur = true;
            e.erreur = objet->getProperty ("erreur").toString().toStdString();
            return e;
        }

        const auto resultat = ecoute->getProperty ("resultat", {});

        // Booleans pass as numbers, true giving 1 and false 0; text and nested values are skipped
        // without refusing the other settings.
        if (auto* reglages = resultat.getProperty ("reglages", {}).getDynamicObject())
            for (const auto& p : reglages->getProperties())
                if (estNombre (p.value) || p.value.isBool())     // a JSON null sets nothing
                    e.reglages.push_back ({ p.name.toString().toStdString(), (float) (double) p.value });

        e.resume = resultat.getProperty ("resume", {}).toString().toStdString();
        return e;
    }
}

//==============================================================================
void ChefMix::proposer()
{
    // An inventory that is not an array counts as zero tracks; the rest still runs, so the master
    // lines and the notes are produced anyway.
    const auto* tableau = places.pistes.getArray();
    const int nombrePistes = tableau != nullptr ? tableau->size() : 0;

    // The records, in the companion program's order: a record's index is the track index.
    std::vector<AnalysePiste> analyses;
    // Filled in step with analyses, one entry per track, so the same index is valid in both.
    std::vector<PisteTable> inventaire;

    for (int i = 0; i < nombrePistes; ++i)
    {
        const auto& piste = (*tableau)[i];
        const auto nom = piste.getProperty ("nom", {}).toString().toStdString();
        const auto& db = piste.getProperty ("db", {});
        // The measurement list may be shorter than the inventory; a track beyond its end gets
        // default measurements instead of an out-of-range read.
        const Mesures solo = (size_t) i < entendu.mesuresPistes.size() ? entendu.mesuresPistes[(size_t) i] : Mesures();

        // Left empty for a track without a Tranchel, which is how analyserPiste can tell the two
        // cases apart.
        LireTranchel tranchel;

        if (const auto t = places.tranchelParPiste.find (i); t != places.tranchelParPiste.end())
        {
            // One snapshot of the member's values for the whole record.
            tranchel = [lire = lecteurParametres (t->second)] (const char* id, float defaut)
            {
                // A NaN or infinite reading is replaced by the default of the caller, so it cannot
                // spread into the analysis.
                const float v = lire (id);
                return std::isfinite (v) ? v : defaut;
            };
        }

        analyses.push_back (analyserPiste (nom, db.isVoid() ? 0.0 : (double) db, solo, tranchePourPiste (i), tranchel));
        // A fader position the inventory did not give is unknown, not the bottom of the fader.
        const auto& position = piste.getProperty ("valeur", {});
        inventaire.push_back ({ idPiste (piste), nom, estNombre (position) ? kolmeri::reseau::lireEntier (position).value_or (-1) : -1 });
    }

    // Copied before the balance runs and again into famillesRetenues after it, so a family changed
    // in analyses by equilibrer shows only in the second list.
    conclusions.famillesPistes.clear();

    for (const auto& a : analyses)
        conclusions.famillesPistes.push_back (a.famille);

    // The remark goes to this proposal's notes only: the early notes outlive every rebuild.
    const auto notePile = notePiles (pilesDePistes (analyses));

    const auto reference = processeur.lireReference();
    const bool referencePrete = reference.etat == InfoReference::prete;

    // Without a glue or a clipper on the master nothing will bring the mix to these levels.
    const bool masterRegle = places.membreCollane > 0 || places.membreCrestol > 0;
    const double nonNombre = std::numeric_limits<double>::quiet_NaN();

    // NaN stands for "no target" when the master has neither Collane nor Crestol. One of the two
    // is enough: membreCollane 0 with membreCrestol 4 still passes both targets.
    const auto equilibre = equilibrer (analyses, entendu.mesureMix, suivi.intensite, processeur.lireStyleMix(),
                                       masterRegle ? reperes.cibleMaster : nonNombre, masterRegle ? reperes.cibleKick : nonNombre);
    // Set before the Collane line further down, which derives its glue from this resolved style.
    suivi.styleResolu = equilibre.styleResolu;

    conclusions.famillesRetenues.clear();

    for (const auto& a : analyses)
        conclusions.famillesRetenues.push_back (a.famille);

    // Assigned, not appended: this drops the notes of the previous proposal, so repeated calls do
    // not pile up duplicates. Anything pushed to the notes before this point would be lost.
    suivi.notes = entendu.notesPrecoces;

    // Replaces the previous plan as well. The stereo placement below works on these lines, so it
    // has to come after.
    suivi.lignes = lignesEquilibre (equilibre, analyses, inventaire, places.tranchelParPiste, places.membreCrestol > 0);

    // Stereo placement of the tracks whose Tranchel is still centred.
    if (! notePile.empty())
        suivi.notes.push_back (notePile);

    std::vector<CandidatPlacement> candidats;

    // The map is keyed by track index and can hold an index the current inventory no longer
    // covers; such entries are left out rather than read past the end of analyses.
    for (const auto& [index, membre] : places.tranchelParPiste)
        if (index >= 0 && (size_t) index < analyses.size())
            candidats.push_back ({ index, analyses[(size_t) index].famille, lireParametre (membre, "pan", 0.0f),
                                   scorePlacement (analyses[(size_t) index].mesure) });

    for (const auto& p : placementsStereo (candidats))
        placerStereo (p.piste, p.pan);

    // The lines of the master and role plug-ins the run will set.
    if (places.membreTranchelMaster > 0)
        suivi.lignes.push_back (ligneSupplementaire ("Master EQ", "Tranchel", raisonMasterEq));

    if (places.membreLargeonMaster > 0)
        suivi.lignes.push_back (ligneSupplementaire ("Largeon", "Largeon", raisonLargeon));

    if (suivi.nbRoles > 0)
        suivi.lignes.push_back (ligneSupplementaire ("Autres", "rôles", raisonRoles (suivi.nbRoles)));

    // Appends to lines and notes, so it must stay after both were reset above.
    appliquerEcoutesVoix();

    suivi.nbMultrel = 0;

    if (! places.multrelsAEcouter.empty())
    {
        const auto liste = membres();

        for (const int m : places.multrelsAEcouter)
        {
            std::string nom;

            // A member that is not found in the list keeps its line, with an empty name.
            if (const auto* membre = chercherMembre (liste, m))
            {
                const auto piste = membre->piste.toStdString();
                nom = estSortie (piste) ? "Master" : piste;
            }

            auto ligne = ligneSupplementaire (nom, "Multrel", raisonMultrel);
            // The member number ties the line to its plug-in: the gauge check later finds the
            // master Multrel line by it.
            ligne.membre = m;
            suivi.lignes.push_back (std::move (ligne));
        }
    }

    if (suivi.nbResonel > 0)
        suivi.lignes.push_back (ligneSupplementaire ("Resonel", "Resonel", raisonResonel (suivi.nbResonel)));

    if (places.membreCollane > 0)
        suivi.lignes.push_back (ligneSupplementaire ("Collane", "Collane", raisonCollane (reperes.cibleKick, reperes.cibleMaster, colleVisee (suivi.styleResolu))));

    if (places.membreCrestol > 0)
        suivi.lignes.push_back (ligneSupplementaire ("Crestol", "Crestol", raisonCrestol ((double) processeur.lireCibleLufs())));

    for (const auto& note : equilibre.notes)
        suivi.notes.push_back (note);

    if (places.tranchelParPiste.empty())
        suivi.notes.push_back (noteSansTranchel);

    // A member number of 0 means the plug-in is absent, so the user gets a note in place of the
    // line.
    if (places.membreCollane == 0)
        suivi.notes.push_back (noteSansCollane);

    if (places.membreCrestol == 0)
        suivi.notes.push_back (noteSansCrestol);

    // The reference measurements are passed by pointer, null when no reference is ready; they
    // belong to a local that dies with this call.
    construireJournal (analyses, equilibre, referencePrete ? &reference.mesures : nullptr);
    ecrireJournal();

    suivi.modeReference = referencePrete;
    suivi.etat = EtatChef::Proposition;
    suivi.coteApres = false;
    // Needs the complete list of lines, so it follows the last push.
    suivi.statut = statutProposition (suivi.lignes, equilibre.ancre, processeur.lireStyleMix(), equilibre.styleResolu);

    // What plays from now on is measured afresh (the proposal is heard against it).
    processeur.remettreAZero();
    notifier();
}

void ChefMix::placerStereo (int indexPiste, float pan)
{
    // A track without a Tranchel has nothing to pan and is silently left alone.
    const auto t = places.tranchelParPiste.find (indexPiste);

    if (t == places.tranchelParPiste.end())
        return;

    // The line given last is built on every call, before poserPan looks at the existing ones.
    poserPan (suivi.lignes, t->second, pan, nouvelleLigneTranchel (indexPiste, t->second, "placement stéréo"));
}

LigneProposition ChefMix::nouvelleLigneTranchel (int indexPiste, int membre, const std::string& raison) const
{
    const auto& piste = places.pistes[indexPiste];

    LigneProposition ligne;
    ligne.piste = idPiste (piste);
    ligne.nom = piste.getProperty ("nom", {}).toString().toStdString();
    ligne.plugin = "Tranchel";
    ligne.membreTranchel = membre;
    // Old and new level are the same, so the line carries no fader move: a volume of -3.5 gives
    // -3.5 on both sides. An unreadable volume falls back to 0.
    ligne.ancien = ligne.nouveau = (double) lireParametre (membre, "volume", 0.0f);
    ligne.raison = raison;
    return ligne;
}

void ChefMix::appliquerEcoutesVoix()
{
    // Cleared first, so a rebuild does not show the counts or key of the previous one.
    suivi.nbJustel = suivi.nbPortane = suivi.nbSouflan = 0;
    suivi.tonalite.clear();

    const auto liste = membres();

    std::vector<JustelEntendu> justels;

    for (const auto& m : liste)
    {
        const auto piste = m.piste.toStdString();

        // Only a Justel with the "plugin" role on a named track is kept; the output, buses and
        // unnamed tracks are passed over.
        if (m.plugin != "Justel" || m.role != "plugin" || piste.empty() || estSortie (piste) || estBus (piste))
            continue;

        JustelEntendu j;
        // Stays -1 when no track matches the member; the toms test further down relies on that to
        // ignore the name.
        int index = -1;
        j.membre = m.numero;
        j.nom = nomPourMembre (m.numero, index);
        j.famille = familleDePiste (index, m.piste);

        // A Justel without a result is still handed on, with aRendu left unset. A result lacking a
        // histogram gives an empty list.
        if (const auto r = ecoutesFreres.resultatsEcoute.find (m.numero); r != ecoutesFreres.resultatsEcoute.end())
        {
            j.aRendu = true;
            j.histogramme = lireHistogramme (nombres (r->second.getProperty ("resultat", {}).getProperty ("histogramme", {})));
        }

        justelDejaRegle (m.numero, j.gammeChangee, j.vitesseChangee, j.humanizeChange);
        justels.push_back (std::move (j));
    }

    // Shared by the three passes below, so lines and notes come out in the order Justel, Souflan,
    // Portane.
    ResultatEcoutesVoix resultat;
    proposerJustels (justels, suivi.intensite, resultat);

    for (const int m : ecoutesFreres.souflansEcoute)
    {
        int index = -1;
        const auto nom = nomPourMembre (m, index);
        const auto r = ecoutesFreres.resultatsEcoute.find (m);
        proposerSouflan (lireEcoute (m, nom, r != ecoutesFreres.resultatsEcoute.end() ? &r->second : nullptr, true), resultat);
    }

    for (const auto& [m, instrument] : ecoutesFreres.instrumentsEcoute)
    {
        int index = -1;
        const auto nom = nomPourMembre (m, index);
        // The member may have left the list since it was listened to; its track name is then empty
        // and the listen is still processed.
        const auto* membre = chercherMembre (liste, m);
        const auto piste = membre != nullptr ? membre->piste : juce::String();

        // Toms are gated whatever family the name gave them.
        const bool toms = sontDesToms (piste.toStdString()) || (index >= 0 && sontDesToms (nom));
        const auto r = ecoutesFreres.resultatsEcoute.find (m);

        proposerPortane (lireEcoute (m, nom, r != ecoutesFreres.resultatsEcoute.end() ? &r->second : nullptr, false),
                         familleDePiste (index, piste), toms, ecoutesFreres.ecoutesApresDebruiteur.count (m) != 0, resultat);
    }

    // The lines and notes are moved out, so resultat keeps only its counts and key as usable
    // content from here on.
    for (auto& ligne : resultat.lignes)
        suivi.lignes.push_back (std::move (ligne));

    for (auto& note : resultat.notes)
        suivi.notes.push_back (std::move (note));

    suivi.nbJustel = resultat.nbJustel;
    suivi.nbSouflan = resultat.nbSouflan;
    suivi.nbPortane = resultat.nbPortane;
    suivi.tonalite = resultat.tonalite;
}
