#pragma once

#include "mixauto/Demandes.h"
#include "mixauto/Propositions.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/** The arithmetic of the first two refinement steps, once the proposal is applied: the track
    compressors and the voice compressor and de-esser brought to their aimed gain reduction from
    what they publish, and the balance of the instrument groups against the kick.
    Pure; the engine calls it on the message thread, once per evaluated round. Levels in dB. */

//==============================================================================
/** One Tranchel compressor being adjusted. */
struct CompresseurPiste
{
    std::uint64_t ligne = 0;            // index of its proposal line
    int membre = 0;                     // member number of the Tranchel
    std::vector<double> reductionsCrete;    // "reductionCrete" readings of this round
    std::vector<double> reductions;         // "reduction" readings of this round
    bool fini = false;
    double reductionMoyenne = 0.0;      // mean "reduction" of the last evaluated round
    DerniereLecture derniere;           // the last message taken
};

/** One voice compressor (Lumivo) or de-esser (Sifflan) being adjusted. */
struct ReglageVoix
{
    int membre = 0;
    float seuil = -24.0f;               // threshold being adjusted
    std::vector<double> reductionsCrete;
    std::vector<double> reductions;
    DerniereLecture derniere;           // the last message taken
    bool fini = false;
    double reductionMoyenne = 0.0;      // Lumivo only
};

/** One track whose Tranchel takes part in the balance check. */
struct EnergiePiste
{
    int piste = 0;                      // track index, companion program's order
    int membre = 0;                     // member number of its Tranchel
    int groupe = 0;                     // GroupeEquilibre
    int famille = 0;                    // Famille
    std::vector<double> energies;       // linear energies of this round's readings
    std::array<double, 6> bandes {};    // band levels of the last reading
    DerniereLecture derniere;           // the last message taken
};

//==============================================================================
constexpr double seuilLumivoDefaut = -24.0, seuilSifflanDefaut = -20.0;

/** Peak reduction aimed at by the de-esser: 3, 5 or 7 dB from Léger to Fort. */
double reductionSifflanVisee (int intensite) noexcept;

/** Every unfinished record holds more than 5 peak readings. */
bool lecturesCompletes (const std::vector<CompresseurPiste>& compresseurs, const std::vector<ReglageVoix>& lumivos,
                        const std::vector<ReglageVoix>& sifflans) noexcept;

/** End of a round for one record: its reading lists are consumed. The new threshold to send,
    or NaN when the record finished (without change). Only unfinished records are evaluated. */
float evaluerLumivo (ReglageVoix& r, int tour);
float evaluerSifflan (ReglageVoix& r, int tour, int intensite);

/** The same for a track compressor: true when the line's compSeuil moved. */
bool evaluerCompresseur (CompresseurPiste& c, LigneProposition& ligne, int tour);

/** Make-up gain from the mean reduction: rounded to the half dB, clamped to 0..plafond. */
float gainCompensation (double reductionMoyenne, float plafond) noexcept;

//==============================================================================
/** What one balance round measured. */
struct BilanEquilibre
{
    std::array<double, 6> energies {};      // W, per group (linear)
    std::array<double, 6> relatifs {};      // dB against the kick group (groups with energy)
    std::array<double, 6> corrections {};   // dB to add to the group's tracks; 0 = none
    bool kickEntendu = false;               // W[0] > 0
    int nbCorrections = 0;
};

/** Group energies from the records' readings, their levels against the kick, and the bounded
    corrections towards the learned balance. */
BilanEquilibre bilanEquilibre (const std::vector<EnergiePiste>& pistes);

/** "caisse claire −10,3, basse −0,5, voix −7,1": the groups with energy, in group order. */
std::string resumeEquilibre (const std::array<double, 6>& energies, const std::array<double, 6>& relatifs);

/** A Tranchel volume after a correction: clamped to -48..+12 dB. */
double volumeCorrige (double volume, double correction) noexcept;

//==============================================================================
/** The state that follows the compressors: EquilibreCompresseurs (only with Tranchel on the
    tracks in the Auto and learned styles), CouleurLargeur, NiveauKick or EcouteMultrel. */
int etatApresCompresseurs (bool tranchelsPistes, int styleMix, bool masterCouleur, bool collane) noexcept;

/** The same after the balance step. */
int etatApresEquilibre (bool tranchelsPistes, bool masterCouleur, bool collane) noexcept;

//==============================================================================
// Texts of the two steps, UTF-8.
std::string statutCompresseurs (size_t nombre);
std::string statutTourCompresseurs (int tour);
std::string noteLumivo (size_t nombre);
std::string noteSifflan (size_t nombre, int intensite);
std::string noteCompresseurs (size_t nombre);
extern const char* const statutEquilibre;
extern const char* const noteSansKick;
extern const char* const raisonEquilibre;
std::string statutTourEquilibre (const std::string& resume, int tour);
std::string noteEquilibre (const std::string& resume);
