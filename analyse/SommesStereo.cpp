#include "SommesStereo.h"

#include <algorithm>
#include <cmath>

void SommesStereo::ajouterBloc (const float* gauche, const float* droite, int n) noexcept
{
    if (droite == nullptr)
        droite = gauche;

    // A local copy so the compiler keeps the sums in registers.
    SommesStereo t = *this;

    for (int i = 0; i < n; ++i)
        t.ajouter (gauche[i], droite[i]);

    *this = t;
}

void SommesStereo::decroitreEtAjouter (double decroissance, const SommesStereo& saut) noexcept
{
    m2 = decroissance * m2 + saut.m2;
    s2 = decroissance * s2 + saut.s2;
    lr = decroissance * lr + saut.lr;
    l2 = decroissance * l2 + saut.l2;
    r2 = decroissance * r2 + saut.r2;
}

void lireSommesStereo (Mesures& mesures, const SommesStereo& sommes, bool deuxCanaux, bool direct) noexcept
{
    const double rapport = sommes.s2 / std::max (sommes.m2, 1e-20);
    const bool stereo = deuxCanaux && (direct ? ! (rapport < 1e-7) && sommes.m2 > 0.0 : rapport >= 1e-7);

    mesures.stereo = stereo;
    mesures.largeur = stereo ? 10.0 * std::log10 (std::max (rapport, 1e-20)) : Mesures::moinsInfini;
    mesures.correlation = deuxCanaux ? sommes.lr / std::sqrt (std::max (sommes.l2 * sommes.r2, 1e-20)) : 1.0;
}
