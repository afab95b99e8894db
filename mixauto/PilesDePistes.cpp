/*
 * Tries each usable track from the top as a possible sum, adding up the energies of the tracks
 * after it until level and band shape agree. A match rewrites families in place and the search
 * resumes past the whole stack, so its sources are not tried as sums themselves. Tracks already
 * marked BusSortie are neither candidates nor sources. List order matters: sources must follow
 * their sum.
 */
#include "mixauto/PilesDePistes.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The sums and logarithms below need finite input: a NaN would make their comparisons false
    // and slip past the limits.
    bool estValide (const AnalysePiste& p) noexcept
    {
        const auto& m = p.mesure;
        return m.valide && m.bandesValides && std::isfinite (m.loudness)
            && std::all_of (m.bandes.begin(), m.bandes.end(), [] (double b) { return std::isfinite (b); });
    }

    // Decibels cannot be added directly, power can: two tracks at -20 give 0.02, about -17.
    double energie (const AnalysePiste& p) noexcept
    {
        return std::pow (10.0, p.mesure.loudness / 10.0);
    }

    /** The summed sources have the candidate's band shape and, for a single source, its crest. */
    bool correspond (const AnalysePiste& candidat, const std::array<double, 6>& sommesBandes, double somme,
                     int n, const AnalysePiste& derniere, bool toutesAvecTranchel)
    {
        // Adding powers ignores how sources correlate, so a real sum gets more room than a lone
        // copy.
        const double tolerance = n == 1 ? 1.5 : 2.5;

        for (size_t k = 0; k < 6; ++k)
        {
            // Dividing by the total gives an energy-weighted mean: two equally loud sources at -10
            // and -20 in a band give 0.055, about -12.6. The floor avoids the logarithm of zero.
            const double s = 10.0 * std::log10 (std::max (sommesBandes[k] / somme, 1e-12));
            const double c = candidat.mesure.bandes[k];

            // Bands nearly empty on both sides say nothing about the shape.
            if ((s > -20.0 || c > -20.0) && std::abs (s - c) > tolerance)
                return false;
        }

        // An unknown crest on either side does not block the match.
        const double crete1 = derniere.mesure.facteurCrete, crete2 = candidat.mesure.facteurCrete;

        if (n == 1 && std::isfinite (crete1) && std::isfinite (crete2) && std::abs (crete1 - crete2) > 1.5)
            return false;

        // A candidate without a strip is only a stack of several strips.
        if (! candidat.tranchel && ! (n >= 2 && toutesAvecTranchel))
            return false;

        return true;
    }

    // Only these families can be passed on to a stack; with another dominant source the candidate
    // keeps its own.
    bool familleDominante (int famille) noexcept
    {
        return famille == Famille::Kick || famille == Famille::CaisseClaire || famille == Famille::Basse
            || famille == Famille::Sub || famille == Famille::Voix;
    }
}

std::vector<std::string> pilesDePistes (std::vector<AnalysePiste>& pistes)
{
    std::vector<std::string> descriptions;
    const int nombre = (int) pistes.size();
    int a = 0;

    while (a < nombre)
    {
        auto& candidat = pistes[(size_t) a];

        if (! estValide (candidat) || candidat.famille == Famille::BusSortie || a + 1 >= nombre)
        {
            ++a;
            continue;
        }

        const double energieCandidat = energie (candidat);
        double somme = 0.0, energieMax = 0.0;
        // b is the last track of the stack found so far; b == a means none.
        int indexMax = -1, n = 0, b = a;
        bool toutesAvecTranchel = true;
        std::array<double, 6> sommesBandes {};

        // The stack's own sum and loudest source, taken at each match: a loud neighbour scanned
        // after the last source (the one that stops the scan included) must not relabel the stack.
        double sommePile = 0.0, energieMaxPile = 0.0;
        int indexMaxPile = -1;

        // The scan goes on after a match, so a longer stack that also fits replaces a shorter one.
        for (int j = a + 1; j < nombre; ++j)
        {
            const auto& p = pistes[(size_t) j];

            // Two strips here would mean both sides are adjusted, so a candidate with a Tranchel
            // accepts only sources without one.
            if (p.famille == Famille::BusSortie || (candidat.tranchel && p.tranchel))
                break;

            if (! estValide (p))
            {
                // Silent tracks right after a found stack belong to it.
                if (b > a && b == j - 1 && candidat.tranchel)
                    b = j;

                continue;
            }

            const double e = energie (p);
            somme += e;
            toutesAvecTranchel = toutesAvecTranchel && p.tranchel;

            if (e > energieMax)
            {
                energieMax = e;
                indexMax = j;
            }

            // Energy only adds up, so once the sum is 1.5 dB too loud no later track can bring it
            // back. With a candidate at -14 and sources at -17, the gap is -3 after one and about
            // 0 after two.
            const double ecart = 10.0 * std::log10 (std::max (somme / energieCandidat, 1e-20));

            if (ecart > 1.5)
                break;

            for (size_t k = 0; k < 6; ++k)
                sommesBandes[k] += std::pow (10.0, p.mesure.bandes[k] / 10.0) * e;

            ++n;

            // A lone source must match within 0.8 dB, since one similar neighbour is weaker
            // evidence than a sum.
            if (std::abs (ecart) <= (n == 1 ? 0.8 : 1.5)
                && correspond (candidat, sommesBandes, somme, n, p, toutesAvecTranchel))
            {
                b = j;
                sommePile = somme;
                energieMaxPile = energieMax;
                indexMaxPile = indexMax;
            }
        }

        if (b == a)
        {
            ++a;
            continue;
        }

        const auto& nom = candidat.nomComplet.empty() ? candidat.nom : candidat.nomComplet;

        if (candidat.tranchel)
        {
            // With energies 0.08 and 0.02 the louder source holds 80 % and can pass on its family.
            // A candidate with familleTranchel set keeps its own.
            if (indexMaxPile >= 0 && ! candidat.familleTranchel && energieMaxPile >= 0.7 * sommePile)
            {
                // Read before the loop below overwrites the sources' families.
                const int dominante = pistes[(size_t) indexMaxPile].famille;

                if (familleDominante (dominante))
                    candidat.famille = dominante;
            }

            // Silent tracks lying between sources are marked too, and counted in the description.
            for (int j = a + 1; j <= b; ++j)
                pistes[(size_t) j].famille = Famille::BusSortie;

            descriptions.push_back ("« " + nom + " » (réglée par son Tranchel, ses "
                                    + std::to_string (b - a) + " pistes laissées telles quelles)");
        }
        else
        {
            // The sources keep their families and remain adjustable.
            candidat.famille = Famille::BusSortie;
            descriptions.push_back ("« " + nom + " » (laissée telle quelle : ce sont ses pistes qui sont réglées)");
        }

        a = b + 1;
    }

    return descriptions;
}
