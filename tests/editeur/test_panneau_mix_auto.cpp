// The auto-mix panel without a display, on the real link leader and engine of a processor: fake
// siblings and a fake companion program on the real member side; the run state is set by hand.
// Pictures are written as PNG files (VERNALUX_IMAGES, else ./images-panneau) and checked by pixel.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "editeur/JaugeronEditor.h"
#include "editeur/KitDessin.h"
#include "editeur/PanneauMixAuto.h"
#include "mixauto/ChefMix.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/editeur/DossierImages.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "32010", 0), true);

    using essai::Annonce;
    using essai::FauxFrere;

    juce::var parametre (const char* id, const char* nom, const char* texte, double valeur, juce::var pas)
    {
        return objetVar ({ { "id", id }, { "nom", nom }, { "texte", texte }, { "valeur", valeur }, { "pas", pas }, { "brut", valeur } });
    }

    juce::var tableau (std::initializer_list<juce::var> elements)
    {
        juce::Array<juce::var> a;

        for (const auto& e : elements)
            a.add (e);

        return a;
    }

    juce::var pistesNommees (int n)
    {
        juce::Array<juce::var> a;

        for (int i = 0; i < n; ++i)
            a.add (objetVar ({ { "nom", "P" + juce::String (i + 1) } }));

        return a;
    }

    const DossierImages images { "images-panneau" };

    /** Writes the picture as nom.png beside the test. */
    void ecrirePng (const juce::Image& image, const juce::String& nom)
    {
        EXPECT_TRUE (images.ecrire (image, nom)) << nom;
    }

    bool proche (juce::Colour a, juce::Colour b, int tolerance = 12)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
            && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
            && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
    }

    /** Pixels in the rectangle that are close to that colour. */
    int compter (const juce::Image& image, juce::Rectangle<int> r, juce::Colour c, int tolerance = 40)
    {
        int n = 0;

        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += proche (image.getPixelAt (x, y), c, tolerance) ? 1 : 0;

        return n;
    }

    /** A left-button event at p in c, as the framework would deliver it. */
    juce::MouseEvent evenementSouris (juce::Component& c, juce::Point<float> p)
    {
        const auto maintenant = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, {}, juce::MouseInputSource::defaultPressure,
                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, maintenant, p, maintenant, 1, false };
    }

    LigneProposition ligne (int piste, const char* nom, double ancien, double gain)
    {
        LigneProposition l;
        l.piste = piste;
        l.nom = nom;
        l.plugin = piste >= 0 ? "Tranchel" : "Multrel";
        l.raison = "raison";
        l.ancien = ancien;
        l.gain = gain;
        l.nouveau = ancien + gain;
        return l;
    }

    //==============================================================================
    class Panneau : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi);
            panneau = std::make_unique<PanneauMixAuto> (chef(), mix());
            panneau->setSize (928, 574);   // what the window gives it at 960 x 660
            panneau->setVisible (true);
        }

        void TearDown() override
        {
            panneau.reset();
            acces().suivi = SuiviMix();
        }

        ChefMix& mix()          { return *processeur.chefMix; }
        AccesEssaiMix acces()   { return AccesEssaiMix (mix()); }
        Chef& chef()     { return *processeur.chef; }

        void attendreMembres (size_t n)   { essai::attendreMembres (chef(), n); }

        /** A companion program whose last message is a track list of n tracks. */
        std::unique_ptr<FauxFrere> tableAvecPistes (int n, size_t membresAttendus)
        {
            auto table = std::make_unique<FauxFrere> ("Kolmeri Mix", "", Annonce { juce::var() }, "table");
            attendreMembres (membresAttendus);
            table->membre.envoyer (objetVar ({ { "type", "pistes" }, { "n", 0 }, { "pistes", pistesNommees (n) } }));
            EXPECT_TRUE (essai::attendreQue ([&] { return mix().pistesConnues(); }));
            return table;
        }

        /** Sends a marker after what the panel sent and waits for it: whatever the panel sent
            before has arrived by then. */
        void marquer (FauxFrere& frere, int numero, const char* nom)
        {
            chef().envoyerA (numero, objetVar ({ { "type", "marque" }, { "nom", nom } }));
            ASSERT_TRUE (essai::attendreQue ([&]
            {
                for (const auto& m : frere.messages)
                    if (m["type"].toString() == "marque" && m["nom"].toString() == nom)
                        return true;

                return false;
            }, 10000.0)) << nom;
        }

        /** A child's bounds in the panel's coordinates, wherever it sits. */
        juce::Rectangle<int> dansLePanneau (juce::Component& c)
        {
            return panneau->getLocalArea (&c, c.getLocalBounds());
        }

        juce::Image photo()
        {
            return panneau->createComponentSnapshot (panneau->getLocalBounds(), true, 1.0f);
        }

        JaugeronProcessor processeur;
        std::unique_ptr<PanneauMixAuto> panneau;
    };
}

//==============================================================================
TEST_F (Panneau, rappelsPosesALaConstructionVidesALaDestruction)
{
    ASSERT_TRUE (chef().surChangement);
    ASSERT_TRUE (mix().surChangement);

    // Either callback refreshes the copy of the run state.
    acces().suivi.statut = "un";
    chef().surChangement();
    EXPECT_EQ (panneau->lireCopieSuivi().statut, "un");
    acces().suivi.statut = "deux";
    mix().surChangement();
    EXPECT_EQ (panneau->lireCopieSuivi().statut, "deux");

    // Hidden, the refresh does nothing (the timer keeps running).
    panneau->setVisible (false);
    acces().suivi.statut = "trois";
    panneau->rafraichir();
    EXPECT_EQ (panneau->lireCopieSuivi().statut, "deux");
    EXPECT_TRUE (panneau->isTimerRunning());
    EXPECT_EQ (panneau->getTimerInterval(), 125);
    EXPECT_TRUE (panneau->isOpaque());

    panneau.reset();
    EXPECT_FALSE (chef().surChangement);
    EXPECT_FALSE (mix().surChangement);
    mix().reglerCible (-14.0f);   // nothing left to call
}

TEST_F (Panneau, miseEnPageDesZonesEtDesPilules)
{
    const auto z = panneau->lireZones();
    EXPECT_EQ (z.entete, juce::Rectangle<int> (4, 0, 920, 54));
    EXPECT_EQ (z.boutons, juce::Rectangle<int> (4, 54, 920, 64));
    EXPECT_EQ (z.pied, juce::Rectangle<int> (4, 550, 920, 24));
    EXPECT_EQ (z.contenu, juce::Rectangle<int> (4, 130, 920, 412));
    EXPECT_EQ (z.liste, juce::Rectangle<int> (4, 130, 460, 412));
    EXPECT_EQ (z.reglages, juce::Rectangle<int> (476, 130, 448, 412));

    // Top row from the right end of the card less 16; option rows from the proposal area (24, 144).
    EXPECT_EQ (panneau->lirePiluleEcouter().getBounds(), juce::Rectangle<int> (718, 69, 190, 34));
    EXPECT_EQ (panneau->lirePiluleVue().getBounds(), juce::Rectangle<int> (553, 69, 160, 34));
    EXPECT_EQ (panneau->lirePiluleIntensite (2).getBounds(), juce::Rectangle<int> (812, 145, 88, 28));
    EXPECT_EQ (panneau->lirePiluleIntensite (0).getBounds(), juce::Rectangle<int> (620, 145, 88, 28));
    EXPECT_EQ (z.libelleStyle, juce::Rectangle<int> (24, 180, 46, 30));
    EXPECT_EQ (panneau->lirePiluleStyle (0).getBounds(), juce::Rectangle<int> (73, 181, 62, 28));
    EXPECT_EQ (panneau->lirePiluleStyle (5).getBounds(), juce::Rectangle<int> (433, 181, 58, 28));
    EXPECT_EQ (z.libelleCible, juce::Rectangle<int> (504, 180, 88, 30));
    EXPECT_EQ (panneau->lirePiluleCible (0).getBounds(), juce::Rectangle<int> (595, 181, 78, 28));
    EXPECT_EQ (panneau->lirePiluleCible (2).getBounds(), juce::Rectangle<int> (763, 181, 78, 28));

    // A tiny panel: nothing negative, the pills keep their size.
    panneau->setSize (30, 20);
    const auto p = panneau->lireZones();
    EXPECT_EQ (p.entete, juce::Rectangle<int> (4, 0, 22, 20));
    EXPECT_EQ (p.contenu.getHeight(), 0);
    EXPECT_EQ (panneau->lirePiluleEcouter().getWidth(), 190);
    panneau->setSize (0, 0);
    EXPECT_EQ (panneau->lireZones().entete, juce::Rectangle<int> (4, 0, 0, 0));
}

TEST_F (Panneau, pilulesSelonLEtat)
{
    auto table = tableAvecPistes (3, 1);
    panneau->rafraichir();

    // Fresh: only the start pill; no view pill until a run has shown something.
    EXPECT_TRUE (panneau->lirePiluleEcouter().isVisible());
    EXPECT_EQ (panneau->lirePiluleEcouter().lireTexte(), utf8 ("Écouter et proposer"));
    EXPECT_TRUE (panneau->lirePiluleEcouter().estAccentuee());
    EXPECT_FALSE (panneau->lirePiluleVue().isVisible());
    EXPECT_FALSE (panneau->lirePiluleStyle (0).isVisible());   // plug-in view

    struct Attendu { bool ecouter, vue, options, arreter, apres, avant, garder, annuler; };
    struct Cas { int etat; bool attente, lignes; Attendu a; const char* arreter; const char* apres; const char* annuler; };

    const Cas cas[] = {
        { EtatChef::AttenteLecture, false, false, { false, false, false, true, false, false, false, false }, "Arrêter l'écoute", nullptr, nullptr },
        { EtatChef::AttenteReglages, true, false, { false, false, false, true, false, false, false, false }, "Arrêter l'écoute", nullptr, nullptr },
        { EtatChef::Application, false, true, { false, false, false, true, false, false, false, false }, "Arrêter", nullptr, nullptr },
        { EtatChef::Verification, true, true, { false, false, false, true, false, false, false, false }, "Arrêter", nullptr, nullptr },
        { EtatChef::Proposition, false, true, { true, true, true, false, true, false, false, true }, nullptr, "Écouter l'après", "Oublier" },
        { EtatChef::Proposition, false, false, { true, true, true, false, false, false, false, false }, nullptr, nullptr, nullptr },
        // Waiting for the track inventory of a new run: it can be stopped.
        { EtatChef::Proposition, true, true, { false, true, false, true, false, false, false, false }, "Arrêter l'écoute", nullptr, nullptr },
        { EtatChef::Repos, true, false, { false, true, false, true, false, false, false, false }, "Arrêter l'écoute", nullptr, nullptr },
        { EtatChef::Comparaison, false, true, { false, true, false, false, true, true, true, true }, nullptr, "Après", "Annuler" },
        { EtatChef::Comparaison, true, true, { false, true, false, false, false, false, false, false }, nullptr, nullptr, nullptr },
        { EtatChef::Repos, false, false, { true, true, true, false, false, false, false, false }, nullptr, nullptr, nullptr },
    };

    // The first run state forces the proposal view; the later ones keep it.
    acces().suivi.statut = "statut";

    for (const auto& c : cas)
    {
        acces().suivi.etat = c.etat;
        acces().suivi.enAttente = c.attente;
        acces().suivi.lignes.assign (c.lignes ? 2 : 0, ligne (0, "Kick", -6.0, 1.0));
        panneau->rafraichir();
        SCOPED_TRACE (testing::Message() << "etat " << c.etat << " attente " << c.attente << " lignes " << c.lignes);

        EXPECT_TRUE (panneau->estVueProposition());
        EXPECT_EQ (panneau->lirePiluleEcouter().isVisible(), c.a.ecouter);
        EXPECT_EQ (panneau->lirePiluleVue().isVisible(), c.a.vue);
        EXPECT_EQ (panneau->lirePiluleIntensite (1).isVisible(), c.a.options);
        EXPECT_EQ (panneau->lirePiluleStyle (3).isVisible(), c.a.options);
        EXPECT_EQ (panneau->lirePiluleCible (2).isVisible(), c.a.options);
        EXPECT_EQ (panneau->lirePiluleArreter().isVisible(), c.a.arreter);
        EXPECT_EQ (panneau->lirePiluleApres().isVisible(), c.a.apres);
        EXPECT_EQ (panneau->lirePiluleAvant().isVisible(), c.a.avant);
        EXPECT_EQ (panneau->lirePiluleGarder().isVisible(), c.a.garder);
        EXPECT_EQ (panneau->lirePiluleAnnuler().isVisible(), c.a.annuler);

        if (c.arreter != nullptr)
        {
            EXPECT_EQ (panneau->lirePiluleArreter().lireTexte(), utf8 (c.arreter));
        }

        if (c.apres != nullptr)
        {
            EXPECT_EQ (panneau->lirePiluleApres().lireTexte(), utf8 (c.apres));
        }

        if (c.annuler != nullptr)
        {
            EXPECT_EQ (panneau->lirePiluleAnnuler().lireTexte(), utf8 (c.annuler));
        }

        if (c.a.ecouter)
        {
            EXPECT_EQ (panneau->lirePiluleEcouter().lireTexte(), c.lignes ? utf8 ("Réécouter") : utf8 ("Écouter et proposer"));
        }
    }

    // Bottom row, from the left end of the proposal area (x 24, bottom 528).
    acces().suivi.etat = EtatChef::Comparaison;
    acces().suivi.enAttente = false;
    acces().suivi.coteApres = true;
    panneau->rafraichir();
    EXPECT_EQ (panneau->lirePiluleAvant().getBounds(), juce::Rectangle<int> (29, 493, 90, 34));
    EXPECT_EQ (panneau->lirePiluleApres().getBounds(), juce::Rectangle<int> (129, 493, 90, 34));
    EXPECT_EQ (panneau->lirePiluleGarder().getBounds(), juce::Rectangle<int> (249, 493, 100, 34));
    EXPECT_EQ (panneau->lirePiluleAnnuler().getBounds(), juce::Rectangle<int> (359, 493, 100, 34));
    EXPECT_FALSE (panneau->lirePiluleAvant().estAccentuee());
    EXPECT_TRUE (panneau->lirePiluleApres().estAccentuee());
    acces().suivi.coteApres = false;
    panneau->rafraichir();
    EXPECT_TRUE (panneau->lirePiluleAvant().estAccentuee());
    EXPECT_FALSE (panneau->lirePiluleApres().estAccentuee());

    // The view pill toggles the view where it shows, and its label says where it goes.
    EXPECT_EQ (panneau->lirePiluleVue().lireTexte(), juce::String ("Voir les plugins"));
    panneau->lirePiluleVue().surClic();
    EXPECT_FALSE (panneau->estVueProposition());
    EXPECT_EQ (panneau->lirePiluleVue().lireTexte(), juce::String ("Voir la proposition"));
    EXPECT_FALSE (panneau->lirePiluleAvant().isVisible());
    EXPECT_FALSE (panneau->lirePiluleStyle (0).isVisible());
}

TEST_F (Panneau, accentsDesOptionsEtCeQueLesPilulesAppellent)
{
    panneau->lirePiluleVue().surClic();   // proposal view, at rest
    ASSERT_TRUE (panneau->estVueProposition());

    struct Cas { float cible; int accentuee; };

    for (const auto& c : { Cas { -12.4f, 1 }, Cas { -11.4f, 2 }, Cas { -14.0f, 0 }, Cas { -13.0f, -1 }, Cas { -12.0f, -1 }, Cas { -20.0f, -1 } })
    {
        processeur.cibleLufs.store (c.cible);
        panneau->rafraichir();

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (panneau->lirePiluleCible (i).estAccentuee(), i == c.accentuee) << c.cible << " " << i;
    }

    // Each option pill goes through the engine (its guards and clamping), which refreshes the panel.
    panneau->lirePiluleCible (0).surClic();
    EXPECT_EQ (processeur.cibleLufs.load(), -14.0f);
    EXPECT_TRUE (panneau->lirePiluleCible (0).estAccentuee());

    for (int i = 0; i < 6; ++i)
    {
        panneau->lirePiluleStyle (i).surClic();
        EXPECT_EQ (processeur.styleMix.load(), i);

        for (int j = 0; j < 6; ++j)
            EXPECT_EQ (panneau->lirePiluleStyle (j).estAccentuee(), i == j);
    }

    panneau->lirePiluleIntensite (2).surClic();
    EXPECT_EQ (mix().lireSuivi().intensite, 2);
    EXPECT_TRUE (panneau->lirePiluleIntensite (2).estAccentuee());
    EXPECT_FALSE (panneau->lirePiluleIntensite (1).estAccentuee());

    EXPECT_EQ (panneau->lirePiluleStyle (0).getTooltip().substring (0, 6), juce::String ("Auto :"));
    EXPECT_TRUE (panneau->lirePiluleStyle (1).getTooltip().isEmpty());

    // The start pill switches to the proposal view even when no run starts (no companion here).
    panneau->lirePiluleVue().surClic();
    ASSERT_FALSE (panneau->estVueProposition());
    panneau->lirePiluleEcouter().surClic();
    EXPECT_TRUE (panneau->estVueProposition());
    EXPECT_TRUE (panneau->lireCopieSuivi().arretSurErreur);
    EXPECT_EQ (panneau->lireCopieSuivi().statut.substr (0, 14), "Lance d'abord ");
}

//==============================================================================
TEST (PanneauTextes, joindreNomsEtResumerParametres)
{
    EXPECT_EQ (joindreNoms (juce::var()), juce::String());
    EXPECT_EQ (joindreNoms (tableau ({})), juce::String());
    EXPECT_EQ (joindreNoms (tableau ({ objetVar ({ { "nom", "Kick" } }), "Basse", 3 })), juce::String ("Kick, Basse, 3"));
    // An array is not an object: it gives itself as text, as any other element.
    EXPECT_EQ (joindreNoms (tableau ({ tableau ({ objetVar ({ { "nom", "Kick" } }) }), objetVar ({ { "nom", "Basse" } }) })),
               juce::String ("[Array], Basse"));
    EXPECT_EQ (joindreNoms (pistesNommees (12)), juce::String ("P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12"));
    EXPECT_EQ (joindreNoms (pistesNommees (13)), utf8 ("P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12…"));

    const auto point = utf8 ("  ·  ");
    EXPECT_EQ (resumerParametres (juce::var ("pas un tableau")), juce::String());
    EXPECT_EQ (resumerParametres (tableau ({})), juce::String());
    EXPECT_EQ (resumerParametres (tableau ({ parametre ("a", "Volume", "-3 dB", 0.5, 0), parametre ("b", "Pan", "C", 0.5, 0),
                                         "rien", parametre ("d", "Plus", "x", 0.5, 0) })),
               "Volume -3 dB" + point + "Pan C" + point + " ");
}

TEST (PanneauTextes, pasDUnParametre)
{
    // Only a whole number of positions from 2 to 63 steps the slider; anything else is continuous.
    const struct { juce::var pas; double intervalle; } cas[] = {
        { 1, 0.0 }, { 2, 1.0 }, { 5, 0.25 }, { 5.0, 0.25 }, { 63, 1.0 / 62.0 }, { 64, 0.0 }, { 0, 0.0 },
        { 2.9, 0.0 }, { 4294967298.0, 0.0 }, { (juce::int64) 4294967298LL, 0.0 }, { -1, 0.0 }, { -1.0e300, 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0.0 }, { std::numeric_limits<double>::infinity(), 0.0 },
        { "5", 0.0 }, { juce::var(), 0.0 }, { true, 0.0 }, { tableau ({ 5 }), 0.0 },
    };

    for (const auto& c : cas)
        EXPECT_EQ (intervallePas (c.pas), c.intervalle) << juce::JSON::toString (c.pas, true);

    // The same through the link's own text: an integer, a fraction and a huge number.
    const auto pasLu = [] (const char* texte) { return intervallePas (juce::JSON::parse (texte)["pas"]); };
    EXPECT_EQ (pasLu (R"({"pas": 5})"), 0.25);
    EXPECT_EQ (pasLu (R"({"pas": 2.9})"), 0.0);
    EXPECT_EQ (pasLu (R"({"pas": 4294967298.0})"), 0.0);
    EXPECT_EQ (pasLu (R"({"pas": 4294967298})"), 0.0);
    EXPECT_EQ (pasLu (R"({"pas": "5"})"), 0.0);
}

//==============================================================================
TEST_F (Panneau, listeDesPluginsEtCurseurs)
{
    const auto params = tableau ({ parametre ("volume", "Volume", "0,0 dB", 0.25, 0),
                                   parametre ("mode", "Mode", "Doux", 0.75, 5),
                                   parametre ("actif", "Actif", "Oui", 1.0, 2),
                                   parametre ("fin", "Fin", "64", 0.5, 64),
                                   objetVar ({ { "id", "nu" } }) });
    FauxFrere tranchel ("Tranchel", "Kick", Annonce { params });
    attendreMembres (1);   // numbers follow the order of the first messages
    auto resonel = std::make_unique<FauxFrere> ("Resonel", "", Annonce { tableau ({ parametre ("q", "Q", "2", 0.1, 1) }) });
    attendreMembres (2);
    auto table = tableAvecPistes (13, 3);
    panneau->rafraichir();

    const int nTranchel = tranchel.numero (chef()), nResonel = resonel->numero (chef());
    ASSERT_LT (nTranchel, nResonel);
    EXPECT_EQ (panneau->lireMembres().size(), 3u);
    EXPECT_EQ (panneau->lireMembreChoisi(), nTranchel);   // the first plug-in, never the companion program

    const auto& c = panneau->lireCurseurs();
    ASSERT_EQ (c.size(), 5u);
    EXPECT_EQ (c[0].curseur->getInterval(), 0.0);
    EXPECT_EQ (c[1].curseur->getInterval(), 0.25);
    EXPECT_EQ (c[2].curseur->getInterval(), 1.0);
    EXPECT_EQ (c[3].curseur->getInterval(), 0.0);
    EXPECT_EQ (c[4].curseur->getInterval(), 0.0);
    EXPECT_EQ (c[0].curseur->getValue(), 0.25);
    EXPECT_EQ (c[1].curseur->getValue(), 0.75);
    EXPECT_EQ (c[4].nom, juce::String());
    EXPECT_EQ (c[4].curseur->getValue(), 0.0);
    EXPECT_TRUE (c[0].curseur->isVisible());

    // Rows of 44 px from 70 px below the settings card's top; slider 150 px in, 110 px before the end.
    EXPECT_EQ (dansLePanneau (*c[0].curseur), juce::Rectangle<int> (476 + 20 + 150, 130 + 70 + 10, 448 - 40 - 260, 24));
    EXPECT_EQ (dansLePanneau (*c[1].curseur).getY(), 130 + 70 + 44 + 10);

    // Moving a slider sends one "regler" with the 0..1 value to that member only.
    c[0].curseur->setValue (0.5, juce::sendNotificationSync);
    marquer (tranchel, nTranchel, "apres-curseur");
    marquer (*resonel, nResonel, "apres-curseur");
    ASSERT_EQ (tranchel.normalises.size(), 1u);
    EXPECT_EQ (tranchel.normalises[0].first, "volume");
    EXPECT_FLOAT_EQ (tranchel.normalises[0].second, 0.5f);
    EXPECT_TRUE (resonel->normalises.empty());

    // The same ids with new values: no rebuild; texts and positions follow, nothing is sent back.
    auto* avant = c[1].curseur.get();
    tranchel.remplacerParametres (tableau ({ parametre ("volume", "Volume", "+2,0 dB", 0.6, 0),
                                             parametre ("mode", "Mode", "Dur", 0.5, 5),
                                             parametre ("actif", "Actif", "Oui", 1.0, 2),
                                             parametre ("fin", "Fin", "64", 0.5, 64),
                                             objetVar ({ { "id", "nu" } }) }));
    ASSERT_TRUE (essai::attendreQue ([&] { return panneau->lireCurseurs()[0].texte == "+2,0 dB"; }, 5000.0));
    EXPECT_EQ (panneau->lireCurseurs()[1].curseur.get(), avant);
    EXPECT_EQ (avant->getValue(), 0.5);
    EXPECT_EQ (panneau->lireCurseurs()[1].texte, juce::String ("Dur"));
    marquer (tranchel, nTranchel, "apres-valeurs");
    EXPECT_EQ (tranchel.normalises.size(), 1u);

    // Picture of the plug-in view; the chosen row is outlined in the accent colour.
    auto image = photo();
    ecrirePng (image, "panneau-plugins");
    const auto& zones = panneau->lireZonesClic();
    ASSERT_EQ (zones.size(), 2u);
    EXPECT_EQ (zones[0].zone, juce::Rectangle<int> (24, 130 + 16 + 26 + 8, 420, 50));
    EXPECT_EQ (zones[1].zone.getY(), zones[0].zone.getBottom() + 4);
    EXPECT_GT (image.getPixelAt (zones[0].zone.getX(), zones[0].zone.getCentreY()).getBlue(), 120);
    EXPECT_LT (image.getPixelAt (zones[1].zone.getX(), zones[1].zone.getCentreY()).getBlue(), 40);
    EXPECT_TRUE (proche (image.getPixelAt (4 + 25, 54 + 22), juce::Colour (0xff22c55eu), 20));   // companion dot

    // A click on the other row chooses it; its sliders replace the first member's.
    const auto evenement = [&] (juce::Point<int> p)
    {
        const auto maintenant = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 panneau.get(), panneau.get(), maintenant, p.toFloat(), maintenant, 1, false);
    };

    panneau->mouseUp (evenement (zones[1].zone.getTopLeft()));
    EXPECT_EQ (panneau->lireMembreChoisi(), nResonel);
    ASSERT_EQ (panneau->lireCurseurs().size(), 1u);
    EXPECT_EQ (panneau->lireCurseurs()[0].curseur->getInterval(), 0.0);   // "pas" 1: continuous
    panneau->mouseUp (evenement ({ 300, 500 }));                            // outside every row
    EXPECT_EQ (panneau->lireMembreChoisi(), nResonel);

    // In the proposal view the sliders hide and row clicks are ignored.
    panneau->lirePiluleEcouter().surClic();
    EXPECT_FALSE (panneau->lireCurseurs()[0].curseur->isVisible());
    panneau->mouseUp (evenement (panneau->lireZonesClic()[0].zone.getCentre()));
    EXPECT_EQ (panneau->lireMembreChoisi(), nResonel);

    // The chosen member leaves: the choice moves to the remaining plug-in.
    panneau->lirePiluleVue().surClic();
    resonel.reset();
    ASSERT_TRUE (essai::attendreQue ([&] { return panneau->lireMembreChoisi() == nTranchel; }, 10000.0));
    EXPECT_EQ (panneau->lireCurseurs().size(), 5u);
}

// More parameters than rows: each keeps its 44 px row with its label beside it, and the rows
// scroll inside the settings card, at the window's opening size and at its smallest.
TEST_F (Panneau, curseursQuiDefilent)
{
    const auto parametres = [] (int n, const char* unite)
    {
        juce::Array<juce::var> a;

        for (int i = 0; i < n; ++i)
            a.add (objetVar ({ { "id", "p" + juce::String (i) }, { "nom", utf8 ("Réglage ") + juce::String (i + 1) },
                               { "texte", juce::String (i) + unite }, { "valeur", (double) i / n }, { "pas", 0 } }));

        return juce::var (a);
    };

    FauxFrere douze ("Tranchel", "Kick", Annonce { parametres (12, " dB") });
    attendreMembres (1);
    FauxFrere vingtSix ("Tranchel", "Basse", Annonce { parametres (26, " Hz") });
    essai::attendreMembres (chef(), 2, true);

    struct Taille { int w, h; const char* nom; };

    for (const auto& t : { Taille { 928, 574, "960x660" }, Taille { 868, 534, "900x620" } })
    {
        for (auto* frere : { &douze, &vingtSix })
        {
            const int n = frere == &douze ? 12 : 26;
            const auto nom = juce::String ("panneau-curseurs-") + juce::String (n) + "-" + t.nom;
            SCOPED_TRACE (nom);

            panneau->setSize (t.w, t.h);
            panneau->rafraichir();
            photo();   // lays out the member rows to click

            for (const auto& z : panneau->lireZonesClic())
                if (z.numero == frere->numero (chef()))
                    panneau->mouseUp (evenementSouris (*panneau, z.zone.getCentre().toFloat()));

            ASSERT_EQ (panneau->lireMembreChoisi(), frere->numero (chef()));
            const auto& c = panneau->lireCurseurs();
            ASSERT_EQ (c.size(), (size_t) n);

            auto& vue = panneau->lireVueCurseurs();
            auto* rangees = vue.getViewedComponent();
            ASSERT_NE (rangees, nullptr);
            const auto zones = panneau->lireZones();
            EXPECT_TRUE (zones.reglages.reduced (20, 16).contains (vue.getBounds()));
            EXPECT_EQ (vue.getY(), zones.reglages.getY() + 70);
            EXPECT_GT (rangees->getHeight(), vue.getHeight());
            EXPECT_TRUE (vue.getVerticalScrollBar().isVisible());
            EXPECT_LE (rangees->getWidth(), vue.getWidth() - vue.getScrollBarThickness());

            // One row each, in order; the slider between the label and the value columns.
            for (int i = 0; i < n; ++i)
            {
                const auto b = c[(size_t) i].curseur->getBounds();
                EXPECT_EQ (c[(size_t) i].curseur->getParentComponent(), rangees);
                EXPECT_EQ (c[(size_t) i].nom, utf8 ("Réglage ") + juce::String (i + 1));
                EXPECT_EQ (b, juce::Rectangle<int> (150, i * 44 + 10, rangees->getWidth() - 260, 24)) << i;

                if (i > 0)
                {
                    EXPECT_FALSE (b.intersects (c[(size_t) i - 1].curseur->getBounds())) << i;
                }
            }

            // Every row painted with its label on the left and its value on the right.
            const auto lignes = rangees->createComponentSnapshot (rangees->getLocalBounds(), true, 1.0f);

            for (int i = 0; i < n; ++i)
            {
                EXPECT_GT (compter (lignes, { 0, i * 44, 150, 44 }, juce::Colour (0xffc8c4bcu), 60), 20) << i;
                EXPECT_GT (compter (lignes, { rangees->getWidth() - 110, i * 44, 110, 44 }, couleurAccent, 60), 10) << i;
            }

            auto image = photo();
            ecrirePng (image, nom);

            // Scrolled to the end: the last row is whole inside the card, and painted there.
            vue.setViewPosition (0, rangees->getHeight());
            const auto derniere = juce::Rectangle<int> (0, (n - 1) * 44, rangees->getWidth(), 44);
            EXPECT_TRUE (vue.getViewArea().contains (derniere));
            EXPECT_TRUE (vue.getBounds().contains (dansLePanneau (*c.back().curseur)));

            image = photo();
            ecrirePng (image, nom + "-fin");
            const auto libelle = panneau->getLocalArea (rangees, derniere.withWidth (150));
            EXPECT_GT (compter (image, libelle, juce::Colour (0xffc8c4bcu), 60), 20);

            // Every row can be brought into view.
            for (int i = 0; i < n; ++i)
            {
                vue.setViewPosition (0, i * 44);
                EXPECT_TRUE (vue.getViewArea().contains (c[(size_t) i].curseur->getBounds())) << i;
            }
        }
    }

    // A republish of the same ids with new values while scrolled: nothing moves, nothing is rebuilt.
    auto& vue = panneau->lireVueCurseurs();
    vue.setViewPosition (0, vue.getViewedComponent()->getHeight());
    const auto position = vue.getViewPosition();
    auto* dernier = panneau->lireCurseurs().back().curseur.get();
    const auto place = dansLePanneau (*dernier);

    vingtSix.remplacerParametres (parametres (26, " kHz"));
    ASSERT_TRUE (essai::attendreQue ([&] { return panneau->lireCurseurs().back().texte == "25 kHz"; }, 5000.0));
    EXPECT_EQ (panneau->lireCurseurs().back().curseur.get(), dernier);
    EXPECT_EQ (vue.getViewPosition(), position);
    EXPECT_EQ (dansLePanneau (*dernier), place);

    // Few enough to fit: no scroll bar, and the rows start at the top.
    panneau->setSize (928, 574);
    for (const auto& z : panneau->lireZonesClic())
        if (z.numero == douze.numero (chef()))
            panneau->mouseUp (evenementSouris (*panneau, z.zone.getCentre().toFloat()));

    panneau->setSize (928, 1200);
    EXPECT_FALSE (vue.getVerticalScrollBar().isVisible());
    EXPECT_EQ (vue.getViewPosition(), juce::Point<int>());
    EXPECT_EQ (vue.getViewedComponent()->getWidth(), vue.getWidth());
}

TEST_F (Panneau, listeVideEtLigneDuCompagnon)
{
    panneau->rafraichir();
    EXPECT_EQ (panneau->lireMembreChoisi(), 0);
    EXPECT_TRUE (panneau->lireCurseurs().empty());
    auto image = photo();
    ecrirePng (image, "panneau-vide");

    // Grey dot without the companion program.
    const auto point = image.getPixelAt (4 + 25, 54 + 22);
    EXPECT_FALSE (proche (point, juce::Colour (0xff22c55eu), 40));
    EXPECT_GT (point.getRed(), 60);
}

//==============================================================================
TEST_F (Panneau, vueDeLaProposition)
{
    panneau->lirePiluleVue().surClic();
    auto& s = acces().suivi;

    // Listening, half way: the filled part of the bar is half the area's width.
    s.etat = EtatChef::EcouteSolo;
    s.statut = "Solo 3 sur 6";
    s.progression = 0.5f;
    panneau->rafraichir();
    auto image = photo();
    ecrirePng (image, "panneau-ecoute");

    // Area (24, 144, 880); the bar at 144 + 108 = 252, 10 px high.
    const int yBarre = 144 + 30 + 6 + 30 + 8 + 34 + 5;
    EXPECT_FALSE (proche (image.getPixelAt (24 + 430, yBarre), couleurContour, 6));
    EXPECT_TRUE (proche (image.getPixelAt (24 + 450, yBarre), couleurContour, 6));
    EXPECT_TRUE (proche (image.getPixelAt (24 + 870, yBarre), couleurContour, 6));

    s.progression = 0.0f;
    panneau->rafraichir();
    image = photo();
    EXPECT_FALSE (proche (image.getPixelAt (24 + 6, yBarre), couleurContour, 6));
    EXPECT_TRUE (proche (image.getPixelAt (24 + 14, yBarre), couleurContour, 6));

    // A proposal of 12 lines with room for 5 rows (105 px): four lines, then the summary row.
    panneau->setSize (928, 451);
    s.etat = EtatChef::Proposition;
    s.statut = "Proposition prête";
    s.lignes.clear();

    for (int i = 0; i < 12; ++i)
        s.lignes.push_back (ligne (i, "Piste", -6.0, i % 2 == 0 ? -2.5 : 1.5));

    s.lignes[2].gain = 0.03;                            // "EQ"
    s.lignes[2].eq = true;
    s.lignes[3] = ligne (-1, "Multrel", 0.0, 0.0);      // no values: the reason starts at the values column

    panneau->rafraichir();
    image = photo();
    ecrirePng (image, "panneau-proposition-resume");

    const int yLignes = 144 + 30 + 6 + 30 + 8 + 34 + 4;
    auto rangeeAccent = [&] (int i) { return compter (image, { 24, yLignes + 21 * i, 76, 21 }, couleurAccent, 60); };

    for (int i = 0; i < 4; ++i)
        EXPECT_GT (rangeeAccent (i), 5) << i;

    EXPECT_EQ (rangeeAccent (4), 0);
    EXPECT_GT (compter (image, { 24, yLignes + 84, 200, 21 }, couleurTexte, 120), 5);   // "… et 8 autres réglages"
    EXPECT_GT (compter (image, { 24 + 280, yLignes, 50, 21 }, juce::Colour (0xfff59e0bu), 60), 3);       // −2,5 in orange
    EXPECT_GT (compter (image, { 24 + 280, yLignes + 21, 50, 21 }, juce::Colour (0xff22c55eu), 60), 3);  // +1,5 in green

    const juce::Rectangle<int> changement2 (24 + 280, yLignes + 42, 50, 21);
    EXPECT_EQ (compter (image, changement2, juce::Colour (0xfff59e0bu), 60) + compter (image, changement2, juce::Colour (0xff22c55eu), 60), 0);
    EXPECT_GT (compter (image, changement2, couleurCarte, 40), 0);
    EXPECT_LT (compter (image, changement2, couleurCarte, 40), 50 * 21);                 // "EQ" is there
    EXPECT_EQ (compter (image, { 24 + 220, yLignes + 63, 140, 21 }, couleurCarte, 8), 140 * 21);   // Multrel: nothing past its reason
    EXPECT_LT (compter (image, { 24 + 140, yLignes + 63, 60, 21 }, couleurCarte, 8), 60 * 21);

    // As many rows as lines: every line painted, no summary.
    panneau->setSize (928, 598);
    panneau->rafraichir();
    image = photo();
    ecrirePng (image, "panneau-proposition");
    EXPECT_GT (rangeeAccent (11), 5);

    // Comparison on the after side with notes; the status in the accent colour.
    s.etat = EtatChef::Comparaison;
    s.coteApres = true;
    s.notes = { "Une note", "Une autre note" };
    s.nbTranchel = 4;
    s.nbResonel = 2;
    s.nbJustel = 1;
    s.tonalite = "la mineur";
    s.aCollane = true;
    panneau->rafraichir();
    image = photo();
    ecrirePng (image, "panneau-comparaison");
    EXPECT_GT (compter (image, { 24, 144 + 74, 300, 20 }, couleurAccent, 60), 10);

    // Stopped by itself: the status in red.
    s.etat = EtatChef::Repos;
    s.arretSurErreur = true;
    s.lignes.clear();
    s.notes.clear();
    panneau->rafraichir();
    image = photo();
    EXPECT_GT (compter (image, { 24, 144 + 74, 300, 20 }, juce::Colour (0xffe11d48u), 60), 10);
}

//==============================================================================
TEST (PanneauDansLaFenetre, laPiluleMixAutoMontreLePanneauDevant)
{
    JaugeronProcessor processeur;
    std::unique_ptr<JaugeronEditor> editeur (dynamic_cast<JaugeronEditor*> (processeur.createEditor()));
    ASSERT_NE (editeur, nullptr);

    auto& panneau = editeur->lirePanneauMixAuto();
    auto& pilule = editeur->lirePiluleMixAuto();
    EXPECT_TRUE (pilule.isVisible());
    EXPECT_FALSE (panneau.isVisible());
    EXPECT_EQ (panneau.getBounds(), juce::Rectangle<int> (16, 70, 928, 574));
    EXPECT_TRUE (processeur.chef->surChangement);

    pilule.surClic();
    EXPECT_TRUE (panneau.isVisible());
    EXPECT_GT (editeur->getIndexOfChildComponent (&panneau), editeur->getIndexOfChildComponent (&editeur->lireVueVerdicts()));
    EXPECT_EQ (pilule.lireTexte(), utf8 ("← Analyse"));

    auto image = editeur->createComponentSnapshot (editeur->getLocalBounds(), true, 1.0f);
    ecrirePng (image, "fenetre-mix-auto");
    EXPECT_TRUE (proche (image.getPixelAt (16 + 4 + 25, 70 + 54 + 22), couleurTexteDiscret.withAlpha (1.0f).interpolatedWith (couleurCarte, 0.45f), 30));

    pilule.surClic();
    EXPECT_FALSE (panneau.isVisible());
    EXPECT_EQ (pilule.lireTexte(), juce::String ("Mix auto"));

    editeur.reset();
    EXPECT_FALSE (processeur.chef->surChangement);
    EXPECT_FALSE (processeur.chefMix->surChangement);
}
