/*
 * Forwards each call to one engine method with the same arguments in the same order, adding no
 * check, lock or conversion of its own. A test typically writes a state group through its
 * reference, runs a step, then reads the outcome from the same groups. Nothing is stored here but
 * references, so a step sees what the test wrote just before, and the test sees what the step
 * changed without building a new accessor. Several accessors on one engine therefore act on the
 * same state.
 */
#pragma once

// The tests' one way into the engine's private steps and state: ChefMix names this struct its
// friend. Built on the engine a test drives (MoteurEssai::acces), it hands out the state groups
// by reference and relays the steps that a test runs on their own; the panel's operations stay
// on the engine itself.

#include "mixauto/ChefMix.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// Cheap enough to build as a temporary for a single call, as MoteurEssai::acces() does. It owns
// nothing and must not outlive the engine. Its reference members let it be copied, but not
// assigned to another engine.
struct AccesEssaiMix
{
    // Binds every reference once, for the accessor's whole life. A new state group needs both a
    // field below and an initialiser here: a reference left unbound does not compile. Being
    // explicit, it keeps an engine from turning silently into an accessor.
    explicit AccesEssaiMix (ChefMix& m)
        : moteur (m), suivi (m.suivi), reperes (m.reperes), demandeTable (m.demandeTable), places (m.places),
          entendu (m.entendu), ecoutesFreres (m.ecoutesFreres), conclusions (m.conclusions), etape (m.etape),
          affinage (m.affinage), chaine (m.chaine), cotes (m.cotes)
    {
    }

    // Not a const reference: a const relay can still call a non-const engine method through it, so
    // const on a relay does not prove that the engine stays unchanged.
    ChefMix& moteur;
    SuiviMix& suivi;
    ChefMix::Reperes& reperes;
    ChefMix::DemandeTable& demandeTable;
    ChefMix::Places& places;
    ChefMix::Entendu& entendu;
    ChefMix::EcoutesFreres& ecoutesFreres;
    ChefMix::Conclusions& conclusions;
    ChefMix::Etape& etape;
    ChefMix::Affinage& affinage;
    ChefMix::Chaine& chaine;
    ChefMix::Cotes& cotes;

    //==============================================================================
    // Sibling parameters and places.
    bool reglerParametre (int membre, const juce::String& id, float valeur)    { return moteur.reglerParametre (membre, id, valeur); }
    void appliquerReglages (const std::vector<ReglagePlugin>& r)                { moteur.appliquerReglages (r); }
    float lireParametre (int membre, const juce::String& id, float defaut) const { return moteur.lireParametre (membre, id, defaut); }
    // The caller's own list l is passed on, not a copy, so entries the engine puts there are in
    // the test's list on return.
    void noterAvantNoms (std::vector<ReglagePlugin>& l, int membre, const std::vector<std::string>& ids) const { moteur.noterAvantNoms (l, membre, ids); }

    // N is deduced from the array, so three ids give N = 3 with nothing to spell out. The call
    // inside is fully checked only once a test uses it.
    template <size_t N>
    void noterAvantListe (std::vector<ReglagePlugin>& l, int membre, const std::array<const char*, N>& ids) const
    {
        moteur.noterAvantListe (l, membre, ids);
    }

    void restaurerEcoute()                                                      { moteur.restaurerEcoute(); }
    // Gives back a function, not an answer: membre is fixed here, and the test then calls the
    // result with an id and a value.
    std::function<bool (const juce::String&, float)> differeDuDefaut (int membre) const { return moteur.differeDuDefaut (membre); }
    bool multrelParDefaut (int membre) const                                    { return moteur.multrelParDefaut (membre); }
    void trouverPlugins()                                                       { moteur.trouverPlugins(); }
    std::string tranchePourPiste (int indexPiste) const                         { return moteur.tranchePourPiste (indexPiste); }
    // indexPiste is taken by reference and can carry a second result, so the test must pass an int
    // variable; a literal does not compile.
    std::string nomPourMembre (int membre, int& indexPiste) const               { return moteur.nomPourMembre (membre, indexPiste); }
    int familleParTranchel (const juce::String& nomPiste, int defaut) const     { return moteur.familleParTranchel (nomPiste, defaut); }
    void reconnaitrePiste (int indexPiste)                                      { moteur.reconnaitrePiste (indexPiste); }
    void neutraliserMaster()                                                    { moteur.neutraliserMaster(); }

    //==============================================================================
    // The companion program and the siblings' listens.
    std::optional<kolmeri::reseau::InfoMembre> trouverTable() const             { return moteur.trouverTable(); }
    bool demander (const juce::var& requete, const std::string& type, double delaiS) { return moteur.demander (requete, type, delaiS); }
    juce::var lireReponse() const                                               { return moteur.lireReponse(); }
    void demanderEcoute (int membre, const juce::var& cles)                     { moteur.demanderEcoute (membre, cles); }
    // Stays an int, unlike the bool for all members below: narrowing it would merge distinct
    // non-zero results.
    int ecouteTerminee (int membre)                                             { return moteur.ecouteTerminee (membre); }
    bool toutesEcoutesTerminees()                                               { return moteur.toutesEcoutesTerminees(); }
    void abandonner (const std::string& texte)                                  { moteur.abandonner (texte); }
    double maintenantMs() const                                                 { return moteur.maintenantMs(); }

    //==============================================================================
    // Listening and the proposal.
    void reglerResonances()                                                     { moteur.reglerResonances(); }
    int familleDePiste (int indexPiste, const juce::String& nomPiste) const     { return moteur.familleDePiste (indexPiste, nomPiste); }
    void reglerRoles()                                                          { moteur.reglerRoles(); }
    void ecrireJournal()                                                        { moteur.ecrireJournal(); }
    // Returned by value, so the test's copy stays put while the engine moves on. Passed to
    // essai::mixAuVert, it centres the bands in these zones: one from -10 to -6 gives -8.
    ZonesBandes zonesBandes() const                                             { return moteur.zonesBandes(); }
    void preparerComparaison()                                                  { moteur.preparerComparaison(); }

    //==============================================================================
    // The refinement steps and their rounds.
    void etapeCouleurLargeur()                                                  { moteur.etapeCouleurLargeur(); }
    void etapeCompresseurs()                                                    { moteur.etapeCompresseurs(); }
    void etapeEquilibre()                                                       { moteur.etapeEquilibre(); }
    void etapeNiveauKick()                                                      { moteur.etapeNiveauKick(); }
    // The instant is an argument, so a test can run a round at a chosen time without waiting for
    // it.
    void tourNiveauKick (double maintenant)                                     { moteur.tourNiveauKick (maintenant); }
    void etapeMultrel()                                                         { moteur.etapeMultrel(); }
    void tourMultrel()                                                          { moteur.tourMultrel(); }
    void etapeColle()                                                           { moteur.etapeColle(); }
    void tourColle (double maintenant)                                          { moteur.tourColle (maintenant); }
    void etapeVolumeFinal()                                                     { moteur.etapeVolumeFinal(); }
    void tourVolumeFinal (double maintenant)                                    { moteur.tourVolumeFinal (maintenant); }
    // Two doubles, loudness first and crete second, as in deciderVolume; swapped, they would still
    // compile.
    void reglerVolumeFinal (double loudness, double crete)                      { moteur.reglerVolumeFinal (loudness, crete); }
    void etapeVerification()                                                    { moteur.etapeVerification(); }
    void tourVerification (double maintenant)                                   { moteur.tourVerification (maintenant); }
    // Takes the measures directly, so a gauge can be tried without playing audio: start from
    // essai::mixAuVert(), then move one field, such as loudness from its -12.
    void verifierJauges (const Mesures& m)                                      { moteur.verifierJauges (m); }
};
