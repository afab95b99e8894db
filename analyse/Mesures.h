#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

/** Records and read-only tables shared by the measurement engine, the window and the auto-mix.
    Plain values: no behaviour beyond construction, copy and move. */

//==============================================================================
/** One set of measurements of one signal. Producers start from the defaults and overwrite
    what they measure. */
struct Mesures
{
    static constexpr double moinsInfini = -std::numeric_limits<double>::infinity();
    static constexpr double nonNombre = std::numeric_limits<double>::quiet_NaN();

    bool valide = false;
    double duree = 0.0;                 // s, at the engine's internal rate
    bool stereo = false;
    double loudness = moinsInfini;      // LUFS
    double courtTerme = moinsInfini;    // LUFS, last 3 s block
    double momentane = moinsInfini;     // LUFS, last 400 ms block
    double crete = moinsInfini;         // dBTP
    double facteurCrete = nonNombre;    // dB
    double lra = nonNombre;             // LU
    double largeur = moinsInfini;       // dB, side over mid
    double correlation = 1.0;           // -1..1
    bool bandesValides = false;
    std::array<double, 6> bandes {};    // dB relative to the sum of the six
    bool controlesValides = false;
    double basseLargeur = -40.0;        // dB
    double basMedium = 0.0;             // dB
    double presence = 0.0;              // dB
    bool largeurBandesValides = false;
    std::array<double, 6> largeurBandes {}; // dB
};

/** The snapshot the analysis thread publishes; copied whole under the processor's spin lock. */
struct InstantaneAnalyse
{
    Mesures mesuresMorceau;             // since the last reset
    Mesures mesuresDirect;              // about the last 3 s
    bool enLecture = false;
    bool pertes = false;
    double secondesAnalysees = 0.0;
    double frequenceEntree = 0.0;       // Hz
    std::int64_t echantillonsLus = 0;   // captured samples read when it was taken (totalEcrit units)
};

//==============================================================================
/** Severity shared by verdicts, cards, gauges and panels. */
enum Gravite : int
{
    graviteBonne = 0,
    graviteAttention = 1,
    graviteProbleme = 2,
    graviteInformation = 3
};

/** ARGB colour of a severity; anything outside 0..2 is drawn as information. */
unsigned int couleurDeGravite (int gravite) noexcept;

/** One diagnostic line. */
struct Verdict
{
    int gravite = graviteInformation;
    std::string texte;                  // UTF-8
};

//==============================================================================
struct Bande
{
    const char* nom;                    // UTF-8
    double basHz;
    double hautHz;
};

/** The six tonal bands; their indices are those of Mesures::bandes and Mesures::largeurBandes. */
extern const std::array<Bande, 6> bandesTonales;

struct Controle
{
    const char* cle;
    const char* titre;                  // UTF-8
    int aBorneBasse;                    // 0: no lower limit
    double bas;                         // dB
    double haut;                        // dB
    const char* explication;            // UTF-8
};

/** The three defect checks: "basse", "boue", "durete" (the last only with a lead vocal). */
extern const std::array<Controle, 3> controles;

//==============================================================================
/** Gauge position 0..200 of a value against a range; 100 is its centre, its edges 85 and 115. */
int positionJauge (double valeur, bool aBorneBasse, double bas, double haut) noexcept;

/** Severity of a gauge position: within 20 of the centre good, under 46 warning, else problem. */
int graviteJauge (int position) noexcept;

/** Fixed-point text with a decimal point whatever the process locale; a negative zero loses its sign. */
std::string formaterNombre (double x, int decimales);

/** Signed difference with one decimal: "+2.5", "-3.1", "+0.0". */
std::string formaterEcart (double x);

inline double arrondir (double x) noexcept               { return std::floor (x + 0.5); }
inline double amplitudeEnDb (double x) noexcept          { return 20.0 * std::log10 (std::max (x, 1e-20)); }
inline double puissanceEnDb (double x) noexcept          { return 10.0 * std::log10 (std::max (x, 1e-20)); }
