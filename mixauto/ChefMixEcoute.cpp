// The listening phase of the auto-mix engine: the per-state step of the tick, the start of
// listening, the windows on the untouched mix, the whole mix and each soloed track, their reply
// handlers, and the role plug-ins set before the whole-mix window. Message thread only.

#include "ChefMix.h"

#include "mixauto/Appariement.h"
#include "mixauto/OutilsMix.h"
#include "mixauto/RolesFreres.h"
#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

using kolmeri::reseau::objetVar;

namespace
{
    constexpr double pauseMaxMs = 90000.0;      // playback may stay stopped this long in a step
    constexpr double demarrageMaxMs = 5000.0;   // audio must arrive this soon after "lecture-faite"


    // Tells whether the list holds at least one setting of that member. The steps below use it on
    // avantEcoute to know whether earlier values are already kept, and on reglagesEcoute to know
    // whether anything was sent.
    bool aUneEntree (const std::vector<ReglagePlugin>& liste, int membre)
    {
        return std::any_of (liste.begin(), liste.end(), [membre] (const ReglagePlugin& r) { return r.membre == membre; });
    }
}

//==============================================================================
void ChefMix::executerEtape (double maintenant)
{
    // The range test relies on the declaration order of EtatChef: a state inserted between these
    // two comes under the playback guard. When the guard answers false, the step does not run on
    // this tick.
    if (suivi.etat >= EtatChef::Compresseurs && suivi.etat <= EtatChef::Verification && ! gardeLecture (maintenant))
        return;

    switch (suivi.etat)
    {
        case EtatChef::AttenteLecture:
            guetterLecture (maintenant);
            break;

        case EtatChef::EcouteOrigine:
        case EtatChef::EcouteMix:
        case EtatChef::EcouteSolo:
            suivreFenetre (maintenant);
            break;

        case EtatChef::AttenteReglages:
            if (toutesEcoutesTerminees())
                proposer();

            break;

        case EtatChef::Compresseurs:    tourCompresseurs (maintenant); break;
        case EtatChef::EquilibreCompresseurs: tourEquilibre (maintenant); break;
        case EtatChef::CouleurLargeur:  tourCouleurLargeur (maintenant); break;
        case EtatChef::NiveauKick:      tourNiveauKick (maintenant); break;
        case EtatChef::EcouteMultrel:   tourMultrel(); break;
        case EtatChef::Colle:           tourColle (maintenant); break;
        case EtatChef::VolumeFinal:     tourVolumeFinal (maintenant); break;
        case EtatChef::Verification:    tourVerification (maintenant); break;

        default:
            // Repos, Proposition and Comparaison only wait; the states that wait for a reply
            // never get here.
            break;
    }
}

// Answers true only when playback runs and no pause was open. debutPause holds the time of the
// first stopped tick, 0.0 meaning no pause. The tick that notices the resume also answers false,
// so the step starts again on a later tick, from fresh timestamps.
bool ChefMix::gardeLecture (double maintenant)
{
    const auto analyse = processeur.lireAnalyse();

    if (! analyse.enLecture)
    {
        // The status is sent once, at the first stopped tick; later ticks only compare the time. A
        // pause noted at 10000 ms is given up on the first tick past 100000 ms.
        if (etape.debutPause == 0.0)
        {
            etape.debutPause = maintenant;
            suivi.statut = "La lecture s'est arrêtée : relance-la (barre d'espace), je reprends où j'en étais.";
            notifier();
        }
        else if (maintenant - etape.debutPause > pauseMaxMs)
        {
            abandonner ("La lecture est restée arrêtée : réglage abandonné, tes plugins sont revenus comme avant.");
        }

        return false;
    }

    if (etape.debutPause != 0.0)
    {
        // What was read before the pause belongs to another moment of the song.
        etape.debutPause = 0.0;
        // Both clocks restart because releveApresAttente tests both: the wait after a setting
        // change is served again in full. If playback resumes at 50000 ms in the kick step, whose
        // wait is 1200 ms, no peak is read before 51200 ms.
        etape.dernierReleve = maintenant;
        etape.debutEtape = maintenant;
        chaine.relevesMaster.clear();

        for (auto& c : affinage.compresseurs)
        {
            c.reductionsCrete.clear();
            c.reductions.clear();
        }

        suivi.statut = "La lecture a repris : je continue…";
        notifier();
        return false;
    }

    return true;
}

//==============================================================================
void ChefMix::lancerEcoute()
{
    // The three refusals below (no table, no track list, nothing left to solo) come before old
    // settings are given back, the state is cleared and playback is asked for. surSoloFait also
    // comes back here to start again on a new track list.
    const auto table = trouverTable();

    if (! table.has_value())
    {
        abandonner ("Kolmeri Mix n'est plus branché.");
        return;
    }

    places.pistes = table->dernierMessage.getProperty ("pistes", {});
    const auto* liste = places.pistes.getArray();

    if (liste == nullptr || liste->isEmpty())
    {
        abandonner ("Kolmeri Mix n'a pas encore lu tes pistes : attends quelques secondes.");
        return;
    }

    entendu.ordreSolos.clear();
    // Indexed by the track's place in the table's list, not by solo order, so each track gets a
    // default entry. With five tracks where number 1 is a bus, ordreSolos becomes 0, 2, 3, 4 and
    // entry 1 keeps its default.
    entendu.mesuresPistes.assign ((size_t) liste->size(), Mesures());

    for (int j = 0; j < liste->size(); ++j)
    {
        const auto& piste = liste->getReference (j);
        const auto nom = piste.getProperty ("nom", {}).toString().toStdString();
        const auto& db = piste.getProperty ("db", {});
        // A track that gives no fader value counts as 0 dB, so it is not taken for a muted one.
        const double fader = db.isVoid() ? 0.0 : (double) db;

        // A fader at -100 dB or below is a muted track.
        if (! estBus (nom) && fader > -100.0)
            entendu.ordreSolos.push_back (j);
    }

    if (entendu.ordreSolos.empty())
    {
        abandonner ("Aucune piste à écouter.");
        return;
    }

    // Entries here mean that an earlier listen still holds settings to give back. This has to come
    // before reglerResonances and reglerRoles note earlier values, since they skip a member that
    // already has an entry.
    if (! entendu.avantEcoute.empty())
        restaurerEcoute();

    trouverPlugins();

    entendu.notesPrecoces.clear();
    ecoutesFreres.demandesEcoute.clear();
    ecoutesFreres.resultatsEcoute.clear();
    ecoutesFreres.instrumentsEcoute.clear();
    ecoutesFreres.souflansEcoute.clear();
    ecoutesFreres.ecoutesRecueillies.clear();
    ecoutesFreres.ecoutesDifferees.clear();
    ecoutesFreres.ecoutesApresDebruiteur.clear();
    conclusions.journal = juce::var();
    cotes.reglagesAvant.clear();
    cotes.reglagesApres.clear();
    cotes.reglagesTemporaires.clear();
    cotes.fadersAppliques = false;
    cotes.fadersDemandes = false;
    cotes.reglagesRegles.clear();
    // NaN stands for not measured yet; suivreFenetre fills it at the end of the first window.
    entendu.mixOrigine = std::numeric_limits<double>::quiet_NaN();
    processeur.ecrireGainSortie (0.0f);

    const int intensite = suivi.intensite;
    // The whole follow-up state is replaced, so the chosen intensity is carried across by hand.
    // The plug-in counts are set after it, from what trouverPlugins has just found; a member
    // number of 0 or below means the plug-in is absent.
    suivi = SuiviMix();
    suivi.intensite = intensite;

    suivi.nbTranchel = (int) places.tranchelParPiste.size();
    suivi.aCollane = places.membreCollane > 0;
    suivi.aCrestol = places.membreCrestol > 0;
    suivi.aTranchelMaster = places.membreTranchelMaster > 0;
    suivi.aLargeonMaster = places.membreLargeonMaster > 0;

    suivi.etat = EtatChef::AttenteLecture;
    suivi.statut = "Je lance la lecture…";
    entendu.soloSuivant = 0;
    startTimer (periodeTickMs);

    // The reply handler is attached only if demander took the request. The solo, solos-off and
    // inventory requests below follow the same pattern.
    if (demander (objetVar ({ { "type", "lecture" }, { "etat", true } }), "lecture-faite", delaisCompagnon::lecture))
        demandeTable.suiteReponse = [this] (const juce::var& reponse) { surLectureFaite (reponse); };

    notifier();
}

// A reply without "ok" counts as a refusal and ends the run. A reply without "cycle" counts as a
// cycle that is off: the listen goes on and the remark waits in notesPrecoces.
void ChefMix::surLectureFaite (const juce::var& reponse)
{
    if (! (bool) reponse.getProperty ("ok", false))
    {
        abandonner ("Ton logiciel ne lance pas la lecture.");
        return;
    }

    if (! (bool) reponse.getProperty ("cycle", false))
        entendu.notesPrecoces.emplace_back ("Le cycle n'était pas allumé : chaque piste a été écoutée à un autre endroit du morceau. "
                                            "Pour une proposition plus juste, mets le cycle sur ton refrain ou ton drop.");

    suivi.statut = "J'écoute ton mix tel qu'il est…";
    suivi.etat = EtatChef::AttenteLecture;
    // The 5 s allowed for audio to arrive count from this reply, so a slow answer does not use
    // them up.
    etape.debutEtape = maintenantMs();
}

void ChefMix::guetterLecture (double maintenant)
{
    if (processeur.lireAnalyse().enLecture)
    {
        // The windows count from the first tick with audio, not from the reply.
        suivi.etat = EtatChef::EcouteOrigine;
        etape.debutEtape = maintenant;
        entendu.stabilise = false;
    }
    else if (maintenant - etape.debutEtape > demarrageMaxMs)
    {
        abandonner ("La lecture ne démarre pas (Vernalux ne reçoit pas de son).");
    }
}

// Runs one listening window in two phases that share debutEtape: a settling time, closed by a
// meter reset, then the measure itself. At its end the result is filed according to the state and
// the next window is prepared: the untouched mix, the whole mix, each track of ordreSolos, then
// the release of the solos.
void ChefMix::suivreFenetre (double maintenant)
{
    if (! entendu.stabilise)
    {
        // The first moments after a solo or a setting change are not measured.
        if (maintenant - etape.debutEtape >= reperes.attenteAvantMesure * 1000.0)
        {
            // The reset has to come after the settling time, so that the measures cover this
            // window alone. Restarting debutEtape then gives the measure its full length.
            processeur.remettreAZero();
            entendu.stabilise = true;
            etape.debutEtape = maintenant;
        }

        return;
    }

    if (maintenant - etape.debutEtape < reperes.dureeMesure * 1000.0)
        return;

    const auto analyse = processeur.lireAnalyse();

    // A stop found at the end of the window ends the run at once; gardeLecture, by contrast, lets
    // a pause last up to 90 s.
    if (! analyse.enLecture)
    {
        abandonner ("La lecture s'est arrêtée pendant l'écoute.");
        return;
    }

    const auto& mesure = analyse.mesuresMorceau;
    const std::string silencieux = "Le mix est silencieux à cet endroit : place le cycle sur un passage qui joue.";

    if (suivi.etat == EtatChef::EcouteOrigine)
    {
        if (! mesure.valide)
        {
            abandonner (silencieux);
            return;
        }

        // The loudness of the untouched mix has to be kept before the three calls below change
        // settings. reglerResonances goes before reglerRoles because it empties reglagesEcoute, to
        // which reglerRoles then adds its own.
        entendu.mixOrigine = mesure.loudness;
        neutraliserMaster();
        reglerResonances();
        reglerRoles();
        suivi.etat = EtatChef::EcouteMix;
        suivi.statut = "J'écoute le mix entier…";
        etape.debutEtape = maintenant;
        entendu.stabilise = false;
        notifier();
        return;
    }

    if (suivi.etat == EtatChef::EcouteMix)
    {
        entendu.mesureMix = mesure;
    }
    else
    {
        // soloSuivant is a position in ordreSolos, k a place in the track list. With ordreSolos 0,
        // 2, 3 and soloSuivant at 1, the measure goes to entry 2 and soloSuivant becomes 2, which
        // gives a progress of 2/3.
        const int k = entendu.ordreSolos[(size_t) entendu.soloSuivant];
        ++entendu.soloSuivant;

        // A silent track is kept like any other: the proposal decides.
        if (k >= 0 && (size_t) k < entendu.mesuresPistes.size())
            entendu.mesuresPistes[(size_t) k] = mesure;

        reconnaitrePiste (k);
    }

    suivi.progression = (float) entendu.soloSuivant / (float) entendu.ordreSolos.size();

    if (suivi.etat == EtatChef::EcouteMix && ! entendu.mesureMix.valide)
    {
        abandonner (silencieux);
        return;
    }

    if (entendu.soloSuivant < (juce::uint64) entendu.ordreSolos.size())
    {
        const auto& piste = places.pistes[entendu.ordreSolos[(size_t) entendu.soloSuivant]];
        const auto nom = piste.getProperty ("nom", {}).toString().toStdString();

        // No window is open in this state: surSoloFait opens it when the reply comes, so the time
        // the reply takes is not part of the settling time. The name is captured by copy because
        // the handler runs after this function has returned.
        suivi.etat = EtatChef::AttenteSolo;
        suivi.statut = "J'écoute « " + nom + "» seule (" + std::to_string (entendu.soloSuivant + 1)
                       + " / " + std::to_string (entendu.ordreSolos.size()) + ")";

        if (demander (objetVar ({ { "type", "solo" }, { "piste", piste.getProperty ("piste", {}) }, { "etat", true }, { "seul", true } }),
                      "solo-fait", delaisCompagnon::solo))
            demandeTable.suiteReponse = [this, nom] (const juce::var& reponse) { surSoloFait (reponse, nom); };

        notifier();
        return;
    }

    suivi.etat = EtatChef::AttenteSolosOff;
    suivi.statut = "J'ai tout écouté : je calcule…";

    if (demander (objetVar ({ { "type", "solos-off" } }), "solos-off-fait", delaisCompagnon::solosOff))
        demandeTable.suiteReponse = [this] (const juce::var& reponse) { surSolosOffFait (reponse); };

    notifier();
}

// Opens the solo's window when the table confirms it. On a refusal, essaisSolo at 0 or 1 leads to
// a fresh listen and at 2 to a final failure; lancerEcoute does not touch this counter.
void ChefMix::surSoloFait (const juce::var& reponse, const std::string& nom)
{
    if ((bool) reponse.getProperty ("ok", false))
    {
        suivi.etat = EtatChef::EcouteSolo;
        etape.debutEtape = maintenantMs();
        entendu.stabilise = false;
        return;
    }

    if (entendu.essaisSolo < 2)
    {
        // The host's track list changed under us: give everything back and start again on the
        // new list. Not a failure for the panel.
        ++entendu.essaisSolo;
        // abandonner comes first: the error flag, the status and the timer are set after it, so
        // that they replace what it leaves.
        abandonner ("…");
        suivi.arretSurErreur = false;
        suivi.statut = "Ta table de mixage a changé pendant l'écoute (une pile de pistes ouverte ou fermée ?) : "
                       "je relis tes pistes et je recommence…";
        startTimer (periodeTickMs);

        if (demander (objetVar ({ { "type", "inventaire" } }), "pistes", delaisCompagnon::inventaire))
            demandeTable.suiteReponse = [this] (const juce::var&) { lancerEcoute(); };

        notifier();
        return;
    }

    abandonner ("Kolmeri Mix n'a pas pu mettre « " + nom
                + " » en solo, même après avoir relu tes pistes : écoute arrêtée, tes solos ont été rendus. "
                  "N'ouvre pas et ne ferme pas de pile de pistes pendant l'écoute.");
}

// A release that failed is only noted, since the measures are already taken. The temporary
// settings are applied now, after the last solo window, so that sending them does not disturb a
// measure.
void ChefMix::surSolosOffFait (const juce::var& reponse)
{
    if (! (bool) reponse.getProperty ("ok", false))
        entendu.notesPrecoces.emplace_back ("Attention : un solo n'a peut-être pas été relâché, vérifie les boutons S de ton logiciel.");

    appliquerReglages (cotes.reglagesTemporaires);
    cotes.reglagesTemporaires.clear();
    attendreEcoutes();
}

// Goes straight to the proposal when no listen is pending; otherwise executerEtape makes the same
// test on later ticks.
void ChefMix::attendreEcoutes()
{
    if (toutesEcoutesTerminees())
    {
        proposer();
        return;
    }

    suivi.etat = EtatChef::AttenteReglages;
    suivi.statut = "Justel, Souflan et Portane finissent d'écouter tes pistes…";
    notifier();
}

//==============================================================================
int ChefMix::familleMembre (const juce::String& nomPiste) const
{
    return familleParTranchel (nomPiste, familleParNom (nomPiste.toStdString()));
}

// Prefers the family already concluded for that track; an index of -1 or past the end of
// famillesPistes falls back on the track's name.
int ChefMix::familleDePiste (int indexPiste, const juce::String& nomPiste) const
{
    if (indexPiste >= 0 && (size_t) indexPiste < conclusions.famillesPistes.size())
        return conclusions.famillesPistes[(size_t) indexPiste];

    return familleMembre (nomPiste);
}

void ChefMix::reglerResonances()
{
    entendu.reglagesEcoute.clear();

    for (const auto& [index, membre] : places.resonelParPiste)
    {
        // Earlier values are noted before anything is changed, and an entry already present is
        // kept because it is the older one. Noting again could record a listening setting as the
        // user's own.
        if (! aUneEntree (entendu.avantEcoute, membre))
            noterAvantListe (entendu.avantEcoute, membre, parametresResonel);

        if (! aUneEntree (entendu.avantEcoute, membre))
            continue;   // it publishes none of them

        auto nom = tranchePourPiste (index);

        if (nom.empty())
            nom = places.pistes[index].getProperty ("nom", {}).toString().toStdString();

        const auto liste = membres();
        const auto* resonel = chercherMembre (liste, membre);
        const auto pisteMembre = resonel != nullptr ? resonel->piste : juce::String();

        const int famille = familleParTranchel (pisteMembre, familleParNom (nom));

        // Nothing for a bus or the output.
        for (const auto& r : reglagesResonel (famille))
        {
            // A setting it does not publish has no value to give back: not sent.
            if (reglerParametre (membre, r.id, r.valeur))
                entendu.reglagesEcoute.push_back ({ membre, r.id, r.valeur });
        }
    }

    int regles = 0;

    // Counts plug-ins, not settings: a member that took three settings adds 1, and one that took
    // none adds 0.
    for (const auto& [index, membre] : places.resonelParPiste)
        if (aUneEntree (entendu.reglagesEcoute, membre))
            ++regles;

    suivi.nbResonel = regles;
}

// Describes each connected sibling, lets planifierRoles decide, then applies each plan in a fixed
// order: note the earlier values, send the settings, ask for the listen. A listen asked first
// could hear the plug-in with its old settings.
void ChefMix::reglerRoles()
{
    entendu.voixLumivo.clear();
    entendu.voixSifflan.clear();

    const auto liste = membres();
    std::map<juce::String, int> familles;      // one reading per track name
    std::vector<FrereRole> freres;

    for (const auto& m : liste)
    {
        auto famille = familles.find (m.piste);

        if (famille == familles.end())
            famille = familles.emplace (m.piste, familleMembre (m.piste)).first;

        const bool duMaster = m.numero == places.membreCollane || m.numero == places.membreCrestol || m.numero == places.membreLargeonMaster;
        freres.push_back ({ { m.numero, m.plugin.toStdString(), m.role.toStdString(), m.piste.toStdString() }, famille->second, duMaster,
                            lecteurParametres (m.numero) });
    }

    int roles = 0;

    for (const auto& c : planifierRoles (freres, suivi.intensite))
    {
        if (c.voixLumivo)
            entendu.voixLumivo.push_back (c.numero);

        if (c.voixSifflan)
            entendu.voixSifflan.push_back (c.numero);

        if (! c.remarque.empty())
            entendu.notesPrecoces.push_back (c.remarque);

        // A plan without settings may still ask for a voice listen. It is not counted in nbRoles
        // and leaves nothing to give back.
        if (c.reglages.empty())
        {
            if (c.ecouteVoix)
                demanderEcoute (c.numero, objetVar ({ { "instrument", "voix" } }));

            continue;
        }

        if (! aUneEntree (entendu.avantEcoute, c.numero))
        {
            // A sibling that does not publish one of these is not ours to set.
            const bool tousPublies = std::all_of (c.reglages.begin(), c.reglages.end(), [&] (const Reglage& r)
            {
                // NaN is the default here so that absence can be told from a real value: a setting
                // published at 0.0 is finite and passes. One missing setting drops the whole plan,
                // unlike in reglerResonances, which sends those it can.
                return std::isfinite (lireParametre (c.numero, r.id, std::numeric_limits<float>::quiet_NaN()));
            });

            if (! tousPublies)
                continue;

            for (const auto& r : c.reglages)
                entendu.avantEcoute.push_back ({ c.numero, r.id, lireParametre (c.numero, r.id, 0.0f) });
        }

        for (const auto& r : c.reglages)
        {
            reglerParametre (c.numero, r.id, r.valeur);
            entendu.reglagesEcoute.push_back ({ c.numero, r.id, r.valeur });
        }

        if (! c.instrument.empty())
        {
            const auto instrument = utf8 (c.instrument);
            ecoutesFreres.instrumentsEcoute[c.numero] = instrument;

            // souflanAttendu gives the member this listen has to wait for. The request is then
            // held in ecoutesDifferees, and the instrument kept above is what it will be sent
            // with.
            if (c.souflanAttendu != 0)
                ecoutesFreres.ecoutesDifferees[c.numero] = c.souflanAttendu;
            else
                demanderEcoute (c.numero, objetVar ({ { "instrument", instrument } }));
        }

        ++roles;

        if (c.ecouteVoix)
        {
            demanderEcoute (c.numero, objetVar ({ { "instrument", "voix" } }));
            ecoutesFreres.souflansEcoute.push_back (c.numero);
        }
    }

    // A request held for a denoiser that was never asked would wait for ever.
    for (auto it = ecoutesFreres.ecoutesDifferees.begin(); it != ecoutesFreres.ecoutesDifferees.end();)
    {
        // Checked after the whole loop, since a plan may come before that of the denoiser it waits
        // for. If member 7 is held for member 4, it stays held when 4 is in souflansEcoute;
        // otherwise it is asked now and removed.
        if (std::find (ecoutesFreres.souflansEcoute.begin(), ecoutesFreres.souflansEcoute.end(), it->second) != ecoutesFreres.souflansEcoute.end())
        {
            ++it;
            continue;
        }

        demanderEcoute (it->first, objetVar ({ { "instrument", ecoutesFreres.instrumentsEcoute[it->first] } }));
        it = ecoutesFreres.ecoutesDifferees.erase (it);
    }

    suivi.nbRoles = roles;
}
