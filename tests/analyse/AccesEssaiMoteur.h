#pragma once

// The tests' and benchmarks' way to give the measurement engine chosen block energies, without
// the hours of audio they would take: MoteurMesure names this struct its friend.

#include "analyse/MoteurMesure.h"

struct AccesEssaiMoteur
{
    explicit AccesEssaiMoteur (MoteurMesure& m) : blocs (m.mesureLoudness) {}

    MesureLoudness& blocs;

    void ajouterMomentanees (const std::vector<double>& energies)
    {
        for (double e : energies)
            blocs.ajouterMomentanee (e);
    }

    void ajouterCourtTerme (const std::vector<double>& energies)
    {
        for (double e : energies)
            blocs.ajouterCourtTerme (e);
    }
};
