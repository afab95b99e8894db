#include "RaccordLiens.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "analyse/ResultatLecture.h"

namespace
{
    // The resampler's delay: inputs after a link's last one that bring out its last outputs.
    constexpr int queue = Reechantillonneur::prises / 2;

    // Distinct ratios kept designed: a file alternating between a few rates designs each once;
    // one that cycles through more designs again.
    constexpr size_t conceptionsMaxi = 16;
}

bool RaccordLiens::changerLien (double f)
{
    vider();

    courant = nullptr;

    if (f == frequence)
        return true;

    if (! (f >= ReglesLecture::frequenceMini && f <= ReglesLecture::frequenceMaxi) || f != std::floor (f))
        return false;

    const auto source = (long) f, cible = (long) frequence;

    if ((double) cible != frequence)
        return false;

    const auto g = std::gcd (source, cible);
    const auto L = cible / g, M = source / g;

    if (L > 1024 || M > 1024)
        return false;

    for (auto& c : conceptions)
        if (c->L == (int) L && c->M == (int) M)
            courant = c.get();

    if (courant == nullptr)
    {
        if (conceptions.size() >= conceptionsMaxi)
            conceptions.clear();

        auto c = std::make_unique<Conversion>();
        c->L = (int) L;
        c->M = (int) M;
        c->gauche.concevoir (c->L, c->M);
        c->droite.concevoir (c->L, c->M);
        courant = c.get();
        conceptions.push_back (std::move (c));
    }

    courant->gauche.vider();
    courant->droite.vider();
    return true;
}

void RaccordLiens::ajouter (const float* g, const float* d, int pas, int k)
{
    if (k <= 0)
        return;

    // Frames already handed out are dropped before more are held.
    if (lus > 0)
    {
        sortieGauche.erase (sortieGauche.begin(), sortieGauche.begin() + (long) lus);
        sortieDroite.erase (sortieDroite.begin(), sortieDroite.begin() + (long) lus);
        lus = 0;
    }

    const auto n = (size_t) k;

    if (courant == nullptr)
    {
        for (size_t i = 0; i < n; ++i)
        {
            sortieGauche.push_back (g[i * (size_t) pas]);
            sortieDroite.push_back (d[i * (size_t) pas]);
        }

        return;
    }

    entreeGauche.resize (n);
    entreeDroite.resize (n);

    for (size_t i = 0; i < n; ++i)
    {
        entreeGauche[i] = g[i * (size_t) pas];
        entreeDroite[i] = d[i * (size_t) pas];
    }

    courant->gauche.traiter (entreeGauche.data(), k, sortieGauche);
    courant->droite.traiter (entreeDroite.data(), k, sortieDroite);
}

void RaccordLiens::vider()
{
    if (courant == nullptr || courant->gauche.entrees() == 0)
        return;

    const float zeros[queue] {};
    ajouter (zeros, zeros, 1, queue);
    courant->gauche.vider();
    courant->droite.vider();
}

int RaccordLiens::donner (float* g, float* d, int n)
{
    const auto k = (int) std::min ((size_t) std::max (0, n), sortieGauche.size() - lus);

    std::copy_n (sortieGauche.begin() + (long) lus, k, g);

    if (d != nullptr)
        std::copy_n (sortieDroite.begin() + (long) lus, k, d);

    lus += (size_t) k;

    if (lus == sortieGauche.size())
    {
        sortieGauche.clear();
        sortieDroite.clear();
        lus = 0;
    }

    return k;
}
