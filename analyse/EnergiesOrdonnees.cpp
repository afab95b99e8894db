#include "EnergiesOrdonnees.h"

#include <cmath>
#include <new>

void EnergiesOrdonnees::Seau::recompter() noexcept
{
    somme = 0.0;

    for (double e : valeurs)
        somme += e;
}

void EnergiesOrdonnees::reserver (int nombre)
{
    seaux.reserve (std::max<std::size_t> (seaux.capacity(), 64));

    while ((int) seaux.size() < nombre)
    {
        Seau s;
        s.valeurs.reserve (capaciteSeau);
        seaux.push_back (std::move (s));
    }
}

void EnergiesOrdonnees::vider() noexcept
{
    for (std::size_t i = 0; i < actifs; ++i)
    {
        seaux[i].valeurs.clear();
        seaux[i].somme = 0.0;
    }

    actifs = 0;
    total = 0;
}

bool EnergiesOrdonnees::seauLibre() noexcept
{
    if (actifs < seaux.size())
        return true;

    // Everything that may fail comes before the store is touched.
    try
    {
        Seau s;
        s.valeurs.reserve (capaciteSeau);
        seaux.push_back (std::move (s));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool EnergiesOrdonnees::ajouter (double e) noexcept
{
    if (std::isnan (e))
        return false;

    if (actifs == 0)
    {
        if (! seauLibre())
            return false;

        actifs = 1;
        inserer (0, 0, e);
        return true;
    }

    // The last bucket whose smallest value is not above e (the first one when e is below all),
    // and the place after the values equal to e in it.
    const auto fin = seaux.begin() + (std::ptrdiff_t) actifs;
    const auto apres = std::upper_bound (seaux.begin(), fin, e, [] (double x, const Seau& s) { return x < s.valeurs.front(); });
    const std::size_t i = apres == seaux.begin() ? 0 : (std::size_t) (apres - seaux.begin()) - 1;
    const auto& v = seaux[i].valeurs;
    const auto p = (std::size_t) (std::upper_bound (v.begin(), v.end(), e) - v.begin());
    constexpr auto pleine = (std::size_t) capaciteSeau;

    if (v.size() < pleine)
    {
        inserer (i, p, e);
        return true;
    }

    const auto place = [this] (std::size_t j) { return pleine - seaux[j].valeurs.size(); };

    // Full: half the room of a neighbour takes the values nearest to it. A value above the whole
    // bucket goes straight to the next one.
    if (i + 1 < actifs && place (i + 1) > 0)
    {
        if (p == pleine)
        {
            inserer (i + 1, 0, e);
            return true;
        }

        versSuivant (i, (place (i + 1) + 1) / 2);
        const std::size_t reste = seaux[i].valeurs.size();

        if (p <= reste)
            inserer (i, p, e);
        else
            inserer (i + 1, p - reste, e);

        return true;
    }

    // (p is at least 1 here: only the first bucket can hold values all above e.)
    if (i > 0 && place (i - 1) > 0)
    {
        const std::size_t k = (place (i - 1) + 1) / 2;
        const std::size_t avant = seaux[i - 1].valeurs.size();
        versPrecedent (i, k);

        if (p < k)
            inserer (i - 1, avant + p, e);
        else
            inserer (i, p - k, e);

        return true;
    }

    // No room on either side: split, into an emptied bucket moved in after this one.
    if (! seauLibre())
        return false;

    std::rotate (seaux.begin() + (std::ptrdiff_t) i + 1, seaux.begin() + (std::ptrdiff_t) actifs,
                 seaux.begin() + (std::ptrdiff_t) actifs + 1);
    ++actifs;

    // Halves: the values that keep coming to one side fill the emptier half by the hand-overs
    // above, so even a run that only climbs leaves its buckets whole.
    const std::size_t coupe = pleine / 2;
    auto& a = seaux[i].valeurs;
    auto& b = seaux[i + 1].valeurs;
    b.assign (a.begin() + (std::ptrdiff_t) coupe, a.end());
    a.erase (a.begin() + (std::ptrdiff_t) coupe, a.end());
    seaux[i].recompter();
    seaux[i + 1].recompter();

    if (p <= coupe)
        inserer (i, p, e);
    else
        inserer (i + 1, p - coupe, e);

    return true;
}

void EnergiesOrdonnees::inserer (std::size_t seau, std::size_t position, double e) noexcept
{
    // Within the reserved room: no allocation.
    auto& s = seaux[seau];
    s.valeurs.insert (s.valeurs.begin() + (std::ptrdiff_t) position, e);
    s.somme += e;
    ++total;
}

void EnergiesOrdonnees::versSuivant (std::size_t seau, std::size_t nombre) noexcept
{
    auto& a = seaux[seau].valeurs;
    auto& b = seaux[seau + 1].valeurs;
    b.insert (b.begin(), a.end() - (std::ptrdiff_t) nombre, a.end());
    a.erase (a.end() - (std::ptrdiff_t) nombre, a.end());
    seaux[seau].recompter();
    seaux[seau + 1].recompter();
}

void EnergiesOrdonnees::versPrecedent (std::size_t seau, std::size_t nombre) noexcept
{
    auto& a = seaux[seau - 1].valeurs;
    auto& b = seaux[seau].valeurs;
    a.insert (a.end(), b.begin(), b.begin() + (std::ptrdiff_t) nombre);
    b.erase (b.begin(), b.begin() + (std::ptrdiff_t) nombre);
    seaux[seau - 1].recompter();
    seaux[seau].recompter();
}

//==============================================================================
std::int64_t EnergiesOrdonnees::rangDebut (std::size_t seau) const noexcept
{
    std::int64_t rang = 0;

    for (std::size_t i = 0; i < seau; ++i)
        rang += (std::int64_t) seaux[i].valeurs.size();

    return rang;
}

double EnergiesOrdonnees::aRang (std::int64_t rang) const noexcept
{
    for (std::size_t i = 0; i < actifs; ++i)
    {
        const auto n = (std::int64_t) seaux[i].valeurs.size();

        if (rang < n)
            return seaux[i].valeurs[(std::size_t) rang];

        rang -= n;
    }

    return std::nan ("");
}

double EnergiesOrdonnees::sommeDepuis (std::int64_t rang) const noexcept
{
    std::size_t i = 0;

    for (; i < actifs; ++i)
    {
        const auto n = (std::int64_t) seaux[i].valeurs.size();

        if (rang < n)
            break;

        rang -= n;
    }

    if (i == actifs)
        return 0.0;

    // The tail of the bucket the suffix starts in, then whole buckets.
    const auto& v = seaux[i].valeurs;
    double somme = 0.0;

    if (rang <= 0)
        somme = seaux[i].somme;
    else
        for (auto j = (std::size_t) rang; j < v.size(); ++j)
            somme += v[j];

    for (++i; i < actifs; ++i)
        somme += seaux[i].somme;

    return somme;
}

std::vector<double> EnergiesOrdonnees::copie() const
{
    std::vector<double> toutes;
    toutes.reserve ((std::size_t) total);

    for (std::size_t i = 0; i < actifs; ++i)
        toutes.insert (toutes.end(), seaux[i].valeurs.begin(), seaux[i].valeurs.end());

    return toutes;
}

std::size_t EnergiesOrdonnees::octets() const noexcept
{
    std::size_t n = seaux.capacity() * sizeof (Seau);

    for (const auto& s : seaux)
        n += s.valeurs.capacity() * sizeof (double);

    return n;
}
