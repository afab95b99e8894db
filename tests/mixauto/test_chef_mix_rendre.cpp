// However a run ends, the user's plug-ins are left as they were. Whole runs against the real link
// leader: fake siblings that publish their values and record every value they are sent, a fake
// companion program, generated audio played into the processor, and the engine's clock driven by
// the test. Each run is brought to one state and ended one way; then every parameter any sibling
// received must be back at its value from before the run, and no solo may be left on.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "30710", 0), true);
    constexpr const char* typeMarque = "marque-rendre";

    using essai::FausseTete;
    using essai::FauxFrere;
    using essai::PisteHote;
    using essai::Valeurs;

    /** The companion program. Solos and playback follow the requests even when the reply is
        held back (muets): a host may act and fail to answer. */
    struct FausseTable
    {
        FausseTable (FausseTete& t, const std::vector<PisteHote>& p) : tete (t), pistes (p)
        {
            frere.reagir = [this] (const juce::var& m) { repondre (m); };
        }

        void repondre (const juce::var& m)
        {
            const auto type = m["type"].toString();
            const int n = (int) m.getProperty ("n", 0);

            if (type == "solo" && refusSolos > 0)
            {
                // The host's track list changed: this solo fails.
                --refusSolos;
                envoyer (objetVar ({ { "type", "solo-fait" }, { "n", n }, { "ok", false } }));
                return;
            }

            if (type == "solo")
                solo = (int) m["piste"];
            else if (type == "solos-off")
                solo = -1;
            else if (type == "lecture")
                tete.joue = true;

            if (const auto autre = autresReponses.find (type.toStdString()); autre != autresReponses.end() && m.hasProperty ("n"))
            {
                // An object gets the request's own number: only its missing "type" is wrong.
                auto message = autre->second;

                if (auto* objet = message.getDynamicObject())
                {
                    message = objet->clone().get();
                    message.getDynamicObject()->setProperty ("n", n);
                }

                envoyer (message);
                return;
            }

            if (! m.hasProperty ("n") || muets.count (type.toStdString()) != 0)
                return;

            auto reponse = objetVar ({ { "n", n }, { "ok", true } });
            auto* objet = reponse.getDynamicObject();

            if (type == "inventaire")
            {
                juce::Array<juce::var> liste;

                for (const auto& p : pistes)
                {
                    auto piste = objetVar ({ { "piste", p.id }, { "nom", p.nom }, { "db", p.db } });

                    if (p.avecValeur)
                        piste.getDynamicObject()->setProperty ("valeur", 100 + p.id);

                    liste.add (piste);
                }

                objet->setProperty ("type", "pistes");
                objet->setProperty ("pistes", liste);
            }
            else if (type == "lecture")
            {
                objet->setProperty ("type", "lecture-faite");
                objet->setProperty ("cycle", true);
            }
            else if (type == "solo" || type == "solos-off" || type == "placer")
            {
                objet->setProperty ("type", type + "-fait");
            }
            else if (type == "faders")
            {
                juce::Array<juce::var> resultats;

                if (const auto* entrees = m["reglages"].getArray())
                    for (const auto& e : *entrees)
                        resultats.add (objetVar ({ { "piste", e["piste"] }, { "valeur", 50 }, { "db", e["db"] } }));

                objet->setProperty ("type", "faders-faits");
                objet->setProperty ("resultats", resultats);
            }
            else
            {
                return;
            }

            envoyer (reponse);
        }

        /** Counted: once the leader has numbered as many last messages, all have arrived. */
        void envoyer (const juce::var& message)
        {
            ++envoyes;
            frere.membre.envoyer (message);
        }

        FausseTete& tete;
        std::vector<PisteHote> pistes;
        std::set<std::string> muets;            // request types left unanswered
        std::map<std::string, juce::var> autresReponses;    // request type -> what comes instead of its reply
        int refusSolos = 0;                     // solos refused before the next ones succeed
        juce::uint32 envoyes = 0;               // replies sent, and what came in their place
        std::atomic<int> solo { -1 };           // track soloed; -1 none
        FauxFrere frere { "Kolmeri Mix", "", {}, "table" };
    };

    /** A sibling that listens when asked ("ecoute-chef") and gives this result; while held it
        only acknowledges. */
    struct Ecouteur
    {
        Ecouteur (FauxFrere& f, juce::var r, juce::var autres = {}) : frere (f), resultat (std::move (r)), cles (std::move (autres))
        {
            frere.reagir = [this] (const juce::var& m)
            {
                if (m["type"].toString() != "ecoute-chef")
                    return;

                n = (int) m["n"];
                publier (! retenu);
            };
        }

        void publier (bool fini)
        {
            auto message = cles.isObject() ? juce::var (cles.getDynamicObject()->clone().get()) : objetVar ({});
            message.getDynamicObject()->setProperty ("type", "mesures");
            message.getDynamicObject()->setProperty ("ecouteChef", objetVar ({ { "n", n }, { "fini", fini }, { "resultat", resultat } }));
            frere.membre.envoyer (message);
        }

        void liberer()
        {
            retenu = false;

            if (n > 0)
                publier (true);
        }

        FauxFrere& frere;
        juce::var resultat, cles;
        bool retenu = false;
        int n = 0;
    };

    enum Fin { Arret, Annuler, Echec, CompagnonParti, Destruction };
    const char* const nomsFins[] { "arret", "annuler", "echec", "compagnon parti", "destruction" };

    Valeurs multrelUsine()
    {
        static std::vector<std::string> ids;    // keeps the id texts alive
        Valeurs v { { "mix", 100 }, { "sortie", 0 }, { "delta", 0 } };
        const float attaques[] { 25, 15, 8, 4 }, relaches[] { 250, 180, 120, 80 };

        if (ids.empty())
            for (int b = 1; b <= 4; ++b)
                for (const char* mot : { "seuil", "ratio", "gain", "attaque", "relache", "solo", "bypass" })
                    ids.push_back (mot + std::to_string (b));

        for (int b = 0; b < 4; ++b)
        {
            const float valeurs[] { 0, 2, 0, attaques[b], relaches[b], 0, 0 };

            for (int k = 0; k < 7; ++k)
                v.push_back ({ ids[(size_t) (b * 7 + k)].c_str(), valeurs[k] });
        }

        return v;
    }

    Valeurs tranchel (float volume, bool avecPente)
    {
        Valeurs v { { "volume", volume }, { "coupeBas", 30 }, { "cloche1Freq", 300 }, { "cloche1Gain", 0 }, { "cloche1Q", 0.9f },
                    { "cloche2Freq", 3500 }, { "cloche2Gain", 0 }, { "cloche2Q", 1.4f }, { "aiguFreq", 10000 }, { "aiguGain", 0 },
                    { "compActif", 0 }, { "compSeuil", -10 }, { "compRatio", 2 }, { "compAttaque", 20 }, { "compRelache", 200 },
                    { "compGain", 1 }, { "compMix", 90 }, { "cloche1Dyn", 1 }, { "cloche2Dyn", 1 }, { "pan", 0 }, { "graveFreq", 55 },
                    { "graveGain", 0 }, { "cloche3Freq", 100 }, { "cloche3Gain", 0 }, { "cloche3Q", 0.7f } };

        if (avecPente)
            v.push_back ({ "penteBas", 2 });

        return v;
    }

    //==============================================================================
    class RendreMix : public essai::MoteurAudio
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi);
            MoteurAudio::SetUp();
        }

        void TearDown() override
        {
            MoteurAudio::TearDown();
            mix().stopTimer();
        }

        /** A fresh engine in place of a deleted one, on the test's clock. */
        void nouveauMoteur()
        {
            processeur.chefMix = std::make_unique<ChefMix> (processeur);
            mix().horloge = [this] { return t; };
            mix().surChangement = [this] { ++changements; };
            abregerEtapes();
        }

        /** Shorter listening windows and master rounds: how a run ends does not depend on how
            long it listens, and every window still holds whole loudness blocks. */
        void abregerEtapes()
        {
            acces().reperes.attenteAvantMesure = 0.2;
            acces().reperes.dureeMesure = 1.0;
            acces().reperes.periodeMaster = 0.2;
        }

        void jouerBloc()
        {
            auto bloc = blocSilencieux();
            const int solo = table != nullptr ? table->solo.load() : -1;

            for (const auto& p : pistes)
            {
                if ((solo >= 0 && p.id != solo) || muet)
                    continue;

                ajouterSinus (bloc, p.niveau, p.hz, 0.9f);
            }

            jouer (bloc);
        }

        /** Does this tick read the analysis: the end of a window, or a master step's reading? */
        bool lectureCeTic() const
        {
            const AccesEssaiMix m (*processeur.chefMix);
            const int e = m.suivi.etat;
            const double ecoule = t + 50.0 - m.etape.debutEtape;

            if (e == EtatChef::EcouteOrigine || e == EtatChef::EcouteMix || e == EtatChef::EcouteSolo)
                return m.entendu.stabilise && ecoule >= m.reperes.dureeMesure * 1000.0;

            return (e == EtatChef::CouleurLargeur || e == EtatChef::VolumeFinal || e == EtatChef::Verification)
                && ecoule >= m.reperes.periodeMaster * 1000.0;
        }

        /** One tick: audio, the analysis caught up where the engine reads it, the tick, then the
            replies due (the companion's, the listening siblings') brought in for the next tick. */
        void tic()
        {
            jouerBloc();
            attendreTransport (tete.joue.load());

            if (lectureCeTic())
                rattraperAnalyse();

            t += 50.0;
            mix().timerCallback();
            mix().stopTimer();      // the test's ticks are the only ones

            attendreReponse();
            attendreEcoutes();
        }

        /** A listening sibling that answers has its answer at the leader before the next tick. */
        void attendreEcoutes()
        {
            for (auto* e : ecouteurs)
            {
                const int membre = e->frere.numero (chef());
                const auto demande = acces().ecoutesFreres.demandesEcoute.find (membre);

                if (e->retenu || demande == acces().ecoutesFreres.demandesEcoute.end() || acces().ecoutesFreres.resultatsEcoute.count (membre) != 0)
                    continue;

                const int n = demande->second.n;
                ASSERT_TRUE (essai::attendreQue ([&]
                {
                    for (const auto& m : chef().listeMembres())
                        if (m.numero == membre)
                            return (int) m.dernierMessage.getProperty ("ecouteChef", {}).getProperty ("n", 0) == n;

                    return true;
                }));
            }
        }

        void attendreReponse()
        {
            if (! mix().lireSuivi().enAttente || table == nullptr)
                return;

            const int n = acces().demandeTable.numeroDemande;
            const auto& recus = table->frere.messages;
            ASSERT_TRUE (essai::attendreQue ([&] { return ! recus.empty() && (int) recus.back().getProperty ("n", 0) == n; }));

            if (const auto type = recus.back()["type"].toString().toStdString();
                table->muets.count (type) == 0 && table->autresReponses.count (type) == 0)
            {
                ASSERT_TRUE (essai::attendreQue ([&] { return acces().lireReponse().isObject(); }));
            }
        }

        /** Starts a run and ticks until it is in that state; false when it ended before. */
        ::testing::AssertionResult amener (int cible)
        {
            const auto fini = [this] (const char* quand)
            {
                return ::testing::AssertionFailure() << quand << ": etat " << mix().lireSuivi().etat
                                                     << ", statut \"" << mix().lireSuivi().statut << "\"";
            };

            mix().relirePistes();
            mix().stopTimer();
            attendreReponse();

            for (int i = 0; i < 6000; ++i)
            {
                const int e = mix().lireSuivi().etat;

                if (e == cible)
                    return ::testing::AssertionSuccess();

                if ((e == EtatChef::Repos && ! mix().lireSuivi().enAttente) || e == EtatChef::Comparaison)
                    return fini ("the run ended before");

                if (e == EtatChef::Proposition)
                {
                    if (avantAppliquer)
                        avantAppliquer();

                    mix().appliquer();
                    mix().stopTimer();
                    attendreReponse();
                    continue;
                }

                tic();

                // The final loudness is found at once, so that the gauge check follows.
                if (mix().lireSuivi().etat == EtatChef::VolumeFinal && ! std::isfinite (cibleReglee))
                {
                    rattraperAnalyse();
                    cibleReglee = juce::jlimit (-20.0, -11.5, processeur.lireAnalyse().mesuresDirect.loudness);
                    processeur.cibleLufs.store ((float) cibleReglee);
                }
            }

            return fini ("still not there");
        }

        /** Ends the run in its current state, that way; back in Repos with nothing awaited. */
        void finir (Fin fin)
        {
            const int e = mix().lireSuivi().etat;
            const auto passerEcheance = [this]
            {
                ASSERT_TRUE (mix().lireSuivi().enAttente);
                t = acces().demandeTable.echeance + 1.0;
                tic();
            };

            switch (fin)
            {
                case Arret:
                    mix().arreter();
                    mix().stopTimer();
                    break;

                case Annuler:
                    mix().annuler();
                    mix().stopTimer();
                    attendreReponse();

                    for (int i = 0; i < 20 && mix().lireSuivi().etat != EtatChef::Repos; ++i)
                        tic();

                    break;

                case Echec:
                    if (e == EtatChef::Proposition || e == EtatChef::Comparaison)
                    {
                        // A new listening whose inventory never comes; a switch never placed.
                        table->muets = { e == EtatChef::Proposition ? "inventaire" : "placer" };

                        if (e == EtatChef::Proposition)
                            mix().relirePistes();
                        else
                            mix().ecouterAvant();

                        mix().stopTimer();
                        attendreReponse();
                        passerEcheance();
                    }
                    else if (mix().lireSuivi().enAttente)
                    {
                        passerEcheance();
                    }
                    else
                    {
                        // Playback lost: at the window's end while listening, after 90 s in a step.
                        tete.joue = false;

                        for (int i = 0; i < 200 && mix().lireSuivi().etat != EtatChef::Repos; ++i)
                        {
                            tic();

                            if (estEnReglage (mix().lireSuivi().etat) && acces().etape.debutPause > 0.0)
                                t += 91000.0;
                        }
                    }

                    break;

                case CompagnonParti:
                {
                    table.reset();
                    ASSERT_TRUE (essai::attendreQue ([&] { return ! acces().trouverTable().has_value(); }, 10000.0));

                    for (auto* ecouteur : ecouteurs)
                        ecouteur->liberer();

                    // The run goes on until it needs the companion program, or stops waiting for it.
                    for (int i = 0; i < 6000 && (mix().lireSuivi().etat != EtatChef::Repos || mix().lireSuivi().enAttente); ++i)
                    {
                        if (mix().lireSuivi().enAttente)
                            t = std::max (t, acces().demandeTable.echeance + 1.0);
                        else if (mix().lireSuivi().etat == EtatChef::Proposition)
                            mix().appliquer();
                        else if (mix().lireSuivi().etat == EtatChef::Comparaison)
                            mix().ecouterAvant();

                        tic();
                    }

                    break;
                }

                case Destruction:
                    processeur.chefMix.reset();
                    break;
            }
        }

        /** Everything the leader sent the fakes has arrived: a marker sent after it is back. */
        void toutArrive (const std::vector<FauxFrere*>& pairs)
        {
            static int compteur = 0;
            const int k = ++compteur;

            for (auto* f : pairs)
                chef().envoyerA (f->numero (chef()), objetVar ({ { "type", typeMarque }, { "k", k } }));

            ASSERT_TRUE (essai::attendreQue ([&]
            {
                for (auto* f : pairs)
                {
                    const auto& m = f->messages;

                    if (std::none_of (m.begin(), m.end(), [k] (const juce::var& v) { return v["type"] == typeMarque && (int) v["k"] == k; }))
                        return false;
                }

                return true;
            }, 10000.0));
        }

        /** The user's session: what each sibling publishes is its value from before the run. */
        void brancherSession()
        {
        pistes = { { 7, "Kick", -2.0, -14.0, 60.0, true }, { 9, "Voix", -4.0, -22.0, 1000.0, true },
                   { 11, "Guitare", -5.0, -33.0, 2500.0, false }, { 13, "Nappe", -6.0, -34.0, 3000.0, true } };

        // The user's session: what each sibling publishes is its value from before the run.
        session = {
            { "Collane", "Stereo Out", { { "threshold", -10 }, { "ratio", 2 }, { "attack", 10 }, { "release", 3 }, { "makeUp", 1 }, { "mix", 100 }, { "scHpf", 0 } } },
            { "Crestol", "Stereo Out", { { "entree", 2 }, { "plafond", -0.5f }, { "caractere", 20 }, { "douceur", 10 }, { "delta", 1 } } },
            { "Tranchel", "Stereo Out", { { "graveFreq", 40 }, { "graveGain", 1 }, { "cloche1Freq", 250 }, { "cloche1Gain", -1 }, { "cloche1Q", 2 },
                                          { "cloche2Freq", 4000 }, { "cloche2Gain", 0.5f }, { "cloche2Q", 1.5f }, { "cloche3Freq", 120 },
                                          { "cloche3Gain", 0 }, { "cloche3Q", 1.1f }, { "aiguFreq", 9000 }, { "aiguGain", 0.5f } } },
            { "Largeon", "Stereo Out", { { "coupe1", 150 }, { "coupe2", 900 }, { "coupe3", 6000 }, { "elargir1", 0 }, { "elargir2", 10 },
                                         { "elargir3", 20 }, { "elargir4", 0 }, { "mono1", 50 }, { "mono2", 0 }, { "mono3", 0 }, { "mono4", 0 } } },
            { "Multrel", "Stereo Out", multrelUsine() },
            { "Tranchel", "Kick", tranchel (-3, false) },               // no low-cut slope published
            { "Tranchel", "Voix", tranchel (-1, true) },
            { "Resonel", "Voix", { { "mode", 1 }, { "resonances", 10 }, { "bas", 300 }, { "haut", 15000 } } },     // no "retrait"
            { "Lumivo", "Voix", { { "seuil", -18 }, { "gain", 3 } } },  // too little for listening, still adjusted later
            { "Sifflan", "Voix", { { "seuil", -15 }, { "frequence", 5000 }, { "plage", 3 }, { "mode", 1 }, { "ecoute", 0 }, { "sortie", 0 }, { "mix", 80 } } },
            { "Souflan", "Voix", { { "reduction", 12 }, { "sensibilite", 5 }, { "lissage", 50 }, { "ronflement", 0 }, { "harmoniques", 6 },
                                   { "adaptatif", 1 }, { "apprendre", 0 }, { "ecoute", 0 }, { "mix", 100 }, { "sortie", 0 } } },
            { "Frappel", "Kick", { { "attaque", 0 }, { "sustain", 0 }, { "vitesse", 50 }, { "focus", 0 }, { "sortie", 0 }, { "mix", 100 }, { "clip", 1 } } },
        };

        for (const auto& f : session)
            freres.push_back (std::make_unique<FauxFrere> (f.plugin, f.piste, f.valeurs));

        // The denoiser and the multiband answer with a setting they do not publish and a null.
        souflan = std::make_unique<Ecouteur> (*freres[10], objetVar ({ { "reglages", objetVar ({ { "reduction", 7 }, { "ronflement", juce::var() }, { "inconnu", 3 },
                                                                             { "lissage", 40 } }) }, { "resume", "voix" } }));
        multrel = std::make_unique<Ecouteur> (*freres[4], objetVar ({ { "reglages", objetVar ({ { "seuil1", -18 }, { "ratio2", juce::var() }, { "inconnu", 4 } }) },
                                                  { "resume", "bandes" } }),
                          objetVar ({ { "entree", 0.0 } }));   // it hears the final loudness: put back to neutral
        ecouteurs = { souflan.get(), multrel.get() };

        table = std::make_unique<FausseTable> (tete, pistes);
        attendreMembres (freres.size() + 1, false);
        ASSERT_TRUE (essai::attendreQue ([&]
        {
            for (const auto& f : freres)
                for (const auto& m : chef().listeMembres())
                    if (m.id == f->membre.id && m.parametres.size() == 0)
                        return false;

            return true;
        }, 10000.0));
        abregerEtapes();
        }

        void brancherTable()
        {
            table = std::make_unique<FausseTable> (tete, pistes);
            attendreMembres (freres.size() + 1);
        }

        /** Each value the fakes received since their lists were emptied is back at what they
            published before the run, and nothing was sent that they do not publish. */
        void verifierRendu()
        {
            for (size_t i = 0; i < freres.size(); ++i)
            {
                std::map<std::string, float> avant, dernier;

                for (const auto& [id, v] : session[i].valeurs)
                    avant[id] = v;

                for (const auto& [id, v] : freres[i]->brutsRecus())
                    dernier[id] = v;

                for (const auto& [id, v] : dernier)
                {
                    if (avant.count (id) == 0)
                        ADD_FAILURE() << session[i].plugin << " " << session[i].piste << " was sent " << id << ", never published";
                    else
                        EXPECT_EQ (v, avant[id]) << session[i].plugin << " " << session[i].piste << " " << id;
                }
            }
        }

        std::vector<FauxFrere*> tousLesPairs()
        {
            std::vector<FauxFrere*> tous;

            for (auto& f : freres)
                tous.push_back (f.get());

            if (table != nullptr)
                tous.push_back (&table->frere);

            return tous;
        }

        struct Frere
        {
            const char* plugin;
            const char* piste;
            Valeurs valeurs;
        };

        std::vector<Frere> session;
        std::vector<std::unique_ptr<FauxFrere>> freres;
        std::unique_ptr<Ecouteur> souflan, multrel;
        std::function<void()> avantAppliquer;       // a change to the proposal before it is applied

        std::vector<PisteHote> pistes;
        std::unique_ptr<FausseTable> table;
        std::vector<Ecouteur*> ecouteurs;
        double cibleReglee = std::numeric_limits<double>::quiet_NaN();
        bool muet = false;                          // the host plays silence
    };
}

//==============================================================================
TEST_F (RendreMix, toutEstRenduQuelleQueSoitLaFin)
{
    brancherSession();
    auto& denoiseur = *ecouteurs[0];
    auto& multibande = *ecouteurs[1];

    // The replies held back so that a wait runs out.
    const std::map<int, const char*> silences { { EtatChef::Repos, "inventaire" }, { EtatChef::AttenteLecture, "lecture" },
                                                { EtatChef::AttenteSolo, "solo" }, { EtatChef::AttenteSolosOff, "solos-off" },
                                                { EtatChef::Application, "faders" } };

    struct Cas { int etat; std::vector<Fin> fins; };
    const std::vector<Fin> enCours { Arret, Echec, CompagnonParti, Destruction };
    const Cas cas[] {
        { EtatChef::Repos, enCours },               // the inventory awaited
        { EtatChef::AttenteLecture, enCours },
        { EtatChef::EcouteOrigine, enCours },
        { EtatChef::EcouteMix, enCours },
        { EtatChef::AttenteSolo, enCours },
        { EtatChef::EcouteSolo, enCours },
        { EtatChef::AttenteSolosOff, enCours },
        { EtatChef::AttenteReglages, { Arret, CompagnonParti, Destruction } },
        { EtatChef::Proposition, { Annuler, Echec, CompagnonParti, Destruction } },
        { EtatChef::Application, enCours },
        { EtatChef::Compresseurs, enCours },
        { EtatChef::EquilibreCompresseurs, enCours },
        { EtatChef::CouleurLargeur, enCours },
        { EtatChef::NiveauKick, enCours },
        { EtatChef::EcouteMultrel, enCours },
        { EtatChef::Colle, enCours },
        { EtatChef::VolumeFinal, enCours },
        { EtatChef::Verification, enCours },
        { EtatChef::Comparaison, { Annuler, Echec, CompagnonParti, Destruction } },
    };

    // The sanitizer trees look for faults, not for each pairing: there each state ends one way,
    // in turn, so that every state and every way of ending still runs.
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr bool uneFinParEtat = true;
   #else
    constexpr bool uneFinParEtat = false;
   #endif
    size_t rang = 0;

    for (const auto& c : cas)
    {
        const auto tour = rang++;

        for (size_t i = 0; i < c.fins.size(); ++i)
        {
            if (uneFinParEtat && i != tour % c.fins.size())
                continue;

            const Fin fin = c.fins[i];
            SCOPED_TRACE (juce::String ("etat ") + juce::String (c.etat) + ", " + nomsFins[fin]);

            for (auto& f : freres)
                f->recus.clear();

            table->muets.clear();

            if (fin == Echec && silences.count (c.etat) != 0)
                table->muets = { silences.at (c.etat) };

            denoiseur.retenu = c.etat == EtatChef::AttenteReglages;
            multibande.retenu = c.etat == EtatChef::EcouteMultrel;
            tete.joue = false;
            cibleReglee = std::numeric_limits<double>::quiet_NaN();

            ASSERT_TRUE (amener (c.etat));
            finir (fin);

            if (fin == Destruction)
            {
                EXPECT_EQ (processeur.chefMix, nullptr);
            }
            else
            {
                EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
                EXPECT_FALSE (mix().lireSuivi().enAttente);
            }

            toutArrive (tousLesPairs());
            verifierRendu();

            if (table != nullptr)
            {
                EXPECT_EQ (table->solo.load(), -1) << "a solo is still on";
            }

            if (fin == Destruction)
                nouveauMoteur();

            if (table == nullptr)
                brancherTable();
        }
    }
}

//==============================================================================
// "Après" puts back what the run left and nothing else: not an equalisation that the colour step
// only read, not a multiband that the gauge check put back to neutral without a "mix" in its
// result; and no fader whose position before is unknown is named on the way back.
TEST_F (RendreMix, lApresRemetCeQueLeReglageALaisse)
{
    brancherSession();

    // The track lines carry no equalisation: the colour step reads it from the Tranchel.
    avantAppliquer = [this]
    {
        for (auto& l : acces().suivi.lignes)
            if (l.piste >= 0)
                l.eq = false;
    };

    ASSERT_TRUE (amener (EtatChef::Comparaison));
    toutArrive (tousLesPairs());

    // What the run left on each sibling: the last value it sent, else the one from before.
    std::vector<std::map<std::string, float>> laisse (freres.size());

    for (size_t i = 0; i < freres.size(); ++i)
    {
        for (const auto& [id, v] : session[i].valeurs)
            laisse[i][id] = v;

        for (const auto& [id, v] : freres[i]->brutsRecus())
            laisse[i][id] = v;
    }

    EXPECT_EQ (laisse[4]["mix"], 0.0f);     // the multiband heard the final loudness
    EXPECT_FALSE (acces().affinage.eqRelues.empty());  // and the colour step read a track's equalisation

    const auto basculer = [this] (bool apres)
    {
        for (auto& f : freres)
            f->recus.clear();

        const auto envoyes = table->frere.messages.size();

        if (apres)
            mix().appliquer();
        else
            mix().ecouterAvant();

        mix().stopTimer();
        attendreReponse();
        tic();
        ASSERT_EQ (mix().lireSuivi().etat, EtatChef::Comparaison);
        ASSERT_EQ (mix().lireSuivi().coteApres, apres);
        toutArrive (tousLesPairs());

        // The faders: on the way back, only those whose position before is known.
        for (size_t k = envoyes; k < table->frere.messages.size(); ++k)
        {
            if (const auto& m = table->frere.messages[k]; m["type"] == "placer")
            {
                for (const auto& e : *m["reglages"].getArray())
                    EXPECT_GE ((int) e["valeur"], 0) << (int) e["piste"];
            }
        }
    };

    basculer (false);
    verifierRendu();

    basculer (true);

    for (size_t i = 0; i < freres.size(); ++i)
        for (const auto& [id, v] : freres[i]->brutsRecus())
            EXPECT_EQ (v, laisse[i][id]) << session[i].plugin << " " << session[i].piste << " " << id;

    mix().annuler();
    mix().stopTimer();
}

//==============================================================================
// The transitions around the ends of a run, each on a real run.
TEST_F (RendreMix, transitionsAutourDesFins)
{
    brancherSession();
    const auto texte = [this] { return juce::String::fromUTF8 (mix().lireSuivi().statut.c_str()); };

    // A new run, asked from the proposal, first gives the listening-time settings back.
    ASSERT_TRUE (amener (EtatChef::Proposition));
    toutArrive (tousLesPairs());

    for (auto& f : freres)
        f->recus.clear();

    mix().relirePistes();
    mix().stopTimer();
    attendreReponse();
    tic();
    ASSERT_EQ (mix().lireSuivi().etat, EtatChef::AttenteLecture);
    toutArrive (tousLesPairs());
    verifierRendu();
    EXPECT_FALSE (freres[7]->recus.empty());       // the Resonel had been set
    mix().arreter();

    // Starting a run is ignored in every state but Repos and Proposition, and while a reply is awaited.
    for (int etat = EtatChef::AttenteLecture; etat <= EtatChef::Comparaison; ++etat)
    {
        if (etat == EtatChef::Proposition)
            continue;

        acces().suivi.etat = etat;
        const int n = acces().demandeTable.numeroDemande;
        mix().relirePistes();
        EXPECT_EQ (acces().demandeTable.numeroDemande, n) << etat;
        EXPECT_EQ (mix().lireSuivi().etat, etat);
        EXPECT_FALSE (mix().isTimerRunning());
    }

    acces().suivi.etat = EtatChef::Repos;
    acces().suivi.enAttente = true;
    const int n = acces().demandeTable.numeroDemande;
    mix().relirePistes();
    EXPECT_EQ (acces().demandeTable.numeroDemande, n);
    acces().suivi.enAttente = false;

    // The playback guard leaves Application alone.
    acces().suivi.etat = EtatChef::Application;
    acces().suivi.statut = "faders";
    acces().etape.debutPause = 0.0;
    tete.joue = false;
    tic();
    EXPECT_EQ (acces().etape.debutPause, 0.0);
    EXPECT_EQ (mix().lireSuivi().statut, "faders");
    acces().suivi.etat = EtatChef::Repos;

    // A refused solo gives everything back and reads the tracks again: a stop during that wait
    // cancels it, and nothing more goes to the companion program.
    for (auto& f : freres)
        f->recus.clear();

    table->refusSolos = 1;
    ASSERT_TRUE (amener (EtatChef::AttenteSolo));
    table->muets = { "inventaire" };
    tic();
    ASSERT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    ASSERT_TRUE (mix().lireSuivi().enAttente);
    EXPECT_EQ (acces().demandeTable.typeAttendu, "pistes");
    mix().arreter();
    EXPECT_FALSE (mix().lireSuivi().enAttente);
    EXPECT_FALSE (mix().isTimerRunning());
    EXPECT_FALSE (mix().lireSuivi().arretSurErreur);
    EXPECT_EQ (texte(), utf8 ("Écoute arrêtée. Tes solos et ton master ont été rendus."));
    toutArrive (tousLesPairs());
    const auto envoyes = table->frere.messages.size();
    table->muets.clear();
    table->frere.publier (chef(), objetVar ({ { "type", "pistes" }, { "n", acces().demandeTable.numeroDemande }, { "pistes", juce::Array<juce::var> {} } }));
    t += 181000.0;
    tic();
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    toutArrive (tousLesPairs());
    EXPECT_EQ (table->frere.messages.size(), envoyes + 1);     // only the marker
    verifierRendu();

    // Silence in the whole-mix window stops the run, with everything given back.
    for (auto& f : freres)
        f->recus.clear();

    ASSERT_TRUE (amener (EtatChef::EcouteMix));
    muet = true;

    for (int i = 0; i < 200 && mix().lireSuivi().etat == EtatChef::EcouteMix; ++i)
        tic();

    muet = false;
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
    EXPECT_EQ (texte(), utf8 ("Le mix est silencieux à cet endroit : place le cycle sur un passage qui joue."));
    toutArrive (tousLesPairs());
    verifierRendu();
    EXPECT_EQ (table->solo.load(), -1);
}

// Each awaited reply has its own deadline: one tick before it the run still waits, the first tick
// after it stops the run naming the reply.
TEST_F (RendreMix, chaqueAttenteASonEcheance)
{
    brancherSession();

    struct Cas { int etat; const char* muet; const char* attendu; double delaiMs; };
    const Cas cas[] {
        { EtatChef::Repos, "inventaire", "pistes", 180000.0 },
        { EtatChef::AttenteLecture, "lecture", "lecture-faite", 6000.0 },
        { EtatChef::AttenteSolo, "solo", "solo-fait", 20000.0 },
        { EtatChef::AttenteSolosOff, "solos-off", "solos-off-fait", 30000.0 },
        { EtatChef::Application, "faders", "faders-faits", 30000.0 },              // + 4 s a fader line
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.attendu);
        table->muets = { c.muet };
        tete.joue = false;
        ASSERT_TRUE (amener (c.etat)) << mix().lireSuivi().etat << " " << mix().lireSuivi().statut;
        ASSERT_TRUE (mix().lireSuivi().enAttente);
        EXPECT_EQ (acces().demandeTable.typeAttendu, c.attendu);

        double delai = c.delaiMs;

        if (c.etat == EtatChef::Application)
            for (const auto& l : mix().lireSuivi().lignes)
                if (l.plugin == "fader" || l.plugin == "sortie")
                    delai += 4000.0;

        // The request left at the tick before (or, for the inventory, at the start).
        const double depart = acces().demandeTable.echeance - delai;
        EXPECT_LE (depart, t);
        EXPECT_GE (depart, t - 50.0);

        t = acces().demandeTable.echeance - 50.0;
        tic();
        EXPECT_TRUE (mix().lireSuivi().enAttente);
        EXPECT_EQ (mix().lireSuivi().etat, c.etat);

        t = acces().demandeTable.echeance;
        tic();
        EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
        EXPECT_TRUE (juce::String::fromUTF8 (mix().lireSuivi().statut.c_str()).startsWith (utf8 ("Kolmeri Mix ne répond plus (") + c.attendu + ")."))
            << mix().lireSuivi().statut;
        table->muets.clear();
    }
}

// Any member may announce itself as the companion. Whatever comes in place of an awaited reply
// (an array, a text, a number, null, an object with the request's number but no "type") is no
// reply: the run waits on, stops at its deadline with the time-out it always gave, and every
// value is back.
TEST_F (RendreMix, ceQuiNEstPasUneReponseMeneALEcheance)
{
    brancherSession();

    struct Attente { int etat; const char* requete; const char* attendu; };
    const Attente attentes[] {
        { EtatChef::Repos, "inventaire", "pistes" },
        { EtatChef::AttenteLecture, "lecture", "lecture-faite" },
        { EtatChef::AttenteSolo, "solo", "solo-fait" },
        { EtatChef::AttenteSolosOff, "solos-off", "solos-off-fait" },
        { EtatChef::Application, "faders", "faders-faits" },
        { EtatChef::Comparaison, "placer", "placer-fait" },
    };

    const juce::var autres[] { juce::Array<juce::var>(), "pistes", 7, juce::var(), objetVar ({ { "ok", true } }) };

    for (const auto& a : attentes)
    {
        for (const auto& autre : autres)
        {
            const auto texteAutre = juce::JSON::toString (autre, true);
            SCOPED_TRACE (juce::String (a.requete) + " -> " + texteAutre);

            for (auto& f : freres)
                f->recus.clear();

            table->muets.clear();
            table->autresReponses = { { a.requete, autre } };
            tete.joue = false;
            cibleReglee = std::numeric_limits<double>::quiet_NaN();

            ASSERT_TRUE (amener (a.etat));

            if (a.etat == EtatChef::Comparaison)
            {
                mix().ecouterAvant();
                mix().stopTimer();
                attendreReponse();
            }

            ASSERT_TRUE (mix().lireSuivi().enAttente);
            ASSERT_EQ (acces().demandeTable.typeAttendu, a.attendu);

            // It is the companion's last message when the engine next looks: what the leader
            // keeps of it (a text, a number or null alone is no JSON message: it keeps void).
            ASSERT_TRUE (essai::attendreQue ([&]
            {
                const auto compagnon = acces().trouverTable();
                return compagnon.has_value() && compagnon->numeroMessage == table->envoyes;
            }));

            auto envoye = autre;

            if (auto* objet = autre.getDynamicObject())
            {
                envoye = objet->clone().get();
                envoye.getDynamicObject()->setProperty ("n", acces().demandeTable.numeroDemande);
            }

            EXPECT_EQ (juce::JSON::toString (acces().trouverTable()->dernierMessage, true),
                       juce::JSON::toString (blocEnVar (varEnBloc (envoye)), true));

            tic();
            EXPECT_TRUE (mix().lireSuivi().enAttente);
            EXPECT_EQ (mix().lireSuivi().etat, a.etat);

            t = acces().demandeTable.echeance + 1.0;
            tic();
            EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);
            EXPECT_FALSE (mix().lireSuivi().enAttente);
            EXPECT_TRUE (mix().lireSuivi().arretSurErreur);
            EXPECT_TRUE (juce::String::fromUTF8 (mix().lireSuivi().statut.c_str()).startsWith (utf8 ("Kolmeri Mix ne répond plus (") + a.attendu + ")."))
                << mix().lireSuivi().statut;

            toutArrive (tousLesPairs());
            verifierRendu();
            EXPECT_EQ (table->solo.load(), -1) << "a solo is still on";
        }
    }

    table->autresReponses.clear();
}
