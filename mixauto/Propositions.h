#pragma once

#include "analyse/Mesures.h"
#include "mixauto/EgalisationPiste.h"
#include "mixauto/ParametresFreres.h"
#include "mixauto/Vocabulaire.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

/** The records that carry an auto-mix proposal from the listening phase to the panel and to the
    adjusting steps. Plain values, copied whole (the panel copies the run state at each refresh).
    Texts are UTF-8 std::string so that the pure core stays free of the framework; the panel and
    the engine convert them with juce::String::fromUTF8. */

//==============================================================================
/** One track of the companion program as the proposal sees it. The proposal builder owns a list
    of them, in the companion program's order, for the length of one proposal. */
struct AnalysePiste
{
    std::string nom;                    // the companion program's track name
    std::string nomComplet;             // the name its Tranchel (else Resonel) shows; may be empty
    double fader = 0.0;                 // dB
    Mesures mesure;                     // the solo window; valide cleared below -60 LUFS
    int famille = Famille::Autre;
    bool tranchel = false;              // a Tranchel sits on the track
    EqPiste eqActuel;                   // the Tranchel's current equalisation
    double plageBas = -24.0;            // dB, lowest gain change allowed
    double plageHaut = 12.0;            // dB, highest gain change allowed
    double volumeTranchel = 0.0;        // dB, the Tranchel's "volume" (0 without one)
    bool compActif = false;             // the Tranchel's compressor is already on
    bool familleTranchel = false;       // famille came from the Tranchel's "instrument" setting
};

/** One further parameter setting of the sibling a proposal line sets. */
struct ReglageParametre
{
    std::string parametre;              // parameter id
    float valeur = 0.0f;                // plain value in the parameter's unit
};

/** One line of the proposal: what is moved, from which value to which, why, and the settings
    that go with it. Every line starts from these values; the builders set what their kind uses. */
struct LigneProposition
{
    static constexpr float nonTouche = std::numeric_limits<float>::quiet_NaN();

    int piste = 0;                      // companion track id; -1 for a master or sibling line
    std::string nom;                    // UTF-8
    std::string raison;                 // UTF-8
    std::string plugin;                 // "Tranchel", "fader", "sortie", a master or voice sibling
    double ancien = 0.0;                // dB
    double gain = 0.0;                  // dB
    double nouveau = 0.0;               // dB
    int valeurAvant = 0;                // fader position before (fader lines)
    int valeurApres = -1;               // fader position reported after the move; -1 until then
    bool sortie = false;                // the line is about the output track
    bool eq = false;
    float coupeBas = 0.0f;              // Hz; up to 20.5 is sent as 20 (off)
    float boue = 0.0f;                  // dB, "cloche1Gain"
    float presence = 0.0f;              // dB, "cloche2Gain"
    float air = 0.0f;                   // dB, "aiguGain"
    bool comp = false;
    float compSeuil = -18.0f;           // dB
    float compRatio = 4.0f;
    float compAttaque = 10.0f;          // ms
    float compRelache = 120.0f;         // ms
    float reductionVisee = 0.0f;        // dB
    float compGain = 0.0f;              // dB, make-up
    float pan = nonTouche;              // negative = left; NaN = not touched
    float graveGain = nonTouche;        // dB; NaN = not touched
    float cloche3Gain = nonTouche;      // dB; NaN = not touched
    int membreTranchel = 0;             // 0: the line moves no Tranchel
    int membre = 0;                     // another sibling set through reglages; 0 = none
    std::vector<ReglageParametre> reglages;
};

//==============================================================================
/** What a line's equalisation (eq) and its compressor (comp) set on its Tranchel, in the order
    in which applying sends them; the after side of the comparison notes the same settings. */
std::array<Reglage, 12> reglagesEqLigne (const LigneProposition& ligne);
std::array<Reglage, 7> reglagesCompLigne (const LigneProposition& ligne);

//==============================================================================
/** Which of a Tranchel's lines a step moves, and where a missing one is added: at the end, or
    before the first master or sibling line (piste below 0) so that track lines stay ahead. */
enum class LigneTranchel { Premiere, Derniere };
enum class PlaceLigne { Fin, AvantSupplementaires };

/** The first or the last line that moves that Tranchel; without one, `nouvelle` is added at that
    place and returned. */
LigneProposition& ligneDuTranchel (std::vector<LigneProposition>& lignes, int membreTranchel, LigneTranchel quelle,
                                   PlaceLigne ou, const LigneProposition& nouvelle);

//==============================================================================
/** Glue-compressor gain reduction aimed at for a resolved style, in dB. */
double colleVisee (int styleResolu) noexcept;
