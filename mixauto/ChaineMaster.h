#pragma once

#include "mixauto/Demandes.h"
#include "mixauto/ParametresFreres.h"

#include <array>

#include <limits>
#include <vector>

/** The arithmetic of the master steps: the level shift that puts the kick and the mix where
    they are aimed, and the clipper's input push towards the final loudness. Pure; levels in dB,
    loudness in LUFS. */

//==============================================================================
/** One track with a Tranchel, as the level step reads it. */
struct CretePiste
{
    int piste = 0;                      // track index
    int membre = 0;                     // member number of the track's Tranchel
    bool estKick = false;
    std::vector<double> cretes;         // "crete" readings of the current round, dB
    DerniereLecture derniere;           // the last message taken
};

/** A level that was not read: below this it does not count as measured. */
constexpr double nonMesure = -1000.0;
constexpr bool estMesure (double niveau) noexcept   { return niveau > -500.0; }

/** The shift of one level round. Without any measured level, mesure is false and nothing moves. */
struct DecalageNiveaux
{
    bool mesure = false;
    double decalage = 0.0;              // dB, applied to every track
    std::vector<double> supplements;    // dB, one per record: the extra cut of a track peaking above the kick
    double exces = 0.0;                 // dB, the largest of those peaks above the kick
};

/** kick and master are the largest readings (nonMesure without one); cretesMax holds the
    largest "crete" of each record, NaN for a kick or a record without readings. */
DecalageNiveaux decalerNiveaux (double kick, double master, const std::vector<double>& cretesMax,
                                double cibleKick, double cibleMaster);

/** The level round is over: small enough a shift and excess, or the last round. */
bool niveauxFinis (const DecalageNiveaux& d, int tour) noexcept;

//==============================================================================
/** Threshold of the glue at the start of its step: 8 dB under the mix level. */
float seuilCollaneDepart (double niveauMaster, double cibleMaster) noexcept;

/** The threshold moved towards the aimed gain reduction (e = measured - aimed, dB). */
float seuilCollaneCorrige (float seuil, double ecart) noexcept;

/** What the run sets on the glue (2:1, 30 ms, Auto, SC HPF 90 Hz), and on the clipper, in the
    order its step sends them; the after side of the comparison notes the same settings. */
std::array<Reglage, 7> reglagesCollane (float makeUp, float seuil);
std::array<Reglage, 5> reglagesCrestol (float plafond, float entree);

//==============================================================================
/** Final loudness aimed at: the processor's target, never above -11.4 LUFS. */
double cibleFinale (double cibleLufs) noexcept;

/** Clipper input allowed above what the first round's true peak leaves under the ceiling. */
float margeCrestol (int intensite) noexcept;

namespace ActionVolume
{
    enum Valeur : int
    {
        NeLimitePas = 0,                // a peak above 0 dBTP after the clipper: not in the chain
        SansLoudness,                   // no loudness this round: wait
        SansLoudnessAbandon,            // no loudness for five rounds
        MauvaisOrdre,                   // the loudness did not follow the input: this plug-in sits before it
        Fini,                           // close enough, or at a limit
        AuPlafond,                      // more would crush more than the allowed peaks
        Pousser                         // the input moves and another round follows
    };
}

/** Where the loudness step stands when a measuring period ends. */
struct EtatVolume
{
    int tour = 0;
    float entree = 0.0f;                // dB, the clipper's input
    float entreeMax = 24.0f;            // dB
    float plafond = -1.2f;              // dBTP
    double loudnessPremierTour = std::numeric_limits<double>::quiet_NaN();  // LUFS; NaN until the first valid reading
    int intensite = 1;
    double cible = -11.4;               // LUFS
};

struct DecisionVolume
{
    int action = ActionVolume::Pousser;
    EtatVolume suite;                   // the step's values after this round
    double ecart = 0.0;                 // dB, cible - L
};

/** One round of the loudness step from this plug-in's live loudness L and true peak P. The
    first valid L is the first round, whatever rounds without a loudness came before it: it gives
    the push bound and the loudness that the order check compares with. */
DecisionVolume deciderVolume (const EtatVolume& etat, double loudness, double crete) noexcept;
