#pragma once

#include <juce_events/juce_events.h>

#include "analyse/Mesures.h"
#include "mixauto/ChaineMaster.h"
#include "mixauto/CouleurLargeur.h"
#include "mixauto/Demandes.h"
#include "mixauto/ParametresFreres.h"
#include "mixauto/ReglageCompresseurs.h"
#include "mixauto/SuiviMix.h"
#include "mixauto/VueProcesseur.h"
#include "reseau/Chef.h"

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

//==============================================================================
/** The auto-mix engine. Owned by the processor for its whole life: built last, deleted first.

    Message thread only, and no lock: the 50 ms tick, the companion program's reply handlers it
    calls, the panel's operations and the link's callbacks all run there. It sees the processor
    only through VueProcesseur: the analysis snapshot is read by copy, the settings are atomics.
    Every time stamp and deadline is on the engine clock (maintenantMs), which a test may replace
    to run long waits without sleeping.

    Idle after construction: the timer runs only during a run. */
class ChefMix final : public juce::Timer
{
public:
    explicit ChefMix (VueProcesseur& proprietaire);

    /** Deleted before the leader: releases the solos and gives back what the current phase
        changed, best effort and without waiting for a reply, then stops the timer. */
    ~ChefMix() override;

    //==============================================================================
    // The panel's operations.

    /** Starts a run ("Écouter et proposer"): asks the companion program for its tracks. Ignored
        while a reply is awaited, and outside Repos and Proposition. */
    void relirePistes();

    /** Stops a listening or adjusting run, or the track inventory awaited to start one, and
        gives back what it changed; nothing otherwise. */
    void arreter();

    /** Store the clamped setting; in Proposition the proposal is rebuilt from what was heard.
        Ignored while a reply is awaited. */
    void reglerCible (float lufs);
    void reglerStyle (int style);
    void reglerIntensite (int intensite);

    /** The stored loudness target (LUFS) and style. */
    float lireCible() const;
    int lireStyle() const;

    /** The companion program has published a non-empty track list. */
    bool pistesConnues() const;

    /** In Proposition, notes the before side, sends the proposal and runs the refinement steps;
        in Comparaison, switches to the after side. Ignored while a reply is awaited. */
    void appliquer();

    /** In Comparaison on the after side, switches to the before side. */
    void ecouterAvant();

    /** In Comparaison, keeps the after side (switching back to it first when the before is
        heard) and returns to Repos. */
    void garder();

    /** In Proposition or Comparaison, gives back everything as it was before the run and returns
        to Repos (in Comparaison the before side is sent first). */
    void annuler();

    /** The run as the panel shows it; the panel copies it whole after each change notice. */
    const SuiviMix& lireSuivi() const   { return suivi; }

    /** The 50 ms tick: delivers an awaited reply, or runs the current state's step. */
    void timerCallback() override;

    /** Message thread: called after every visible change; set and cleared by the panel. */
    std::function<void()> surChangement;

    /** The engine clock, in ms (the high-resolution counter unless a test replaces it). */
    std::function<double()> horloge;

    /** The link's millisecond counter, the time base of InfoMembre::vuA. */
    std::function<juce::uint32()> compteurMs;

private:
    /** The tests' one way to the steps and the state below (tests/mixauto/AccesEssaiMix.h). */
    friend struct AccesEssaiMix;

    /** Stops the run with this status text, returns to Repos and gives back what the current
        phase changed; the output gain goes back to 0 dB and the timer stops. */
    void abandonner (const std::string& texte);

    double maintenantMs() const   { return horloge(); }

    //==============================================================================
    // Sibling parameters.

    /** Sends {"type": "regler", "parametre": id, "brut": value}; nothing for a member below 1 or
        a value that is not finite. During a listening or adjusting run the first send of a pair
        first notes its published value in that phase's before list, and a pair with no published
        value is not sent; what an adjusting step sends is kept in reglagesRegles. True when sent. */
    bool reglerParametre (int membre, const juce::String& id, float valeur);

    /** Sends a saved side or before list as it is, in order (same skips as reglerParametre). */
    void appliquerReglages (const std::vector<ReglagePlugin>& reglages);

    /** The plain value ("brut") that the member publishes for that id, else the default. */
    float lireParametre (int membre, const juce::String& id, float defaut) const;

    /** Appends the member's current values not yet in the list (first saved value wins); ids it
        does not publish are skipped. */
    void noterAvantNoms (std::vector<ReglagePlugin>& liste, int membre, const std::vector<std::string>& ids) const;

    template <size_t N>
    void noterAvantListe (std::vector<ReglagePlugin>& liste, int membre, const std::array<const char*, N>& ids) const
    {
        noterAvantNoms (liste, membre, std::vector<std::string> (ids.begin(), ids.end()));
    }

    /** Gives back the values recorded before the listening-time settings, and forgets both. */
    void restaurerEcoute();

    /** Sets the master glue, clipper and multiband aside (values into reglagesTemporaires). */
    void neutraliserMaster();

    /** A reader of one member's published values over one snapshot (NaN when missing). */
    LecteurParametre lecteurParametres (int membre) const;

    /** Bound to one member: id, factory value -> the value is missing or differs. */
    std::function<bool (const juce::String&, float)> differeDuDefaut (int membre) const;

    bool multrelParDefaut (int membre) const;
    bool portaneParDefaut (int membre) const;
    bool souflanParDefaut (int membre) const;
    bool justelDejaRegle (int membre, bool& gammeChangee, bool& vitesseChangee, bool& humanizeChange) const;

    //==============================================================================
    // Which sibling sits where.

    /** Finds the master siblings, the track Tranchels and Resonels, and the Multrels to listen. */
    void trouverPlugins();

    /** Track index -> member number for that plug-in word, by track name. */
    std::map<int, int> associerPistes (const std::string& plugin) const;

    /** The track name that the track's Tranchel (else its Resonel) shows; empty when none. */
    std::string tranchePourPiste (int indexPiste) const;

    /** The companion program's name of the member's track (its index in indexPiste, -1 when not
        matched), else the member's own track name. */
    std::string nomPourMembre (int membre, int& indexPiste) const;

    /** Family set on the track's Tranchel ("instrument"), else the default. */
    int familleParTranchel (const juce::String& nomPiste, int defaut) const;

    /** After a solo: a Tranchel whose track name matched nothing may be recognised by its meters. */
    void reconnaitrePiste (int indexPiste);

    //==============================================================================
    // The companion program.

    /** The first listed member with the role "table". */
    std::optional<kolmeri::reseau::InfoMembre> trouverTable() const;

    /** Numbers and sends a request and arms the wait for its reply; without the companion
        program the run stops and false is returned. The caller then sets suiteReponse. */
    bool demander (const juce::var& requete, const std::string& typeReponse, double delaiS);

    /** The awaited reply when it has arrived, else void. */
    juce::var lireReponse() const;

    //==============================================================================
    // Sibling listen requests.

    /** Sends "ecoute-chef" with the caller's keys and a new request number. */
    void demanderEcoute (int membre, const juce::var& cles);

    /** EtatEcoute of the member's last request. */
    int ecouteTerminee (int membre);

    /** Applies the results of the denoisers that finished, then sends what waited for them. */
    void recueillirEcoutes();

    /** Every sent request has ended and none is held back. */
    bool toutesEcoutesTerminees();

    //==============================================================================
    // Listening phase, and the role plug-ins set before the whole-mix window.

    /** Reply handlers of the listening phase; the tick calls them with the awaited reply. */
    void surLectureFaite (const juce::var& reponse);
    void surSoloFait (const juce::var& reponse, const std::string& nomPiste);
    void surSolosOffFait (const juce::var& reponse);

    /** End of the solos: the proposal at once when every listening sibling has answered, else
        the wait in AttenteReglages. */
    void attendreEcoutes();

    /** Track Resonels: a starting point by family (old values into avantEcoute). */
    void reglerResonances();

    /** The other role plug-ins on the tracks, by family and intensity, and the listen requests. */
    void reglerRoles();

    /** The family the proposal found for the track, else from its Tranchel, else from its name. */
    int familleDePiste (int indexPiste, const juce::String& nomPiste) const;

    //==============================================================================
    // Applying the proposal, the before/after comparison and the ends of a run (keep, undo).

    /** "faders-faits": the positions the companion program reports go into the fader lines, then
        the compressor step. Called by the tick with the reply. */
    void surFadersFaits (const juce::var& reponse);

    /** Collects the after side of everything the run set and enters Comparaison on the after
        side. Sends nothing: the plug-ins already hold those values. */
    void preparerComparaison();

    /** Sends one whole side (true = after), then asks the companion program to put the faders
        back to that side's positions. */
    void comparer (bool apres);

    /** Records the side now heard and says so in the status line. */
    void annoncerComparaison (bool apres);

    /** The ends of a keep and of an undo: Repos, output gain at 0 dB, timer stopped. */
    void conserverProposition();
    void revenirAvant();

    /** One pair of the after side: its value is overwritten, or the pair appended. */
    void noterApres (int membre, const std::string& id, float valeur);

    //==============================================================================
    // Master chain: kick and mix levels, multiband listen, glue, final loudness.

    /** Step starters; the tick runs their rounds in NiveauKick, EcouteMultrel, Colle, VolumeFinal. */
    void etapeNiveauKick();
    void etapeMultrel();
    void etapeColle();
    void etapeVolumeFinal();

    /** The glue when there is a Collane, else the final loudness. */
    void apresMultrel();

    void tourNiveauKick (double maintenant);
    void tourMultrel();
    void tourColle (double maintenant);
    void tourVolumeFinal (double maintenant);

    /** One loudness round from this plug-in's live loudness (LUFS) and true peak (dBTP). */
    void reglerVolumeFinal (double loudness, double crete);

    /** Moves the track's Tranchel volume and its proposal line (made when missing). */
    void corrigerNiveau (int indexPiste, int membre, double decalage, double supplement);

    //==============================================================================
    // Colour and width of the whole mix (CouleurLargeur), and the track colour correction.

    /** Starts the step: the master EQ neutral, the Largeon's crossovers and current widths. */
    void etapeCouleurLargeur();

    /** One tick of the step (after the playback guard): a reading every master period. */
    void tourCouleurLargeur (double maintenant);

    /** The master chain: the kick level when there is something to level, else the multiband. */
    void apresCouleur();

    /** The band zones: the ready reference's bands ±1 dB, else the ranges of the vocal mode. */
    ZonesBandes zonesBandes() const;

    /** Moves the Tranchel EQ bands of the tracks that make each out-of-place band of m; true
        when at least one band was sent. verification: only the bands out of their zone. */
    bool toucheEqPistes (const Mesures& m, bool verification);

    /** The track's power in a band of the mix, with the gain the proposal gives it. */
    double energieBandePiste (int indexPiste, int bande) const;

    //==============================================================================
    // Proposal builder, stereo placement and voice-sibling results.

    /** Puts the pan on the proposal line of the track's Tranchel, or on a new placement line
        placed before the extra lines. */
    void placerStereo (int indexPiste, float pan);

    /** Appends the Justel, Souflan and Portane lines and notes made from what they heard. */
    void appliquerEcoutesVoix();

    //==============================================================================
    // Track compressors and balance: the two refinement steps after the proposal is applied.

    /** Starts Compresseurs, or goes straight on when there is nothing to adjust. */
    void etapeCompresseurs();
    void apresCompresseurs();

    /** Starts EquilibreCompresseurs, or goes straight on when no Tranchel can be measured. */
    void etapeEquilibre();
    void apresEquilibre();

    /** One tick of each step's rounds (after the playback guard). */
    void tourCompresseurs (double maintenant);
    void tourEquilibre (double maintenant);

    //==============================================================================
    // Journal of the run: one file describing what was heard and proposed, never read back.

    /** Replaces `journal` with the journal of this proposal. analyses: its track records (families
        after the stack detection); reference: the ready reference's measurements, else null. */
    void construireJournal (const std::vector<AnalysePiste>& analyses, const struct ResultatEquilibre& equilibre,
                            const Mesures* reference);

    /** Writes `journal` to its file; nothing before the run's first proposal. Called by the
        proposal and, once every Multrel has answered, by the Multrel step. A failure leaves the
        previous file as it was and the run goes on. */
    void ecrireJournal();

    /** The journal's "plugins": {"plugin", "piste", "role"} per member, ascending number. */
    juce::var listePluginsJournal() const;

    //==============================================================================
    // Gauge check (Verification): the last refinement step, before the comparison.

    /** Puts a master Multrel heard after the Crestol back to neutral, then starts the step. */
    void etapeVerification();

    /** One tick of the step (after the playback guard): a reading every master period. */
    void tourVerification (double maintenant);

    /** One round on these live measurements: grades them and corrects, or ends the step. */
    void verifierJauges (const Mesures& m);

    /** Appends the final note and opens the comparison. */
    void terminerVerification (const std::string& texte);

    /** The final touch (at most ±1.5 dB a band) on the master Tranchel EQ; true when sent. */
    bool toucheEqMaster (const Mesures& m);

    /** Clamps and sends one master Largeon band (0..3); true when it was sent. */
    bool reglerBandeLargeonMaster (int bande, float voulueElargir, float voulueMono);

    //==============================================================================
    /** The member's last message is a reading not yet taken into that record (one per "mesures"
        message); derniere then marks it taken. */
    static bool lectureNouvelle (const kolmeri::reseau::InfoMembre& membre, DerniereLecture& derniere);

    kolmeri::reseau::Chef& chef() const;
    std::vector<kolmeri::reseau::InfoMembre> membres() const;
    void livrerReponse (double maintenant);
    void executerEtape (double maintenant);
    void lancerEcoute();
    void proposer();
    void notifier();
    void apresReglage();        // a setting changed: the proposal is rebuilt in Proposition

    /** Keep and undo in Comparaison: switches to that side, then runs fin once the companion
        program has moved the faders (at once when it has none to move). */
    void terminerSurCote (bool apres, void (ChefMix::*fin)());

    /** A new line for the track's Tranchel, from its published volume, with that reason: what a
        step adds when the proposal has no line for it (ligneDuTranchel). */
    LigneProposition nouvelleLigneTranchel (int indexPiste, int membre, const std::string& raison) const;

    /** Gives back what a run in that state changed: the solos, the master set aside and the
        listening-time settings while listening or in Proposition, the before side once applied. */
    void rendre (int etat);

    //==============================================================================
    // Listening phase: the steps of the tick.
    bool gardeLecture (double maintenant);              // false: playback stopped or just resumed
    void guetterLecture (double maintenant);            // AttenteLecture: audio within 5 s of "lecture-faite"
    void suivreFenetre (double maintenant);             // a listening window: settle, restart, measure
    int familleMembre (const juce::String& nomPiste) const;

    //==============================================================================
    // The steps read in rounds (compressors, balance, kick level, glue).

    /** Enters the step's state with that status: round 0, its start and last reading now. */
    void commencerRondes (int etat, const std::string& statut);

    /** Whether the tick takes a reading. Compressors and balance: on the periodeReleveMs grid
        from the step's start, skipping those within reposMs of the start of the round. */
    bool releveSurGrille (double maintenant, double reposMs);

    /** Kick level and glue: attenteMs after the start of the round, then every periodeReleveMs. */
    bool releveApresAttente (double maintenant, double attenteMs);

    //==============================================================================
    // Track compressors and balance.
    void lancerEtat (int etat);                                 // the step that follows

    //==============================================================================
    // State, by phase. Each group says who writes it; every other step only reads it.

    VueProcesseur& processeur;
    SuiviMix suivi;                         // every step and reply handler; copied whole by the panel

    /** Timings and aims of the steps: fixed for the engine's life (a test shortens them). */
    struct Reperes
    {
        double attenteAvantMesure = 0.7;        // s, settle time before the meters restart
        double dureeMesure = 2.6;               // s, listening window after the restart
        double periodeMaster = 3.4;             // s
        double cibleKick = -12.0;               // dB, kick peak aimed at
        double cibleMaster = -6.0;              // dB, mix level aimed at on the master
    };

    /** The companion program's awaited reply: demander arms it, the caller sets suiteReponse,
        the tick delivers the reply or the deadline. */
    struct DemandeTable
    {
        int numeroDemande = 0;                  // "n" of the last companion request; only grows
        std::string typeAttendu;
        double echeance = 0.0;                  // ms
        std::function<void (const juce::var&)> suiteReponse;
    };

    /** Which sibling sits where: the track list of the run's inventory, then trouverPlugins
        (the solos' recognition may add a Tranchel). */
    struct Places
    {
        juce::var pistes;                       // the companion program's track array of this run
        std::map<int, int> tranchelParPiste;    // track index -> member number
        std::map<int, int> resonelParPiste;
        int membreCollane = 0, membreCrestol = 0, membreTranchelMaster = 0, membreMultrelMaster = 0;
        int membreLargeonMaster = 0;
        std::vector<int> multrelsAEcouter;
    };

    /** What listening gathers: the solos and the whole-mix window write it, and the role
        plug-ins set for listening with the values they had (the track compressor steps update
        the settings they move). */
    struct Entendu
    {
        std::vector<int> ordreSolos;
        juce::uint64 soloSuivant = 0;
        int essaisSolo = 0;                     // track re-reads after a refused solo
        std::vector<Mesures> mesuresPistes;     // one per track index
        Mesures mesureMix;
        double mixOrigine = 0.0;                // LUFS
        std::vector<std::string> notesPrecoces;
        bool stabilise = false;
        std::vector<ReglagePlugin> avantEcoute;
        std::vector<ReglagePlugin> reglagesEcoute;
        std::vector<int> voixLumivo, voixSifflan;   // members set on voice tracks while listening
    };

    /** The siblings' own listens: demanderEcoute and recueillirEcoutes write it. */
    struct EcoutesFreres
    {
        int compteurEcoutes = 0;                // only grows
        std::map<int, DemandeEcoute> demandesEcoute;
        std::map<int, juce::var> resultatsEcoute;           // the whole "ecouteChef" of each finished listen
        std::map<int, juce::String> instrumentsEcoute;
        std::vector<int> souflansEcoute;
        std::set<int> ecoutesRecueillies;
        std::map<int, int> ecoutesDifferees;                // waiting member -> awaited member
        std::set<int> ecoutesApresDebruiteur;
    };

    /** What the proposal concluded: written when it is built, the journal extended by the
        Multrel step; cleared when listening starts. */
    struct Conclusions
    {
        std::vector<int> famillesPistes;
        std::vector<int> famillesRetenues;
        juce::var journal;
    };

    /** The current refinement step's clock: each step starter resets it, its rounds and the
        playback guard move it. */
    struct Etape
    {
        double debutEtape = 0.0;                // ms
        int tour = 0;
        double debutPause = 0.0;                // ms; 0 while playing
        double dernierReleve = 0.0;             // ms
    };

    /** What the track steps (colour, compressors, balance, levels) measure and set. */
    struct Affinage
    {
        int correctionsEqPistes = 0;
        std::set<int> eqRelues;                 // Tranchel whose line EQ the colour step read, not set
        std::vector<CompresseurPiste> compresseurs;
        std::vector<ReglageVoix> reglagesLumivo, reglagesSifflan;
        std::vector<EnergiePiste> energiesPistes;
        std::vector<CretePiste> cretesPistes;   // the tracks with a Tranchel, in the level step
    };

    /** The master chain as the run has set it: the colour step and the gauge check (EQ,
        Largeon), the master steps (Collane, Crestol); the comparison's after side reads it. */
    struct Chaine
    {
        std::array<float, 5> gainsEqMaster {};
        std::array<float, 4> elargir {}, mono {};
        float seuilCollane = -10.0f;            // dB
        float entreeCrestol = 0.0f;             // dB
        float entreeMaxCrestol = 24.0f;         // dB
        float plafondCrestol = -1.2f;           // dBTP
        std::vector<double> relevesMaster;
        double niveauMaster = std::numeric_limits<double>::quiet_NaN();
        DerniereLecture dernierVuCollane;       // the master Collane's last message taken as a reading
        double loudnessPremierTour = 0.0;
    };

    /** The before and after sides: applying writes the before side and the faders, every
        adjusting send is noted in reglagesRegles, preparerComparaison collects the after side. */
    struct Cotes
    {
        std::vector<ReglagePlugin> reglagesAvant, reglagesApres;
        std::vector<ReglagePlugin> reglagesTemporaires;     // the master set aside (neutraliserMaster)
        std::vector<ReglagePlugin> reglagesRegles;  // what the adjusting steps sent, last value per pair
        bool fadersAppliques = false;
        bool fadersDemandes = false;            // the "faders" request of this run went out
    };

    Reperes reperes;
    DemandeTable demandeTable;
    Places places;
    Entendu entendu;
    EcoutesFreres ecoutesFreres;
    Conclusions conclusions;
    Etape etape;
    Affinage affinage;
    Chaine chaine;
    Cotes cotes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChefMix)
};
