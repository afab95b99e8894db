#pragma once

#include "mixauto/Propositions.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

/** Small synthetic tracks for the auto-mix tests. */
namespace essai
{
    using Bandes = std::array<double, 6>;

    /** Shifts a band shape so that its six powers sum to 1, as the engine reports band levels. */
    inline Bandes normaliser (Bandes forme)
    {
        double somme = 0.0;

        for (double b : forme)
            somme += std::pow (10.0, b / 10.0);

        for (auto& b : forme)
            b -= 10.0 * std::log10 (somme);

        return forme;
    }

    /** A valid solo measurement; the peak defaults to 12 dB above the loudness. */
    inline Mesures mesure (double loudness, const Bandes& forme, double crete = NAN)
    {
        Mesures m;
        m.valide = true;
        m.duree = 3.0;
        m.loudness = loudness;
        m.crete = std::isnan (crete) ? loudness + 12.0 : crete;
        m.facteurCrete = m.crete - m.loudness;
        m.bandesValides = true;
        m.bandes = normaliser (forme);
        return m;
    }

    inline AnalysePiste piste (const std::string& nom, int famille, const Mesures& m, bool tranchel = false)
    {
        AnalysePiste p;
        p.nom = nom;
        p.famille = famille;
        p.mesure = m;
        p.tranchel = tranchel;
        return p;
    }

    /** A silent track: its solo window measured nothing. */
    inline AnalysePiste muette (const std::string& nom, int famille, bool tranchel = false)
    {
        return piste (nom, famille, Mesures(), tranchel);
    }

    /** The measurement of a track that is exactly the sum of others (loudness and band shape). */
    inline Mesures somme (const std::vector<AnalysePiste>& sources, double facteurCrete = 12.0)
    {
        double total = 0.0;
        Bandes bandes {};

        for (const auto& s : sources)
        {
            const double e = std::pow (10.0, s.mesure.loudness / 10.0);
            total += e;

            for (size_t k = 0; k < 6; ++k)
                bandes[k] += e * std::pow (10.0, s.mesure.bandes[k] / 10.0);
        }

        for (auto& b : bandes)
            b = 10.0 * std::log10 (b / total);

        const double loudness = 10.0 * std::log10 (total);
        return mesure (loudness, bandes, loudness + facteurCrete);
    }

    // Typical band shapes (dB, Sub to Aigus), normalised by mesure().
    inline const Bandes formeKick   { -3.0, -4.0, -12.0, -15.0, -22.0, -30.0 };
    inline const Bandes formeCaisse { -25.0, -12.0, -6.0, -3.0, -8.0, -14.0 };
    inline const Bandes formeCharley { -40.0, -35.0, -25.0, -12.0, -4.0, -2.0 };
    inline const Bandes formeBasse  { -2.0, -3.0, -14.0, -28.0, -38.0, -40.0 };
    inline const Bandes formeVoix   { -40.0, -22.0, -7.0, -2.5, -9.0, -11.0 };
    inline const Bandes formeNappe  { -38.0, -17.0, -6.5, -2.5, -11.0, -26.5 };
}
