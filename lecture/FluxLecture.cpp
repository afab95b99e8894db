#include "FluxLecture.h"

#include <cstdio>

FluxLecture::FluxLecture (const juce::File& f, std::uint64_t debut)
    : nom (f), flux (f), tampon (flux, 1 << 16)
{
    const auto total = flux.openedOk() ? flux.getTotalLength() : -1;
    base = (std::int64_t) debut;
    pret = total >= 0 && base <= total && tampon.setPosition (base);
    longueur = pret ? total - base : 0;
}

std::int64_t FluxLecture::position()
{
    return tampon.getPosition() - base;
}

std::int64_t FluxLecture::lire (void* destination, std::int64_t n)
{
    auto* d = static_cast<char*> (destination);
    std::int64_t lus = 0;

    while (lus < n)
    {
        const auto k = tampon.read (d + lus, (int) juce::jmin (n - lus, (std::int64_t) (1 << 30)));

        if (k <= 0)
            break;

        lus += k;
    }

    if (lus < n && flux.getStatus().failed())
        panne = true;

    return lus;
}

std::int64_t FluxLecture::chercher (std::int64_t decalage, int origine)
{
    std::int64_t depart = 0;

    if (origine == SEEK_CUR)
        depart = position();
    else if (origine == SEEK_END)
        depart = longueur;
    else if (origine != SEEK_SET)
        return -1;

    std::int64_t cible = 0;

    if (__builtin_add_overflow (depart, decalage, &cible) || cible < 0 || cible > INT64_MAX - base
        || ! tampon.setPosition (base + cible))
        return -1;

    return cible;
}
