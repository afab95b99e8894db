#include <gtest/gtest.h>

#include "FabriquePistes.h"
#include "mixauto/Vocabulaire.h"

#include <clocale>
#include <string>

using namespace essai;

namespace
{
    /** Runs a check under a locale whose byte classes differ from "C", then restores "C". */
    template <typename Controle>
    void sousLocale (const char* nom, Controle controle)
    {
        if (std::setlocale (LC_ALL, nom) == nullptr)
        {
            std::printf ("locale %s missing: check run in \"C\" only\n", nom);
            controle();
            return;
        }

        controle();
        std::setlocale (LC_ALL, "C");
    }
}

TEST (Vocabulaire, famillesParNomDansLOrdreDesLignes)
{
    const struct { const char* nom; int famille; } cas[] = {
        { "Kick", Famille::Kick }, { "KCK 2", Famille::Kick }, { "Kic Sub", Famille::Kick },
        { "BD 1", Famille::Kick }, { "Abd", Famille::Autre },
        { "Snare", Famille::CaisseClaire }, { "Clap", Famille::CaisseClaire }, { "Snap Bass", Famille::CaisseClaire },
        { "Rimshot", Famille::CaisseClaire }, { "Snare Rim", Famille::CaisseClaire }, { "Side-Rim", Famille::CaisseClaire },
        { "SN2", Famille::CaisseClaire }, { "Prim", Famille::Autre }, { "Trim", Famille::Autre },
        { "Bass Drum", Famille::BatterieComplete }, { "Drum Loop", Famille::BatterieComplete },
        { "Break", Famille::BatterieComplete }, { "Kit", Famille::BatterieComplete },
        { "Hi-Hat", Famille::Charleston }, { "HH", Famille::Charleston }, { "Ride", Famille::Charleston },
        { "Shaker", Famille::Charleston }, { "Toms", Famille::Charleston }, { "Perc 2", Famille::Charleston },
        { "Sub Bass", Famille::Sub }, { "808", Famille::Sub }, { "Bass", Famille::Basse }, { "Synth Bss", Famille::Basse },
        { "Backing Vox", Famille::Choeurs }, { "Chœurs", Famille::Choeurs }, { "Adlibs", Famille::Choeurs },
        { "Lead Vox", Famille::Voix }, { "Trap Beat", Famille::Voix }, { "Chant", Famille::Voix }, { "Voix Lead", Famille::Voix },
        { "FX Riser", Famille::Effets }, { "Atmosphere", Famille::Effets },
        { "Strings", Famille::Accords }, { "Piano", Famille::Accords }, { "Pad", Famille::Accords },
        { "Lead Guitar", Famille::InstrumentSolo }, { "Sax", Famille::InstrumentSolo }, { "Pluck", Famille::InstrumentSolo },
        { "Synth", Famille::Autre }, { "", Famille::Autre }, { "Layout", Famille::Autre }, { "Shout 2", Famille::Autre },
        { "Drum Bus", Famille::BusSortie }, { "FX Bus", Famille::BusSortie }, { "Master", Famille::BusSortie },
        { "Group 2", Famille::BusSortie }, { "Aux 1", Famille::BusSortie }, { "Vox/Dbl", Famille::BusSortie },
        { "Output 3", Famille::BusSortie }, { "Out 2", Famille::BusSortie }, { "out1", Famille::BusSortie },
    };

    for (const auto& c : cas)
        EXPECT_EQ (familleParNom (c.nom), c.famille) << c.nom << " -> " << nomFamille (familleParNom (c.nom));
}

TEST (Vocabulaire, busEtMotsEntiers)
{
    for (const char* nom : { "Drum Bus", "Master", "ST OUT", "Stereo Out", "a/b", "Somme", "Vox Stack", "GRP Drums", "Fx Bus 2", "Out 2", "out1" })
        EXPECT_TRUE (estBus (nom)) << nom;

    for (const char* nom : { "", "Layout", "Shout 2", "Outro Pad", "Fx Riser" })
        EXPECT_FALSE (estBus (nom)) << nom;

    const struct { const char* nom; bool toms; } cas[] = {
        { "Tom 1", true }, { "toms", true }, { "TOMS", true }, { "floor-tom", true }, { "Rack Tom", true },
        { "Tom2", true }, { "Atom Toms", true }, { "tom", true },
        { "tomate", false }, { "atom", false }, { "tomsk", false }, { "", false }, { "Bottom", false },
    };

    for (const auto& c : cas)
        EXPECT_EQ (sontDesToms (c.nom), c.toms) << c.nom;

    EXPECT_TRUE (contientRim ("trim rim"));     // every occurrence is tried
    EXPECT_FALSE (contientRim ("prim trim"));
    EXPECT_TRUE (contientRim ("rim"));
}

TEST (Vocabulaire, octetsNonAsciiSansDependreDeLaLocale)
{
    // UTF-8 bytes stay as they are and are never letters. The locales below classify some
    // of these bytes as letters and lower-case 'I' to a dotless i: the results must not move.
    const auto controle = []
    {
        EXPECT_EQ (enMinuscules ("KICK Été \xff\x80"), "kick Été \xff\x80");
        EXPECT_EQ (familleParNom ("KICK"), Famille::Kick);
        EXPECT_EQ (familleParNom ("CHŒURS"), Famille::Autre);         // 'Œ' is not lower-cased
        EXPECT_EQ (familleParNom ("fêrim"), Famille::CaisseClaire);   // ê's 0xaa before "rim" is no letter
        EXPECT_EQ (familleParNom ("\xe7rim"), Famille::CaisseClaire);
        EXPECT_TRUE (sontDesToms ("étom"));
        EXPECT_TRUE (sontDesToms ("TOM\xaa"));
        EXPECT_FALSE (estBus ("\xff\xfe\xfd"));
        EXPECT_EQ (familleParNom (std::string ("\x80\xff\0kick", 7)), Famille::Kick);
    };

    controle();
    sousLocale ("fr_FR", controle);         // ISO-8859-1: 0xaa and 0xe7 are letters
    sousLocale ("tr_TR", controle);         // ISO-8859-9: tolower ('I') is 0xfd
}

TEST (Vocabulaire, familleParSpectreEtParNomEtMesure)
{
    auto bandes = [] (Bandes b)
    {
        Mesures m;
        m.valide = true;
        m.loudness = -20.0;
        m.bandesValides = true;
        m.bandes = b;
        return m;
    };

    EXPECT_EQ (familleParSpectre (Mesures()), Famille::Autre);
    EXPECT_EQ (familleParSpectre (bandes ({ -2, -10, -20, -20, -20, -20 })), Famille::Sub);
    EXPECT_EQ (familleParSpectre (bandes ({ -3, -10, -20, -20, -20, -20 })), Famille::Basse);    // Sub > -3 is strict
    EXPECT_EQ (familleParSpectre (bandes ({ -20, -3.5, -20, -20, -20, -20 })), Famille::Basse);
    EXPECT_EQ (familleParSpectre (bandes ({ -20, -20, -20, -5, -20, -7 })), Famille::Charleston);
    EXPECT_EQ (familleParSpectre (bandes ({ -20, -20, -20, -5, -4, -20 })), Famille::Charleston);
    EXPECT_EQ (familleParSpectre (bandes ({ -20, -20, -5, -3, -10, -10 })), Famille::Autre);

    const auto kickSansBas = bandes ({ -12.1, -13, -5, -5, -4, -20 });
    EXPECT_EQ (familleParNomEtMesure ("Kick", bandes ({ -12, -20, -5, -5, -4, -20 })), Famille::Kick);
    EXPECT_EQ (familleParNomEtMesure ("Kick", kickSansBas), Famille::Charleston);
    EXPECT_EQ (familleParNomEtMesure ("Kick", bandes ({ -20, -20, -5, -3, -10, -10 })), Famille::Autre);
    EXPECT_EQ (familleParNomEtMesure ("Hats", bandes ({ -30, -2, -5, -5, -15, -20 })), Famille::Charleston);
    EXPECT_EQ (familleParNomEtMesure ("Hats", bandes ({ -30, -2, -5, -5, -15.5, -20 })), Famille::Basse);
    EXPECT_EQ (familleParNomEtMesure ("Synth", bandes ({ -1, -5, -20, -20, -20, -20 })), Famille::Sub);
    EXPECT_EQ (familleParNomEtMesure ("Vox", bandes ({ -1, -5, -20, -20, -20, -20 })), Famille::Voix);
    EXPECT_EQ (familleParNomEtMesure ("Master", bandes ({ -1, -5, -20, -20, -20, -20 })), Famille::BusSortie);

    auto invalide = kickSansBas;
    invalide.valide = false;
    EXPECT_EQ (familleParNomEtMesure ("Kick", invalide), Famille::Kick);
}

TEST (Vocabulaire, pisteSortieParNomExact)
{
    auto liste = [] (std::initializer_list<const char*> noms)
    {
        std::vector<AnalysePiste> pistes;
        for (const char* n : noms)
            pistes.push_back (piste (n, Famille::BusSortie, Mesures()));
        return pistes;
    };

    EXPECT_EQ (pisteSortie ({}), -1);
    EXPECT_EQ (pisteSortie (liste ({ "Kick", "Master Bus" })), -1);
    EXPECT_EQ (pisteSortie (liste ({ "Kick", "MASTER" })), 1);
    EXPECT_EQ (pisteSortie (liste ({ "master", "Stereo Out" })), 1);
    EXPECT_EQ (pisteSortie (liste ({ "stereo output", "st out" })), 1);
    EXPECT_EQ (pisteSortie (liste ({ "Master", "master" })), 0);
}

TEST (Vocabulaire, devinerStyle)
{
    auto p = [] (const char* nom, int famille, double loudness) { return piste (nom, famille, mesure (loudness, formeNappe)); };

    EXPECT_EQ (devinerStyle ({}), Style::PopVariete);
    EXPECT_EQ (devinerStyle ({ muette ("Kick", Famille::Kick), muette ("Vox", Famille::Voix) }), Style::PopVariete);

    // Loud low end with a kick: rap with an 808 or present voices, else electro.
    EXPECT_EQ (devinerStyle ({ p ("Kick", Famille::Kick, -14), p ("808", Famille::Sub, -14), p ("Pad", Famille::Accords, -14) }), Style::RapTrap);
    EXPECT_EQ (devinerStyle ({ p ("Kick", Famille::Kick, -14), p ("Bass", Famille::Basse, -14), p ("Vox", Famille::Voix, -20) }), Style::RapTrap);
    EXPECT_EQ (devinerStyle ({ p ("Kick", Famille::Kick, -14), p ("Bass", Famille::Basse, -14), p ("Vox", Famille::Voix, -30) }), Style::Electro);

    EXPECT_EQ (devinerStyle ({ p ("Violins", Famille::Accords, -20), p ("Cello", Famille::Accords, -20),
                               p ("Piano", Famille::Accords, -20), p ("Vox", Famille::Voix, -20), p ("Synth", Famille::Autre, -20) }),
               Style::Orchestral);   // 2 of 5 is 40 %
    EXPECT_EQ (devinerStyle ({ p ("Gtr L", Famille::InstrumentSolo, -20), p ("Guitar R", Famille::InstrumentSolo, -20),
                               p ("Kick", Famille::Kick, -30), p ("Vox", Famille::Voix, -30) }), Style::Rock);

    EXPECT_EQ (devinerStyle ({ p ("Pad", Famille::Accords, -20), p ("Vox", Famille::Voix, -26) }), Style::PopVariete);
    EXPECT_EQ (devinerStyle ({ p ("Pad", Famille::Accords, -20), p ("Vox", Famille::Voix, -30) }), Style::PopVariete);
    EXPECT_EQ (devinerStyle ({ p ("Kick", Famille::Kick, -30), p ("Pad", Famille::Accords, -20), p ("Vox", Famille::Voix, -30) }),
               Style::Electro);

    // Buses take no part, however loud.
    EXPECT_EQ (devinerStyle ({ p ("Kick", Famille::Kick, -30), p ("808 Bus", Famille::BusSortie, -30), p ("Bass", Famille::Basse, -30) }),
               Style::Electro);
}

TEST (Vocabulaire, textesEtGroupes)
{
    EXPECT_STREQ (nomFamille (Famille::Choeurs), "chœurs");
    EXPECT_STREQ (nomFamille (Famille::BatterieComplete), "batterie complète");
    EXPECT_STREQ (nomFamille (-1), "autre");
    EXPECT_STREQ (nomFamille (13), "autre");
    EXPECT_STREQ (nomStyle (Style::TesReferences), "tes références");
    EXPECT_STREQ (nomStyle (Style::PopVariete), "pop / variété");
    EXPECT_STREQ (nomStyle (7), "auto");
    EXPECT_STREQ (nomGroupe (GroupeEquilibre::Charleys), "charleys");
    EXPECT_STREQ (nomIntensite (Intensite::Leger), "léger");

    const int groupes[] = { 0, 1, 2, 3, 3, 4, 4, 5, 5, 5, 1, 5, -1 };
    for (int f = 0; f <= 12; ++f)
        EXPECT_EQ (groupeFamille (f), groupes[f]) << f;
    EXPECT_EQ (groupeFamille (-1), -1);
    EXPECT_EQ (groupeFamille (13), -1);
}
