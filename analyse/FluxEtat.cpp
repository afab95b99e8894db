#include "FluxEtat.h"

namespace
{
    constexpr int profondeurMaxi = 16;

    // The writer stores 6 properties and no children in a few hundred bytes (a path at most a
    // few kB). The framework keeps properties in a list searched on every insertion, so a chunk
    // of many thousands takes seconds on the host's thread: counts far above the writer's, over
    // the whole tree, and sizes beyond any path, are refused whole.
    constexpr std::int64_t proprietesMaxi = 64;
    constexpr std::int64_t enfantsMaxi = 4;
    constexpr std::size_t tailleMaxi = 1u << 20;

    // Markers of the framework's variant stream form.
    enum : std::uint8_t
    {
        marqueurEntier = 1,
        marqueurVrai = 2,
        marqueurFaux = 3,
        marqueurDouble = 4,
        marqueurTexte = 5,
        marqueurEntier64 = 6,
        marqueurTableau = 7,
        marqueurBinaire = 8,
        marqueurIndefini = 9
    };

    struct Lecteur
    {
        const std::uint8_t* p;
        std::size_t reste;
        std::int64_t proprietes = 0;   // over the whole tree so far
        std::int64_t enfants = 0;

        bool octet (std::uint8_t& o) noexcept
        {
            if (reste < 1)
                return false;

            o = *p++;
            --reste;
            return true;
        }

        bool sauter (std::size_t n) noexcept
        {
            if (n > reste)
                return false;

            p += n;
            reste -= n;
            return true;
        }

        /** Compressed int: a size byte (bit 7 = negative, low bits = byte count 0..4), then
            little-endian bytes. */
        bool entierCompresse (std::int64_t& valeur) noexcept
        {
            std::uint8_t taille = 0;

            if (! octet (taille))
                return false;

            const int n = taille & 0x7f;

            if (n > 4 || (std::size_t) n > reste)
                return false;

            std::uint32_t v = 0;

            for (int i = 0; i < n; ++i)
                v |= (std::uint32_t) p[i] << (8 * i);

            sauter ((std::size_t) n);
            valeur = (taille & 0x80) ? -(std::int64_t) (std::int32_t) v : (std::int64_t) (std::int32_t) v;
            return true;
        }

        /** A zero-terminated UTF-8 string. */
        bool texte (bool nonVide) noexcept
        {
            std::size_t longueur = 0;

            while (longueur < reste && p[longueur] != 0)
                ++longueur;

            if (longueur == reste || (nonVide && longueur == 0) || ! utf8Valide (p, longueur))
                return false;

            return sauter (longueur + 1);
        }

        static bool utf8Valide (const std::uint8_t* s, std::size_t n) noexcept
        {
            for (std::size_t i = 0; i < n;)
            {
                const auto c = s[i];
                const std::size_t suite = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : 4;

                if (suite == 4 || i + suite >= n)
                    return false;

                for (std::size_t k = 1; k <= suite; ++k)
                    if ((s[i + k] & 0xc0) != 0x80)
                        return false;

                i += suite + 1;
            }

            return true;
        }
    };

    bool variantValide (Lecteur& l, int profondeur) noexcept
    {
        std::int64_t nombreOctets = 0;

        if (! l.entierCompresse (nombreOctets) || nombreOctets < 0 || (std::uint64_t) nombreOctets > l.reste)
            return false;

        if (nombreOctets == 0)
            return true;

        std::uint8_t marqueur = 0;
        l.octet (marqueur);
        const auto corps = (std::size_t) nombreOctets - 1;

        switch (marqueur)
        {
            case marqueurEntier:    return corps == 4 && l.sauter (4);
            case marqueurEntier64:
            case marqueurDouble:    return corps == 8 && l.sauter (8);
            case marqueurVrai:
            case marqueurFaux:
            case marqueurIndefini:  return corps == 0;
            case marqueurBinaire:   return l.sauter (corps);

            case marqueurTexte:
                // The writer stores the terminating zero inside the counted bytes.
                return corps >= 1 && Lecteur::utf8Valide (l.p, corps - 1) && l.p[corps - 1] == 0 && l.sauter (corps);

            case marqueurTableau:
            {
                if (profondeur >= profondeurMaxi)
                    return false;

                const auto fin = l.reste - corps;
                std::int64_t nombre = 0;

                if (! l.entierCompresse (nombre) || nombre < 0 || (std::uint64_t) nombre > l.reste)
                    return false;

                for (std::int64_t i = 0; i < nombre; ++i)
                    if (! variantValide (l, profondeur + 1))
                        return false;

                return l.reste == fin;
            }

            default:
                return false;
        }
    }

    bool arbreValide (Lecteur& l, int profondeur) noexcept
    {
        if (profondeur >= profondeurMaxi || ! l.texte (true))
            return false;

        std::int64_t nombreProprietes = 0;

        // Each property needs at least a one-character name, its zero and a size byte.
        if (! l.entierCompresse (nombreProprietes) || nombreProprietes < 0
            || (std::uint64_t) nombreProprietes * 3 > l.reste)
            return false;

        l.proprietes += nombreProprietes;

        if (l.proprietes > proprietesMaxi)
            return false;

        for (std::int64_t i = 0; i < nombreProprietes; ++i)
            if (! l.texte (true) || ! variantValide (l, profondeur))
                return false;

        std::int64_t nombreEnfants = 0;

        // Each child needs at least a type, its zero and two count bytes.
        if (! l.entierCompresse (nombreEnfants) || nombreEnfants < 0 || (std::uint64_t) nombreEnfants * 4 > l.reste)
            return false;

        l.enfants += nombreEnfants;

        if (l.enfants > enfantsMaxi)
            return false;

        for (std::int64_t i = 0; i < nombreEnfants; ++i)
            if (! arbreValide (l, profondeur + 1))
                return false;

        return true;
    }
}

bool fluxArbreValide (const void* donnees, std::size_t taille) noexcept
{
    if (donnees == nullptr || taille == 0 || taille > tailleMaxi)
        return false;

    Lecteur l { static_cast<const std::uint8_t*> (donnees), taille };
    return arbreValide (l, 0);
}
