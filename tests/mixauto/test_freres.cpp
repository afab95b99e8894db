// Sibling parameter lists, factory-setting checks and name matching, without the link.

#include <gtest/gtest.h>

#include "mixauto/Appariement.h"
#include "mixauto/ParametresFreres.h"
#include "mixauto/Vocabulaire.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
    const float pasUnNombre = std::numeric_limits<float>::quiet_NaN();

    /** A sibling's published values; counts the reads to show where a check stops. */
    struct Frere
    {
        LecteurParametre lecteur()
        {
            return [this] (const char* id)
            {
                lus.push_back (id);
                const auto it = valeurs.find (id);
                return it == valeurs.end() ? pasUnNombre : it->second;
            };
        }

        std::map<std::string, float> valeurs;
        std::vector<std::string> lus;
    };

    Frere multrelUsine()
    {
        Frere f;
        f.valeurs = { { "mix", 100.0f }, { "sortie", 0.0f }, { "delta", 0.0f } };
        const float attaques[] { 25, 15, 8, 4 }, relaches[] { 250, 180, 120, 80 };

        for (int b = 0; b < 4; ++b)
        {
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

    Frere portaneUsine()
    {
        Frere f;
        f.valeurs = { { "seuil", -40 }, { "plage", -40 }, { "ratio", 30 }, { "attaque", 1 }, { "maintien", 30 },
                      { "relache", 150 }, { "hysteresis", 4 }, { "anticipation", 2 }, { "detection", 0 }, { "hpf", 20 },
                      { "lpf", 20000 }, { "ecoute", 0 }, { "externe", 0 }, { "mix", 100 }, { "sortie", 0 } };
        return f;
    }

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
    EXPECT_STREQ (parametresTranchel.front(), "volume");
    EXPECT_STREQ (parametresTranchel.back(), "cloche3Q");
    EXPECT_STREQ (parametresEqMaster[1], "graveGain");
    EXPECT_STREQ (parametresLargeon[10], "mono4");

    const auto multrel = parametresMultrel();
    ASSERT_EQ (multrel.size(), 31u);
    EXPECT_EQ (multrel[0], "mix");
    EXPECT_EQ (multrel[3], "seuil1");
    EXPECT_EQ (multrel[9], "bypass1");
    EXPECT_EQ (multrel[10], "seuil2");
    EXPECT_EQ (multrel[30], "bypass4");

    std::vector<ReglagePlugin> liste { { 3, "mix", 1.0f }, { 4, "mix", 2.0f } };
    EXPECT_EQ (trouverReglage (liste, 4, "mix"), 1);
    EXPECT_EQ (trouverReglage (liste, 5, "mix"), -1);
    EXPECT_EQ (trouverReglage (liste, 3, "Mix"), -1);
}

TEST (ParametresFreres, reglagesDUsine)
{
    EXPECT_FALSE (differeDuDefaut (100.04f, 100.0f));
    EXPECT_TRUE (differeDuDefaut (100.06f, 100.0f));
    EXPECT_TRUE (differeDuDefaut (pasUnNombre, 0.0f));
    EXPECT_TRUE (differeDuDefaut (std::numeric_limits<float>::infinity(), 0.0f));

    auto multrel = multrelUsine();
    EXPECT_TRUE (multrelParDefaut (multrel.lecteur()));
    EXPECT_EQ (multrel.lus.size(), 31u);

    // Band 1's ratio changed: the check stops there (mix, sortie, delta, seuil1, ratio1).
    multrel.valeurs["ratio1"] = 3.0f;
    multrel.lus.clear();
    EXPECT_FALSE (multrelParDefaut (multrel.lecteur()));
    EXPECT_EQ (multrel.lus.size(), 5u);

    auto mauvaiseAttaque = multrelUsine();
    mauvaiseAttaque.valeurs["attaque3"] = 15.0f;     // band 2's value in band 3
    EXPECT_FALSE (multrelParDefaut (mauvaiseAttaque.lecteur()));

    auto portane = portaneUsine();
    portane.valeurs["lpf"] = 20000.0f - 0.8f;        // tolerance 1 above 1000
    EXPECT_TRUE (portaneParDefaut (portane.lecteur()));
    portane.valeurs["hpf"] = 20.1f;                  // tolerance 0.05 elsewhere
    EXPECT_FALSE (portaneParDefaut (portane.lecteur()));

    Frere souflan;
    souflan.valeurs = { { "reduction", 12 }, { "sensibilite", 5 }, { "lissage", 50 }, { "ronflement", 0 }, { "harmoniques", 6 },
                        { "adaptatif", 1 }, { "apprendre", 0 }, { "ecoute", 0 }, { "mix", 100 }, { "sortie", 0 } };
    EXPECT_TRUE (souflanParDefaut (souflan.lecteur()));
    souflan.valeurs.erase ("sortie");
    EXPECT_FALSE (souflanParDefaut (souflan.lecteur()));
}

TEST (ParametresFreres, justelDejaRegle)
{
    struct Cas
    {
        const char* quoi;
        std::map<std::string, float> changes;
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
        auto justel = justelUsine();

        for (const auto& [id, v] : c.changes)
            justel.valeurs[id] = v;

        if (c.sansHumanize)
            justel.valeurs.erase ("humanize");

        bool gamme = false, vitesse = false, humanize = false;
        const bool tout = justelDejaRegle (justel.lecteur(), gamme, vitesse, humanize);
        EXPECT_EQ (gamme, c.gamme) << c.quoi;
        EXPECT_EQ (vitesse, c.vitesse) << c.quoi;
        EXPECT_EQ (humanize, c.humanize) << c.quoi;
        EXPECT_EQ (tout, c.gamme && c.vitesse && c.humanize) << c.quoi;
    }
}

//==============================================================================
TEST (Appariement, nomsProches)
{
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
    for (const char* nom : { "", "Stereo Out", "ST OUT", "Master Bus", "Sortie 1-2", "Main Output" })
        EXPECT_TRUE (estSortie (nom)) << nom;

    for (const char* nom : { "Kick", "Bus Drums", "Out" })
        EXPECT_FALSE (estSortie (nom)) << nom;

    EXPECT_EQ (familleInstrument (1), Famille::Kick);
    EXPECT_EQ (familleInstrument (5), Famille::Basse);
    EXPECT_EQ (familleInstrument (12), Famille::BusSortie);
    EXPECT_EQ (familleInstrument (0), Famille::Autre);
    EXPECT_EQ (familleInstrument (13), Famille::Autre);
    EXPECT_EQ (codeInstrument (4.5f), 5);
    EXPECT_EQ (codeInstrument (-0.5f), -1);
    EXPECT_EQ (codeInstrument (pasUnNombre), 0);

    // An empty track name counts as the master; two on tracks give none.
    EXPECT_EQ (membreUnique ({ { 1, "Collane", "plugin", "Bus" }, { 2, "Collane", "plugin", "" } }, "Collane"), 2);
    EXPECT_EQ (membreUnique ({ { 1, "Collane", "plugin", "Bus" }, { 2, "Collane", "plugin", "Drums" } }, "Collane"), 0);
    EXPECT_EQ (membreUnique ({ { 1, "Collane", "plugin", "Bus" } }, "Collane"), 1);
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

    const auto carte = associerPistes (membres, "Tranchel", { "Vox", "Vox 2", "Bus Drums", "Kick" });
    const std::map<int, int> attendu { { 0, 2 }, { 1, 1 } };   // exact beats partial; the bus gets none
    EXPECT_EQ (carte, attendu);

    // Earlier tracks choose first, and a member serves one track.
    const auto partielle = associerPistes ({ { 7, "Tranchel", "plugin", "Guitare" } }, "Tranchel", { "Gtr", "Guitare" });
    EXPECT_EQ (partielle, (std::map<int, int> { { 0, 7 } }));
}

TEST (Appariement, ecartEcoute)
{
    Mesures solo;
    solo.loudness = -20.0;
    solo.bandes = { -10, -8, -6, -4, -12, -20 };

    EXPECT_DOUBLE_EQ (ecartEcoute ({ -10, -8, -6, -4, -12, -20 }, -26.0, solo, 6.0), 0.0);
    EXPECT_DOUBLE_EQ (ecartEcoute ({ -9, -7, -5, -3, -11, -19 }, -28.0, solo, 6.0), 1.0 + 1.0);

    solo.loudness = Mesures::moinsInfini;
    EXPECT_FALSE (ecartEcoute ({}, -20.0, solo, 0.0) <= ecartReconnaissanceMax);
}
