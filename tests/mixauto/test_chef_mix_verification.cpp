// The gauge check of the engine against the real link leader, with fake master siblings on the
// real member side; the rounds are fed with synthetic live measurements on a fake clock.

#include <gtest/gtest.h>

#include "tests/mixauto/MixAuVert.h"

#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "mixauto/Propositions.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "30510", 0), true);

    using essai::FauxFrere;
    using essai::Recus;

    using essai::milieu;
    using essai::mixAuVert;

    class VerificationMix : public essai::MoteurEssai
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi);
            MoteurEssai::SetUp();
            processeur.modeVoix.store (true);
            processeur.cibleLufs.store (-11.5f);
        }

        /** Sends one message from the fake and waits until the leader holds it as its last. */
        void publier (FauxFrere& f, const juce::var& message)   { f.publier (chef(), message); }

        const std::string& derniereNote()   { static const std::string vide; return mix().lireSuivi().notes.empty() ? vide : mix().lireSuivi().notes.back(); }
    };
}

//==============================================================================
TEST_F (VerificationMix, departEtMultrelApresCrestol)
{
    // What the step sets is published: a value that could not be given back is never sent.
    FauxFrere crestol ("Crestol", "Stereo Out", { { "entree", 0.0f }, { "plafond", -1.0f }, { "caractere", 50.0f }, { "douceur", 30.0f }, { "delta", 0.0f } });
    FauxFrere multrel ("Multrel", "Stereo Out", { { "mix", 100.0f }, { "seuil1", 0.0f } });
    attendreMembres (2);

    auto m = acces();
    m.places.membreCrestol = crestol.numero (chef());
    m.places.membreMultrelMaster = multrel.numero (chef());

    LigneProposition ligne;
    ligne.piste = -1;
    ligne.nom = "Multrel";
    ligne.plugin = "Multrel";
    ligne.membre = m.places.membreMultrelMaster;
    ligne.reglages = { { "seuil1", -20.0f }, { "mix", 100.0f } };
    m.suivi.lignes = { ligne };

    // Fed well under the final loudness: it sits before the Crestol and is left alone.
    publier (multrel, objetVar ({ { "type", "mesures" }, { "entree", -9.0 } }));
    m.etape.tour = 5;
    m.etape.debutPause = 7.0;
    m.etapeVerification();

    EXPECT_EQ (m.suivi.etat, EtatChef::Verification);
    EXPECT_EQ (m.suivi.statut, "Je vérifie les jauges d'Vernalux…");
    EXPECT_EQ (m.etape.tour, 0);
    EXPECT_EQ (m.etape.debutPause, 0.0);
    EXPECT_EQ (m.etape.debutEtape, t);
    EXPECT_EQ (changements, 1);
    EXPECT_TRUE (m.suivi.notes.empty());
    EXPECT_EQ (m.suivi.lignes[0].reglages[1].valeur, 100.0f);

    // Fed the final loudness: back to neutral, on the plug-in and in the proposal.
    publier (multrel, objetVar ({ { "type", "mesures" }, { "entree", -1.0 } }));
    m.etapeVerification();
    attendreReglages (multrel, 1);

    EXPECT_EQ (multrel.recus, (Recus { { "mix", 0.0f } }));
    EXPECT_EQ (m.suivi.lignes[0].reglages[0].valeur, -20.0f);
    EXPECT_EQ (m.suivi.lignes[0].reglages[1].valeur, 0.0f);
    EXPECT_EQ (m.suivi.lignes[0].raison, "remis au neutre : il est placé APRÈS Crestol (il reçoit le volume final) — mets-le avant Collane, puis relance");
    EXPECT_EQ (m.suivi.notes, (std::vector<std::string> { "Multrel est après Crestol sur ton master (il reçoit déjà le volume final) : "
                                                         "remis au neutre. Place-le avant Collane et relance le mix auto." }));
    EXPECT_TRUE (crestol.recus.empty());
}

TEST_F (VerificationMix, toutAuVertOuvreLaComparaison)
{
    auto m = acces();
    m.etapeVerification();
    m.verifierJauges (mixAuVert());

    EXPECT_EQ (m.suivi.etat, EtatChef::Comparaison);
    EXPECT_EQ (derniereNote(), "Toutes les jauges d'Vernalux sont au vert : −12,0 LUFS, crête −1,5 dB, facteur de crête 10,0 dB, "
                               "les 6 bandes dans leur zone.");
}

TEST_F (VerificationMix, correlationTropHauteElargitLeMaster)
{
    FauxFrere largeon ("Largeon", "Stereo Out", { { "elargir1", 0.0f }, { "elargir2", 0.0f }, { "elargir3", 0.0f }, { "elargir4", 0.0f },
                                                  { "mono1", 0.0f }, { "mono2", 20.0f }, { "mono3", 0.0f }, { "mono4", 0.0f } });
    attendreMembres (1);

    auto m = acces();
    m.places.membreLargeonMaster = largeon.numero (chef());
    m.chaine.elargir = { 0, 0, 0, 0 };
    m.chaine.mono = { 0, 20, 0, 0 };
    m.etapeVerification();

    auto mesure = mixAuVert();
    mesure.correlation = 0.97;
    m.verifierJauges (mesure);
    attendreReglages (largeon, 6);

    // Band 2 is narrowed: it is un-narrowed first and keeps its widening.
    EXPECT_EQ (largeon.recus, (Recus { { "elargir2", 0.0f }, { "mono2", 5.0f }, { "elargir3", 15.0f }, { "mono3", 0.0f },
                                       { "elargir4", 15.0f }, { "mono4", 0.0f } }));
    EXPECT_EQ (m.suivi.etat, EtatChef::Verification);
    EXPECT_EQ (m.etape.tour, 1);
    EXPECT_EQ (m.suivi.statut, "Je règle ce qu'Vernalux ne montre pas au vert (Corrélation mono 0.97) — tour 1…");

    // A mono input never reports the correlation and never moves the Largeon.
    largeon.recus.clear();
    mesure.stereo = false;
    m.verifierJauges (mesure);
    toutRecu (largeon);

    EXPECT_TRUE (largeon.recus.empty());
    EXPECT_EQ (m.suivi.etat, EtatChef::Comparaison);
}

TEST_F (VerificationMix, crestolPlafondEtEntree)
{
    FauxFrere crestol ("Crestol", "Stereo Out", { { "entree", 0.0f }, { "plafond", -1.0f }, { "caractere", 50.0f }, { "douceur", 30.0f }, { "delta", 0.0f } });
    attendreMembres (1);

    auto m = acces();
    m.places.membreCrestol = crestol.numero (chef());
    m.chaine.plafondCrestol = -1.2f;
    m.chaine.entreeCrestol = 5.0f;
    m.chaine.entreeMaxCrestol = 24.0f;
    m.etapeVerification();

    auto mesure = mixAuVert();
    mesure.crete = -0.8;
    mesure.loudness = -9.0;
    m.verifierJauges (mesure);
    attendreReglages (crestol, 2);

    EXPECT_EQ (crestol.recus, (Recus { { "plafond", -1.4f }, { "entree", 3.0f } }));
    EXPECT_FLOAT_EQ (m.chaine.plafondCrestol, -1.4f);
    EXPECT_FLOAT_EQ (m.chaine.entreeCrestol, 3.0f);
    EXPECT_EQ (m.suivi.statut, "Je règle ce qu'Vernalux ne montre pas au vert (Loudness −9,0 LUFS, Crête vraie −0,8 dB) — tour 1…");
}

TEST_F (VerificationMix, toucheFinaleDuMasterEq)
{
    FauxFrere tranchel ("Tranchel", "Stereo Out", { { "graveFreq", 55.0f }, { "graveGain", 0.0f } });
    attendreMembres (1);

    auto m = acces();
    m.places.membreTranchelMaster = tranchel.numero (chef());
    m.etapeVerification();

    // No track Tranchel: only the master EQ can take the Sub back toward its zone.
    auto mesure = mixAuVert();
    mesure.bandes[0] = -12.0;
    m.verifierJauges (mesure);
    attendreReglages (tranchel, 1);

    EXPECT_EQ (tranchel.recus, (Recus { { "graveGain", 1.5f } }));
    EXPECT_EQ (m.chaine.gainsEqMaster[0], 1.5f);
    EXPECT_EQ (m.suivi.etat, EtatChef::Verification);

    // At its limit, nothing is left to move: the step ends with what is still out.
    m.verifierJauges (mesure);

    EXPECT_EQ (m.suivi.etat, EtatChef::Comparaison);
    EXPECT_EQ (derniereNote(), "Pas encore au vert : Sub 35 % — et je n'ai plus rien à régler sur le master pour ça "
                               "(pose un Tranchel, Largeon et Crestol sur le master, ou corrige les pistes).");
}

TEST_F (VerificationMix, huitToursAuPlus)
{
    auto m = acces();
    m.etapeVerification();
    m.etape.tour = 8;

    auto mesure = mixAuVert();
    mesure.facteurCrete = 7.0;
    m.verifierJauges (mesure);

    EXPECT_EQ (m.suivi.etat, EtatChef::Comparaison);
    EXPECT_EQ (derniereNote(), "Encore hors du vert après 8 réglages : Facteur de crête 7,0 dB. Il faudrait corriger les pistes "
                               "elles-mêmes (le son de départ), le master ne peut pas tout rattraper.");
}

TEST_F (VerificationMix, lecturesIllisiblesPuisFin)
{
    // The processor was never prepared: its live measurements are not valid.
    auto m = acces();
    m.etapeVerification();
    const double debut = t;

    m.tourVerification (debut + 3399.0);
    EXPECT_EQ (m.etape.tour, 0);

    for (int i = 1; i <= 4; ++i)
    {
        m.tourVerification (debut + 3400.0 * i);
        EXPECT_EQ (m.etape.tour, i);
        EXPECT_EQ (m.suivi.etat, EtatChef::Verification);
    }

    m.tourVerification (debut + 3400.0 * 5);

    EXPECT_EQ (m.suivi.etat, EtatChef::Comparaison);
    EXPECT_EQ (derniereNote(), "Je n'ai pas pu relire les jauges d'Vernalux (pas de son ?).");
}
