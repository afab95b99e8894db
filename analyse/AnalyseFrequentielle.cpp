#include "AnalyseFrequentielle.h"

#include <algorithm>
#include <cmath>

int tailleFftPour (double frequenceInterne) noexcept
{
    const double f = frequenceInterne > 0.0 ? frequenceInterne : 48000.0;
    const auto r = (int) std::lround (std::clamp (std::log2 (f / 48000.0), -2.0, 3.0));
    return r >= 0 ? 4096 << r : 4096 >> -r;
}

void Spectre::preparer (double frequenceEchantillonnage)
{
    frequenceInterne = frequenceEchantillonnage > 0.0 ? frequenceEchantillonnage : 48000.0;

    const int n = tailleFftPour (frequenceInterne);
    transformee.preparer (n);
    saut = n / 2;

    fenetre.assign ((size_t) n, 0.0f);
    remplirFenetreHann (fenetre.data(), n);

    facteurDecroissance = std::exp (-(saut / frequenceInterne) / 3.0);
    longueurCretes = std::max (1, (int) std::ceil (3.0 * frequenceInterne / saut));
}

void Spectre::trameSpectre (const float* anneau, int positionFft, double* somme, double* decroissant) noexcept
{
    const int n = transformee.taille();

    if (n < 2)
        return;

    // Oldest sample first: the run from positionFft to the end, then the start of the ring.
    const int debut = std::clamp (positionFft, 0, n - 1);
    const int premiers = n - debut;
    double* x = transformee.entreeReelle();
    const float* w = fenetre.data();

    for (int i = 0; i < premiers; ++i)
        x[i] = (double) anneau[debut + i] * (double) w[i];

    for (int i = premiers; i < n; ++i)
        x[i] = (double) anneau[i - premiers] * (double) w[i];

    transformee.transformerReel();

    const double* z = transformee.sortie();
    const double d = facteurDecroissance;

    // Two loops rather than a test per bin, each plain enough to vectorise.
    if (decroissant == nullptr)
    {
        for (int i = 0; i < n / 2; ++i)
            somme[i] += z[2 * i + 1] * z[2 * i + 1] + z[2 * i] * z[2 * i];

        return;
    }

    for (int i = 0; i < n / 2; ++i)
    {
        const double puissance = z[2 * i + 1] * z[2 * i + 1] + z[2 * i] * z[2 * i];
        somme[i] += puissance;
        decroissant[i] = decroissant[i] * d + puissance;
    }
}

//==============================================================================
double energieBande (const double* spectre, int tailleFft, double frequence, double basHz, double hautHz) noexcept
{
    if (spectre == nullptr || tailleFft < 2 || ! (frequence > 0.0))
        return 0.0;

    const double n = tailleFft;
    const double premier = std::max (1.0, std::floor (n * basHz / frequence + 0.5));
    const double dernier = std::min (std::floor (n * hautHz / frequence + 0.5), n / 2 - 1);

    // Compared as doubles: a range far outside the spectrum must not overflow an int.
    if (! (dernier >= premier))
        return 0.0;

    double energie = 0.0;

    for (int i = (int) premier; i <= (int) dernier; ++i)
        energie += spectre[i];

    return energie;
}

namespace
{
    /** 10 log10 (max (numerateur / denominateur, plancher)); an empty denominator (0 / 0 is NaN,
        which std::max would keep) gives the floor. */
    double rapportEnDb (double numerateur, double denominateur, double plancher) noexcept
    {
        const double r = numerateur / denominateur;
        return 10.0 * std::log10 (r >= plancher ? r : plancher);
    }
}

void calculerBandes (Mesures& mesures, const double* spectreMilieu, const double* spectreCote,
                     int tailleFft, double frequence, bool deuxCanaux, double diviseur) noexcept
{
    if (! (diviseur > 0.0) || spectreMilieu == nullptr)
        return;

    const bool cote = deuxCanaux && spectreCote != nullptr;

    // Energies are sums of bins, so dividing each sum equals summing the divided bins.
    auto e = [&] (const double* spectre, double bas, double haut)
    {
        return energieBande (spectre, tailleFft, frequence, bas, haut) / diviseur;
    };

    std::array<double, 6> energies {};
    double u = 0.0;

    for (size_t k = 0; k < energies.size(); ++k)
    {
        energies[k] = e (spectreMilieu, bandesTonales[k].basHz, bandesTonales[k].hautHz);
        u += energies[k];
    }

    for (size_t k = 0; k < energies.size(); ++k)
        mesures.bandes[k] = std::max (rapportEnDb (energies[k], u, 1e-20), -40.0);

    mesures.bandesValides = u > 0.0;

    double t = 0.0;

    for (int i = 0; i < tailleFft / 2; ++i)
        t += spectreMilieu[i];

    if (cote)
        for (int i = 0; i < tailleFft / 2; ++i)
            t += spectreCote[i];

    t /= diviseur;

    if (cote)
    {
        mesures.basseLargeur = rapportEnDb (e (spectreCote, 20.0, 150.0),
                                            std::max (e (spectreMilieu, 20.0, 150.0), 1e-20), 1e-20);

        for (size_t k = 0; k < energies.size(); ++k)
            mesures.largeurBandes[k] = std::max (rapportEnDb (e (spectreCote, bandesTonales[k].basHz, bandesTonales[k].hautHz),
                                                              std::max (energies[k], 1e-30), 1e-20),
                                                 -60.0);

        mesures.largeurBandesValides = u > 0.0;
    }
    else
    {
        mesures.basseLargeur = -40.0;
    }

    const double basMedium = e (spectreMilieu, 200.0, 500.0) + (cote ? e (spectreCote, 200.0, 500.0) : 0.0);
    const double presence = e (spectreMilieu, 2000.0, 5000.0) + (cote ? e (spectreCote, 2000.0, 5000.0) : 0.0);
    mesures.basMedium = rapportEnDb (basMedium, t, 1e-20);
    mesures.presence = rapportEnDb (presence, t, 1e-20);
    mesures.controlesValides = t > 0.0;
}
