/*
 * Computes the master chain's level, threshold and loudness decisions from the values passed in
 * and keeps nothing between calls. A step of several rounds therefore lives with its caller:
 * decalerNiveaux gives a shift that niveauxFinis judges, and deciderVolume returns in suite the
 * state to pass back as etat for the next round. Levels that were not read arrive as sentinels or
 * non-finite values and are tested before any arithmetic uses them.
 */
#include "ChaineMaster.h"

#include <algorithm>
#include <cmath>

std::array<Reglage, 7> reglagesCollane (float makeUp, float seuil)
{
    return {{ { "ratio", 0.0f }, { "attack", 5.0f }, { "release", 4.0f }, { "scHpf", 2.0f }, { "mix", 100.0f },
              { "makeUp", makeUp }, { "threshold", seuil } }};
}

std::array<Reglage, 5> reglagesCrestol (float plafond, float entree)
{
    return {{ { "plafond", plafond }, { "caractere", 50.0f }, { "douceur", 30.0f }, { "delta", 0.0f }, { "entree", entree } }};
}

DecalageNiveaux decalerNiveaux (double kick, double master, const std::vector<double>& cretesMax,
                                double cibleKick, double cibleMaster)
{
    DecalageNiveaux d;
    d.supplements.assign (cretesMax.size(), 0.0);

    const bool kickMesure = estMesure (kick), masterMesure = estMesure (master);

    if (! kickMesure && ! masterMesure)
        return d;

    double s;

    if (kickMesure)
    {
        s = cibleKick - kick;

        // The mix must not arrive above its own aim because the kick was quiet.
        if (masterMesure && s + master > cibleMaster)
            s = cibleMaster - master;
    }
    else
    {
        // Without a kick reading the mix alone decides. With both, the lower shift wins: kick -10
        // aimed at -6 asks for +4, but a mix at -12 aimed at -10 limits it to +2.
        s = cibleMaster - master;
    }

    d.mesure = true;
    d.decalage = std::clamp (s, -12.0, 12.0);

    for (size_t i = 0; i < cretesMax.size(); ++i)
    {
        if (std::isnan (cretesMax[i]))
            continue;

        const double p = cretesMax[i] + d.decalage;

        if (p > cibleKick + 0.5)
        {
            // The cut goes back to the kick's aim, not to the 0.5 dB tolerance: a peak of -5
            // shifted by +2 is -3, so with the aim at -6 it gets -3 dB and exces becomes 3.
            d.supplements[i] = cibleKick - p;
            d.exces = std::max (d.exces, p - cibleKick);
        }
    }

    return d;
}

bool niveauxFinis (const DecalageNiveaux& d, int tour) noexcept
{
    return (std::abs (d.decalage) <= 1.0 && d.exces <= 1.0) || tour > 3;
}

//==============================================================================
float seuilCollaneDepart (double niveauMaster, double cibleMaster) noexcept
{
    const double base = std::isfinite (niveauMaster) ? niveauMaster : cibleMaster;
    return (float) std::clamp (base - 8.0, -30.0, 0.0);
}

float seuilCollaneCorrige (float seuil, double ecart) noexcept
{
    // Too much gain reduction gives a positive ecart and raises the threshold: 2 dB over at -20
    // moves it by 3.4 to -16.6.
    return (float) std::clamp ((double) seuil + std::clamp (1.7 * ecart, -6.0, 6.0), -30.0, 6.0);
}

//==============================================================================
double cibleFinale (double cibleLufs) noexcept
{
    return std::min (cibleLufs, -11.4);
}

float margeCrestol (int intensite) noexcept
{
    return intensite == 0 ? 4.0f : (intensite == 2 ? 11.0f : 8.0f);
}

DecisionVolume deciderVolume (const EtatVolume& etat, double loudness, double crete) noexcept
{
    DecisionVolume d;
    d.suite = etat;
    auto& s = d.suite;

    if (etat.tour > 0 && etat.entree >= 1.0f && std::isfinite (crete) && crete > 0.0)
    {
        d.action = ActionVolume::NeLimitePas;
        s.entree = 0.0f;
        return d;
    }

    if (! std::isfinite (loudness))
    {
        ++s.tour;
        d.action = s.tour > 4 ? ActionVolume::SansLoudnessAbandon : ActionVolume::SansLoudness;
        return d;
    }

    // Rounds without a loudness before the first valid one pushed nothing: this is round 0.
    const bool premierReleve = ! std::isfinite (etat.loudnessPremierTour);
    const int tour = premierReleve ? 0 : etat.tour;

    // A push of several dB that barely moves what this plug-in hears: it is before the clipper.
    if (tour == 1 && etat.entree >= 2.0f && 0.25 * etat.entree > loudness - etat.loudnessPremierTour)
    {
        // After a 4 dB push, for example, a rise of less than 1 dB ends here.
        d.action = ActionVolume::MauvaisOrdre;
        s.entree = 0.0f;
        return d;
    }

    const double e = etat.cible - loudness;
    d.ecart = e;

    if (std::abs (e) < 0.5 || tour > 6 || (e > 0.0 && etat.entree >= 23.9f) || (e < 0.0 && etat.entree <= 0.05f))
    {
        d.action = ActionVolume::Fini;
        return d;
    }

    if (premierReleve)
    {
        s.loudnessPremierTour = loudness;
        // With a ceiling of -1.2, a first peak of -6 and a margin of 8, the bound is 12.8 dB.
        // Later rounds keep it.
        s.entreeMax = std::isfinite (crete)
                          ? (float) std::clamp ((double) etat.plafond - crete + (double) margeCrestol (etat.intensite), 0.0, 24.0)
                          : 24.0f;
    }

    if (e > 0.5 && s.entree >= s.entreeMax - 0.05f)
    {
        d.action = ActionVolume::AuPlafond;
        return d;
    }

    s.entree = (float) std::clamp ((double) s.entree + std::clamp (e, -6.0, 8.0), 0.0, (double) s.entreeMax);
    // Counted from the local tour, so silent rounds before the first reading use up none of the
    // later ones.
    s.tour = tour + 1;
    d.action = ActionVolume::Pousser;
    return d;
}
