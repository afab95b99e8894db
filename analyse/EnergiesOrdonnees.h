#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Block energies kept sorted, for gates and percentiles whose cost does not grow with the run.

    The values sit in ascending order in buckets of at most `capaciteSeau`, each with the sum of
    its values; the buckets follow one another in order. A gate that keeps the blocks above a
    level keeps a suffix of this order (a block's loudness does not decrease with its energy):
    its start is found by a binary search over the buckets, then inside one, and its sum is the
    tail of that bucket plus the sums of the buckets after it. A percentile is a rank, found by
    the buckets' counts.

    Buckets are sorted by count, not by level: a steady programme whose blocks all fall within a
    hundredth of a decibel costs the same as any other. A full bucket first hands values to a
    neighbour with room, and is split only when neither has any, so buckets stay well filled;
    each is reserved at full size once, and kept (emptied) by `vider` for the next run.

    `ajouter` allocates when a bucket splits and no emptied one is left; reads never allocate
    (except `copie`). Single-threaded. */
class EnergiesOrdonnees
{
public:
    static constexpr int capaciteSeau = 2048;

    /** Makes room for `seaux` buckets in advance. Allocates; may throw std::bad_alloc. */
    void reserver (int seaux);

    /** Forgets every value; the buckets' memory is kept for the next run. */
    void vider() noexcept;

    /** Inserts one value (not a NaN: it has no place in the order). False, and the store
        unchanged, when the memory for a new bucket is not there. */
    bool ajouter (double energie) noexcept;

    std::int64_t taille() const noexcept            { return total; }

    /** The value of rank `rang` in ascending order, 0 <= rang < taille(). */
    double aRang (std::int64_t rang) const noexcept;

    /** Rank of the first value for which `garde` holds, taille() when none does. `garde` must be
        false then true along the ascending order (a gate "loudness above a level"); it is
        evaluated on values only, so the boundary is exactly that of the same test made block
        by block. */
    template <typename Garde>
    std::int64_t premierGarde (Garde garde) const
    {
        // The first bucket whose largest value passes, then the first value inside it.
        const auto fin = seaux.begin() + (std::ptrdiff_t) actifs;
        const auto s = std::partition_point (seaux.begin(), fin, [&] (const Seau& x) { return ! garde (x.valeurs.back()); });

        if (s == fin)
            return total;

        const auto v = std::partition_point (s->valeurs.begin(), s->valeurs.end(), [&] (double e) { return ! garde (e); });
        return rangDebut ((size_t) (s - seaux.begin())) + (std::int64_t) (v - s->valeurs.begin());
    }

    /** Sum of the values of rank `rang` and above (0 when rang >= taille()). */
    double sommeDepuis (std::int64_t rang) const noexcept;

    /** All the values in ascending order. Allocates. */
    std::vector<double> copie() const;

    std::size_t nombreSeaux() const noexcept        { return actifs; }

    /** Memory held for the values and the buckets, in bytes (emptied buckets included). */
    std::size_t octets() const noexcept;

private:
    struct Seau
    {
        std::vector<double> valeurs;    // ascending, reserved at capaciteSeau
        double somme = 0.0;

        void recompter() noexcept;
    };

    std::int64_t rangDebut (std::size_t seau) const noexcept;
    bool seauLibre() noexcept;
    void inserer (std::size_t seau, std::size_t position, double energie) noexcept;
    void versSuivant (std::size_t seau, std::size_t nombre) noexcept;
    void versPrecedent (std::size_t seau, std::size_t nombre) noexcept;

    std::vector<Seau> seaux;            // the first `actifs` in use, in order; the others empty
    std::size_t actifs = 0;
    std::int64_t total = 0;
};
