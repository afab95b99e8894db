// The compressor and balance steps of the engine, driven state by state: the real link leader
// with fake siblings on the real member side publishing "mesures", the engine clock set by the
// test and the transport playing into the processor so that the playback guard lets the rounds run.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "mixauto/ReglageCompresseurs.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "30210", 0), true);

    using essai::FauxFrere;

    bool contient (const std::vector<std::string>& textes, const std::string& morceau)
    {
        for (const auto& t : textes)
            if (t.find (morceau) != std::string::npos)
                return true;

        return false;
    }

    class CompresseursMix : public essai::MoteurAudio
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi);
            MoteurAudio::SetUp();
            jouer (true);
        }

        void attendreMembres (size_t n)   { MoteurEssai::attendreMembres (n, true); }

        /** Starts or stops the transport and waits until the engine's snapshot says so. */
        void jouer (bool joue)
        {
            tete.joue = joue;
            auto bloc = blocSilencieux();
            MoteurAudio::jouer (bloc);
            attendreTransport (joue);
        }

        /** One "mesures" from the sibling, waited for until the leader holds it. */
        void publier (FauxFrere& frere, juce::var message)
        {
            const int n = ++compte;
            message.getDynamicObject()->setProperty ("type", "mesures");
            message.getDynamicObject()->setProperty ("compte", n);
            const int numero = frere.numero (chef());
            frere.membre.envoyer (message);

            ASSERT_TRUE (essai::attendreQue ([&]
            {
                for (const auto& m : chef().listeMembres())
                    if (m.numero == numero && (int) m.dernierMessage.getProperty ("compte", 0) == n)
                        return true;

                return false;
            }));
        }

        /** The engine's tick after that many ms; the engine's own timer is kept out of the way. */
        void tic (double ms = 350.0)
        {
            t += ms;
            mix().timerCallback();
            mix().stopTimer();
        }

        void attendreValeurs (FauxFrere& frere, const std::string& id, size_t n)
        {
            EXPECT_TRUE (essai::attendreQue ([&] { return frere.valeurs (id).size() >= n; })) << id;
        }

        int compte = 0;
    };

    juce::var mesuresComp (double secondes, double crete, double reduction)
    {
        return objetVar ({ { "lufs", -14.0 }, { "secondes", secondes }, { "reduction", reduction }, { "reductionCrete", crete } });
    }

    juce::var mesuresVoix (double crete, double reduction)
    {
        return objetVar ({ { "reduction", reduction }, { "reductionCrete", crete } });
    }

    juce::var mesuresBandes (double secondes, double lufs)
    {
        juce::Array<juce::var> bandes;

        for (int k = 0; k < 6; ++k)
            bandes.add (-7.78);

        return objetVar ({ { "lufs", lufs }, { "secondes", secondes }, { "bandes", bandes }, { "crete", lufs + 10.0 } });
    }
}

//==============================================================================
TEST_F (CompresseursMix, compresseursEtVoixJusquAuMakeUp)
{
    // What the step sets is published: a value that could not be given back is never sent.
    FauxFrere kick ("Tranchel", "Kick", { { "volume", 0.0f }, { "compSeuil", -10.0f }, { "compGain", 0.0f } });
    FauxFrere lumivo ("Lumivo", "Voix", { { "seuil", -24.0f }, { "gain", 0.0f } });
    FauxFrere sifflan ("Sifflan", "Voix", { { "seuil", -20.0f } });
    FauxFrere silence ("Tranchel", "Pad", { { "volume", 0.0f }, { "compSeuil", -10.0f }, { "compGain", 0.0f } });
    attendreMembres (4);

    const int nKick = kick.numero (chef()), nLumivo = lumivo.numero (chef()), nSifflan = sifflan.numero (chef());
    const int nSilence = silence.numero (chef());

    LigneProposition l;
    l.piste = 1;
    l.nom = "Kick";
    l.plugin = "Tranchel";
    l.membreTranchel = nKick;
    l.comp = true;
    l.compRatio = 4.0f;
    l.compSeuil = -18.0f;
    l.reductionVisee = 3.0f;

    LigneProposition sansComp = l;
    sansComp.comp = false;

    LigneProposition pad = l;
    pad.nom = "Pad";
    pad.membreTranchel = nSilence;
    pad.compSeuil = -10.0f;

    acces().suivi.lignes = { sansComp, l, pad };
    acces().entendu.voixLumivo = { nLumivo };
    acces().entendu.voixSifflan = { nSifflan };
    acces().entendu.reglagesEcoute = { { nLumivo, "seuil", -24.0f }, { nLumivo, "gain", 0.0f }, { nSifflan, "seuil", -20.0f } };
    acces().places.membreTranchelMaster = 99;    // the colour step follows
    acces().suivi.intensite = Intensite::Normal;

    acces().etapeCompresseurs();
    const auto& s = mix().lireSuivi();

    ASSERT_EQ (s.etat, EtatChef::Compresseurs);
    EXPECT_EQ (s.statut, "Je règle les compresseurs de tes Tranchel (2 pistes)…");
    ASSERT_EQ (acces().affinage.compresseurs.size(), 2u);
    EXPECT_EQ (acces().affinage.compresseurs[0].ligne, 1u);
    ASSERT_EQ (acces().affinage.reglagesLumivo.size(), 1u);
    EXPECT_FLOAT_EQ (acces().affinage.reglagesLumivo[0].seuil, -24.0f);

    // Round 1: 1 dB on the kick (3 aimed at), 6 dB on the voice phrases, 9 dB on the loudest "s";
    // the pad is silent and gives nothing. Readings wait for the settle time.
    publier (kick, mesuresComp (1.0, 1.0, 0.8));
    tic();
    EXPECT_TRUE (acces().affinage.compresseurs[1].reductionsCrete.empty());

    for (int i = 0; i < 9; ++i)
    {
        publier (kick, mesuresComp (10.0 + i, 1.0, 0.8));
        publier (lumivo, mesuresVoix (6.0, 3.0));
        publier (sifflan, mesuresVoix (i == 2 ? 9.0 : 2.0, 1.0));
        publier (silence, objetVar ({ { "lufs", -80.0 }, { "secondes", 10.0 + i }, { "reductionCrete", 0.0 } }));
        tic();
    }

    // Not all records are full (the pad): the round waits for the 6 s limit.
    EXPECT_EQ (acces().etape.tour, 0);
    publier (kick, mesuresComp (30.0, 1.0, 0.8));
    tic (3000.0);

    EXPECT_EQ (acces().etape.tour, 1);
    EXPECT_EQ (s.statut, "Je règle les compresseurs de tes Tranchel (tour 2)…");
    attendreValeurs (kick, "compSeuil", 1);
    attendreValeurs (lumivo, "seuil", 1);
    attendreValeurs (sifflan, "seuil", 1);
    EXPECT_EQ (kick.valeurs ("compSeuil"), std::vector<float> { -20.0f });
    EXPECT_EQ (lumivo.valeurs ("seuil"), std::vector<float> { -21.5f });
    EXPECT_EQ (sifflan.valeurs ("seuil"), std::vector<float> { -17.0f });
    EXPECT_FLOAT_EQ (s.lignes[1].compSeuil, -20.0f);
    EXPECT_TRUE (acces().affinage.compresseurs[1].fini);
    EXPECT_FLOAT_EQ (s.lignes[2].compSeuil, -10.0f);
    EXPECT_EQ (acces().entendu.reglagesEcoute[0].valeur, -21.5f);
    EXPECT_EQ (acces().entendu.reglagesEcoute[2].valeur, -17.0f);

    // Round 2: everything within tolerance; big mean reductions give bounded make-up gains.
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (s.etat, EtatChef::Compresseurs);
        publier (kick, mesuresComp (40.0 + i, 3.0, 27.0));
        publier (lumivo, mesuresVoix (4.0, 27.0));
        publier (sifflan, mesuresVoix (5.0, 1.0));
        tic();
    }

    EXPECT_EQ (s.etat, EtatChef::CouleurLargeur);
    attendreValeurs (kick, "compGain", 1);
    attendreValeurs (lumivo, "gain", 1);
    attendreValeurs (silence, "compGain", 1);
    EXPECT_EQ (kick.valeurs ("compGain"), std::vector<float> { 24.0f });
    EXPECT_EQ (lumivo.valeurs ("gain"), std::vector<float> { 27.0f });
    EXPECT_EQ (silence.valeurs ("compGain"), std::vector<float> { 0.0f });
    EXPECT_FLOAT_EQ (s.lignes[1].compGain, 24.0f);
    EXPECT_EQ (acces().entendu.reglagesEcoute[1].valeur, 27.0f);
    EXPECT_EQ (sifflan.valeurs ("seuil").size(), 1u);

    EXPECT_TRUE (contient (s.notes, "Lumivo sur 1 voix : seuil réglé à l'écoute (~4 dB de réduction sur les phrases)."));
    EXPECT_TRUE (contient (s.notes, "calmés d'environ 5 dB)."));
    EXPECT_TRUE (contient (s.notes, "Compresseurs de Tranchel réglés à l'écoute sur 2 pistes (seuil ajusté, Make-Up = la réduction moyenne)."));
}

TEST_F (CompresseursMix, rienARegler)
{
    acces().places.membreTranchelMaster = 99;
    acces().etapeCompresseurs();

    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::CouleurLargeur);
    EXPECT_TRUE (mix().lireSuivi().notes.empty());

    // With Tranchel on the tracks in the Auto style the balance comes first; without a family
    // for any track it has nothing to measure and goes on.
    acces().places.tranchelParPiste = { { 0, 5 } };
    processeur.styleMix.store (Style::Auto);
    acces().suivi.etat = EtatChef::Application;
    acces().etapeCompresseurs();
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::CouleurLargeur);
    EXPECT_TRUE (acces().affinage.energiesPistes.empty());
}

TEST_F (CompresseursMix, pauseRecommenceLaRonde)
{
    FauxFrere kick ("Tranchel", "Kick", { { "volume", 0.0f } });
    FauxFrere lumivo ("Lumivo", "Voix", { { "seuil", -30.0f } });
    attendreMembres (2);

    LigneProposition l;
    l.plugin = "Tranchel";
    l.membreTranchel = kick.numero (chef());
    l.comp = true;
    acces().suivi.lignes = { l };
    acces().entendu.voixLumivo = { lumivo.numero (chef()) };
    acces().etapeCompresseurs();
    ASSERT_EQ (mix().lireSuivi().etat, EtatChef::Compresseurs);
    EXPECT_FLOAT_EQ (acces().affinage.reglagesLumivo[0].seuil, -30.0f);    // as published

    tic (1200.0);
    publier (kick, mesuresComp (1.0, 2.0, 1.0));
    publier (lumivo, mesuresVoix (3.0, 2.0));
    tic();
    ASSERT_EQ (acces().affinage.compresseurs[0].reductionsCrete.size(), 1u);
    ASSERT_EQ (acces().affinage.reglagesLumivo[0].reductionsCrete.size(), 1u);

    // Stopped: nothing is read; resumed: the track readings and the settle time start again.
    jouer (false);
    publier (kick, mesuresComp (2.0, 2.0, 1.0));
    tic();
    EXPECT_EQ (acces().affinage.compresseurs[0].reductionsCrete.size(), 1u);
    EXPECT_EQ (acces().etape.debutPause, t);

    jouer (true);
    tic();
    EXPECT_EQ (acces().etape.debutPause, 0.0);
    EXPECT_EQ (acces().etape.debutEtape, t);
    EXPECT_TRUE (acces().affinage.compresseurs[0].reductionsCrete.empty());
    EXPECT_TRUE (acces().affinage.compresseurs[0].reductions.empty());
    EXPECT_EQ (acces().affinage.reglagesLumivo[0].reductionsCrete.size(), 1u);

    tic();
    EXPECT_TRUE (acces().affinage.compresseurs[0].reductionsCrete.empty());    // still settling
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Compresseurs);
}

TEST_F (CompresseursMix, equilibreCorrigeTroisToursPuisSArrete)
{
    FauxFrere kick ("Tranchel", "Kick", { { "volume", 0.0f } });
    FauxFrere basse ("Tranchel", "Basse", { { "volume", -3.0f } });
    FauxFrere voix ("Tranchel", "Voix", { { "volume", 0.0f } });
    attendreMembres (3);

    const int nKick = kick.numero (chef()), nBasse = basse.numero (chef()), nVoix = voix.numero (chef());

    acces().places.pistes = juce::Array<juce::var> { objetVar ({ { "piste", 11 }, { "nom", "Kick" } }), objetVar ({ { "piste", 12 }, { "nom", "Basse" } }),
                                            objetVar ({ { "piste", 13 }, { "nom", "Voix" } }) };
    acces().places.tranchelParPiste = { { 0, nKick }, { 1, nBasse }, { 2, nVoix } };
    acces().conclusions.famillesRetenues = { Famille::Kick, Famille::Basse, Famille::Voix };
    acces().places.membreLargeonMaster = 98;
    processeur.styleMix.store (Style::Auto);

    LigneProposition ligneKick;
    ligneKick.piste = 11;
    ligneKick.plugin = "Tranchel";
    ligneKick.membreTranchel = nKick;
    LigneProposition master;
    master.piste = -1;
    master.plugin = "Collane";
    acces().suivi.lignes = { ligneKick, master };

    // After the compressors, in the Auto style, the balance is measured.
    acces().etapeCompresseurs();
    ASSERT_EQ (mix().lireSuivi().etat, EtatChef::EquilibreCompresseurs);
    EXPECT_EQ (mix().lireSuivi().statut, "Je vérifie l'équilibre avec les compresseurs en place…");
    ASSERT_EQ (acces().affinage.energiesPistes.size(), 3u);
    EXPECT_EQ (acces().affinage.energiesPistes[1].groupe, GroupeEquilibre::Basse);

    // The bass is far too low every round; the voice stays where the learned balance wants it.
    double secondes = 0.0;
    const auto ronde = [&]
    {
        tic (3300.0);

        for (int i = 0; i < 4; ++i)
        {
            secondes += 1.0;
            publier (kick, mesuresBandes (secondes, -10.0));
            publier (basse, mesuresBandes (secondes, -40.0));
            tic();
        }
    };

    std::vector<float> attendus { 3.0f, 9.0f, 12.0f };

    for (int r = 1; r <= 3; ++r)
    {
        ronde();
        ASSERT_EQ (acces().etape.tour, r);
        EXPECT_NE (mix().lireSuivi().statut.find (") : je corrige (tour " + std::to_string (r) + ")…"), std::string::npos) << mix().lireSuivi().statut;
        attendreValeurs (basse, "volume", (size_t) r);
    }

    EXPECT_EQ (basse.valeurs ("volume"), attendus);
    EXPECT_TRUE (kick.valeurs ("volume").empty());
    EXPECT_TRUE (voix.valeurs ("volume").empty());      // no energy: no correction
    EXPECT_EQ (mix().lireSuivi().statut.rfind ("Équilibre mesuré (basse −", 0), 0u) << mix().lireSuivi().statut;

    // The bass had no line: one was made before the master line.
    const auto& lignes = mix().lireSuivi().lignes;
    ASSERT_EQ (lignes.size(), 3u);
    EXPECT_EQ (lignes[1].membreTranchel, nBasse);
    EXPECT_EQ (lignes[1].piste, 12);
    EXPECT_EQ (lignes[1].nom, "Basse");
    EXPECT_EQ (lignes[1].raison, "l'équilibre mesuré avec les compresseurs");
    EXPECT_DOUBLE_EQ (lignes[1].ancien, -3.0);
    EXPECT_DOUBLE_EQ (lignes[1].nouveau, 12.0);
    EXPECT_DOUBLE_EQ (lignes[1].gain, 15.0);
    EXPECT_EQ (lignes[2].plugin, "Collane");

    // The fourth evaluation ends the step with the note.
    ronde();
    EXPECT_NE (mix().lireSuivi().etat, EtatChef::EquilibreCompresseurs);
    EXPECT_TRUE (contient (mix().lireSuivi().notes, "Équilibre mesuré avec les compresseurs (dB du kick) : basse −"));
    EXPECT_EQ (basse.valeurs ("volume").size(), 3u);
}

TEST_F (CompresseursMix, equilibreSansKick)
{
    FauxFrere basse ("Tranchel", "Basse", { { "volume", 0.0f } });
    attendreMembres (1);

    acces().places.tranchelParPiste = { { 0, basse.numero (chef()) } };
    acces().conclusions.famillesRetenues = { Famille::Basse };
    acces().places.membreTranchelMaster = 99;
    acces().etapeEquilibre();
    ASSERT_EQ (mix().lireSuivi().etat, EtatChef::EquilibreCompresseurs);

    // No kick record: the first poll after the settle evaluates.
    publier (basse, mesuresBandes (1.0, -20.0));
    tic (3300.0);

    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::CouleurLargeur);
    EXPECT_TRUE (contient (mix().lireSuivi().notes, "Équilibre non vérifié : ton kick ne joue pas sur ce passage."));
    EXPECT_TRUE (basse.valeurs ("volume").empty());
}

//==============================================================================
TEST_F (CompresseursMix, chaqueMesuresCompteUneFois)
{
    // A sibling republishes its parameters after each "regler": that moves its last-heard time,
    // not its last message. A reading is one "mesures" message, in every step and for every kind
    // of sibling: a track Tranchel (with "secondes"), a voice Lumivo, the master Collane.
    FauxFrere kick ("Tranchel", "Kick", { { "volume", 0.0f } });
    FauxFrere lumivo ("Lumivo", "Voix", { { "seuil", -24.0f } });
    FauxFrere collane ("Collane", "Stereo Out", { { "threshold", -10.0f } });
    attendreMembres (3);
    const int nKick = kick.numero (chef()), nLumivo = lumivo.numero (chef()), nCollane = collane.numero (chef());
    const std::vector<FauxFrere*> freres { &kick, &lumivo, &collane };

    // One message with every key that any of the steps reads.
    const auto lecture = [] (std::optional<double> secondes)
    {
        juce::Array<juce::var> bandes;

        for (int k = 0; k < 6; ++k)
            bandes.add (-7.78);

        auto m = objetVar ({ { "lufs", -14.0 }, { "bandes", bandes }, { "crete", -10.0 }, { "reductionCrete", 3.0 },
                             { "reduction", 2.0 }, { "entree", -8.0 } });

        if (secondes.has_value())
            m.getDynamicObject()->setProperty ("secondes", *secondes);

        return m;
    };

    float annonce = 0.0f;
    const auto republier = [&]
    {
        annonce += 1.0f;

        for (auto* f : freres)
            f->remplacerParametres (juce::Array<juce::var> { essai::parametre ("volume", annonce) });

        ASSERT_TRUE (essai::attendreQue ([&]
        {
            for (const auto& m : chef().listeMembres())
                if ((float) (double) m.parametres[0]["brut"] != annonce)
                    return false;

            return true;
        }));
    };

    constexpr double parametres = -1.0, sansSecondes = -2.0;     // events that are not a plain reading

    struct Cas { const char* nom; std::vector<double> evenements; size_t lectures; };

    const Cas cas[] = {
        { "une lecture puis ses parametres", { 1.0, parametres }, 1 },
        { "la meme lecture deux fois", { 1.0, 1.0 }, 1 },
        { "une lecture sans secondes", { sansSecondes }, 1 },
        { "deux lectures distinctes", { 1.0, 2.0 }, 2 },
    };

    struct Etape
    {
        const char* nom;
        double repos;                                   // ms before the first reading is taken
        std::function<void()> lancer;
        std::function<std::vector<size_t>()> compter;   // readings held by each record
    };

    LigneProposition ligne;
    ligne.plugin = "Tranchel";
    ligne.membreTranchel = nKick;
    ligne.comp = true;

    const Etape etapes[] = {
        { "compresseurs", 1200.0,
          [&] { acces().suivi.lignes = { ligne }; acces().entendu.voixLumivo = { nLumivo }; acces().etapeCompresseurs(); },
          [&] { return std::vector<size_t> { acces().affinage.compresseurs[0].reductionsCrete.size(), acces().affinage.reglagesLumivo[0].reductionsCrete.size() }; } },
        { "equilibre", 3300.0,
          [&] { acces().etapeEquilibre(); },
          [&] { return std::vector<size_t> { acces().affinage.energiesPistes[0].energies.size() }; } },
        { "niveau du kick", 1200.0,
          [&] { acces().etapeNiveauKick(); },
          [&] { return std::vector<size_t> { acces().affinage.cretesPistes[0].cretes.size(), acces().chaine.relevesMaster.size() }; } },
        { "colle", 600.0,
          [&] { acces().etapeColle(); },
          [&] { return std::vector<size_t> { acces().chaine.relevesMaster.size() }; } },
    };

    acces().places.tranchelParPiste = { { 0, nKick } };
    acces().conclusions.famillesRetenues = { Famille::Kick };
    acces().places.membreCollane = nCollane;
    processeur.styleMix.store (Style::Rock);
    double secondes = 0.0;

    for (const auto& e : etapes)
    {
        for (const auto& c : cas)
        {
            SCOPED_TRACE (std::string (e.nom) + " : " + c.nom);

            // What each sibling said before the step is no reading of it.
            for (auto* f : freres)
                f->publier (chef(), objetVar ({ { "type", "repos" }, { "k", ++compte } }));

            e.lancer();
            tic (e.repos);
            secondes += 10.0;

            for (const double ev : c.evenements)
            {
                if (ev == parametres)
                    republier();
                else
                    for (auto* f : freres)
                        publier (*f, lecture (ev == sansSecondes ? std::optional<double>() : std::optional<double> (secondes + ev)));

                tic();
            }

            // Later polls find the same last messages.
            for (int i = 0; i < 3; ++i)
                tic();

            EXPECT_EQ (e.compter(), std::vector<size_t> (e.compter().size(), c.lectures));
        }
    }
}
