/*
 * Works out how far the tonal bands and the stereo width of a mix are from their targets, and
 * which settings bring them closer. A band is judged against its zone, then its change is shared
 * among the tracks that carry most of its energy; width is corrected per Largeon band from
 * energy-weighted readings. Five-value gain arrays, champBandeEq and bandesEqCouleur share one
 * band order, so they must change together. The functions keep no state, but gainCouleur reorders
 * the vector it is given.
 */
#include "CouleurLargeur.h"

#include "mixauto/SuiviMix.h"
#include "mixauto/Vocabulaire.h"

#include <algorithm>
#include <cmath>

//==============================================================================
ZonesBandes zonesBandesPour (bool modeVoix, const Mesures* reference) noexcept
{
    ZonesBandes zones {};

    for (std::size_t i = 0; i < zones.size(); ++i)
        zones[i] = fourchetteBande (i, modeVoix, reference);

    return zones;
}

bool horsZone (const Mesures& m, const ZonesBandes& zones, int bande) noexcept
{
    const auto& z = zones[(std::size_t) bande];
    // A position exactly 20 away from the centre still counts as inside the zone.
    return std::abs (positionJauge (m.bandes[(std::size_t) bande], true, z.bas, z.haut) - 100) > 20;
}

double pointVise (const ZonesBandes& zones, int bande) noexcept
{
    // For a zone from -10 to -5 dB, Sub and Basses aim at -7 and the other bands at -7.5.
    const auto& z = zones[(std::size_t) bande];

    // The low end sits a little above the middle: that is where finished mixes put it.
    if (bande == BandeTonale::Sub || bande == BandeTonale::Basses)
        return z.bas + 0.6 * (z.haut - z.bas);

    return (z.bas + z.haut) * 0.5;
}

double ecartZone (const Mesures& m, const ZonesBandes& zones, int bande, double d) noexcept
{
    const auto& z = zones[(std::size_t) bande];
    const double v = m.bandes[(std::size_t) bande];
    double ecart = 0.0;

    if (v > z.haut)
        ecart = z.haut - 0.5 - v;
    else if (v < z.bas)
        ecart = z.bas + 0.5 - v;

    // With a zone from -10 to -5 dB and a band at -3, ecart is -2.5, half a dB inside the upper
    // bound. A d of -1 is too small and +1 points the wrong way, so both give -2.5; a d of -4 is
    // kept.
    if (ecart != 0.0 && (ecart * d <= 0.0 || std::abs (ecart) > std::abs (d)))
        return ecart;

    return d;
}

//==============================================================================
const std::array<BandeEqCouleur, 5> bandesEqCouleur {{
    { BandeTonale::Sub,       "graveFreq",   "graveGain",   nullptr,     55.0f,    0.0f, 10.0f,   -6.0f, 4.0f },
    { BandeTonale::Basses,    "cloche3Freq", "cloche3Gain", "cloche3Q",  100.0f,   1.0f, 15.0f,   -6.0f, 4.0f },
    { BandeTonale::BasMedium, "cloche1Freq", "cloche1Gain", "cloche1Q",  300.0f,   1.2f, 60.0f,   -4.0f, 2.0f },
    { BandeTonale::Presence,  "cloche2Freq", "cloche2Gain", "cloche2Q",  3500.0f,  1.0f, 700.0f,  -6.0f, 4.0f },
    { BandeTonale::Aigus,     "aiguFreq",    "aiguGain",    nullptr,     10000.0f, 0.0f, 2000.0f, -6.0f, 4.0f },
}};

// These frequencies and Q are its own, not read from bandesEqCouleur: aigu sits at 8000 Hz here
// and at 10000 Hz there. Only the order of the gains is shared.
std::array<Reglage, 13> reglagesEqMaster (const std::array<float, 5>& gains)
{
    return {{ { "graveFreq", 55.0f }, { "graveGain", gains[0] },
              { "cloche3Freq", 100.0f }, { "cloche3Q", 1.0f }, { "cloche3Gain", gains[1] },
              { "cloche1Freq", 300.0f }, { "cloche1Q", 0.8f }, { "cloche1Gain", gains[2] },
              { "cloche2Freq", 3500.0f }, { "cloche2Q", 0.8f }, { "cloche2Gain", gains[3] },
              { "aiguFreq", 8000.0f }, { "aiguGain", gains[4] } }};
}

std::array<Reglage, 3> reglagesCoupesLargeon()
{
    return {{ { "coupe1", 120.0f }, { "coupe2", 800.0f }, { "coupe3", 5000.0f } }};
}

float& champBandeEq (LigneProposition& ligne, std::size_t i) noexcept
{
    // The reference points into ligne and lives no longer than it does. Any index above 3 lands on
    // air.
    switch (i)
    {
        case 0:     return ligne.graveGain;
        case 1:     return ligne.cloche3Gain;
        case 2:     return ligne.boue;
        case 3:     return ligne.presence;
        default:    return ligne.air;
    }
}

// The low bands list the families allowed and the others list those refused, so a new family would
// be barred from low boosts but accepted everywhere else until it is added here.
bool exclueDuRenfort (int bande, int famille) noexcept
{
    // Boosting a band on a track that barely plays in it only raises its noise and spill.
    if (bande == BandeTonale::Sub || bande == BandeTonale::Basses)
        return famille != Famille::Kick && famille != Famille::Basse && famille != Famille::Sub && famille != Famille::BatterieComplete;

    if (bande == BandeTonale::BasMedium)
        return famille == Famille::Charleston;

    if (bande == BandeTonale::Presence || bande == BandeTonale::Aigus)
        return famille == Famille::Kick || famille == Famille::Basse || famille == Famille::Sub;

    return false;
}

double energieBande (double bandeDb, double loudness, double gainDb) noexcept
{
    // The decibels add up to an absolute level, then become power, which can be summed across
    // tracks: -10, -20 and 0 dB give 0.001.
    return std::pow (10.0, (bandeDb + loudness + gainDb) / 10.0);
}

GainCouleur gainCouleur (std::vector<CandidatCouleur>& candidats, double total, double d)
{
    GainCouleur resultat;

    // Written as a negation so that a NaN total is turned away too, along with zero; the result is
    // then no track and 0 dB.
    if (candidats.empty() || ! (total > 0.0))
        return resultat;

    // The caller's vector stays sorted: its first resultat.nombre entries are the tracks that take
    // the gain. Equal energies keep their earlier order.
    std::stable_sort (candidats.begin(), candidats.end(),
                      [] (const CandidatCouleur& a, const CandidatCouleur& b) { return a.energie > b.energie; });

    double somme = 0.0;

    while (resultat.nombre < candidats.size() && resultat.nombre < 6 && somme < 0.6 * total)
        somme += candidats[resultat.nombre++].energie;

    // The tracks taken hold the share L of the band: their power gain M moves the whole band by d.
    const double part = std::clamp (somme / total, 0.05, 1.0);
    // Solves part * m + (1 - part) = 10^(d/10). With a share of 0.7 and d = +2 dB, m is about
    // 1.84, so those tracks get about +2.6 dB.
    const double m = (std::pow (10.0, d / 10.0) - (1.0 - part)) / part;
    // A deep cut on a small share can make m negative; the 0.001 floor keeps the logarithm defined
    // and the clamp then gives -6 dB.
    resultat.gain = std::clamp (10.0 * std::log10 (std::max (0.001, m)), -6.0, 4.0);
    return resultat;
}

//==============================================================================
const std::array<BandeLargeon, 4> bandesLargeon {{
    { "grave",                  { 1.0, 1.0, 0.0, 0.0, 0.0, 0.0 }, -28.5, 0.0f,   100.0f },
    { "bas-médium",   { 0.0, 0.0, 1.0, 0.3, 0.0, 0.0 }, -7.0,  100.0f, 30.0f },
    { "médium",       { 0.0, 0.0, 0.0, 0.7, 1.0, 0.0 }, -8.4,  100.0f, 30.0f },
    { "aigu",                   { 0.0, 0.0, 0.0, 0.0, 0.0, 1.0 }, -9.5,  100.0f, 30.0f },
}};

ReglageLargeon reglerBandeLargeon (const Mesures& m, std::size_t j, float elargir, float mono)
{
    ReglageLargeon r;
    const auto& b = bandesLargeon[std::min<std::size_t> (j, 3)];
    double s = 0.0, n = 0.0;

    for (std::size_t k = 0; k < 6; ++k)
    {
        const double e = std::pow (10.0, m.bandes[k] / 10.0);
        const double w = std::pow (10.0, m.largeurBandes[k] / 10.0);
        // Weighting the width by energy keeps a wide but quiet analyser band from dominating the
        // result.
        s += b.poids[k] * e;
        n += b.poids[k] * e * w;
    }

    if (! (s > 0.0) || ! std::isfinite (s))
        return r;

    // The 1e-30 floor keeps the logarithm finite when the band has no width at all.
    const double largeur = 10.0 * std::log10 (std::max (n, 1e-30) / s);
    const double ecart = b.largeurVisee - largeur;

    if (! (std::abs (ecart) >= 1.5))
        return r;

    // Only 70 % of the error per round: the width reading moves with the music.
    const double f = std::pow (10.0, 0.7 * ecart / 20.0) * (1.0 + elargir / 100.0) * (1.0 - mono / 100.0);

    if (! std::isfinite (f))
        return r;

    double nouvelElargir = 0.0, nouveauMono = 0.0;

    // f already includes the current settings, so the new values replace the old ones. Aigu
    // measured at -12 dB with elargir 10 gives f of about 1.35, hence 35. One control is set and
    // the other returns to 0; grave, whose widening limit is 0, can only be narrowed.
    if (f >= 1.0)
        nouvelElargir = std::min ((double) b.limiteElargir, (f - 1.0) * 100.0);
    else
        nouveauMono = std::min ((double) b.limiteMono, (1.0 - f) * 100.0);

    r.elargir = (float) std::round (nouvelElargir);
    r.mono = (float) std::round (nouveauMono);
    // The new values are filled in even when change is false, so test change before using them. A
    // move of exactly 3 is still left alone.
    r.change = std::abs (r.elargir - elargir) > 3.0f || std::abs (r.mono - mono) > 3.0f;
    return r;
}

//==============================================================================
namespace
{
    std::string entier (float x)   { return std::to_string (std::lround (x)); }
}

std::string texteLargeon (const std::array<float, 4>& elargir, const std::array<float, 4>& mono)
{
    std::string texte;

    for (std::size_t j = 0; j < 4; ++j)
    {
        if (j > 0)
            texte += ", ";

        texte += bandesLargeon[j].nom;
        texte += ' ';

        // Mono is tested first and hides any widening; reglerBandeLargeon never sets both.
        if (mono[j] > 0.0f)
            texte.append ("mono ").append (entier (mono[j])).append (" %");
        else if (elargir[j] > 0.0f)
            texte.append ("+").append (entier (elargir[j])).append (" %");
        else
            texte += "intact";
    }

    return texte;
}

std::string noteCouleurPistes (int corrections)
{
    return "La couleur du mix (les bandes d'Vernalux) réglée sur les pistes : " + std::to_string (corrections)
         + " corrections d'EQ dans leurs Tranchel, sur les pistes qui font chaque bande.";
}

std::string noteLargeonMaster (const std::string& largeon)
{
    return "Largeon du master (la largeur des mix pros) : " + largeon + ".";
}

std::string raisonLargeonMesuree (const std::string& largeon)
{
    return "la largeur stéréo du mix, rapprochée des mix pros : " + largeon + " (mesuré)";
}

std::string raisonMasterEqMesuree (const std::array<float, 5>& gains)
{
    return "la couleur du mix entier, dans les zones d'Vernalux : sub " + formaterDbSigne (gains[0])
         + ", basses " + formaterDbSigne (gains[1])
         + ", 300 Hz " + formaterDbSigne (gains[2])
         + ", présence " + formaterDbSigne (gains[3])
         + ", aigus " + formaterDbSigne (gains[4]) + " dB (mesuré)";
}

std::string statutCouleurTour (int tour)
{
    return "Je règle la couleur et la largeur du mix entier (tour " + std::to_string (tour) + ")…";
}

const char* const statutCouleurDebut = "J'écoute la couleur et la largeur du mix entier…";
const char* const raisonCouleurPiste = "la couleur du mix, réglée à l'écoute";
