#include "MorceauxAudio.h"

#include <algorithm>
#include <limits>

namespace
{
    int nomMorceau (const char* nom) noexcept   { return (int) juce::ByteOrder::littleEndianInt (nom); }

    // The name given to a chunk that the readers must skip: none of theirs.
    constexpr const char* sansNom = "    ";

    bool estUnDe (int morceau, std::initializer_list<const char*> noms) noexcept
    {
        for (const auto* n : noms)
            if (morceau == nomMorceau (n))
                return true;

        return false;
    }

    /** Reads at a position of its own as the readers' file stream does: nothing past the end, a
        short read moves the position by what it gave, and a number read short is 0. */
    struct Lecture
    {
        juce::InputStream& flux;
        const juce::int64 taille;
        juce::int64 position = 0;

        int lire (void* destination, int octets)
        {
            const auto n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) octets, taille - position);
            const int lus = n > 0 && flux.setPosition (position) ? juce::jmax (0, flux.read (destination, n)) : 0;
            position += lus;
            return lus;
        }

        juce::uint32 entier (bool grandBoutiste)
        {
            char o[4];

            if (lire (o, 4) != 4)
                return 0;

            return grandBoutiste ? juce::ByteOrder::bigEndianInt (o) : juce::ByteOrder::littleEndianInt (o);
        }

        juce::int64 entier64()
        {
            char o[8];
            return lire (o, 8) == 8 ? (juce::int64) juce::ByteOrder::littleEndianInt64 (o) : 0;
        }

        void sauter (int octets)         { position += juce::jlimit ((juce::int64) 0, (juce::int64) octets, taille - position); }
        bool epuise() const noexcept     { return position >= taille; }
    };

    void corriger (MorceauxAudio& m, juce::int64 champ, juce::uint32 taille, bool grandBoutiste)
    {
        MorceauxAudio::Correction c { champ, {} };

        for (int i = 0; i < 4; ++i)
            c.octets[(size_t) i] = (juce::uint8) (taille >> (8 * (grandBoutiste ? 3 - i : i)));

        m.corrections.push_back (c);
    }

    /** The WAV reader's walk: up to the RIFF size (RF64: the one in ds64) or the end. It stops
        at an unknown chunk of size 0, and pads odd sizes. */
    void parcourirWave (Lecture& l, bool rf64, MorceauxAudio& m, const std::function<bool (float)>& continuer)
    {
        juce::uint64 fin = 0;

        if (rf64)
        {
            l.sauter (4);
        }
        else
        {
            const auto longueur = l.entier (false);
            fin = longueur + (juce::uint64) l.position;
        }

        const auto debutRiff = l.position;

        if ((int) l.entier (false) != nomMorceau ("WAVE"))
            return;

        juce::int64 longueurDonnees = 0;

        if (rf64)
        {
            const auto ds64 = (int) l.entier (false);
            const auto longueur = l.entier (false);

            if (ds64 != nomMorceau ("ds64") || longueur < 28)
                return;

            const auto finMorceau = l.position + longueur + (longueur & 1);
            fin = (juce::uint64) l.entier64() + (juce::uint64) debutRiff;
            longueurDonnees = l.entier64();
            l.position = finMorceau;
        }

        while ((juce::uint64) l.position < fin && ! l.epuise())
        {
            if (! continuer (0.0f))
            {
                m.abandonne = true;
                return;
            }

            const auto morceau = (int) l.entier (false);
            const auto longueur = l.entier (false);
            auto finMorceau = l.position + longueur + (longueur & 1);

            if (morceau == nomMorceau ("data"))
            {
                if (rf64 && longueurDonnees > 0)
                {
                    // Past this the reader's position would wrap, and its walk end.
                    if (longueurDonnees >= std::numeric_limits<juce::int64>::max() - l.position)
                        return;

                    finMorceau = l.position + longueurDonnees + (longueurDonnees & 1);
                }
            }
            else
            {
                if (finMorceau > l.taille)
                {
                    // Even, so that the pad byte the reader adds stays inside the file: a list of
                    // labels ending past the end would otherwise be read forever at the end.
                    const auto tient = (juce::uint32) ((l.taille - l.position) & ~(juce::int64) 1);
                    corriger (m, l.position - 4, tient, false);
                    finMorceau = l.position + tient;
                }

                if (finMorceau <= l.position
                    && ! estUnDe (morceau, { "fmt ", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" }))
                    return;
            }

            l.position = finMorceau;
        }
    }

    /** The AIFF reader's walk: up to the FORM size. A bad FVER version stops it, and so does an
        unknown chunk at the end or once the version, the format and the data are known. Pads to
        an even position. */
    void parcourirAiff (Lecture& l, MorceauxAudio& m, const std::function<bool (float)>& continuer)
    {
        const auto longueur = (int) l.entier (true);
        const auto fin = l.position + longueur;
        const auto type = (int) l.entier (false);

        if (type != nomMorceau ("AIFF") && type != nomMorceau ("AIFC"))
            return;

        bool version = false, format = false;

        while (l.position < fin)
        {
            if (! continuer (0.0f))
            {
                m.abandonne = true;
                return;
            }

            auto morceau = (int) l.entier (false);
            const auto taille = l.entier (true);
            const auto corps = l.position;
            auto finMorceau = corps + taille;

            if (morceau != nomMorceau ("SSND") && finMorceau > l.taille)
            {
                corriger (m, corps - 4, (juce::uint32) (l.taille - corps), true);
                finMorceau = l.taille;
            }

            // A mark or a comment takes 8 bytes at least; counted past what its chunk holds, the
            // reader would make up to 65535 entries of each from nothing (80 MB, seconds). Such a
            // chunk reads as one of no known kind, which the reader skips.
            if (morceau == nomMorceau ("MARK") || morceau == nomMorceau ("COMT"))
            {
                char o[2] = {};
                const auto nombre = l.lire (o, 2) == 2 ? (juce::int64) juce::ByteOrder::bigEndianShort (o) : 0;

                if (nombre > 0 && nombre * 8 > finMorceau - corps - 2)
                {
                    corriger (m, corps - 8, (juce::uint32) nomMorceau (sansNom), false);
                    morceau = nomMorceau (sansNom);
                }
            }

            if (morceau == nomMorceau ("SSND"))
            {
                m.aiffADesDonnees = true;
            }
            else if (morceau == nomMorceau ("FVER"))
            {
                version = true;

                if (const auto v = (int) l.entier (true); v != 0 && v != (int) 0xa2805140)
                    return;
            }
            else if (morceau == nomMorceau ("COMM"))
            {
                format = true;
            }
            else if (! estUnDe (morceau, { "MARK", "COMT", "INST", "basc", "cate" })
                     && ((version && format && m.aiffADesDonnees) || l.epuise()))
            {
                return;
            }

            l.position = finMorceau + (finMorceau & 1);
        }
    }
}

//==============================================================================
MorceauxAudio parcourirMorceaux (juce::InputStream& flux, const std::function<bool (float)>& continuer)
{
    MorceauxAudio m;
    Lecture l { flux, flux.getTotalLength() };

    if (l.taille <= 0)
        return m;

    const auto conteneur = (int) l.entier (false);

    if (conteneur == nomMorceau ("RIFF") || conteneur == nomMorceau ("RF64"))
        parcourirWave (l, conteneur == nomMorceau ("RF64"), m, continuer);
    else if (conteneur == nomMorceau ("FORM"))
        parcourirAiff (l, m, continuer);

    return m;
}

//==============================================================================
FluxCorrige::FluxCorrige (std::unique_ptr<juce::FileInputStream> f, std::vector<MorceauxAudio::Correction> c)
    : fichier (std::move (f)), corrections (std::move (c))
{
    // In the file's order, so that a read looks only at those it overlaps: a file can hold
    // tens of thousands, and the readers read it a few bytes at a time.
    std::sort (corrections.begin(), corrections.end(), [] (const auto& a, const auto& b) { return a.position < b.position; });
}

juce::int64 FluxCorrige::getTotalLength()           { return fichier->getTotalLength(); }
bool FluxCorrige::isExhausted()                     { return fichier->isExhausted(); }
juce::int64 FluxCorrige::getPosition()              { return fichier->getPosition(); }
bool FluxCorrige::setPosition (juce::int64 p)       { return fichier->setPosition (p); }

int FluxCorrige::read (void* destination, int octets)
{
    const auto debut = fichier->getPosition();
    const auto lus = fichier->read (destination, octets);
    auto* o = static_cast<juce::uint8*> (destination);

    // The first correction whose four bytes end after the read's start.
    auto c = std::lower_bound (corrections.begin(), corrections.end(), debut - 3,
                               [] (const MorceauxAudio::Correction& x, juce::int64 p) { return x.position < p; });

    for (; c != corrections.end() && c->position < debut + lus; ++c)
        for (int i = 0; i < 4; ++i)
            if (const auto k = c->position + i - debut; k >= 0 && k < lus)
                o[k] = c->octets[(size_t) i];

    return lus;
}
