#include "FluxEtat.h"

#include <cstring>

namespace
{
    constexpr int profondeurMaxi = 16;

    // The writer stores 6 properties and no children in a few hundred bytes (a path at most a
    // few kB): counts far above the writer's, over the whole tree, and sizes beyond any path are
    // no chunk of ours, and are refused whole. The walk stays linear in the bytes (1 MiB at most).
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

        /** A non-empty zero-terminated UTF-8 string; its bytes, without the zero, go to debut
            and longueur. */
        bool texte (const std::uint8_t*& debut, std::size_t& longueur) noexcept
        {
            debut = p;
            longueur = 0;

            while (longueur < reste && p[longueur] != 0)
                ++longueur;

            if (longueur == reste || longueur == 0 || ! utf8Valide (p, longueur))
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

    /** A value as stored: its marker (0 when it has no bytes at all) and the bytes after it. */
    struct Valeur
    {
        std::uint8_t marqueur = 0;
        const std::uint8_t* corps = nullptr;
        std::size_t taille = 0;
    };

    bool variantValide (Lecteur& l, int profondeur, Valeur& v) noexcept
    {
        std::int64_t nombreOctets = 0;

        if (! l.entierCompresse (nombreOctets) || nombreOctets < 0 || (std::uint64_t) nombreOctets > l.reste)
            return false;

        v = {};

        if (nombreOctets == 0)
            return true;

        l.octet (v.marqueur);
        const auto corps = (std::size_t) nombreOctets - 1;
        v.corps = l.p;
        v.taille = corps;

        switch (v.marqueur)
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

                // Each element needs at least its size byte.
                if (! l.entierCompresse (nombre) || nombre < 0 || (std::uint64_t) nombre > l.reste)
                    return false;

                Valeur element;

                for (std::int64_t i = 0; i < nombre; ++i)
                    if (! variantValide (l, profondeur + 1, element))
                        return false;

                return l.reste == fin;
            }

            default:
                return false;
        }
    }

    std::uint64_t petitBoutiste (const std::uint8_t* octets, int n) noexcept
    {
        std::uint64_t v = 0;

        for (int i = 0; i < n; ++i)
            v |= (std::uint64_t) octets[i] << (8 * i);

        return v;
    }

    /** The value of a known property, when it is of the kind its writer writes. */
    bool decoder (const Valeur& v, GenreEtat genre, ValeurEtat& sortie) noexcept
    {
        switch (genre)
        {
            case GenreEtat::nombre:
                if (v.marqueur == marqueurEntier)
                    sortie.nombre = (double) (std::int32_t) (std::uint32_t) petitBoutiste (v.corps, 4);
                else if (v.marqueur == marqueurEntier64)
                    sortie.nombre = (double) (std::int64_t) petitBoutiste (v.corps, 8);
                else if (v.marqueur == marqueurDouble)
                {
                    const auto bits = petitBoutiste (v.corps, 8);
                    std::memcpy (&sortie.nombre, &bits, sizeof (double));
                }
                else
                    return false;

                break;

            case GenreEtat::booleen:
                if (v.marqueur != marqueurVrai && v.marqueur != marqueurFaux)
                    return false;

                sortie.booleen = v.marqueur == marqueurVrai;
                break;

            case GenreEtat::texte:
                if (v.marqueur != marqueurTexte)
                    return false;

                sortie.texte = reinterpret_cast<const char*> (v.corps);
                sortie.longueurTexte = v.taille - 1;
                break;
        }

        sortie.presente = true;
        return true;
    }

    /** Where the known properties of the root go; none for the children. */
    struct Connues
    {
        std::span<const ProprieteConnue> proprietes;
        std::span<ValeurEtat> valeurs;
    };

    int indexConnue (std::span<const ProprieteConnue> connues, const std::uint8_t* nom, std::size_t longueur) noexcept
    {
        for (std::size_t i = 0; i < connues.size(); ++i)
            if (std::strlen (connues[i].nom) == longueur && std::memcmp (connues[i].nom, nom, longueur) == 0)
                return (int) i;

        return -1;
    }

    bool arbreValide (Lecteur& l, int profondeur, const Connues& connues) noexcept
    {
        const std::uint8_t* nom = nullptr;
        std::size_t longueur = 0;

        if (profondeur >= profondeurMaxi || ! l.texte (nom, longueur))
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
        {
            Valeur valeur;

            if (! l.texte (nom, longueur) || ! variantValide (l, profondeur, valeur))
                return false;

            // A known name holding another kind than its writer's is not a chunk of ours: the
            // settings would be read from something else than what was saved.
            const int k = indexConnue (connues.proprietes, nom, longueur);

            if (k >= 0 && ! decoder (valeur, connues.proprietes[(std::size_t) k].genre, connues.valeurs[(std::size_t) k]))
                return false;
        }

        std::int64_t nombreEnfants = 0;

        // Each child needs at least a type, its zero and two count bytes.
        if (! l.entierCompresse (nombreEnfants) || nombreEnfants < 0 || (std::uint64_t) nombreEnfants * 4 > l.reste)
            return false;

        l.enfants += nombreEnfants;

        if (l.enfants > enfantsMaxi)
            return false;

        for (std::int64_t i = 0; i < nombreEnfants; ++i)
            if (! arbreValide (l, profondeur + 1, {}))
                return false;

        return true;
    }
}

bool lireFluxEtat (const void* donnees, std::size_t taille, const char* type,
                   std::span<const ProprieteConnue> connues, std::span<ValeurEtat> valeurs) noexcept
{
    if (donnees == nullptr || taille == 0 || taille > tailleMaxi || type == nullptr || valeurs.size() < connues.size())
        return false;

    for (auto& v : valeurs)
        v = {};

    // The root's type first, so that a chunk of another kind is not walked at all.
    const auto longueurType = std::strlen (type);

    if (taille <= longueurType || std::memcmp (donnees, type, longueurType) != 0
        || static_cast<const std::uint8_t*> (donnees)[longueurType] != 0)
        return false;

    Lecteur l { static_cast<const std::uint8_t*> (donnees), taille };
    return arbreValide (l, 0, { connues, valeurs });
}
