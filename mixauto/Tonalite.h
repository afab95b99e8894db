#pragma once

#include <array>
#include <string>
#include <vector>

/** Key detection for the pitch-correction sibling: the pitch histograms its instances publish
    after listening to a voice are summed over every voice, and one key is found for the whole
    song by correlation with the Krumhansl-Kessler key profiles, with a confidence that falls
    when the best key hardly beats the best key with other notes. Pure and stateless. */

//==============================================================================
/** A sung-pitch histogram as the sibling publishes it ("histogramme", 123 numbers). */
struct HistogrammeVoix
{
    static constexpr int nombreCases = 120;         // 10 bins per semitone, folded into one octave
    static constexpr int indexCosinus = 120;        // sums of the tuning phase
    static constexpr int indexSinus = 121;
    static constexpr int indexSecondes = 122;       // seconds of singing heard
    static constexpr int taille = 123;

    std::array<double, taille> valeurs {};

    double secondes() const noexcept   { return valeurs[indexSecondes]; }
};

struct ResultatTonalite
{
    bool trouve = false;
    int tonique = 0;                    // pitch class, 0 = C ... 11 = B
    bool mineur = false;
    double confiance = 0.0;             // 0..1
};

/** What the proposal sets on a pitch corrector for a detected key. */
struct GammeEtNotes
{
    int tonique = 0;                    // 0..11
    int gamme = 0;                      // scale index: 0 Chromatic, 1 Major, 2 Minor
    bool confiant = false;              // found with a confidence of 0.55 or more
    int masque = 0;                     // bit p set = pitch class p allowed
};

struct VitesseCorrection
{
    int vitesse = 0;                    // Retune Speed, ms
    int humanize = 0;                   // %
};

//==============================================================================
using ProfilTonal = std::array<double, 12>;

extern const ProfilTonal profilMajeur;
extern const ProfilTonal profilMineur;

/** Note names by pitch class ("C", "C#", ... "B"). */
extern const std::array<const char*, 12> nomsNotes;

/** The sibling's scale list: name and note mask relative to the tonic (bit d = degree d). */
struct GammeJustel
{
    const char* nom;
    int masque;
};

extern const std::array<GammeJustel, 10> gammesJustel;

constexpr double secondesChantMin = 1.5;        // less singing than this finds no key
constexpr double confianceMin = 0.55;           // a key at least this sure sets its scale

//==============================================================================
/** From the published list: all zero unless it holds exactly 123 finite numbers (a value that
    is not a number should be passed as NaN); negative weights and seconds count as 0. */
HistogrammeVoix lireHistogramme (const std::vector<double>& liste);

/** Element by element, all 123 values. */
void ajouterHistogramme (HistogrammeVoix& somme, const HistogrammeVoix& histogramme) noexcept;

/** Pearson correlation of the twelve weights, read from the tonic on, with a profile; 0 when
    either has no spread. */
double correlationProfil (const std::array<double, 12>& poids, const ProfilTonal& profil, int tonique) noexcept;

ResultatTonalite detecterTonalite (const HistogrammeVoix& histogramme) noexcept;

/** "A Minor", "Eb Major"... */
std::string nomTonalite (const ResultatTonalite& resultat);

/** The scale's mask (index clamped to 0..9) rotated to the tonic: bit p = pitch class p. */
int masqueNotes (int tonique, int gamme) noexcept;

GammeEtNotes gammeEtNotes (const ResultatTonalite& resultat) noexcept;

/** Retune Speed and Humanize for a key found surely or not, at an intensity (clamped 0..2). */
VitesseCorrection vitesseCorrection (bool confiant, int intensite) noexcept;
