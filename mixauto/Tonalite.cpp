/*
 * Finds one musical key from sung-pitch histograms and turns it into settings for a pitch
 * corrector. A raw list is first checked and copied into a histogram, and the caller sums the
 * histograms before asking for a key. Detection removes the tuning offset, folds the bins into
 * twelve pitch-class weights and correlates them with a major and a minor profile on each tonic.
 * The result then gives the name, the scale and the note mask.
 */
#include "Tonalite.h"

#include <algorithm>
#include <cmath>

// Krumhansl-Kessler probe-tone profiles, degrees 0 to 11 from the tonic.
const ProfilTonal profilMajeur { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
const ProfilTonal profilMineur { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

const std::array<const char*, 12> nomsNotes { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

const std::array<GammeJustel, 10> gammesJustel {{
    { "Chromatic",        4095 },
    { "Major",            2741 },
    { "Minor",            1453 },
    { "Harmonic Minor",   2477 },
    { "Dorian",           1709 },
    { "Phrygian",         1451 },
    { "Mixolydian",       1717 },
    { "Pentatonic Major",  661 },
    { "Pentatonic Minor", 1193 },
    { "Blues",            1257 }
}};

namespace
{
    constexpr double deuxPi = 6.283185307179586476925286766559;

    double borner01 (double x) noexcept   { return std::clamp (x, 0.0, 1.0); }

    // C++ keeps the sign in a remainder, so 12 is added before the second one: -1 gives 11.
    int classe (long p) noexcept           { return (int) (((p % 12) + 12) % 12); }
}

//==============================================================================
HistogrammeVoix lireHistogramme (const std::vector<double>& liste)
{
    HistogrammeVoix h;

    // A refused list has zero seconds and zero weights, so adding it to a sum changes nothing.
    if (liste.size() != (size_t) HistogrammeVoix::taille)
        return h;

    for (const double v : liste)
        if (! std::isfinite (v))
            return h;

    for (int i = 0; i < HistogrammeVoix::taille; ++i)
    {
        const double v = liste[(size_t) i];
        // The two phase sums are signed; cutting their negatives to zero would turn the tuning
        // angle.
        const bool phase = i == HistogrammeVoix::indexCosinus || i == HistogrammeVoix::indexSinus;
        h.valeurs[(size_t) i] = phase ? v : std::max (v, 0.0);
    }

    return h;
}

void ajouterHistogramme (HistogrammeVoix& somme, const HistogrammeVoix& histogramme) noexcept
{
    for (size_t i = 0; i < somme.valeurs.size(); ++i)
        somme.valeurs[i] += histogramme.valeurs[i];
}

double correlationProfil (const std::array<double, 12>& poids, const ProfilTonal& profil, int tonique) noexcept
{
    double moyenneX = 0.0, moyenneY = 0.0;

    for (int k = 0; k < 12; ++k)
    {
        moyenneX += poids[(size_t) k];
        moyenneY += profil[(size_t) k];
    }

    moyenneX /= 12.0;
    moyenneY /= 12.0;

    double xy = 0.0, xx = 0.0, yy = 0.0;

    for (int k = 0; k < 12; ++k)
    {
        const double x = poids[(size_t) classe ((long) tonique + k)] - moyenneX;
        const double y = profil[(size_t) k] - moyenneY;
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }

    // Equal weights have no spread and would divide by zero. The negated tests also catch NaN.
    if (! (xx > 0.0) || ! (yy > 0.0))
        return 0.0;

    return xy / std::sqrt (xx * yy);
}

ResultatTonalite detecterTonalite (const HistogrammeVoix& h) noexcept
{
    ResultatTonalite r;

    if (! (h.secondes() >= secondesChantMin))
        return r;

    // The angle of the summed phases, as a share of a turn, is the tuning offset in semitones,
    // from -0.5 to 0.5.
    const double accord = std::atan2 (h.valeurs[HistogrammeVoix::indexSinus], h.valeurs[HistogrammeVoix::indexCosinus]) / deuxPi;

    std::array<double, 12> poids {};

    // Bins are tenths of a semitone. With an offset of -0.3, bin 118 becomes 11.8 + 0.3 = 12.1,
    // rounds to 12 and wraps to class 0.
    for (int b = 0; b < HistogrammeVoix::nombreCases; ++b)
        if (h.valeurs[(size_t) b] > 0.0)
            poids[(size_t) classe (std::lround ((double) b / 10.0 - accord))] += h.valeurs[(size_t) b];

    // Strictly greater wins: the lower tonic on a tie, and major before minor at one tonic.
    double meilleur = -2.0;

    for (int t = 0; t < 12; ++t)
    {
        const double c = correlationProfil (poids, profilMajeur, t);

        if (c > meilleur)
        {
            meilleur = c;
            r.tonique = t;
            r.mineur = false;
        }

        const double d = correlationProfil (poids, profilMineur, t);

        if (d > meilleur)
        {
            meilleur = d;
            r.tonique = t;
            r.mineur = true;
        }
    }

    // The runner-up must use other notes: the relative key would always come a close second.
    const int notesTrouvees = masqueNotes (r.tonique, r.mineur ? 2 : 1);
    double second = -2.0;

    for (int t = 0; t < 12; ++t)
    {
        // C major and A minor both have mask 2741, so neither can be the other's runner-up.
        if (masqueNotes (t, 1) != notesTrouvees)
            second = std::max (second, correlationProfil (poids, profilMajeur, t));

        if (masqueNotes (t, 2) != notesTrouvees)
            second = std::max (second, correlationProfil (poids, profilMineur, t));
    }

    // The root of a product, so a poor fit or a narrow lead is enough to bring it down. A best of
    // 0.89 and a second of 0.74 give sqrt (0.8 * 0.5), about 0.63.
    r.confiance = std::sqrt (borner01 ((meilleur - 0.45) / 0.55) * borner01 ((meilleur - second) / 0.3));
    r.trouve = true;
    return r;
}

std::string nomTonalite (const ResultatTonalite& resultat)
{
    return std::string (nomsNotes[(size_t) std::clamp (resultat.tonique, 0, 11)]) + (resultat.mineur ? " Minor" : " Major");
}

int masqueNotes (int tonique, int gamme) noexcept
{
    const unsigned masque = (unsigned) gammesJustel[(size_t) std::clamp (gamme, 0, 9)].masque;
    const int decalage = classe (tonique);
    // Degrees pushed past bit 11 come back through the right shift. In D major, degree 11 would
    // land on bit 13 and returns on bit 1, C#.
    return (int) (((masque << decalage) | (masque >> (12 - decalage))) & 4095u);
}

GammeEtNotes gammeEtNotes (const ResultatTonalite& resultat) noexcept
{
    GammeEtNotes g;
    g.tonique = std::clamp (resultat.tonique, 0, 11);
    g.confiant = resultat.trouve && resultat.confiance >= confianceMin;
    // An unsure key gets the chromatic scale, whose mask is 4095 on every tonic, so a wrong tonic
    // forbids no note.
    g.gamme = g.confiant ? (resultat.mineur ? 2 : 1) : 0;
    g.masque = masqueNotes (g.tonique, g.gamme);
    return g;
}

VitesseCorrection vitesseCorrection (bool confiant, int intensite) noexcept
{
    static constexpr VitesseCorrection incertain[3] { { 120, 50 }, { 100, 40 }, { 80, 30 } };
    static constexpr VitesseCorrection sur[3] { { 60, 40 }, { 50, 30 }, { 40, 20 } };

    const auto i = (size_t) std::clamp (intensite, 0, 2);
    return confiant ? sur[i] : incertain[i];
}
