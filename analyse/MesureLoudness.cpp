#include "MesureLoudness.h"
#include "NormesLoudness.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
    int taillePositive (double x) noexcept
    {
        return (int) std::clamp (std::floor (x + 0.5), 1.0, 1.0e8);
    }

   #if VERNALUX_SSE2
    double basDe (__m128d v) noexcept       { return _mm_cvtsd_f64 (v); }
    double hautDe (__m128d v) noexcept      { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    /** Two Biquads side by side in one register each, lane 0 the first: traiter does the same
        operations, in the same order, as Biquad::traiter, so each lane is bit for bit its own. */
    struct PaireBiquads
    {
        __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;

        PaireBiquads (const Biquad& f0, const Biquad& f1) noexcept
            : b0 (_mm_set_pd (f1.b0, f0.b0)), b1 (_mm_set_pd (f1.b1, f0.b1)), b2 (_mm_set_pd (f1.b2, f0.b2)),
              a1 (_mm_set_pd (f1.a1, f0.a1)), a2 (_mm_set_pd (f1.a2, f0.a2)),
              x1 (_mm_set_pd (f1.x1, f0.x1)), x2 (_mm_set_pd (f1.x2, f0.x2)),
              y1 (_mm_set_pd (f1.y1, f0.y1)), y2 (_mm_set_pd (f1.y2, f0.y2))
        {
        }

        __m128d traiter (__m128d x) noexcept
        {
            const __m128d y = _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)),
                                                                  _mm_mul_pd (b2, x2)),
                                                      _mm_mul_pd (a1, y1)),
                                          _mm_mul_pd (a2, y2));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }

        /** Puts the states back; the coefficients have not moved. */
        void ranger (Biquad& f0, Biquad& f1) const noexcept
        {
            f0.x1 = basDe (x1);  f1.x1 = hautDe (x1);  f0.x2 = basDe (x2);  f1.x2 = hautDe (x2);
            f0.y1 = basDe (y1);  f1.y1 = hautDe (y1);  f0.y2 = basDe (y2);  f1.y2 = hautDe (y2);
        }
    };
   #endif
}

void MesureLoudness::preparer (double frequence, int canauxVoulus)
{
    if (! (frequence > 0.0) || ! std::isfinite (frequence))
        frequence = 48000.0;

    nombreCanaux = canauxVoulus > 1 ? 2 : 1;
    concevoirPonderationK (frequence, etagePlateau, etagePasseHaut);

    const double f = std::min (frequence, frequenceTaillesMax);
    tailleM = taillePositive (f * normesLoudness::dureeMomentaneeMs / 1000.0);
    sautM = taillePositive (tailleM * (1.0 - normesLoudness::recouvrementMomentane));
    tailleCT = taillePositive (f * normesLoudness::dureeCourtTermeMs / 1000.0);
    // 0.33999999999999997 is what 1 - 0.66 gives in double: at 48 kHz a hop of 48,960 samples.
    sautCT = taillePositive (tailleCT * 0.33999999999999997);

    longueurTranche = std::gcd (std::gcd (tailleM, sautM), std::gcd (tailleCT, sautCT));
    anneauTranches.assign ((size_t) (tailleCT / longueurTranche), 0.0);

    triMomentanees.reserver (2);
    triCourtTerme.reserver (1);

    reinitialiser();
}

void MesureLoudness::reinitialiser() noexcept
{
    etagePlateau.effacer();
    etagePasseHaut.effacer();
    std::fill (anneauTranches.begin(), anneauTranches.end(), 0.0);
    positionTranche = 0;
    energieTranche[0] = energieTranche[1] = 0.0;
    traites = 0;
    finTranche = longueurTranche;
    finMomentane = tailleM;
    finCourtTerme = tailleCT;
    triMomentanees.vider();
    triCourtTerme.vider();
    nombreM = nombreCT = 0;
    derniereM = derniereCT = 0.0;
}

double MesureLoudness::moyenneCarree (int n) const noexcept
{
    const int total = (int) anneauTranches.size();

    if (total == 0)
        return 0.0;

    const int k = std::clamp (n / longueurTranche, 1, total);
    int slot = ((positionTranche - k) % total + total) % total;
    double somme = 0.0;

    for (int j = 0; j < k; ++j)
    {
        somme += anneauTranches[(size_t) slot];
        slot = slot + 1 < total ? slot + 1 : 0;
    }

    return somme / ((double) k * longueurTranche);
}

void MesureLoudness::ajouterEnergie (EnergiesOrdonnees& tri, std::int64_t& nombre, double& derniere, double e) noexcept
{
    // A NaN passes no gate, so the sorted store has no place for it; it is still a block, and
    // the live read-out sees it as the last one. A block that finds no memory is lost whole.
    if (! std::isnan (e) && ! tri.ajouter (e))
        return;

    ++nombre;
    derniere = e;
}

void MesureLoudness::ajouterMomentanee (double energie) noexcept
{
    ajouterEnergie (triMomentanees, nombreM, derniereM, energie);
}

void MesureLoudness::ajouterCourtTerme (double energie) noexcept
{
    ajouterEnergie (triCourtTerme, nombreCT, derniereCT, energie);
}

void MesureLoudness::traiter (const float* gauche, const float* droite, int n)
{
    if (n < 1 || gauche == nullptr || anneauTranches.empty())
        return;

    const bool stereo = nombreCanaux == 2;

    if (droite == nullptr)
        droite = gauche;

    int fait = 0;

    while (fait < n)
    {
        const int longueur = (int) std::min<std::int64_t> (n - fait, finTranche - traites);

        if (stereo)
            filtrerStereo (gauche + fait, droite + fait, longueur);
        else
            filtrerMono (gauche + fait, longueur);

        traites += longueur;
        fait += longueur;

        if (traites < finTranche)
            break;

        // A slice is complete. Blocks end only on slice boundaries, the momentary one first.
        anneauTranches[(size_t) positionTranche] = energieTranche[0] + energieTranche[1];
        positionTranche = positionTranche + 1 < (int) anneauTranches.size() ? positionTranche + 1 : 0;
        energieTranche[0] = energieTranche[1] = 0.0;
        finTranche += longueurTranche;

        if (traites == finMomentane)
        {
            ajouterMomentanee (moyenneCarree (tailleM));
            finMomentane += sautM;
        }

        if (traites == finCourtTerme)
        {
            ajouterCourtTerme (moyenneCarree (tailleCT));
            finCourtTerme += sautCT;
        }
    }
}

//==============================================================================
// Shelf in double, its output rounded to single precision as the high-pass input; the high-pass
// output rounded to single precision is the K-weighted sample whose square is summed in double.

void MesureLoudness::filtrerMono (const float* x, int n) noexcept
{
    Biquad p = etagePlateau.canal[0];
    Biquad h = etagePasseHaut.canal[0];
    double somme = energieTranche[0];

    for (int i = 0; i < n; ++i)
    {
        const double u = (double) (float) p.traiter ((double) x[i]);
        const double z = (double) (float) h.traiter (u);
        somme += z * z;
    }

    etagePlateau.canal[0] = p;
    etagePasseHaut.canal[0] = h;
    energieTranche[0] = somme;
}

void MesureLoudness::filtrerStereo (const float* gauche, const float* droite, int n) noexcept
{
   #if VERNALUX_SSE2
    // Both channels side by side in one register: the same operations, in the same order, as the
    // scalar section, so each channel's result is bit for bit that of Biquad::traiter.
    auto& p0 = etagePlateau.canal[0];
    auto& p1 = etagePlateau.canal[1];
    auto& h0 = etagePasseHaut.canal[0];
    auto& h1 = etagePasseHaut.canal[1];

    PaireBiquads plateau (p0, p1), passeHaut (h0, h1);
    __m128d somme = _mm_set_pd (energieTranche[1], energieTranche[0]);

    for (int i = 0; i < n; ++i)
    {
        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (gauche + i), _mm_load_ss (droite + i)));
        const __m128d u = _mm_cvtps_pd (_mm_cvtpd_ps (plateau.traiter (x)));
        const __m128d k = _mm_cvtps_pd (_mm_cvtpd_ps (passeHaut.traiter (u)));
        somme = _mm_add_pd (somme, _mm_mul_pd (k, k));
    }

    plateau.ranger (p0, p1);
    passeHaut.ranger (h0, h1);

    energieTranche[0] = basDe (somme);
    energieTranche[1] = hautDe (somme);
   #else
    Biquad p0 = etagePlateau.canal[0], p1 = etagePlateau.canal[1];
    Biquad h0 = etagePasseHaut.canal[0], h1 = etagePasseHaut.canal[1];
    double sommeG = energieTranche[0], sommeD = energieTranche[1];

    for (int i = 0; i < n; ++i)
    {
        const double zg = (double) (float) h0.traiter ((double) (float) p0.traiter ((double) gauche[i]));
        const double zd = (double) (float) h1.traiter ((double) (float) p1.traiter ((double) droite[i]));
        sommeG += zg * zg;
        sommeD += zd * zd;
    }

    etagePlateau.canal[0] = p0;
    etagePlateau.canal[1] = p1;
    etagePasseHaut.canal[0] = h0;
    etagePasseHaut.canal[1] = h1;
    energieTranche[0] = sommeG;
    energieTranche[1] = sommeD;
   #endif
}
