#pragma once

// Test signals for the measurement engine: tones in level steps, pink and white noise, and the
// feeding helper. Everything is generated, deterministic (fixed seeds).

#include "analyse/MoteurMesure.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace essai
{
    /** One level step of a programme: a duration and a level in dBFS (sine peak, or noise scale). */
    struct Palier
    {
        double secondes;
        double dbfs;
    };

    inline double gain (double dbfs)                { return std::pow (10.0, dbfs / 20.0); }

    /** A sine in level steps, phase continuous across the steps. */
    inline std::vector<float> sinus (double frequence, double hz, std::initializer_list<Palier> paliers)
    {
        std::vector<float> x;
        std::int64_t n = 0;
        double total = 0.0;

        for (const auto& p : paliers)
            total += p.secondes;

        x.reserve ((size_t) std::llround (total * frequence) + paliers.size());

        for (const auto& p : paliers)
        {
            const auto fin = n + (std::int64_t) std::llround (p.secondes * frequence);
            const double a = gain (p.dbfs);

            for (; n < fin; ++n)
            {
                // Phase from the sample index modulo the rate, so long signals keep full precision.
                const double t = (double) (n % (std::int64_t) frequence) / frequence + (double) (n / (std::int64_t) frequence);
                x.push_back ((float) (a * std::sin (2.0 * std::numbers::pi * hz * t)));
            }
        }

        return x;
    }

    /** Uniform white noise in -1..1 from a fixed-seed linear congruential generator. */
    class Blanc
    {
    public:
        explicit Blanc (std::uint64_t graine = 1) : etat (graine * 0x9E3779B97F4A7C15ull + 1) {}

        double suivant() noexcept
        {
            etat = etat * 6364136223846793005ull + 1442695040888963407ull;
            return (double) (etat >> 11) * (2.0 / 9007199254740992.0) - 1.0;
        }

    private:
        std::uint64_t etat;
    };

    /** Pink noise (-3 dB per octave within 0.05 dB above 10 Hz at 44.1-96 kHz), peak about 1. */
    class Rose
    {
    public:
        explicit Rose (std::uint64_t graine = 1) : blanc (graine) {}

        double suivant() noexcept
        {
            const double w = blanc.suivant();
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            const double rose = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
            b[6] = w * 0.115926;
            return rose * 0.11;
        }

    private:
        Blanc blanc;
        double b[7] {};
    };

    /** Noise in level steps (white when `rose` is false). */
    inline std::vector<float> bruit (double frequence, std::initializer_list<Palier> paliers, std::uint64_t graine, bool rose = true)
    {
        std::vector<float> x;
        Rose r (graine);
        Blanc w (graine);

        for (const auto& p : paliers)
        {
            const double a = gain (p.dbfs);
            const auto n = (std::int64_t) std::llround (p.secondes * frequence);

            for (std::int64_t i = 0; i < n; ++i)
                x.push_back ((float) (a * (rose ? r.suivant() : w.suivant())));
        }

        return x;
    }

    /** Feeds an engine in blocks of `bloc` input samples (`droite` may be null). */
    inline void alimenter (MoteurMesure& moteur, const std::vector<float>& gauche, const std::vector<float>* droite, int bloc = 8192)
    {
        const auto n = (std::int64_t) gauche.size();

        for (std::int64_t i = 0; i < n; i += bloc)
        {
            const int m = (int) std::min<std::int64_t> (bloc, n - i);
            moteur.ajouter (gauche.data() + i, droite != nullptr ? droite->data() + i : nullptr, m);
        }
    }

    /** Feeds in a repeating pattern of block sizes (1, 13, 4096, 777 ...), to cross every boundary. */
    inline void alimenterIrregulier (MoteurMesure& moteur, const std::vector<float>& gauche, const std::vector<float>* droite,
                                     std::initializer_list<int> tailles)
    {
        const auto n = (std::int64_t) gauche.size();
        auto t = tailles.begin();

        for (std::int64_t i = 0; i < n;)
        {
            const int m = (int) std::min<std::int64_t> (*t, n - i);
            moteur.ajouter (gauche.data() + i, droite != nullptr ? droite->data() + i : nullptr, m);
            i += m;

            if (++t == tailles.end())
                t = tailles.begin();
        }
    }
}
