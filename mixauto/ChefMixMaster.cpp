// The master steps of the auto-mix engine: the kick and the mix brought to their levels, the
// multiband siblings' own listen, the glue threshold and the clipper push to the final loudness.
// Each round reads the siblings' last "mesures" (or this plug-in's live meters) and runs inside
// the 50 ms tick, after its playback guard. Message thread only.

#include "ChefMix.h"

#include "mixauto/Appariement.h"
#include "mixauto/ChaineMaster.h"
#include "mixauto/OutilsMix.h"

#include <algorithm>
#include <cmath>
#include <limits>

using kolmeri::reseau::InfoMembre;
using kolmeri::reseau::objetVar;

namespace
{
    constexpr double attenteNiveauxMs = 1200.0;     // the first peaks after a level change are not read
    // A round that lasts longer than this goes on with the peaks it has, so a kick that does not
    // play cannot hold the run.
    constexpr double limiteNiveauxMs = 8000.0;
    constexpr double attenteColleMs = 600.0;
    constexpr double silenceColleMs = 5000.0;

    std::string fmt (double x)   { return formaterNombreFr (x, 1); }

    /** The member's last message when it is a meters reading carrying that key as a number, else null. */
    const juce::var* mesuresAvec (const InfoMembre& m, const char* cle)
    {
        // The pointer leads into m itself, so the member list it comes from must outlive it; the
        // callers keep their list in a local variable.
        return aDesMesures (m) && estNombre (m.dernierMessage[cle]) ? &m.dernierMessage : nullptr;
    }

    double plusGrand (const std::vector<double>& valeurs)
    {
        // An empty list means that no reading came. The kick search below starts from nonMesure
        // and keeps the larger value, so it relies on nonMesure being under real levels.
        return valeurs.empty() ? nonMesure : *std::max_element (valeurs.begin(), valeurs.end());
    }
}

//==============================================================================
void ChefMix::etapeNiveauKick()
{
    // Clears an open pause, so that gardeLecture does not take the first tick of this step for a
    // resume.
    etape.debutPause = 0.0;
    affinage.cretesPistes.clear();

    for (const auto& [index, membre] : places.tranchelParPiste)
    {
        CretePiste c;
        c.piste = index;
        c.membre = membre;
        c.estKick = index >= 0 && (size_t) index < conclusions.famillesRetenues.size() && conclusions.famillesRetenues[(size_t) index] == Famille::Kick;
        affinage.cretesPistes.push_back (std::move (c));
    }

    chaine.relevesMaster.clear();
    chaine.dernierVuCollane = {};      // message numbers are per member: a previous run's Collane says nothing here
    // NaN until this step has measured the master; etapeColle takes its first threshold from this
    // value.
    chaine.niveauMaster = std::numeric_limits<double>::quiet_NaN();
    commencerRondes (EtatChef::NiveauKick, "Je cale le kick à " + formaterNombreFr (reperes.cibleKick, 0) + " dB et les pistes autour…");
}

// Two waits in one: attenteMs since the round began, and periodeReleveMs between two readings. A
// true answer stamps dernierReleve, so it is to be asked once per tick: a second call at the same
// time would answer false.
bool ChefMix::releveApresAttente (double maintenant, double attenteMs)
{
    if (maintenant - etape.debutEtape < attenteMs || maintenant - etape.dernierReleve < periodeReleveMs)
        return false;

    etape.dernierReleve = maintenant;
    return true;
}

// One tick of the level rounds. Peaks are gathered until there are enough or time runs out,
// decalerNiveaux turns them into one common shift plus an extra per track, the volumes are moved,
// and a new round begins with empty lists. The step ends when nothing could be measured or when
// niveauxFinis accepts the result.
void ChefMix::tourNiveauKick (double maintenant)
{
    if (! releveApresAttente (maintenant, attenteNiveauxMs))
        return;

    const auto liste = membres();

    for (auto& c : affinage.cretesPistes)
    {
        const auto* m = chercherMembre (liste, c.membre);
        const auto* message = m != nullptr ? mesuresAvec (*m, "crete") : nullptr;

        // A reading quieter than lufsMin is left out, as the track is then hardly playing.
        // lectureNouvelle keeps the same message from counting twice when a tick arrives before
        // the sibling's next one.
        if (message == nullptr || ! estNombre ((*message)["lufs"]) || (double) (*message)["lufs"] < lufsMin
            || ! lectureNouvelle (*m, c.derniere))
            continue;

        c.cretes.push_back ((double) (*message)["crete"]);
    }

    if (places.membreCollane > 0)
    {
        if (const auto* m = chercherMembre (liste, places.membreCollane))
        {
            if (const auto* message = mesuresAvec (*m, "entree"); message != nullptr && lectureNouvelle (*m, chaine.dernierVuCollane))
            {
                const double entree = (*message)["entree"];

                // Near silence is dropped, so that it does not fill the six readings the round
                // waits for.
                if (entree > -50.0)
                    chaine.relevesMaster.push_back (entree);
            }
        }
    }

    // Each kick needs at least six peaks: with two kicks holding 6 and 4, the round goes on. With
    // no kick the test is true at once.
    const bool kicksPrets = std::all_of (affinage.cretesPistes.begin(), affinage.cretesPistes.end(),
                                         [] (const CretePiste& c) { return ! c.estKick || c.cretes.size() > 5; });
    const bool aTemps = maintenant - etape.debutEtape > limiteNiveauxMs;

    // With Collane present, six of its input readings are needed as well. The time limit ends the
    // round in either case.
    if (places.membreCollane > 0 ? ! ((kicksPrets && chaine.relevesMaster.size() > 5) || aTemps) : ! (kicksPrets || aTemps))
        return;

    double kick = nonMesure;
    std::vector<double> cretesMax;
    bool unKick = false;

    for (const auto& c : affinage.cretesPistes)
    {
        unKick = unKick || c.estKick;

        if (c.estKick)
            kick = std::max (kick, plusGrand (c.cretes));

        // Kicks and tracks without a reading get NaN instead of being skipped: supplements is read
        // below with the same index as cretesPistes, so the two lists have to stay aligned.
        cretesMax.push_back (c.estKick || c.cretes.empty() ? std::numeric_limits<double>::quiet_NaN() : plusGrand (c.cretes));
    }

    const double master = plusGrand (chaine.relevesMaster);
    const auto d = decalerNiveaux (kick, master, cretesMax, reperes.cibleKick, reperes.cibleMaster);

    // Without a measure the planned levels stay, and the run goes on with the next step instead of
    // stopping.
    if (! d.mesure)
    {
        suivi.notes.push_back (std::string ("Rien n'a pu être mesuré (")
                               + (unKick ? "ton kick ne joue pas sur ce passage" : "pas de kick avec Tranchel, et Collane ne donne rien")
                               + ") : niveaux laissés comme prévu.");
        etapeMultrel();
        return;
    }

    if (niveauxFinis (d, etape.tour))
    {
        std::string partieMaster;

        if (estMesure (master))
        {
            chaine.niveauMaster = master;
            partieMaster = ", master à " + fmt (master) + " dB avant traitement";
        }
        else
        {
            chaine.niveauMaster = std::numeric_limits<double>::quiet_NaN();
        }

        const auto partieKick = estMesure (kick) ? "kick à " + fmt (kick) + " dB" : std::string ("pas de kick mesuré");
        suivi.notes.push_back ("Niveaux mesurés : " + partieKick + partieMaster + ".");
        etapeMultrel();
        return;
    }

    for (size_t i = 0; i < affinage.cretesPistes.size(); ++i)
    {
        auto& c = affinage.cretesPistes[i];
        corrigerNiveau (c.piste, c.membre, d.decalage, d.supplements[i]);
        // These peaks were read at the old volume; after a cut, keeping them would make the next
        // maximum too high.
        c.cretes.clear();
    }

    chaine.relevesMaster.clear();
    ++etape.tour;
    // Restarts both the 1200 ms wait and the 8 s limit for the new round.
    etape.debutEtape = maintenant;
    suivi.statut = "Kick à " + (estMesure (kick) ? fmt (kick) : std::string ("?")) + " dB"
                   + (estMesure (master) ? ", master à " + fmt (master) + " dB" : std::string())
                   + " : je règle (tour " + std::to_string (etape.tour) + ")…";
    notifier();
}

void ChefMix::corrigerNiveau (int indexPiste, int membre, double decalage, double supplement)
{
    auto& ligne = ligneDuTranchel (suivi.lignes, membre, LigneTranchel::Derniere, PlaceLigne::AvantSupplementaires,
                                   nouvelleLigneTranchel (indexPiste, membre, "le niveau d'ensemble (le kick à −12 dB)"));

    // The volume is held between -48 and 12, and gain moves by what was really applied. From 10
    // with a shift of 4, v is 12 and gain rises by 2, not 4. From -3 with a shift of -2.5 and an
    // extra of -1, v is -6.5 and gain drops by 3.5.
    const double v = std::clamp (ligne.nouveau + decalage + supplement, -48.0, 12.0);
    ligne.gain += v - ligne.nouveau;
    ligne.nouveau = v;

    // The search keeps the remark from being added again at each round.
    if (supplement != 0.0 && ligne.raison.find ("sous le kick") == std::string::npos)
        ligne.raison += " · crête ramenée sous le kick";

    reglerParametre (membre, "volume", (float) v);
}

//==============================================================================
void ChefMix::etapeMultrel()
{
    etape.debutPause = 0.0;

    if (places.multrelsAEcouter.empty())
    {
        apresMultrel();
        return;
    }

    // A listen that never ended earlier in the run must not hold this one.
    for (auto it = ecoutesFreres.demandesEcoute.begin(); it != ecoutesFreres.demandesEcoute.end();)
    {
        // Requests that already have a result stay; the others are dropped before new ones are
        // made, because tourMultrel waits on toutesEcoutesTerminees.
        if (ecoutesFreres.resultatsEcoute.count (it->first) == 0)
            it = ecoutesFreres.demandesEcoute.erase (it);
        else
            ++it;
    }

    const auto liste = membres();

    for (const int m : places.multrelsAEcouter)
    {
        const auto* membre = chercherMembre (liste, m);
        // A member that is no longer in the list is asked as a bus, since its track name cannot be
        // read.
        const bool surSortie = membre != nullptr && estSortie (membre->piste.toStdString());
        demanderEcoute (m, objetVar ({ { "ou", surSortie ? "master" : "bus" } }));
    }

    suivi.etat = EtatChef::EcouteMultrel;
    suivi.statut = "Multrel écoute le mix (6 s) pour tenir chaque bande en douceur…";
    notifier();
}

// Waits for the listens, then handles each plug-in on its own: a failure leaves a note and the
// loop goes on, a result is sent, put in the proposal and added to the journal. The journal is
// saved once, after the loop.
void ChefMix::tourMultrel()
{
    if (! toutesEcoutesTerminees())
        return;

    for (const int m : places.multrelsAEcouter)
    {
        auto& lignes = suivi.lignes;
        // Searched from the end, so the latest row wins if a member has several. The pointer holds
        // only until lignes grows: the push_back below happens when it is null, and the pointer is
        // then taken again.
        auto trouvee = std::find_if (lignes.rbegin(), lignes.rend(),
                                     [m] (const LigneProposition& l) { return l.membre == m && l.plugin == "Multrel"; });
        LigneProposition* ligne = trouvee != lignes.rend() ? &*trouvee : nullptr;

        const auto stocke = ecoutesFreres.resultatsEcoute.find (m);
        const auto* resultat = stocke != ecoutesFreres.resultatsEcoute.end() ? &stocke->second : nullptr;

        // Handles three failures alike: no result kept, a result that is not an object, and one
        // that carries "erreur".
        if (resultat == nullptr || ! estObjet (*resultat) || resultat->hasProperty ("erreur"))
        {
            const auto raison = resultat != nullptr && estObjet (*resultat) ? (*resultat)["erreur"].toString().toStdString()
                                                                            : std::string ("il n'a pas répondu (mets-le à jour)");
            suivi.notes.push_back ("Multrel : " + raison + " — pas réglé.");

            if (ligne != nullptr)
                ligne->raison = "pas réglé : " + raison;

            continue;
        }

        const auto r = resultat->getProperty ("resultat", {});
        std::vector<ReglageParametre> reglages;

        if (auto* objet = r.getProperty ("reglages", {}).getDynamicObject())
        {
            for (const auto& p : objet->getProperties())
            {
                // A JSON null, or an id it does not publish (no value to give back), sets nothing.
                if (! (p.value.isInt() || p.value.isInt64() || p.value.isDouble() || p.value.isBool()))
                    continue;

                const auto id = p.name.toString();
                // A boolean goes through double too, so true is sent as 1 and false as 0.
                const float valeur = (float) (double) p.value;

                if (reglerParametre (m, id, valeur))
                    reglages.push_back ({ id.toStdString(), valeur });
            }
        }

        if (ligne == nullptr)
        {
            LigneProposition nouvelle;
            nouvelle.piste = -1;
            nouvelle.nom = "Multrel";
            nouvelle.plugin = "Multrel";
            nouvelle.membre = m;
            lignes.push_back (std::move (nouvelle));
            ligne = &lignes.back();
        }

        const auto resume = r.getProperty ("resume", {}).toString().toStdString();
        ligne->reglages = std::move (reglages);
        ligne->raison = resume;
        ++suivi.nbMultrel;
        suivi.notes.push_back ("Multrel (" + ligne->nom + ") : " + resume + ".");

        if (auto* objetJournal = conclusions.journal.getDynamicObject())
        {
            // The first result finds no "multrel" entry and starts an array; later ones are
            // appended. Putting the array back is what attaches a new one to the journal.
            auto multrel = objetJournal->getProperty ("multrel");

            if (! multrel.isArray())
                multrel = juce::Array<juce::var>();

            multrel.append (objetVar ({ { "nom", utf8 (ligne->nom) }, { "resultat", r } }));
            objetJournal->setProperty ("multrel", multrel);
        }
    }

    ecrireJournal();
    apresMultrel();
}

// The glue step needs Collane; without it the run goes straight to the final volume.
void ChefMix::apresMultrel()
{
    if (places.membreCollane > 0)
        etapeColle();
    else
        etapeVolumeFinal();
}

//==============================================================================
void ChefMix::etapeColle()
{
    // The starting threshold depends on the master level kept by tourNiveauKick, which is NaN when
    // the master was not measured.
    chaine.seuilCollane = seuilCollaneDepart (chaine.niveauMaster, reperes.cibleMaster);

    for (const auto& r : reglagesCollane ((float) colleVisee (suivi.styleResolu), chaine.seuilCollane))
        reglerParametre (places.membreCollane, r.id, r.valeur);

    // This list held input levels in the kick step and now receives reductions, so leftovers would
    // spoil the first average.
    chaine.relevesMaster.clear();
    commencerRondes (EtatChef::Colle, "Je règle la colle de Collane…");
}

void ChefMix::tourColle (double maintenant)
{
    if (! releveApresAttente (maintenant, attenteColleMs))
        return;

    // -1 stands for no new reading on this tick. The negated test below also turns away a NaN,
    // which a plain "less than 0" would let through.
    double releve = -1.0;
    const auto liste = membres();

    if (const auto* m = chercherMembre (liste, places.membreCollane))
    {
        if (const auto* message = mesuresAvec (*m, "reduction"); message != nullptr && lectureNouvelle (*m, chaine.dernierVuCollane))
            releve = (*message)["reduction"];
    }

    if (! (releve >= 0.0))
    {
        // The delay counts from the start of the round, not from the last reading. Until then a
        // missing reading is simply waited for.
        if (maintenant - etape.debutEtape > silenceColleMs)
        {
            suivi.notes.emplace_back ("Collane ne donne pas sa réduction (éteint, en bypass ?) : la colle n'a pas pu être réglée à l'écoute.");
            etapeVolumeFinal();
        }

        return;
    }

    chaine.relevesMaster.push_back (releve);

    if (chaine.relevesMaster.size() < 6)
        return;

    double somme = 0.0;

    for (const double r : chaine.relevesMaster)
        somme += r;

    const double moyenne = somme / (double) chaine.relevesMaster.size();
    chaine.relevesMaster.clear();

    const double aim = colleVisee (suivi.styleResolu);
    // Readings of 1.8, 2.0, 2.2, 2.0, 1.9 and 2.1 average 2.0. Against a target of 1.5, e is 0.5:
    // more reduction than wanted and beyond the 0.35 allowed, so the threshold is corrected.
    const double e = moyenne - aim;

    // The round count ends the step even off target, so a threshold that does not settle cannot
    // hold the run. The note gives the average really reached.
    if (std::abs (e) < 0.35 || etape.tour > 11)
    {
        suivi.notes.push_back ("Collane : " + fmt (moyenne) + " dB de colle en moyenne (visé " + fmt (aim) + " dB) · Threshold "
                               + fmt (chaine.seuilCollane) + " dB · 2:1 · 30 ms · Auto · SC HPF 90 Hz.");
        etapeVolumeFinal();
        return;
    }

    chaine.seuilCollane = seuilCollaneCorrige (chaine.seuilCollane, e);
    reglerParametre (places.membreCollane, "threshold", chaine.seuilCollane);
    ++etape.tour;
    etape.debutEtape = maintenant;
    suivi.statut = "Je règle la colle de Collane : " + fmt (moyenne) + " dB (visé " + fmt (aim) + ")";
    notifier();
}

//==============================================================================
void ChefMix::etapeVolumeFinal()
{
    etape.tour = 0;
    etape.debutEtape = maintenantMs();
    suivi.etat = EtatChef::VolumeFinal;

    if (places.membreCrestol > 0)
    {
        // The push starts from an input of 0 with 24 as its maximum; deciderVolume may return
        // another maximum later.
        chaine.plafondCrestol = -1.2f;
        chaine.entreeCrestol = 0.0f;
        chaine.entreeMaxCrestol = 24.0f;

        for (const auto& r : reglagesCrestol (chaine.plafondCrestol, chaine.entreeCrestol))
            reglerParametre (places.membreCrestol, r.id, r.valeur);

        suivi.statut = "Je pousse Crestol jusqu'au volume final (" + fmt (cibleFinale ((double) processeur.lireCibleLufs())) + " LUFS)…";
        chaine.loudnessPremierTour = std::numeric_limits<double>::quiet_NaN();
    }
    else
    {
        suivi.statut = "Je mesure le résultat…";
    }

    notifier();
}

// Runs one round per periodeMaster seconds, which leaves the live meters time to follow the last
// input sent. Without Crestol it is a single wait before the verification.
void ChefMix::tourVolumeFinal (double maintenant)
{
    if (maintenant - etape.debutEtape < reperes.periodeMaster * 1000.0)
        return;

    etape.debutEtape = maintenant;

    if (places.membreCrestol <= 0)
    {
        etapeVerification();
        return;
    }

    const auto direct = processeur.lireAnalyse().mesuresDirect;
    reglerVolumeFinal (direct.loudness, direct.crete);
}

// Hands the state to deciderVolume, stores the state it returns, then acts on its decision. The
// storing comes before the switch because the notes and the default case use the new input.
void ChefMix::reglerVolumeFinal (double loudness, double crete)
{
    EtatVolume etat;
    etat.tour = etape.tour;
    etat.entree = chaine.entreeCrestol;
    etat.entreeMax = chaine.entreeMaxCrestol;
    etat.plafond = chaine.plafondCrestol;
    etat.loudnessPremierTour = chaine.loudnessPremierTour;
    etat.intensite = suivi.intensite;
    etat.cible = cibleFinale ((double) processeur.lireCibleLufs());

    const auto d = deciderVolume (etat, loudness, crete);
    etape.tour = d.suite.tour;
    chaine.entreeCrestol = d.suite.entree;
    chaine.entreeMaxCrestol = d.suite.entreeMax;
    chaine.loudnessPremierTour = d.suite.loudnessPremierTour;

    const auto cible = fmt (etat.cible);

    switch (d.action)
    {
        case ActionVolume::NeLimitePas:
            suivi.notes.push_back ("Crestol ne limite pas (crête à " + fmt (crete)
                                   + " dB après lui) : est-il allumé (pas en bypass) et placé juste avant Vernalux ? Volume final non réglé.");
            // The input goes back to 0 so that no push is left in place when its effect could not
            // be controlled. The verification is skipped.
            reglerParametre (places.membreCrestol, "entree", 0.0f);
            preparerComparaison();
            return;

        // Nothing is sent: the next period reads again, with the round count that deciderVolume
        // returned.
        case ActionVolume::SansLoudness:
            return;

        case ActionVolume::SansLoudnessAbandon:
            preparerComparaison();
            return;

        case ActionVolume::MauvaisOrdre:
            suivi.notes.emplace_back ("Pour régler le volume final, Vernalux doit être APRÈS Crestol sur le master (tout en bas) : déplace-le, puis relance.");
            reglerParametre (places.membreCrestol, "entree", 0.0f);
            preparerComparaison();
            return;

        case ActionVolume::Fini:
            suivi.notes.push_back ("Crestol : Input +" + fmt (chaine.entreeCrestol) + " dB, Ceiling " + fmt (chaine.plafondCrestol) + " dBTP → "
                                   + fmt (loudness) + " LUFS (visé " + cible + ").");

            // ecart is positive when the mix is under the target. The advice also needs an input
            // close to 24: 2.0 short with an input of 24.0 gets the note, 2.0 short with 18.0 does
            // not.
            if (d.ecart > 1.5 && chaine.entreeCrestol >= 23.9f)
                suivi.notes.push_back ("Ton mix arrive très bas sur le master : monte un peu tes pistes pour atteindre le volume final sans tout écraser.");
            else if (d.ecart < -1.5)
                suivi.notes.push_back ("Ton mix est déjà plus fort que le volume visé avant Crestol : baisse tes pistes ou le gain avant le master.");

            etapeVerification();
            return;

        // The target is missed but the run still ends normally: nothing more is sent and the
        // verification follows.
        case ActionVolume::AuPlafond:
            suivi.notes.push_back ("Volume final : " + fmt (loudness) + " LUFS au lieu de " + cible
                                   + " — Crestol n'écrase pas plus de quelques dB de crêtes, pour ne pas saturer ni faire remonter le souffle. "
                                     "Pour aller plus fort : « Fort », ou plus de compression sur les pistes.");
            etapeVerification();
            return;

        default:
            // The input is sent as a full value, not as a step. tourVolumeFinal has already
            // restarted its clock, so the next reading comes a whole period later.
            reglerParametre (places.membreCrestol, "entree", chaine.entreeCrestol);
            suivi.statut = "Je pousse Crestol jusqu'au volume final : " + fmt (loudness) + " LUFS (visé " + cible + ")";
            notifier();
            return;
    }
}
