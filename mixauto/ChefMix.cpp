/*
 * Runs the mixing session from a timer: each tick either waits for the companion program's one
 * outstanding reply or moves the current step on. Requests go out through the leader, and answers
 * are read back from the last message held for each member, so everything here works by polling.
 * During listening and adjusting, reglerParametre notes a parameter's earlier value before it
 * sends a new one, and rendre sends the noted values back according to the state being left.
 * Members are tied to host tracks by name in trouverPlugins, then by ear in reconnaitrePiste.
 */
#include "ChefMix.h"

#include "plateforme/Plateforme.h"
#include "mixauto/Appariement.h"
#include "mixauto/OutilsMix.h"
#include "mixauto/Vocabulaire.h"

#include <cmath>

using kolmeri::reseau::InfoMembre;
using kolmeri::reseau::objetVar;

namespace
{
    // Passed as the default of a read, it lets a caller tell an unpublished parameter from one
    // whose value really is 0.
    constexpr float nonNombre = std::numeric_limits<float>::quiet_NaN();

    /** The "brut" of the first element of a published parameter array with that id. A JSON null
        is how a sibling's NaN arrives: it counts as not published. */
    float brutDans (const juce::var& parametres, const juce::String& id, float defaut)
    {
        if (const auto* tableau = parametres.getArray())
        {
            for (const auto& element : *tableau)
            {
                const auto* objet = element.getDynamicObject();

                if (objet == nullptr || objet->getProperty ("id").toString() != id || ! objet->hasProperty ("brut"))
                    continue;

                const auto& brut = objet->getProperty ("brut");

                // The search goes on after a null, so a later element with the same id can still
                // answer; defaut is returned only when none does.
                if (brut.isVoid())
                    continue;

                return (float) (double) brut;
            }
        }

        return defaut;
    }

    // The order of the list is kept, because the matching takes the first suitable member and
    // expects ascending numbers.
    std::vector<MembreVu> vues (const std::vector<InfoMembre>& liste)
    {
        std::vector<MembreVu> resultat;
        resultat.reserve (liste.size());

        for (const auto& m : liste)
            resultat.push_back ({ m.numero, m.plugin.toStdString(), m.role.toStdString(), m.piste.toStdString() });

        return resultat;
    }

    /** The six band levels of a sibling's "mesures", when it has exactly six numbers. */
    std::optional<std::array<double, 6>> bandesDe (const juce::var& message)
    {
        const auto* tableau = message.getProperty ("bandes", {}).getArray();

        if (tableau == nullptr || tableau->size() != 6)
            return std::nullopt;

        std::array<double, 6> bandes {};

        for (int k = 0; k < 6; ++k)
        {
            // One band that is not a number rejects the whole set: a zero in its place would count
            // as a real level in the comparison with the solo.
            if (! estNombre ((*tableau)[k]))
                return std::nullopt;

            bandes[(size_t) k] = (double) (*tableau)[k];
        }

        return bandes;
    }
}

//==============================================================================
ChefMix::ChefMix (VueProcesseur& proprietaire)
    : horloge ([] { return plateforme::maintenantMs(); }),
      compteurMs ([] { return juce::Time::getMillisecondCounter(); }),
      processeur (proprietaire)
{
}

ChefMix::~ChefMix()
{
    stopTimer();

    // The plug-in is being removed mid-run: the leader still lives, so the solos and the
    // plug-ins are given back; nothing waits for a reply and nobody is told.
    if (processeur.leader() != nullptr)
        rendre (suivi.etat);
}

// Needs a leader. Code that sends only after finding a member meets this, since membres() is empty
// without one.
kolmeri::reseau::Chef& ChefMix::chef() const
{
    jassert (processeur.leader() != nullptr);   // the processor builds its leader before the engine
    return *processeur.leader();
}

// Returned by value: a caller that keeps a pointer to a member must hold the list in a local for
// as long as it uses that pointer.
std::vector<InfoMembre> ChefMix::membres() const
{
    return processeur.leader() != nullptr ? processeur.leader()->listeMembres() : std::vector<InfoMembre>();
}

void ChefMix::notifier()
{
    if (surChangement)
        surChangement();
}

//==============================================================================
void ChefMix::relirePistes()
{
    if (suivi.enAttente || (suivi.etat != EtatChef::Repos && suivi.etat != EtatChef::Proposition))
        return;

    // Reached from rest or from a proposal. If no companion is found under a proposal, abandonner
    // also gives back the settings that listening left in place.
    entendu.essaisSolo = 0;

    if (! trouverTable().has_value())
    {
        abandonner ("Lance d'abord Kolmeri Mix : c'est lui qui pilote les faders et les solos de ton logiciel.");
        return;
    }

    suivi.arretSurErreur = false;
    suivi.statut = "Je relis tes pistes (comme elles sont maintenant dans ta table de mixage)…";
    // Started before the request: when demander finds no companion it calls abandonner, which
    // stops the timer again. The reply handler can be set after sending, because replies are only
    // picked up on a later tick.
    startTimer (periodeTickMs);

    if (demander (objetVar ({ { "type", "inventaire" } }), "pistes", delaisCompagnon::inventaire))
        demandeTable.suiteReponse = [this] (const juce::var&) { lancerEcoute(); };

    notifier();
}

void ChefMix::arreter()
{
    const int etat = suivi.etat;

    // The inventory that starts a run may take minutes: stopping cancels it, so the run never
    // starts playback or solos by itself afterwards.
    if (estEnEcoute (etat) || attendInventaire (etat, suivi.enAttente))
        abandonner ("Écoute arrêtée. Tes solos et ton master ont été rendus.");
    else if (estEnReglage (etat))
        abandonner ("Arrêté. Tes plugins sont revenus comme avant.");
    else
        return;

    suivi.arretSurErreur = false;   // asked by the user: not a failure
    // abandonner has already notified with the error flag raised; this second call lets the
    // listener see it cleared.
    notifier();
}

void ChefMix::reglerCible (float lufs)
{
    if (suivi.enAttente)
        return;

    processeur.ecrireCibleLufs (bornerCible (lufs));
    apresReglage();
}

void ChefMix::reglerStyle (int style)
{
    if (suivi.enAttente)
        return;

    processeur.ecrireStyleMix (bornerStyle (style));
    apresReglage();
}

void ChefMix::reglerIntensite (int intensite)
{
    if (suivi.enAttente)
        return;

    suivi.intensite = bornerIntensite (intensite);
    apresReglage();
}

// Shared end of the three setters. A standing proposal is made again if tracks were measured; in
// any other state the new setting is only announced.
void ChefMix::apresReglage()
{
    if (suivi.etat == EtatChef::Proposition && ! entendu.mesuresPistes.empty())
        proposer();
    else
        notifier();
}

float ChefMix::lireCible() const   { return processeur.lireCibleLufs(); }
int ChefMix::lireStyle() const     { return processeur.lireStyleMix(); }

bool ChefMix::pistesConnues() const
{
    const auto table = trouverTable();

    if (! table.has_value())
        return false;

    // Its last track list, not its last message: every later reply replaces that one.
    const auto* liste = table->dernieresPistes.getArray();
    return liste != nullptr && ! liste->isEmpty();
}

//==============================================================================
void ChefMix::timerCallback()
{
    const double maintenant = maintenantMs();

    // Nothing of the run moves while the companion program owes a reply.
    if (suivi.enAttente)
    {
        livrerReponse (maintenant);
        return;
    }

    // Done before the step runs, so a finished denoiser's settings are sent, and the members
    // waiting for it are asked to listen, before the step looks at its own progress.
    if (estEnEcoute (suivi.etat) && ! ecoutesFreres.souflansEcoute.empty())
        recueillirEcoutes();

    executerEtape (maintenant);
}

void ChefMix::livrerReponse (double maintenant)
{
    const auto reponse = lireReponse();

    // The reply is looked for before the deadline is checked, so one that came in late but before
    // this tick is still accepted.
    if (estObjet (reponse))
    {
        // Cleared before the handler runs: a handler that calls demander sets it again, and
        // clearing it afterwards would lose that new wait.
        suivi.enAttente = false;

        // Out of the slot before it runs: the handler may arm the next request.
        auto suite = std::move (demandeTable.suiteReponse);
        demandeTable.suiteReponse = nullptr;

        if (suite)
            suite (reponse);

        notifier();
    }
    else if (maintenant > demandeTable.echeance)
    {
        abandonner (texteSansReponse (demandeTable.typeAttendu));
    }
}

// Ends the run from whatever state it is in: a timeout, a lost companion and the user's stop all
// come through here.
void ChefMix::abandonner (const std::string& texte)
{
    // Kept because suivi.etat is put to rest below, while the state being left decides what rendre
    // gives back and whether the fader note is added.
    const int etat = suivi.etat;

    suivi.arretSurErreur = true;
    suivi.statut = texte;
    suivi.etat = EtatChef::Repos;
    suivi.enAttente = false;
    demandeTable.suiteReponse = nullptr;

    rendre (etat);

    // The host's own undo is the only way back for faders that the companion program moved.
    if ((estEnReglage (etat) || etat == EtatChef::Comparaison) && cotes.fadersDemandes)
        suivi.statut += " Tes plugins sont revenus comme avant ; pour les faders, Cmd+Z dans ton logiciel.";

    processeur.ecrireGainSortie (0.0f);
    stopTimer();
    notifier();
}

// Works from the state passed in, not from suivi.etat, which abandonner has already reset. At rest
// no branch applies and nothing is sent.
void ChefMix::rendre (int etat)
{
    if (estEnEcoute (etat))
    {
        // A companion that has left the link cannot release its solos, but the plug-in settings
        // below are still given back.
        if (const auto table = trouverTable())
            chef().envoyerA (table->numero, objetVar ({ { "type", "solos-off" } }));

        if (! cotes.reglagesTemporaires.empty())
        {
            appliquerReglages (cotes.reglagesTemporaires);
            cotes.reglagesTemporaires.clear();
        }

        restaurerEcoute();
    }
    else if (etat == EtatChef::Proposition)
    {
        // The roles, resonances and denoiser results are still in place under the proposal.
        restaurerEcoute();
    }
    else if (estEnReglage (etat) || etat == EtatChef::Comparaison)
    {
        // reglagesAvant also holds what was there before listening.
        appliquerReglages (cotes.reglagesAvant);

        // Sent after reglagesAvant, so for a parameter held in both lists the value from before
        // listening is the last one sent.
        if (etat == EtatChef::Comparaison)
            restaurerEcoute();

        entendu.avantEcoute.clear();
        entendu.reglagesEcoute.clear();
    }
}

//==============================================================================
bool ChefMix::reglerParametre (int membre, const juce::String& id, float valeur)
{
    // Member 0 means no such plug-in was found. A false result tells the caller that nothing was
    // sent, so it must not record the value as set.
    if (membre < 1 || ! std::isfinite (valeur))
        return false;

    const int etat = suivi.etat;

    if (estEnEcoute (etat) || estEnReglage (etat))
    {
        // Nothing goes to the user's session that could not be given back.
        const auto cle = id.toStdString();
        auto& avant = estEnEcoute (etat) ? entendu.avantEcoute : cotes.reglagesAvant;
        // While listening, a value already noted by neutraliserMaster counts as saved. Otherwise a
        // mix of 100 set to 0 for the measurement could be noted again as 0, and rendre, which
        // sends avantEcoute after reglagesTemporaires, would end on 0.
        const bool mis = trouverReglage (avant, membre, cle) >= 0
                      || (estEnEcoute (etat) && trouverReglage (cotes.reglagesTemporaires, membre, cle) >= 0);

        if (! mis)
        {
            const float actuelle = lireParametre (membre, id, nonNombre);

            if (! std::isfinite (actuelle))
                return false;

            // Only the first change is noted: a parameter going from 50 to 20 and then to 35 is
            // given back as 50.
            avant.push_back ({ membre, cle, actuelle });
        }

        if (estEnReglage (etat))
        {
            // One entry per member and parameter, holding the latest value sent, unlike the list
            // above, which holds the earliest.
            if (const int i = trouverReglage (cotes.reglagesRegles, membre, cle); i >= 0)
                cotes.reglagesRegles[(size_t) i].valeur = valeur;
            else
                cotes.reglagesRegles.push_back ({ membre, cle, valeur });
        }
    }

    chef().envoyerA (membre, objetVar ({ { "type", "regler" }, { "parametre", id }, { "brut", (double) valeur } }));
    return true;
}

// Sends without noting earlier values, since it serves to put noted ones back. Going through
// reglerParametre instead could refuse a value whose current reading is missing.
void ChefMix::appliquerReglages (const std::vector<ReglagePlugin>& reglages)
{
    for (const auto& r : reglages)
        if (r.membre >= 1 && std::isfinite (r.valeur))
            chef().envoyerA (r.membre, objetVar ({ { "type", "regler" }, { "parametre", utf8 (r.parametre) }, { "brut", (double) r.valeur } }));
}

// Looks in the member list and sends no request, so the answer is what the member has published.
// defaut covers both an absent member and an absent parameter.
float ChefMix::lireParametre (int membre, const juce::String& id, float defaut) const
{
    const auto liste = membres();
    const auto* m = chercherMembre (liste, membre);
    return m != nullptr ? brutDans (m->parametres, id, defaut) : defaut;
}

void ChefMix::noterAvantNoms (std::vector<ReglagePlugin>& liste, int membre, const std::vector<std::string>& ids) const
{
    if (membre < 1)
        return;

    const auto lire = lecteurParametres (membre);

    for (const auto& id : ids)
    {
        // A value noted earlier is kept, so calling this again after a change does not replace the
        // original with the changed one.
        if (trouverReglage (liste, membre, id) >= 0)
            continue;

        const float valeur = lire (id.c_str());

        // An unreadable parameter is left out of the list. While listening, reglerParametre then
        // refuses to change it too, because it cannot read it either.
        if (std::isfinite (valeur))
            liste.push_back ({ membre, id, valeur });
    }
}

// Emptying the lists after sending makes a second call harmless. reglagesEcoute goes with them
// because the values it describes are no longer in place.
void ChefMix::restaurerEcoute()
{
    appliquerReglages (entendu.avantEcoute);
    entendu.avantEcoute.clear();
    entendu.reglagesEcoute.clear();
}

void ChefMix::neutraliserMaster()
{
    // Earlier temporary values must have been given back by now, since clearing drops them. The
    // noting has to come before the first change below, or the neutral values would be taken for
    // the user's.
    cotes.reglagesTemporaires.clear();
    noterAvantListe (cotes.reglagesTemporaires, places.membreCollane, parametresCollane);
    noterAvantListe (cotes.reglagesTemporaires, places.membreCrestol, parametresCrestol);
    noterAvantNoms (cotes.reglagesTemporaires, places.membreMultrelMaster, { "mix" });

    reglerParametre (places.membreCollane, "mix", 0.0f);
    reglerParametre (places.membreCrestol, "entree", 0.0f);
    reglerParametre (places.membreCrestol, "delta", 0.0f);
    reglerParametre (places.membreMultrelMaster, "mix", 0.0f);
}

LecteurParametre ChefMix::lecteurParametres (int membre) const
{
    // One snapshot for a whole check: nothing changes between reads on this thread.
    const auto liste = membres();
    const auto* m = chercherMembre (liste, membre);
    const juce::var parametres = m != nullptr ? m->parametres : juce::var();

    // The reader holds its own var, so it stays usable after liste is gone. For an absent member
    // that var is void and each read gives NaN.
    return [parametres] (const char* id) { return brutDans (parametres, utf8 (id), nonNombre); };
}

std::function<bool (const juce::String&, float)> ChefMix::differeDuDefaut (int membre) const
{
    // Unlike lecteurParametres, this looks the member up again on each call, and it captures this,
    // so the returned function must not outlive the engine.
    return [this, membre] (const juce::String& id, float defaut)
    {
        return ::differeDuDefaut (lireParametre (membre, id, nonNombre), defaut);
    };
}

// The leading :: is needed here and below: unqualified, the name would find the member function,
// which takes a number and not a reader.
bool ChefMix::multrelParDefaut (int membre) const   { return ::multrelParDefaut (lecteurParametres (membre)); }
bool ChefMix::portaneParDefaut (int membre) const   { return ::portaneParDefaut (lecteurParametres (membre)); }
bool ChefMix::souflanParDefaut (int membre) const   { return ::souflanParDefaut (lecteurParametres (membre)); }

bool ChefMix::justelDejaRegle (int membre, bool& gammeChangee, bool& vitesseChangee, bool& humanizeChange) const
{
    return ::justelDejaRegle (lecteurParametres (membre), gammeChangee, vitesseChangee, humanizeChange);
}

//==============================================================================
std::map<int, int> ChefMix::associerPistes (const std::string& plugin) const
{
    // One name per track in the companion's order, unnamed tracks included as empty text, because
    // the keys of the resulting map are indices into places.pistes.
    std::vector<std::string> noms;

    if (const auto* liste = places.pistes.getArray())
        for (const auto& piste : *liste)
            noms.push_back (piste.getProperty ("nom", {}).toString().toStdString());

    return ::associerPistes (vues (membres()), plugin, noms);
}

void ChefMix::trouverPlugins()
{
    places.tranchelParPiste.clear();

    const auto liste = membres();
    const auto vus = vues (liste);

    places.membreCollane = membreUnique (vus, "Collane");
    places.membreCrestol = membreUnique (vus, "Crestol");
    places.membreTranchelMaster = membreSurSortie (vus, "Tranchel");
    places.membreLargeonMaster = membreSurSortie (vus, "Largeon");
    // Rebuilt from names alone, so pairs that reconnaitrePiste added by ear are dropped when this
    // runs again.
    places.tranchelParPiste = associerPistes ("Tranchel");
    places.resonelParPiste = associerPistes ("Resonel");

    places.membreMultrelMaster = 0;
    places.multrelsAEcouter.clear();

    for (const auto& m : liste)
    {
        if (m.plugin != "Multrel" || m.role != "plugin" || m.piste.isEmpty())
            continue;

        const auto piste = m.piste.toStdString();
        bool candidat = false;

        if (estSortie (piste))
        {
            // The first Multrel on an output is kept as the master's, whatever its settings,
            // because neutraliserMaster has to silence its effect during the measurements.
            if (places.membreMultrelMaster == 0)
                places.membreMultrelMaster = m.numero;

            candidat = true;
        }
        else
        {
            candidat = estBus (piste);
        }

        // Only a Multrel still at its defaults is asked to listen. Those on buses and further ones
        // on outputs qualify as well as the master's.
        if (candidat && ::multrelParDefaut (lecteurParametres (m.numero)))
            places.multrelsAEcouter.push_back (m.numero);
    }
}

std::string ChefMix::tranchePourPiste (int indexPiste) const
{
    const auto liste = membres();

    // Tranchel is tried before Resonel. A member that has left, or has no track name, passes the
    // search on to the second map instead of ending it.
    for (const auto* carte : { &places.tranchelParPiste, &places.resonelParPiste })
    {
        const auto trouve = carte->find (indexPiste);

        if (trouve == carte->end())
            continue;

        if (const auto* m = chercherMembre (liste, trouve->second); m != nullptr && m->piste.isNotEmpty())
            return m->piste.toStdString();
    }

    return {};
}

// Gives the host's name for the track when the member is matched, with its index. Otherwise it
// gives the member's own track name, or empty text if the member is gone, and indexPiste stays at
// -1.
std::string ChefMix::nomPourMembre (int membre, int& indexPiste) const
{
    indexPiste = -1;

    const auto liste = membres();
    const auto* m = chercherMembre (liste, membre);

    if (m == nullptr)
        return {};

    for (const auto& [index, numero] : associerPistes (m->plugin.toStdString()))
    {
        if (numero == membre)
        {
            indexPiste = index;
            return places.pistes[index].getProperty ("nom", {}).toString().toStdString();
        }
    }

    return m->piste.toStdString();
}

int ChefMix::familleParTranchel (const juce::String& nomPiste, int defaut) const
{
    for (const auto& m : membres())
    {
        // Names must be identical here, without the tolerance of associerPistes.
        if (m.plugin != "Tranchel" || m.piste != nomPiste)
            continue;

        // A missing instrument reads as 0, which is outside 1 to 12, so the search goes on to
        // another Tranchel with the same track name.
        const int code = codeInstrument (lireParametre (m.numero, "instrument", 0.0f));

        if (code >= 1 && code <= 12)
            return familleInstrument (code);
    }

    return defaut;
}

void ChefMix::reconnaitrePiste (int indexPiste)
{
    // A pair already made is never replaced by ear, and the index must have a measurement before
    // it is used below.
    if (places.tranchelParPiste.count (indexPiste) != 0 || indexPiste < 0 || (size_t) indexPiste >= entendu.mesuresPistes.size())
        return;

    const auto& solo = entendu.mesuresPistes[(size_t) indexPiste];

    if (! solo.valide || ! solo.bandesValides)
        return;

    // Members already tied to a track are set aside, so one Tranchel cannot end up serving two
    // tracks.
    std::set<int> dejaPris;

    for (const auto& [index, numero] : places.tranchelParPiste)
        dejaPris.insert (numero);

    const auto maintenant = compteurMs();
    const auto& piste = places.pistes[indexPiste];
    const auto& db = piste.getProperty ("db", {});
    // A track without a fader level is compared as if its fader stood at 0 dB.
    const double fader = db.isVoid() ? 0.0 : (double) db;

    const InfoMembre* gagnant = nullptr;
    double meilleur = std::numeric_limits<double>::infinity();
    const auto liste = membres();

    for (const auto& m : liste)
    {
        // The unsigned difference survives the wrap of the millisecond counter: a message seen at
        // 4294967000 and compared at 200 is 496 ms old, which is fresh enough.
        if (m.plugin != "Tranchel" || dejaPris.count (m.numero) != 0 || estSortie (m.piste.toStdString())
            || (juce::uint32) (maintenant - m.vuA) > fraicheurMesuresMs)
            continue;

        const auto& message = m.dernierMessage;
        const auto& lufs = message.getProperty ("lufs", {});
        const auto bandes = bandesDe (message);

        if (! aDesMesures (m) || ! estNombre (lufs) || ! bandes.has_value())
            continue;

        const double ecart = ecartEcoute (*bandes, (double) lufs, solo, fader);

        // The strict comparison leaves a tie with the member listed first, and a NaN score can
        // never win.
        if (ecart < meilleur)
        {
            meilleur = ecart;
            gagnant = &m;
        }
    }

    if (gagnant == nullptr || ! (meilleur <= ecartReconnaissanceMax))
        return;

    places.tranchelParPiste[indexPiste] = gagnant->numero;
    suivi.nbTranchel = (int) places.tranchelParPiste.size();
    entendu.notesPrecoces.push_back ("« " + piste.getProperty ("nom", {}).toString().toStdString()
                                     + " » : son Tranchel est au nom de « " + gagnant->piste.toStdString()
                                     + " » (le nom de la piste et celui de la tranche diffèrent) — reconnu à l'écoute.");
}

//==============================================================================
std::optional<InfoMembre> ChefMix::trouverTable() const
{
    const auto liste = membres();

    // The pointer leads into the local list, so the member is copied out before that list is
    // destroyed.
    if (const auto* table = trouverCompagnon (liste))
        return *table;

    return std::nullopt;
}

// Serves one request at a time: a second call before the reply would overwrite the expected type,
// number and deadline of the first. On failure the run has already been abandoned, so the caller
// must not set a handler.
bool ChefMix::demander (const juce::var& requete, const std::string& typeReponse, double delaiS)
{
    const auto table = trouverTable();

    if (! table.has_value())
    {
        abandonner ("Kolmeri Mix n'est plus branché.");
        return false;
    }

    // The number is written into the caller's own object. It rises with each request, so a
    // leftover reply to an earlier one can be told apart.
    if (auto* objet = requete.getDynamicObject())
        objet->setProperty ("n", ++demandeTable.numeroDemande);

    demandeTable.typeAttendu = typeReponse;
    demandeTable.echeance = maintenantMs() + delaiS * 1000.0;
    suivi.enAttente = true;
    chef().envoyerA (table->numero, requete);
    return true;
}

// A void result means not yet; livrerReponse asks again on the next tick until the deadline
// passes.
juce::var ChefMix::lireReponse() const
{
    const auto table = trouverTable();

    // Anyone on the link may announce itself as the companion: its last message may be anything.
    if (! table.has_value() || ! estObjet (table->dernierMessage))
        return {};

    const auto& message = table->dernierMessage;
    const auto numero = kolmeri::reseau::lireEntier (message.getProperty ("n", {}));

    if (! estReponseAttendue (message.getProperty ("type", {}).toString().toStdString(), numero.has_value(),
                              numero.value_or (0), demandeTable.typeAttendu, demandeTable.numeroDemande))
        return {};

    return message;
}

//==============================================================================
void ChefMix::demanderEcoute (int membre, const juce::var& cles)
{
    if (membre < 1)
        return;

    // A copy: the caller's object is left as it was.
    juce::DynamicObject::Ptr objet = estObjet (cles) ? cles.getDynamicObject()->clone() : new juce::DynamicObject();
    objet->setProperty ("type", "ecoute-chef");
    objet->setProperty ("n", ++ecoutesFreres.compteurEcoutes);

    ecoutesFreres.demandesEcoute[membre] = { ecoutesFreres.compteurEcoutes, maintenantMs() };
    // Without this, ecouteTerminee would report the member's previous result as the answer to the
    // new request.
    ecoutesFreres.resultatsEcoute.erase (membre);
    chef().envoyerA (membre, juce::var (objet.get()));
}

int ChefMix::ecouteTerminee (int membre)
{
    if (ecoutesFreres.resultatsEcoute.count (membre) != 0)
        return EtatEcoute::Finie;

    const auto demande = ecoutesFreres.demandesEcoute.find (membre);

    if (demande == ecoutesFreres.demandesEcoute.end())
        return EtatEcoute::Abandonnee;

    const auto liste = membres();

    if (const auto* m = chercherMembre (liste, membre))
    {
        const auto ecoute = m->dernierMessage.getProperty ("ecouteChef", {});

        if (estObjet (ecoute) && kolmeri::reseau::lireEntier (ecoute["n"]) == demande->second.n)
        {
            if ((bool) ecoute["fini"])
            {
                // Stored on first sight, because the member's next message may no longer carry it.
                // Later calls answer from this copy.
                ecoutesFreres.resultatsEcoute[membre] = ecoute;
                return EtatEcoute::Finie;
            }

            // Kept: a later message without the result does not undo the acknowledgement.
            demande->second.accusee = true;
        }
    }

    // A member that has left the list is treated like a silent one: the time since the request
    // decides when to give up.
    return etatEcouteEnCours (demande->second, demande->second.accusee, maintenantMs());
}

void ChefMix::recueillirEcoutes()
{
    for (const int u : std::vector<int> (ecoutesFreres.souflansEcoute))
    {
        if (ecoutesFreres.ecoutesRecueillies.count (u) != 0)
            continue;

        const int etat = ecouteTerminee (u);

        if (etat == EtatEcoute::EnCours)
            continue;

        // Marked before its settings are applied, so each denoiser is collected once and later
        // ticks do not send them again.
        ecoutesFreres.ecoutesRecueillies.insert (u);

        // A denoiser that was given up changes no settings, but the members waiting for it are
        // still released below; otherwise toutesEcoutesTerminees would stay false.
        if (etat == EtatEcoute::Finie)
        {
            const auto reglages = ecoutesFreres.resultatsEcoute[u].getProperty ("resultat", {}).getProperty ("reglages", {});

            if (auto* objet = reglages.getDynamicObject())
            {
                for (const auto& propriete : objet->getProperties())
                {
                    const auto id = propriete.name.toString();
                    const auto cle = id.toStdString();

                    // A JSON null is no value: nothing is set for it.
                    if (! estNombre (propriete.value) && ! propriete.value.isBool())
                        continue;

                    // Switches travel as numbers too: true becomes 1 and false becomes 0.
                    const float valeur = (float) (double) propriete.value;

                    // A refused change was never sent, so it must not appear in reglagesEcoute as
                    // a value in place.
                    if (! reglerParametre (u, id, valeur))
                        continue;

                    bool trouve = false;

                    for (auto& r : entendu.reglagesEcoute)
                    {
                        if (r.membre == u && r.parametre == cle)
                        {
                            r.valeur = valeur;
                            trouve = true;
                        }
                    }

                    if (! trouve)
                        entendu.reglagesEcoute.push_back ({ u, cle, valeur });
                }
            }
        }

        // What waited for this denoiser now listens to the cleaned track.
        for (auto it = ecoutesFreres.ecoutesDifferees.begin(); it != ecoutesFreres.ecoutesDifferees.end();)
        {
            if (it->second != u)
            {
                ++it;
                continue;
            }

            const int attente = it->first;
            // The count check avoids inserting an empty entry through operator[] for a member with
            // no noted instrument.
            const auto instrument = ecoutesFreres.instrumentsEcoute.count (attente) != 0 ? ecoutesFreres.instrumentsEcoute[attente] : juce::String();
            demanderEcoute (attente, objetVar ({ { "instrument", instrument } }));
            ecoutesFreres.ecoutesApresDebruiteur.insert (attente);
            it = ecoutesFreres.ecoutesDifferees.erase (it);
        }
    }
}

bool ChefMix::toutesEcoutesTerminees()
{
    // Collecting comes first because it can start new listening: if denoiser 4 has just finished
    // and member 7 waited for it, 7 is asked here, then found still running below, and the answer
    // is false.
    recueillirEcoutes();

    std::vector<int> demandes;

    for (const auto& [membre, demande] : ecoutesFreres.demandesEcoute)
        demandes.push_back (membre);

    for (const int membre : demandes)
        if (ecouteTerminee (membre) == EtatEcoute::EnCours)
            return false;

    // A member still waiting has no request out for that wait, so the loop above cannot be relied
    // on to see it.
    return ecoutesFreres.ecoutesDifferees.empty();
}
