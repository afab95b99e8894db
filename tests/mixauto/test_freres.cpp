// Sibling parameter lists, factory-setting checks, the role plug-ins' settings and name matching,
// without the link.

#include <gtest/gtest.h>

#include "mixauto/Appariement.h"
#include "mixauto/ParametresFreres.h"
#include "mixauto/RolesFreres.h"
#include "mixauto/Vocabulaire.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // Marks a value that could not be read. It equals nothing, itself included, so a missing
    // parameter cannot pass for a factory value by comparing equal.
    const float pasUnNombre = std::numeric_limits<float>::quiet_NaN();

    /** A sibling's published values; counts the reads to show where a check stops. */
    struct Frere
    {
        // The returned function holds `this`, not a copy: the Frere must outlive it, and later
        // edits to `valeurs` show through the same reader.
        LecteurParametre lecteur()
        {
            return [this] (const char* id)
            {
                // Recorded before the lookup, so a read of an id the sibling lacks counts as well.
                lus.push_back (id);
                // `find` leaves the map as it is, where `operator[]` would insert a 0 and turn a
                // missing parameter into a readable one.
                const auto it = valeurs.find (id);
                return it == valeurs.end() ? pasUnNombre : it->second;
            };
        }

        std::map<std::string, float> valeurs;
        // Ids in the order they were asked for, added up over all checks on this sibling until a
        // test clears the list.
        std::vector<std::string> lus;
    };

    // Three global values plus four bands of seven make 31 entries, the same number as
    // parametresMultrel() lists.
    Frere multrelUsine()
    {
        Frere f;
        f.valeurs = { { "mix", 100.0f }, { "sortie", 0.0f }, { "delta", 0.0f } };
        // Indexed from 0 while the ids count from 1: `attaque2` takes attaques[1], 15, and
        // `relache2` takes relaches[1], 180.
        const float attaques[] { 25, 15, 8, 4 }, relaches[] { 250, 180, 120, 80 };

        for (int b = 0; b < 4; ++b)
        {
            // Turns the index into a one-character suffix: b = 2 gives "3", hence "seuil3". The
            // cast is needed because '1' + b is an int.
            const std::string n (1, (char) ('1' + b));
            f.valeurs["seuil" + n] = 0;
            f.valeurs["ratio" + n] = 2;
            f.valeurs["gain" + n] = 0;
            f.valeurs["attaque" + n] = attaques[b];
            f.valeurs["relache" + n] = relaches[b];
            f.valeurs["solo" + n] = 0;
            f.valeurs["bypass" + n] = 0;
        }

        return f;
    }

    // `lpf` is the one value here above 1000, so it alone gets the wide tolerance that
    // reglagesDUsine tries out.
    Frere portaneUsine()
    {
        Frere f;
        f.valeurs = { { "seuil", -40 }, { "plage", -40 }, { "ratio", 30 }, { "attaque", 1 }, { "maintien", 30 },
                      { "relache", 150 }, { "hysteresis", 4 }, { "anticipation", 2 }, { "detection", 0 }, { "hpf", 20 },
                      { "lpf", 20000 }, { "ecoute", 0 }, { "externe", 0 }, { "mix", 100 }, { "sortie", 0 } };
        return f;
    }

    // Twelve note switches, n0 to n11, all at 1, next to the four named settings. Setting one of
    // them to 0 counts as a change of scale in justelDejaRegle.
    Frere justelUsine()
    {
        Frere f;
        f.valeurs = { { "tonique", 0 }, { "gamme", 0 }, { "vitesse", 20 }, { "humanize", 0 } };

        for (int i = 0; i < 12; ++i)
            f.valeurs[std::string ("n").append (std::to_string (i))] = 1;

        return f;
    }
}

//==============================================================================
TEST (ParametresFreres, listesEtIdsDuMultiBande)
{
    // These entries are C strings, so STREQ compares their characters; EXPECT_EQ on two `const
    // char*` would compare addresses.
    EXPECT_STREQ (parametresTranchel.front(), "volume");
    EXPECT_STREQ (parametresTranchel.back(), "cloche3Q");
    EXPECT_STREQ (parametresEqMaster[1], "graveGain");
    EXPECT_STREQ (parametresLargeon[10], "mono4");

    // The list starts with three globals, then holds seven ids per band, so band b starts at 3 + 7
    // * (b - 1): `seuil2` is at 10, and `bypass4`, the last of band 4, at 24 + 6 = 30.
    const auto multrel = parametresMultrel();
    ASSERT_EQ (multrel.size(), 31u);
    EXPECT_EQ (multrel[0], "mix");
    EXPECT_EQ (multrel[3], "seuil1");
    EXPECT_EQ (multrel[9], "bypass1");
    EXPECT_EQ (multrel[10], "seuil2");
    EXPECT_EQ (multrel[30], "bypass4");

    std::vector<ReglagePlugin> liste { { 3, "mix", 1.0f }, { 4, "mix", 2.0f } };
    // The result is a position in the list, not a member number: member 4's entry is at index 1.
    // Member and id must both match, the id with its exact case, and -1 means no entry.
    EXPECT_EQ (trouverReglage (liste, 4, "mix"), 1);
    EXPECT_EQ (trouverReglage (liste, 5, "mix"), -1);
    EXPECT_EQ (trouverReglage (liste, 3, "Mix"), -1);
}

TEST (ParametresFreres, reglagesDUsine)
{
    // The two values sit on either side of the 0.05 tolerance, 0.04 and 0.06 away, far enough from
    // it that float rounding does not decide the result. NaN and infinity must count as different.
    EXPECT_FALSE (differeDuDefaut (100.04f, 100.0f));
    EXPECT_TRUE (differeDuDefaut (100.06f, 100.0f));
    EXPECT_TRUE (differeDuDefaut (pasUnNombre, 0.0f));
    EXPECT_TRUE (differeDuDefaut (std::numeric_limits<float>::infinity(), 0.0f));

    auto multrel = multrelUsine();
    EXPECT_TRUE (multrelParDefaut (multrel.lecteur()));
    // Nothing can be called factory before the whole list has been read, so a passing check costs
    // 31 reads.
    EXPECT_EQ (multrel.lus.size(), 31u);

    // Band 1's ratio changed: the check stops there (mix, sortie, delta, seuil1, ratio1).
    multrel.valeurs["ratio1"] = 3.0f;
    // Drops the 31 reads of the passing check; otherwise the count below would be 36 instead of 5.
    multrel.lus.clear();
    EXPECT_FALSE (multrelParDefaut (multrel.lecteur()));
    EXPECT_EQ (multrel.lus.size(), 5u);

    // Each band is held to its own attack time: 15 is right for band 2 but wrong for band 3, where
    // 8 is expected.
    auto mauvaiseAttaque = multrelUsine();
    mauvaiseAttaque.valeurs["attaque3"] = 15.0f;     // band 2's value in band 3
    EXPECT_FALSE (multrelParDefaut (mauvaiseAttaque.lecteur()));

    auto portane = portaneUsine();
    portane.valeurs["lpf"] = 20000.0f - 0.8f;        // tolerance 1 above 1000
    EXPECT_TRUE (portaneParDefaut (portane.lecteur()));
    // `lpf` still holds the 19999.2 accepted just above, so the failure comes from `hpf` alone,
    // 0.1 away from 20.
    portane.valeurs["hpf"] = 20.1f;                  // tolerance 0.05 elsewhere
    EXPECT_FALSE (portaneParDefaut (portane.lecteur()));

    Frere souflan;
    souflan.valeurs = { { "reduction", 12 }, { "sensibilite", 5 }, { "lissage", 50 }, { "ronflement", 0 }, { "harmoniques", 6 },
                        { "adaptatif", 1 }, { "apprendre", 0 }, { "ecoute", 0 }, { "mix", 100 }, { "sortie", 0 } };
    EXPECT_TRUE (souflanParDefaut (souflan.lecteur()));
    // The reader now answers NaN for `sortie`. A parameter that cannot be read counts as changed,
    // so the sibling is not taken to be at factory settings.
    souflan.valeurs.erase ("sortie");
    EXPECT_FALSE (souflanParDefaut (souflan.lecteur()));
}

TEST (ParametresFreres, justelDejaRegle)
{
    // One change to a factory Justel and the three groups expected to be reported as already set.
    // `gamme` covers the tonic, the scale and the note switches, so closing n7 raises it just as
    // moving `tonique` does.
    struct Cas
    {
        const char* quoi;
        std::map<std::string, float> changes;
        // `changes` can only write values, so taking a parameter away needs its own flag. With
        // `humanize` gone, all three groups are expected to be reported as set, not just its own.
        bool sansHumanize;
        bool gamme, vitesse, humanize;
    };

    const Cas cas[] {
        { "usine", {}, false, false, false, false },
        { "tonique", { { "tonique", 2 } }, false, true, false, false },
        { "note fermee", { { "n7", 0 } }, false, true, false, false },
        { "vitesse", { { "vitesse", 21 } }, false, false, true, false },
        { "humanize", { { "humanize", 1 } }, false, false, false, true },
        { "tout", { { "gamme", 1 }, { "vitesse", 5 }, { "humanize", 1 } }, false, true, true, true },
        { "humanize absent", {}, true, true, true, true },
    };

    for (const auto& c : cas)
    {
        // Built anew for each case so that the changes of one do not leak into the next.
        auto justel = justelUsine();

        for (const auto& [id, v] : c.changes)
            justel.valeurs[id] = v;

        if (c.sansHumanize)
            justel.valeurs.erase ("humanize");

        // Passed by reference and filled by the call. They start at false, so a true seen
        // afterwards was written by justelDejaRegle.
        bool gamme = false, vitesse = false, humanize = false;
        const bool tout = justelDejaRegle (justel.lecteur(), gamme, vitesse, humanize);
        EXPECT_EQ (gamme, c.gamme) << c.quoi;
        EXPECT_EQ (vitesse, c.vitesse) << c.quoi;
        EXPECT_EQ (humanize, c.humanize) << c.quoi;
        // The return value sums up the flags: true only when all three groups are already set, as
        // in "tout", where `gamme`, `vitesse` and `humanize` all move.
        EXPECT_EQ (tout, c.gamme && c.vitesse && c.humanize) << c.quoi;
    }
}

//==============================================================================
namespace
{
    using Valeurs = std::map<std::string, float>;
    using Reglages = std::vector<std::pair<std::string, float>>;

    /** Factory values of the three siblings whose own settings the role step respects. */
    Valeurs usine (const std::string& plugin)
    {
        // Taken from the same builders as the checks above, so both sets of tests agree on what
        // factory means.
        if (plugin == "Portane")
            return portaneUsine().valeurs;

        if (plugin == "Multrel")
            return multrelUsine().valeurs;

        if (plugin == "Souflan")
            return { { "reduction", 12 }, { "sensibilite", 5 }, { "lissage", 50 }, { "ronflement", 0 }, { "harmoniques", 6 },
                     { "adaptatif", 1 }, { "apprendre", 0 }, { "ecoute", 0 }, { "mix", 100 }, { "sortie", 0 } };

        // Any other sibling gets no values, and a reader made from this map answers NaN to every
        // id.
        return {};
    }

    // The map is copied into the function, unlike in Frere::lecteur(). frere() needs this: its own
    // map is gone by the time the planner reads the values.
    LecteurParametre lecteurDe (Valeurs valeurs)
    {
        return [valeurs] (const char* id)
        {
            const auto it = valeurs.find (id);
            return it == valeurs.end() ? pasUnNombre : it->second;
        };
    }

    /** A sibling at its factory settings, or moved by the user when `change`. */
    FrereRole frere (int numero, const std::string& plugin, const std::string& piste, int famille, bool change = false)
    {
        auto valeurs = usine (plugin);

        // All three siblings that usine() knows have `mix` at 100, so 50 is far outside the
        // tolerance. For the others this adds the only value they have.
        if (change)
            valeurs["mix"] = 50.0f;

        // Every test member starts with the role "plugin"; tests that need another role or a
        // master member alter the returned object.
        return { { numero, plugin, "plugin", piste }, famille, false, lecteurDe (valeurs) };
    }

    // Drops everything but id and value and keeps the order, so comparing the result with an
    // expected list also checks the order of sending and that nothing extra is sent.
    Reglages envoyes (const ConsigneRole& c)
    {
        Reglages r;

        for (const auto& reglage : c.reglages)
            r.emplace_back (reglage.id, reglage.valeur);

        return r;
    }

    // Gives the first instruction for that member, or nullptr. The pointer refers into the
    // caller's vector, so it must not outlive it or be kept across a change to it.
    const ConsigneRole* consignePour (const std::vector<ConsigneRole>& consignes, int numero)
    {
        for (const auto& c : consignes)
            if (c.numero == numero)
                return &c;

        return nullptr;
    }

    // One list for lead and backing voices at either intensity tried, Leger and Fort. List
    // equality compares floats exactly, so the planner must send these very values, not close
    // ones.
    const Reglages lumivoVoix { { "mode", 1 }, { "compression", 1 }, { "ratio", 3 }, { "attaque", 10 }, { "relache", 0.4f },
                                { "seuil", -24 }, { "gain", 0 }, { "filtre", 80 }, { "externe", 0 }, { "mix", 100 } };

    // Only `plage` follows the intensity: the table expects 5, 8 and 10 from Leger to Fort.
    Reglages sifflanVoix (float plage)
    {
        return { { "seuil", -20 }, { "frequence", 6000 }, { "plage", plage }, { "mode", 0 }, { "ecoute", 0 }, { "sortie", 0 }, { "mix", 100 } };
    }

    // Intensity scales `attaque` and `sustain` by a half, one, or one and a half: a kick gets 15,
    // 30 or 45 with -7.5, -15 or -22.5. `vitesse` and `focus` depend on the family only. The
    // halves are exact in a float, so exact comparison works.
    Reglages frappel (float attaque, float sustain, float vitesse, float focus)
    {
        return { { "attaque", attaque }, { "sustain", sustain }, { "vitesse", vitesse }, { "focus", focus },
                 { "sortie", 0 }, { "mix", 100 }, { "clip", 0 } };
    }

    // Intensity moves `harmoniques` alone, in steps of 4 from -8 at Leger to 0 at Fort; bass and
    // sub share the rest.
    Reglages grasselGrave (float harmoniques)
    {
        return { { "drive", 45 }, { "frequence", 110 }, { "harmoniques", harmoniques }, { "caractere", 30 }, { "sub", 0 },
                 { "ton", 4000 }, { "sortie", 0 }, { "mix", 100 } };
    }

    // `mono1` is 100 for kick, bass and sub and 0 for the other families tried; nothing is widened
    // in either case.
    Reglages largeon (float mono1)
    {
        return { { "coupe1", 120 }, { "elargir1", 0 }, { "mono1", mono1 }, { "elargir2", 0 }, { "mono2", 0 },
                 { "elargir3", 0 }, { "mono3", 0 }, { "elargir4", 0 }, { "mono4", 0 } };
    }
}

TEST (RolesFreres, reglagesParFamilleEtIntensite)
{
    using namespace Famille;
    using namespace Intensite;

    // A sibling alone in its session and the single instruction expected for it. `instrument`
    // stays empty unless a Portane sits on a voice, a snare or a tom.
    struct Cas
    {
        const char* plugin;
        const char* piste;
        int famille;
        int intensite;
        Reglages reglages;
        const char* instrument;
        bool voixLumivo, voixSifflan;
    };

    // A sibling with a job on the track gets its full list; one without gets only the few values
    // that make it neutral, such as `mix` 0, or `plage` 0 for Sifflan on hats. "Tom 1" carries the
    // Charleston family and still yields "tom", so the track name counts as well as the family.
    const Cas cas[] {
        { "Portane", "Vox", Voix, Normal, { { "mix", 0 } }, "voix", false, false },
        { "Portane", "Choeurs", Choeurs, Normal, { { "mix", 0 } }, "voix", false, false },
        { "Portane", "Snare", CaisseClaire, Normal, { { "mix", 0 } }, "caisse", false, false },
        { "Portane", "Tom 1", Charleston, Normal, { { "mix", 0 } }, "tom", false, false },
        { "Portane", "Pad", Accords, Fort, { { "mix", 0 } }, "", false, false },
        { "Souflan", "Guitare", InstrumentSolo, Normal, { { "reduction", 0 }, { "ronflement", 0 } }, "", false, false },
        { "Multrel", "Drums", BatterieComplete, Normal, { { "mix", 0 } }, "", false, false },
        { "Crestol", "Snare", CaisseClaire, Fort, { { "entree", 0 }, { "plafond", 0 }, { "delta", 0 } }, "", false, false },
        { "Collane", "Drums", BatterieComplete, Leger, { { "mix", 0 } }, "", false, false },
        { "Lumivo", "Vox", Voix, Leger, lumivoVoix, "", true, false },
        { "Lumivo", "Choeurs", Choeurs, Fort, lumivoVoix, "", true, false },
        { "Lumivo", "Guitare", InstrumentSolo, Normal, { { "mix", 0 } }, "", false, false },
        { "Sifflan", "Vox", Voix, Leger, sifflanVoix (5), "", false, true },
        { "Sifflan", "Vox", Voix, Normal, sifflanVoix (8), "", false, true },
        { "Sifflan", "Choeurs", Choeurs, Fort, sifflanVoix (10), "", false, true },
        { "Sifflan", "Hats", Charleston, Normal, { { "plage", 0 }, { "ecoute", 0 } }, "", false, false },
        { "Frappel", "Kick", Kick, Leger, frappel (15, -7.5f, 60, 1), "", false, false },
        { "Frappel", "Kick", Kick, Normal, frappel (30, -15, 60, 1), "", false, false },
        { "Frappel", "Kick", Kick, Fort, frappel (45, -22.5f, 60, 1), "", false, false },
        { "Frappel", "Snare", CaisseClaire, Leger, frappel (12.5f, -5, 70, 0), "", false, false },
        { "Frappel", "Snare", CaisseClaire, Normal, frappel (25, -10, 70, 0), "", false, false },
        { "Frappel", "Snare", CaisseClaire, Fort, frappel (37.5f, -15, 70, 0), "", false, false },
        { "Frappel", "Drums", BatterieComplete, Leger, frappel (7.5f, 0, 60, 0), "", false, false },
        { "Frappel", "Drums", BatterieComplete, Normal, frappel (15, 0, 60, 0), "", false, false },
        { "Frappel", "Drums", BatterieComplete, Fort, frappel (22.5f, 0, 60, 0), "", false, false },
        { "Frappel", "Bass", Basse, Fort, { { "attaque", 0 }, { "sustain", 0 }, { "sortie", 0 } }, "", false, false },
        { "Grassel", "Bass", Basse, Leger, grasselGrave (-8), "", false, false },
        { "Grassel", "Bass", Basse, Normal, grasselGrave (-4), "", false, false },
        { "Grassel", "Bass", Basse, Fort, grasselGrave (0), "", false, false },
        { "Grassel", "Sub", Sub, Normal, grasselGrave (-4), "", false, false },
        { "Grassel", "Pad", Accords, Fort, { { "harmoniques", -30 }, { "sub", 0 }, { "sortie", 0 } }, "", false, false },
        { "Largeon", "Kick", Kick, Normal, largeon (100), "", false, false },
        { "Largeon", "Bass", Basse, Normal, largeon (100), "", false, false },
        { "Largeon", "808", Sub, Normal, largeon (100), "", false, false },
        { "Largeon", "Pad", Accords, Normal, largeon (0), "", false, false },
        { "Largeon", "Vox", Voix, Normal, largeon (0), "", false, false },
    };

    for (const auto& c : cas)
    {
        const auto quoi = std::string (c.plugin) + " / " + c.piste + " / " + std::to_string (c.intensite);
        // With a single member there is no denoiser to wait for, and the Souflan in the table is
        // on a guitar, so `souflanAttendu` stays 0 and `ecouteVoix` false throughout.
        const auto consignes = planifierRoles ({ frere (4, c.plugin, c.piste, c.famille) }, c.intensite);
        // Must be an ASSERT: with an empty plan, the access to consignes[0] below would be out of
        // range.
        ASSERT_EQ (consignes.size(), 1u) << quoi;

        const auto& r = consignes[0];
        EXPECT_EQ (r.numero, 4) << quoi;
        EXPECT_EQ (envoyes (r), c.reglages) << quoi;
        EXPECT_EQ (r.instrument, c.instrument) << quoi;
        EXPECT_EQ (r.souflanAttendu, 0) << quoi;
        EXPECT_FALSE (r.ecouteVoix) << quoi;
        EXPECT_EQ (r.voixLumivo, c.voixLumivo) << quoi;
        EXPECT_EQ (r.voixSifflan, c.voixSifflan) << quoi;
        EXPECT_TRUE (r.remarque.empty()) << quoi;
    }
}

// The resonance suppressor's starting point, family by family: the voice tab for the two voice
// families, the instrument tab elsewhere, the whole top of the spectrum, nothing removed yet.
TEST (RolesFreres, resonelParFamille)
{
    using namespace Famille;

    // Only the values that vary by family; `haut` and `retrait` are the same for all and are added
    // when the expected list is built.
    struct Cas { int famille; float mode, resonances, bas; };

    const Cas cas[] {
        { Kick, 1, 30, 150 },
        { CaisseClaire, 1, 40, 150 },
        { Charleston, 1, 40, 2000 },
        { Basse, 1, 30, 150 },
        { Sub, 1, 25, 150 },
        { Voix, 0, 60, 100 },
        { Choeurs, 0, 55, 150 },
        { InstrumentSolo, 1, 50, 150 },
        { Accords, 1, 45, 150 },
        { Effets, 1, 35, 200 },
        { BatterieComplete, 1, 45, 150 },
        { Autre, 1, 45, 150 },
    };

    for (const auto& c : cas)
    {
        // Compared as an ordered list, so a changed order or an extra setting fails as well as a
        // wrong value.
        const Reglages attendus { { "mode", c.mode }, { "resonances", c.resonances }, { "bas", c.bas },
                                  { "haut", 20000 }, { "retrait", 0 } };
        Reglages obtenus;

        for (const auto& r : reglagesResonel (c.famille))
            obtenus.emplace_back (r.id, r.valeur);

        EXPECT_EQ (obtenus, attendus) << "famille " << c.famille;
    }

    // A bus or the output keeps its own settings.
    EXPECT_TRUE (reglagesResonel (BusSortie).empty());
}

TEST (RolesFreres, reglesParLUtilisateurOuLaissesDeCote)
{
    using namespace Famille;

    // Moved away from its factory settings: nothing set, a remark instead.
    for (const char* plugin : { "Portane", "Souflan", "Multrel" })
    {
        // The member still gets an instruction although nothing is set, because the remark for the
        // user travels in it.
        const auto consignes = planifierRoles ({ frere (2, plugin, "Lead Vox", Voix, true) }, Intensite::Normal);
        ASSERT_EQ (consignes.size(), 1u) << plugin;
        EXPECT_TRUE (consignes[0].reglages.empty()) << plugin;
        EXPECT_TRUE (consignes[0].instrument.empty()) << plugin;
        EXPECT_FALSE (consignes[0].ecouteVoix) << plugin;
        EXPECT_EQ (consignes[0].remarque, std::string (plugin) + " sur « Lead Vox » : déjà réglé par toi, pas touché.");
    }

    // The others are set whatever their current values.
    EXPECT_EQ (envoyes (planifierRoles ({ frere (2, "Collane", "Snare", CaisseClaire, true) }, Intensite::Normal).at (0)),
               (Reglages { { "mix", 0 } }));

    // Both helpers take the sibling by value and return the altered copy, so they can wrap frere()
    // directly inside the table.
    auto maitre = [] (FrereRole f) { f.duMaster = true; return f; };
    auto role = [] (FrereRole f, const char* r) { f.membre.role = r; return f; };

    struct Cas { const char* quoi; FrereRole f; };

    // These members get no instruction at all, not even a remark. A bus or output is recognised by
    // its name or by its family, either being enough: "Master" is left out though its family is
    // Kick, and "Kick" because its family is BusSortie. The changed Portane on "Bus Vox" shows
    // that the bus rule comes before the remark about user settings.
    const Cas laisses[] {
        { "master glue on a track", maitre (frere (1, "Collane", "Snare", CaisseClaire)) },
        { "master clipper on a track", maitre (frere (1, "Crestol", "Drums", BatterieComplete)) },
        { "master stereo tool on a track", maitre (frere (1, "Largeon", "Kick", Kick)) },
        { "master glue on the output", maitre (frere (1, "Collane", "Stereo Out", BusSortie)) },
        { "companion program", role (frere (1, "Collane", "Snare", CaisseClaire), "table") },
        { "Tambrel", frere (1, "Tambrel", "Kick", Kick) },
        { "Formane", frere (1, "Formane", "Vox", Voix) },
        { "Chaudel", frere (1, "Chaudel", "Bass", Basse) },
        { "unknown sibling", frere (1, "Echolan", "Vox", Voix) },
        { "no track name", frere (1, "Collane", "", Autre) },
        { "output name", frere (1, "Frappel", "Master", Kick) },
        { "bus name", frere (1, "Frappel", "Bus Drums", BatterieComplete) },
        { "bus family", frere (1, "Frappel", "Kick", BusSortie) },
        { "changed sibling on a bus", frere (1, "Portane", "Bus Vox", Voix, true) },
        { "pitch corrector off voice", frere (1, "Justel", "Guitare", InstrumentSolo) },
    };

    for (const auto& c : laisses)
        EXPECT_TRUE (planifierRoles ({ c.f }, Intensite::Normal).empty()) << c.quoi;
}

TEST (RolesFreres, quiEcouteEtQuand)
{
    using namespace Famille;

    auto justelChange = frere (3, "Justel", "Vox", Voix);
    // Replaces the reader so that one value in each of the three Justel groups is away from its
    // factory setting; ids not listed read as NaN.
    justelChange.lire = lecteurDe ({ { "tonique", 4 }, { "vitesse", 2 }, { "humanize", 1 } });

    // Portane 2 has to wait for Souflan 5, which comes later in the list, so the planner cannot
    // decide member by member in one pass. "Vox" and "Chant 2" are two voice tracks whose
    // listeners are chosen separately.
    const std::vector<FrereRole> session {
        frere (1, "Souflan", "Vox", Voix),
        frere (2, "Portane", "Vox", Voix),
        justelChange,
        frere (4, "Portane", "Snare", CaisseClaire),
        frere (5, "Souflan", "Vox", Voix),                  // the later denoiser on the track is the one heard
        frere (6, "Souflan", "Chant 2", Choeurs, true),
        frere (7, "Portane", "Chant 2", Choeurs),
        frere (8, "Souflan", "Guitare", InstrumentSolo),
        frere (9, "Portane", "Tom 1", Charleston),
        frere (10, "Lumivo", "Vox", Voix),
        frere (11, "Lumivo", "Chant 2", Choeurs),
        frere (12, "Justel", "Chant 2", Choeurs),
        frere (13, "Portane", "Pad", Accords),
    };

    const auto consignes = planifierRoles (session, Intensite::Normal);

    std::vector<int> numeros;

    for (const auto& c : consignes)
        numeros.push_back (c.numero);

    // Each member gets one instruction, in session order, including those with nothing to set.
    EXPECT_EQ (numeros, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }));

    // `souflanAttendu` is the number of the denoiser to wait for, 0 for none. `regle` tells only
    // whether any setting is sent; the values are checked in reglagesParFamilleEtIntensite.
    struct Ecoute { int numero; const char* instrument; int souflanAttendu; bool ecouteVoix; bool regle; };

    const Ecoute attendues[] {
        { 1, "", 0, false, true },          // set, but the other denoiser listens
        { 2, "voix", 5, false, true },      // after the denoiser of its track
        { 3, "", 0, true, false },          // listens though the user changed it; nothing set
        { 4, "caisse", 0, false, true },
        { 5, "", 0, true, true },
        { 6, "", 0, false, false },         // changed by the user: remark only
        { 7, "voix", 0, false, true },      // its denoiser is not at factory settings: at once
        { 8, "", 0, false, true },          // a denoiser off voice does not listen
        { 9, "tom", 0, false, true },
        { 10, "", 0, false, true },
        { 11, "", 0, false, true },
        { 12, "", 0, true, false },
        { 13, "", 0, false, true },
    };

    for (const auto& e : attendues)
    {
        const auto* c = consignePour (consignes, e.numero);
        // Stops the test here, since the pointer is dereferenced just below.
        ASSERT_NE (c, nullptr) << e.numero;
        EXPECT_EQ (c->instrument, e.instrument) << e.numero;
        EXPECT_EQ (c->souflanAttendu, e.souflanAttendu) << e.numero;
        EXPECT_EQ (c->ecouteVoix, e.ecouteVoix) << e.numero;
        EXPECT_EQ (! c->reglages.empty(), e.regle) << e.numero;
    }

    // Both voice compressors go into the voice list, in member order.
    std::vector<int> lumivos;

    for (const auto& c : consignes)
        if (c.voixLumivo)
            lumivos.push_back (c.numero);

    EXPECT_EQ (lumivos, (std::vector<int> { 10, 11 }));
}

//==============================================================================
TEST (Appariement, nomsProches)
{
    // 2 means the same name once case and spaces are ignored, 1 that the letters of `a` appear in
    // order within `b` from the same first letter, 0 no match. "Vx" fits in "Vox" by skipping the
    // o. The order of the arguments matters: "Kick" fits in "kick 2", but not the other way round.
    struct Cas { const char* a; const char* b; int attendu; };

    const Cas cas[] {
        { "Kick", "kick 2", 1 },
        { "Lead Vox", "leadvox", 2 },
        { "Bass", "sub bass", 0 },          // first letters differ
        { "", "kick", 0 },
        { "Kick", "", 0 },
        { "Kick 2", "Kick", 0 },            // the track name is longer: not a subsequence
        { "Vx", "Vox", 1 },
        { "Écho", "écho long", 1 },         // non-ASCII capitals fold too
        { "БАС", "бас", 2 },                // Cyrillic
    };

    for (const auto& c : cas)
        EXPECT_EQ (nomsProches (c.a, c.b), c.attendu) << c.a << " / " << c.b;
}

TEST (Appariement, sortiesFamillesEtMembreUnique)
{
    // A track without a name counts as an output. "Out" alone is not enough, and neither is "Bus",
    // while "ST OUT" and "Master Bus" are.
    for (const char* nom : { "", "Stereo Out", "ST OUT", "Master Bus", "Sortie 1-2", "Main Output" })
        EXPECT_TRUE (estSortie (nom)) << nom;

    for (const char* nom : { "Kick", "Bus Drums", "Out" })
        EXPECT_FALSE (estSortie (nom)) << nom;

    // Valid codes run from 1 to 12; the values just outside, 0 and 13, fall back to Autre.
    EXPECT_EQ (familleInstrument (1), Famille::Kick);
    EXPECT_EQ (familleInstrument (5), Famille::Basse);
    EXPECT_EQ (familleInstrument (12), Famille::BusSortie);
    EXPECT_EQ (familleInstrument (0), Famille::Autre);
    EXPECT_EQ (familleInstrument (13), Famille::Autre);
    // Halves round away from zero, 4.5 to 5 and -0.5 to -1. NaN becomes 0, a code that
    // familleInstrument turns into Autre.
    EXPECT_EQ (codeInstrument (4.5f), 5);
    EXPECT_EQ (codeInstrument (-0.5f), -1);
    EXPECT_EQ (codeInstrument (pasUnNombre), 0);

    // An empty track name counts as the master; two on tracks give none.
    EXPECT_EQ (membreUnique ({ { 1, "Collane", "plugin", "Bus" }, { 2, "Collane", "plugin", "" } }, "Collane"), 2);
    EXPECT_EQ (membreUnique ({ { 1, "Collane", "plugin", "Bus" }, { 2, "Collane", "plugin", "Drums" } }, "Collane"), 0);
    EXPECT_EQ (membreUnique ({ { 1, "Collane", "plugin", "Bus" } }, "Collane"), 1);
    // The plug-in name must match with its exact case; 0 means no member, as it does for an
    // ambiguous choice.
    EXPECT_EQ (membreUnique ({ { 1, "collane", "plugin", "" } }, "Collane"), 0);

    // The master Tranchel needs a named output track.
    EXPECT_EQ (membreSurSortie ({ { 1, "Tranchel", "plugin", "" }, { 2, "Tranchel", "plugin", "Stereo Out" } }, "Tranchel"), 2);
}

TEST (Appariement, associerPistes)
{
    const std::vector<MembreVu> membres {
        { 1, "Tranchel", "plugin", "Vox 2" },
        { 2, "Tranchel", "plugin", "Vox" },
        { 3, "Tranchel", "plugin", "" },            // never matched by name
        { 4, "Resonel", "plugin", "Vox" },
        { 5, "Tranchel", "plugin", "Bus Drums" },
    };

    // The result maps a track's position in the name list to a member number. "Vox" is a partial
    // match for member 1 and an exact one for member 2, so it takes 2 although 1 is listed first,
    // which leaves 1 for "Vox 2". "Kick" has no member and so no entry.
    const auto carte = associerPistes (membres, "Tranchel", { "Vox", "Vox 2", "Bus Drums", "Kick" });
    const std::map<int, int> attendu { { 0, 2 }, { 1, 1 } };   // exact beats partial; the bus gets none
    EXPECT_EQ (carte, attendu);

    // Earlier tracks choose first, and a member serves one track.
    const auto partielle = associerPistes ({ { 7, "Tranchel", "plugin", "Guitare" } }, "Tranchel", { "Gtr", "Guitare" });
    // The letters g, t, r appear in order in "Guitare", so the first track takes member 7 on a
    // partial match and the exact match of the second track gets nothing.
    EXPECT_EQ (partielle, (std::map<int, int> { { 0, 7 } }));
}

TEST (Appariement, ecartEcoute)
{
    Mesures solo;
    solo.loudness = -20.0;
    solo.bandes = { -10, -8, -6, -4, -12, -20 };

    // The last argument shifts the expected level: -20 - 6 = -26, so equal bands at -26 give 0. In
    // the next line each band is 1 away and the level 2 below -26, for a total of 2.
    EXPECT_DOUBLE_EQ (ecartEcoute ({ -10, -8, -6, -4, -12, -20 }, -26.0, solo, 6.0), 0.0);
    EXPECT_DOUBLE_EQ (ecartEcoute ({ -9, -7, -5, -3, -11, -19 }, -28.0, solo, 6.0), 1.0 + 1.0);

    solo.loudness = Mesures::moinsInfini;
    // Written as a negated `<=` so that NaN passes as well as infinity: a silent solo must never
    // be recognised, whichever of the two comes out.
    EXPECT_FALSE (ecartEcoute ({}, -20.0, solo, 0.0) <= ecartReconnaissanceMax);
}
