/*
 * Compares a sibling's plain values, read one at a time through the caller's function, with
 * factory tables held here, and supplies the id lists. Nothing is kept between calls. A value that
 * is not finite counts as changed in every check, so a sibling that cannot be read never passes as
 * untouched. The all-default checks stop at the first mismatch, whereas the pitch corrector's
 * check reads all sixteen of its ids because it reports three groups separately.
 */
#include "ParametresFreres.h"

#include <cmath>

namespace
{
    constexpr float tolerance = 0.05f;
    constexpr float toleranceGrandeValeur = 1.0f;   // for factory values above 1000 (a 20 kHz filter)

    struct Defaut
    {
        const char* id;
        float valeur;
    };

    // Infinity counts as missing too, not only the NaN a reader returns for an unpublished id.
    bool present (float v) noexcept   { return std::isfinite (v); }

    // The margin follows the size of the default, not of the value read: against 20000, 19999.5 is
    // close and 19998.5 is not.
    bool proche (float v, float defaut) noexcept
    {
        const float t = std::abs (defaut) > 1000.0f ? toleranceGrandeValeur : tolerance;
        return present (v) && std::abs (v - defaut) <= t;
    }

    // The table size is deduced, so one loop serves tables of any length.
    template <size_t N>
    bool tousParDefaut (const LecteurParametre& lire, const std::array<Defaut, N>& defauts)
    {
        for (const auto& d : defauts)
            if (! proche (lire (d.id), d.valeur))
                return false;

        return true;
    }
}

//==============================================================================
int trouverReglage (const std::vector<ReglagePlugin>& liste, int membre, std::string_view parametre) noexcept
{
    // The first match wins when a pair is listed twice. The index holds only until the list is
    // reordered or shortened.
    for (size_t i = 0; i < liste.size(); ++i)
        if (liste[i].membre == membre && liste[i].parametre == parametre)
            return (int) i;

    return -1;
}

//==============================================================================
const std::array<const char*, 26> parametresTranchel {
    "volume", "coupeBas", "penteBas", "cloche1Freq", "cloche1Gain", "cloche1Q", "cloche2Freq", "cloche2Gain",
    "cloche2Q", "aiguFreq", "aiguGain", "compActif", "compSeuil", "compRatio", "compAttaque", "compRelache",
    "compGain", "compMix", "cloche1Dyn", "cloche2Dyn", "pan", "graveFreq", "graveGain", "cloche3Freq",
    "cloche3Gain", "cloche3Q"
};

const std::array<const char*, 7> parametresCollane { "threshold", "ratio", "attack", "release", "makeUp", "mix", "scHpf" };

const std::array<const char*, 5> parametresCrestol { "entree", "plafond", "caractere", "douceur", "delta" };

const std::array<const char*, 5> parametresResonel { "mode", "resonances", "bas", "haut", "retrait" };

// These ids all appear in parametresTranchel as well; its low cut, compressor, dynamics, volume
// and pan are left out here.
const std::array<const char*, 13> parametresEqMaster {
    "graveFreq", "graveGain", "cloche1Freq", "cloche1Gain", "cloche1Q", "cloche2Freq", "cloche2Gain",
    "cloche2Q", "cloche3Freq", "cloche3Gain", "cloche3Q", "aiguFreq", "aiguGain"
};

const std::array<const char*, 11> parametresLargeon {
    "coupe1", "coupe2", "coupe3", "elargir1", "elargir2", "elargir3", "elargir4", "mono1", "mono2", "mono3", "mono4"
};

std::vector<std::string> parametresMultrel()
{
    std::vector<std::string> ids { "mix", "sortie", "delta" };
    // Three common ids plus seven for each of four bands.
    ids.reserve (31);

    for (int bande = 1; bande <= 4; ++bande)
        for (const char* mot : { "seuil", "ratio", "attaque", "relache", "gain", "solo", "bypass" })
        {
            std::string id (mot);
            id += std::to_string (bande);
            ids.push_back (std::move (id));
        }

    return ids;
}

//==============================================================================
bool differeDuDefaut (float valeur, float defaut) noexcept
{
    return ! present (valeur) || std::abs (valeur - defaut) > tolerance;
}

// Covers the same 31 ids as parametresMultrel, so an id added to one belongs in the other.
bool multrelParDefaut (const LecteurParametre& lire)
{
    static constexpr std::array<Defaut, 3> communs { { { "mix", 100.0f }, { "sortie", 0.0f }, { "delta", 0.0f } } };
    static constexpr float attaques[] { 25.0f, 15.0f, 8.0f, 4.0f };       // ms, bands 1 to 4
    static constexpr float relaches[] { 250.0f, 180.0f, 120.0f, 80.0f };  // ms

    if (! tousParDefaut (lire, communs))
        return false;

    for (int b = 0; b < 4; ++b)
    {
        // Rebuilt for each band because attack and release change with it: band 3 expects attaque3
        // at 8 and relache3 at 120.
        const std::array<Defaut, 7> bande { {
            { "seuil", 0.0f }, { "ratio", 2.0f }, { "gain", 0.0f }, { "attaque", attaques[b] },
            { "relache", relaches[b] }, { "solo", 0.0f }, { "bypass", 0.0f } } };

        for (const auto& d : bande)
        {
            std::string id (d.id);
            // One digit is enough for four bands: b = 2 turns "seuil" into "seuil3", the numbering
            // parametresMultrel uses.
            id += (char) ('1' + b);

            // The pointer dies with id at the end of this pass, so a reader must not keep it.
            if (! proche (lire (id.c_str()), d.valeur))
                return false;
        }
    }

    return true;
}

bool portaneParDefaut (const LecteurParametre& lire)
{
    static constexpr std::array<Defaut, 15> defauts { {
        { "seuil", -40.0f }, { "plage", -40.0f }, { "ratio", 30.0f }, { "attaque", 1.0f }, { "maintien", 30.0f },
        { "relache", 150.0f }, { "hysteresis", 4.0f }, { "anticipation", 2.0f }, { "detection", 0.0f },
        { "hpf", 20.0f }, { "lpf", 20000.0f }, { "ecoute", 0.0f }, { "externe", 0.0f }, { "mix", 100.0f },
        { "sortie", 0.0f } } };

    return tousParDefaut (lire, defauts);
}

bool souflanParDefaut (const LecteurParametre& lire)
{
    static constexpr std::array<Defaut, 10> defauts { {
        { "reduction", 12.0f }, { "sensibilite", 5.0f }, { "lissage", 50.0f }, { "ronflement", 0.0f },
        { "harmoniques", 6.0f }, { "adaptatif", 1.0f }, { "apprendre", 0.0f }, { "ecoute", 0.0f },
        { "mix", 100.0f }, { "sortie", 0.0f } } };

    return tousParDefaut (lire, defauts);
}

// The three flags are written on every call, whatever they held before, and stay meaningful when
// the result is false.
bool justelDejaRegle (const LecteurParametre& lire, bool& gammeChangee, bool& vitesseChangee, bool& humanizeChange)
{
    const float tonique = lire ("tonique");
    const float gamme = lire ("gamme");
    const float vitesse = lire ("vitesse");
    const float humanize = lire ("humanize");

    // Shared by the three groups: one missing value, even a single note, marks them all as
    // changed.
    bool tous = present (tonique) && present (gamme) && present (vitesse) && present (humanize);
    bool notesOuvertes = true;

    static constexpr const char* notes[] { "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11" };

    for (const char* id : notes)
    {
        const float note = lire (id);
        tous = tous && present (note);
        notesOuvertes = notesOuvertes && present (note) && note > 0.5f;
    }

    // Unchanged means tonique and gamme at 0 and all twelve notes on. The half-unit margin absorbs
    // small deviations around whole values.
    gammeChangee = ! (tous && std::abs (tonique) <= 0.5f && std::abs (gamme) <= 0.5f && notesOuvertes);
    // The factory value is 20: 20.5 still counts as unchanged, 21 does not.
    vitesseChangee = ! tous || std::abs (vitesse - 20.0f) > 0.5f;
    humanizeChange = ! tous || humanize > 0.5f;

    return gammeChangee && vitesseChangee && humanizeChange;
}
