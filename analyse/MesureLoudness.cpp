#include "MesureLoudness.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

namespace
{
    int taillePositive (double x) noexcept
    {
        return (int) std::clamp (std::floor (x + 0.5), 1.0, 1.0e8);
    }
}

void MesureLoudness::preparer (double frequence, int canauxVoulus)
{
    if (! (frequence > 0.0) || ! std::isfinite (frequence))
        frequence = 48000.0;

    nombreCanaux = canauxVoulus > 1 ? 2 : 1;
    concevoirPonderationK (frequence, etagePlateau, etagePasseHaut);

    const double f = std::min (frequence, frequenceTaillesMax);
    tailleM = taillePositive (f * 400.0 / 1000.0);
    sautM = taillePositive (tailleM * 0.25);
    tailleCT = taillePositive (f * 3000.0 / 1000.0);
    // 0.33999999999999997 is what 1 - 0.66 gives in double: at 48 kHz a hop of 48,960 samples.
    sautCT = taillePositive (tailleCT * 0.33999999999999997);

    longueurTranche = std::gcd (std::gcd (tailleM, sautM), std::gcd (tailleCT, sautCT));
    anneauTranches.assign ((size_t) (tailleCT / longueurTranche), 0.0);

    if (momentanees.capacity() < 40000)
        momentanees.reserve (40000);

    if (courtTerme.capacity() < 4000)
        courtTerme.reserve (4000);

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
    momentanees.clear();
    courtTerme.clear();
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

void MesureLoudness::ajouterEnergie (std::vector<double>& energies, double e)
{
    // The room reserved in preparer covers over an hour; past it the vector grows, and if the
    // memory is not there the block is lost rather than the thread.
    try
    {
        energies.push_back (e);
    }
    catch (const std::bad_alloc&)
    {
    }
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
            ajouterEnergie (momentanees, moyenneCarree (tailleM));
            finMomentane += sautM;
        }

        if (traites == finCourtTerme)
        {
            ajouterEnergie (courtTerme, moyenneCarree (tailleCT));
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

    const __m128d pb0 = _mm_set_pd (p1.b0, p0.b0), pb1 = _mm_set_pd (p1.b1, p0.b1), pb2 = _mm_set_pd (p1.b2, p0.b2);
    const __m128d pa1 = _mm_set_pd (p1.a1, p0.a1), pa2 = _mm_set_pd (p1.a2, p0.a2);
    const __m128d hb0 = _mm_set_pd (h1.b0, h0.b0), hb1 = _mm_set_pd (h1.b1, h0.b1), hb2 = _mm_set_pd (h1.b2, h0.b2);
    const __m128d ha1 = _mm_set_pd (h1.a1, h0.a1), ha2 = _mm_set_pd (h1.a2, h0.a2);

    __m128d px1 = _mm_set_pd (p1.x1, p0.x1), px2 = _mm_set_pd (p1.x2, p0.x2);
    __m128d py1 = _mm_set_pd (p1.y1, p0.y1), py2 = _mm_set_pd (p1.y2, p0.y2);
    __m128d hx1 = _mm_set_pd (h1.x1, h0.x1), hx2 = _mm_set_pd (h1.x2, h0.x2);
    __m128d hy1 = _mm_set_pd (h1.y1, h0.y1), hy2 = _mm_set_pd (h1.y2, h0.y2);
    __m128d somme = _mm_set_pd (energieTranche[1], energieTranche[0]);

    for (int i = 0; i < n; ++i)
    {
        const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (gauche + i), _mm_load_ss (droite + i)));

        const __m128d y = _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (pb0, x), _mm_mul_pd (pb1, px1)),
                                                              _mm_mul_pd (pb2, px2)),
                                                  _mm_mul_pd (pa1, py1)),
                                      _mm_mul_pd (pa2, py2));
        px2 = px1;
        px1 = x;
        py2 = py1;
        py1 = y;

        const __m128d u = _mm_cvtps_pd (_mm_cvtpd_ps (y));

        const __m128d z = _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (hb0, u), _mm_mul_pd (hb1, hx1)),
                                                              _mm_mul_pd (hb2, hx2)),
                                                  _mm_mul_pd (ha1, hy1)),
                                      _mm_mul_pd (ha2, hy2));
        hx2 = hx1;
        hx1 = u;
        hy2 = hy1;
        hy1 = z;

        const __m128d k = _mm_cvtps_pd (_mm_cvtpd_ps (z));
        somme = _mm_add_pd (somme, _mm_mul_pd (k, k));
    }

    auto bas = [] (__m128d v) { return _mm_cvtsd_f64 (v); };
    auto haut = [] (__m128d v) { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); };

    p0.x1 = bas (px1);  p1.x1 = haut (px1);  p0.x2 = bas (px2);  p1.x2 = haut (px2);
    p0.y1 = bas (py1);  p1.y1 = haut (py1);  p0.y2 = bas (py2);  p1.y2 = haut (py2);
    h0.x1 = bas (hx1);  h1.x1 = haut (hx1);  h0.x2 = bas (hx2);  h1.x2 = haut (hx2);
    h0.y1 = bas (hy1);  h1.y1 = haut (hy1);  h0.y2 = bas (hy2);  h1.y2 = haut (hy2);

    energieTranche[0] = bas (somme);
    energieTranche[1] = haut (somme);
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
