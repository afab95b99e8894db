#pragma once

#include "Mesures.h"

/** Energy sums of a stereo signal, with mid = (L + R) / 2 and side = (L - R) / 2: the whole
    run, the current FFT hop, or the live sums that decay at each hop. Plain value; nothing
    here allocates. */
struct SommesStereo
{
    double m2 = 0.0;    // sum of mid squared
    double s2 = 0.0;    // sum of side squared
    double lr = 0.0;    // sum of left x right
    double l2 = 0.0;    // sum of left squared
    double r2 = 0.0;    // sum of right squared

    void ajouter (double gauche, double droite) noexcept
    {
        const double milieu = (gauche + droite) * 0.5;
        const double cote = (gauche - droite) * 0.5;
        m2 += milieu * milieu;
        s2 += cote * cote;
        lr += gauche * droite;
        l2 += gauche * gauche;
        r2 += droite * droite;
    }

    /** Adds n samples; `droite` null means the right channel equals the left. */
    void ajouterBloc (const float* gauche, const float* droite, int n) noexcept;

    /** Live step at each hop: *this = decroissance x *this + saut, sum by sum. */
    void decroitreEtAjouter (double decroissance, const SommesStereo& saut) noexcept;

    void effacer() noexcept                     { *this = {}; }
};

/** Sets `stereo`, `largeur` and `correlation` of a record from sums. The whole-run rule
    (`direct` false) counts a signal as stereo when s2 / max (m2, 1e-20) >= 1e-7; the live rule
    also needs m2 > 0, so left equal to minus right is stereo in the whole run only.
    `largeur` = 10 log10 of that ratio when stereo, else -infinity; `correlation` =
    lr / sqrt (max (l2 r2, 1e-20)) with two channels, else 1. Never NaN for finite sums. */
void lireSommesStereo (Mesures& mesures, const SommesStereo& sommes, bool deuxCanaux, bool direct) noexcept;
