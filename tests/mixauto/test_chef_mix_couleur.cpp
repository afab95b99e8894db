// The colour and width step driven directly: fake siblings on the real link, the engine clock
// set by the test, and the live measurements written into the processor's snapshot with the
// analysis thread stopped, so each reading is exactly what the test says.

#include <gtest/gtest.h>

#include "analyse/FilAnalyse.h"
#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "mixauto/ConstructionProposition.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FabriquePistes.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    // Runs during static initialisation, before any test can open the link. The last argument 0
    // keeps a port already set in the environment, and the comma expression always yields true, so
    // SetUp() can refer to the variable.
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "30310", 0), true);

    using essai::FauxFrere;
    using essai::Recus;

    // A track as the engine's list holds it: the id is the number proposal lines refer to, while
    // the measurements and families are matched by position in the list.
    juce::var piste (int id, const char* nom)
    {
        return objetVar ({ { "piste", id }, { "nom", juce::String::fromUTF8 (nom) }, { "db", 0.0 }, { "valeur", 80 } });
    }

    /** A live reading: the bands as given, the band widths as given (empty: not valid). */
    Mesures direct (std::array<double, 6> bandes, std::vector<double> largeurs)
    {
        Mesures m;
        m.valide = m.bandesValides = true;
        m.loudness = -12.0;
        m.bandes = bandes;
        // Only a full set of six widths counts as valid. A shorter vector is still copied below,
        // but the reading stays marked as having no usable band widths.
        m.largeurBandesValides = largeurs.size() == 6;

        for (size_t k = 0; k < largeurs.size() && k < 6; ++k)
            m.largeurBandes[k] = largeurs[k];

        return m;
    }

    // Points aimed at in the vocal-mode ranges, the Médium at its middle (no mix offset).
    const std::array<double, 6> auPoint { -5.36, -5.02, -9.4, -10.5, -18.3, -19.45 };

    // Drives the step in a fixed cycle: a test fills the engine's state, starts the step, writes a
    // reading with lire(), then calls releve() to let the engine act on it and to collect what the
    // fakes received.
    class CouleurMix : public essai::MoteurEssai
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi);
            MoteurEssai::SetUp();
            AccesEssaiProcesseur (processeur).arreterAnalyse();     // the test writes the snapshot itself
            // Voice mode selects the fourchettesAvecVoix ranges, the ones auPoint is chosen for
            // and the last test falls back to.
            processeur.modeVoix = true;
        }

        void lire (const Mesures& m)
        {
            AccesEssaiProcesseur acces (processeur);
            // The reading and the playing flag change under the snapshot lock, so a reader taking
            // the same lock cannot see one without the other.
            const juce::SpinLock::ScopedLockType verrou (acces.verrouInstantane);
            acces.instantane.mesuresDirect = m;
            acces.instantane.enLecture = true;
        }

        void attendreMembres (size_t n)   { MoteurEssai::attendreMembres (n, true); }

        /** One reading: a full master period later, then everything sent to those fakes delivered. */
        void releve (const std::vector<FauxFrere*>& freres = {})
        {
            // The period is in seconds and the test clock in milliseconds, hence the factor 1000.
            t += acces().reperes.periodeMaster * 1000.0;
            mix().timerCallback();
            toutRecu (freres);
        }
    };
}

//==============================================================================
TEST_F (CouleurMix, couleurSurLesPistesEtLargeurAuMaster)
{
    // The starting values decide who can take a correction: the kick's low band is flat at 55 Hz,
    // the bass already uses its own at 80 Hz, and the voice has a flat bell at 3000 Hz.
    FauxFrere kick ("Tranchel", "Kick", { { "volume", 0.0f }, { "graveFreq", 55.0f }, { "graveGain", 0.0f } });
    FauxFrere basse ("Tranchel", "Basse", { { "volume", 0.0f }, { "graveFreq", 80.0f }, { "graveGain", 3.0f } });
    FauxFrere voix ("Tranchel", "Lead Vox", { { "volume", -1.0f }, { "coupeBas", 80.0f }, { "cloche1Freq", 300.0f }, { "cloche1Gain", -1.0f },
                                              { "cloche2Freq", 3000.0f }, { "cloche2Gain", 0.0f }, { "cloche2Q", 0.8f } });
    FauxFrere masterEq ("Tranchel", "Stereo Out", { { "volume", 0.0f } });
    FauxFrere largeon ("Largeon", "Stereo Out", { { "elargir1", 0.0f }, { "mono1", 0.0f }, { "elargir2", 20.0f } });
    attendreMembres (5);

    // Member numbers come from the link, so they can be read only once the five fakes have been
    // seen.
    const int nKick = kick.numero (chef()), nBasse = basse.numero (chef()), nVoix = voix.numero (chef());
    // Position ties the next fields together: index 0 is the kick in the measurements, the
    // families and the keys of tranchelParPiste. Index 3, the output, has no entry in that map and
    // an empty measurement.
    acces().places.pistes = juce::Array<juce::var> { piste (11, "Kick"), piste (12, "Basse"), piste (13, "Lead Vox"), piste (14, "Stereo Out") };
    // The fifth band is presence: the voice sits at -8 there against -24 and -30 for the kick and
    // bass. In the first band, sub, kick and bass are at -2 and -4 and the voice at -24.
    acces().entendu.mesuresPistes = { essai::mesure (-14.0, { -2.0, -5.0, -12.0, -20.0, -24.0, -30.0 }),
                            essai::mesure (-16.0, { -4.0, -3.0, -10.0, -18.0, -30.0, -35.0 }),
                            essai::mesure (-15.0, { -24.0, -20.0, -9.0, -5.0, -8.0, -14.0 }),
                            Mesures() };
    acces().conclusions.famillesRetenues = { Famille::Kick, Famille::Basse, Famille::Voix, Famille::BusSortie };
    acces().places.tranchelParPiste = { { 0, nKick }, { 1, nBasse }, { 2, nVoix } };
    acces().places.membreTranchelMaster = masterEq.numero (chef());
    acces().places.membreLargeonMaster = largeon.numero (chef());

    // The kick already has a line, so its correction must update that line. The voice has none, so
    // its correction must add one.
    LigneProposition ligneKick;
    ligneKick.piste = 11;
    ligneKick.nom = "Kick";
    ligneKick.plugin = "Tranchel";
    ligneKick.membreTranchel = nKick;
    ligneKick.nouveau = 2.0;
    acces().suivi.lignes = { ligneKick, ligneSupplementaire ("Master EQ", "Tranchel", "x"), ligneSupplementaire ("Largeon", "Largeon", "y") };

    const std::vector<FauxFrere*> freres { &kick, &basse, &voix, &masterEq, &largeon };
    acces().etapeCouleurLargeur();
    toutRecu (freres);

    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::CouleurLargeur);
    EXPECT_EQ (mix().lireSuivi().statut, "J'écoute la couleur et la largeur du mix entier…");
    // Starting the step lays the master EQ flat: each band gets its frequency and a gain of 0, so
    // the colour is first sought on the tracks.
    EXPECT_EQ (masterEq.recus, (Recus { { "graveFreq", 55 }, { "graveGain", 0 }, { "cloche3Freq", 100 }, { "cloche3Q", 1 }, { "cloche3Gain", 0 },
                                        { "cloche1Freq", 300 }, { "cloche1Q", 0.8f }, { "cloche1Gain", 0 }, { "cloche2Freq", 3500 },
                                        { "cloche2Q", 0.8f }, { "cloche2Gain", 0 }, { "aiguFreq", 8000 }, { "aiguGain", 0 } }));
    EXPECT_EQ (largeon.recus, (Recus { { "coupe1", 120 }, { "coupe2", 800 }, { "coupe3", 5000 } }));
    // The published elargir2 of 20 is taken over as the starting width of the second band; it
    // explains the +20 % in the final note although no elargir2 is ever sent.
    EXPECT_EQ (acces().chaine.elargir[1], 20.0f);
    // Only this list is emptied. The track fakes are never cleared, so their exact lists further
    // down also show that starting the step sent them nothing.
    largeon.recus.clear();

    // Not before a full period.
    auto bas = auPoint;
    bas[0] -= 4.0;      // sub 4 dB short
    bas[4] += 4.0;      // presence 4 dB too loud
    lire (direct (bas, { -20.0, -20.0, -7.5, -7.5, -7.5, -9.5 }));
    // 3 s is short of the master period, so the tick must not count a round. The clock is then put
    // back, so that releve() lands exactly one period after the start.
    t += 3000.0;
    mix().timerCallback();
    EXPECT_EQ (acces().etape.tour, 0);
    t -= 3000.0;

    releve (freres);
    EXPECT_EQ (acces().etape.tour, 1);
    EXPECT_EQ (mix().lireSuivi().statut, "Je règle la couleur et la largeur du mix entier (tour 2)…");

    // The sub boost goes to the kick only: the bass uses that band at 80 Hz, the voice is no
    // sub track. The presence cut goes to the voice, which makes nearly all of it.
    EXPECT_EQ (kick.recus, (Recus { { "graveFreq", 55 }, { "graveGain", 3.5f } }));
    // Sub goes from -5.36 to -9.36 and presence from -18.3 to -14.3, and each 4 dB gap is answered
    // by a 3.5 dB move on one track. The bass is left out even though its sub level is close to
    // the kick's.
    EXPECT_TRUE (basse.recus.empty());
    EXPECT_EQ (voix.recus, (Recus { { "cloche2Freq", 3500 }, { "cloche2Q", 1 }, { "cloche2Gain", -3.5f } }));
    // The low band reads -20 wide, and only that band is touched: mono1 rises to 50 while the
    // other widths are not sent again.
    EXPECT_EQ (largeon.recus, (Recus { { "elargir1", 0 }, { "mono1", 50 } }));
    EXPECT_EQ (acces().affinage.correctionsEqPistes, 2);

    const auto& lignes = mix().lireSuivi().lignes;
    // Three lines existed and the voice's is appended, so the positions of the first three still
    // hold for the checks below.
    ASSERT_EQ (lignes.size(), 4u);
    EXPECT_EQ (lignes[0].graveGain, 3.5f);
    EXPECT_TRUE (lignes[0].eq);
    const auto& ligneVoix = lignes.back();
    EXPECT_EQ (ligneVoix.membreTranchel, nVoix);
    EXPECT_EQ (ligneVoix.piste, 13);
    EXPECT_EQ (ligneVoix.raison, "la couleur du mix, réglée à l'écoute");
    // The old volume, the low cut and the 300 Hz gain of the new line are those the voice's plugin
    // published, not values the step chose.
    EXPECT_EQ (ligneVoix.ancien, -1.0);
    EXPECT_EQ (ligneVoix.coupeBas, 80.0f);
    EXPECT_EQ (ligneVoix.boue, -1.0f);
    EXPECT_EQ (ligneVoix.presence, -3.5f);      // the bell sat at 3000 Hz, within 700 Hz
    // NaN marks a band with no setting, here because the voice publishes no graveGain. NaN never
    // equals itself, so it has to be tested with isnan.
    EXPECT_TRUE (std::isnan (ligneVoix.graveGain));

    // A reading that changes nothing ends the step with its notes and reasons.
    lire (direct (auPoint, { -28.5, -28.5, -7.5, -7.5, -7.5, -9.5 }));
    // The colour is now on target and the low band has narrowed from -20 to -28.5, so this reading
    // asks for no further move.
    releve (freres);

    const auto& s = mix().lireSuivi();
    EXPECT_NE (s.etat, EtatChef::CouleurLargeur);
    // Stops the test here if a note is missing, as the next lines index both.
    ASSERT_GE (s.notes.size(), 2u);
    EXPECT_EQ (s.notes[0], "La couleur du mix (les bandes d'Vernalux) réglée sur les pistes : 2 corrections d'EQ dans leurs Tranchel, sur les pistes qui font chaque bande.");
    EXPECT_EQ (s.notes[1], "Largeon du master (la largeur des mix pros) : grave mono 50 %, bas-médium +20 %, médium intact, aigu intact.");
    EXPECT_EQ (s.lignes[2].raison, "la largeur stéréo du mix, rapprochée des mix pros : grave mono 50 %, bas-médium +20 %, médium intact, aigu intact (mesuré)");
    // The master EQ line reports 0,0 on every band because both corrections were made on the
    // tracks and the master stayed flat.
    EXPECT_EQ (s.lignes[1].raison, "la couleur du mix entier, dans les zones d'Vernalux : sub 0,0, basses 0,0, 300 Hz 0,0, présence 0,0, aigus 0,0 dB (mesuré)");
}

TEST_F (CouleurMix, sansBandesValidesAbandonneSansNote)
{
    acces().etapeCouleurLargeur();
    lire (Mesures());

    // Three readings without valid bands are tolerated with the step still open; the fourth ends
    // it, and no note claims a result.
    for (int i = 0; i < 3; ++i)
    {
        releve();
        EXPECT_EQ (mix().lireSuivi().etat, EtatChef::CouleurLargeur) << i;
    }

    releve();
    EXPECT_NE (mix().lireSuivi().etat, EtatChef::CouleurLargeur);
    EXPECT_TRUE (mix().lireSuivi().notes.empty());
}

TEST_F (CouleurMix, zonesDeLaReference)
{
    {
        // The inner scope releases the reference lock before the zones are asked for.
        AccesEssaiProcesseur acces (processeur);
        const juce::ScopedLock verrou (acces.verrouReference);
        acces.etatReference.etat = InfoReference::prete;
        acces.etatReference.mesures.bandesValides = true;
        acces.etatReference.mesures.bandes = { -4.0, -5.0, -9.0, -10.0, -18.0, -20.0 };
    }

    // With a ready reference the zone is its band level plus or minus 1 dB: -4 gives a lower edge
    // of -5, and -20 an upper edge of -19.
    EXPECT_DOUBLE_EQ (acces().zonesBandes()[0].bas, -5.0);
    EXPECT_DOUBLE_EQ (acces().zonesBandes()[5].haut, -19.0);

    // The reference's bands stay marked valid here, so only its state can send the zones back to
    // the built-in voice ranges.
    for (const int etat : { (int) InfoReference::chargement, (int) InfoReference::erreur })
    {
        {
            AccesEssaiProcesseur acces (processeur);
            const juce::ScopedLock verrou (acces.verrouReference);
            acces.etatReference.etat = etat;
        }

        EXPECT_DOUBLE_EQ (acces().zonesBandes()[0].bas, fourchettesAvecVoix[0].bas) << etat;
    }
}
