// The auto-mix listening phase run whole: a fake companion program and fake siblings on the real
// link, the engine's clock driven by the test, and generated audio played into the processor
// (offline, so nothing is dropped) between ticks. Each solo window must measure the soloed track
// only, which only holds when the meters restart at the right moment.

#include <gtest/gtest.h>

#include <algorithm>

#include "analyse/JaugeronProcessor.h"
#include "editeur/PanneauMixAuto.h"
#include "mixauto/ChefMix.h"
#include "mixauto/OutilsMix.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/mixauto/FauxPairs.h"
#include "tests/reseau/OutilsLien.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace kolmeri::reseau;

namespace
{
    // Set during static initialisation, before the first test. The last argument 0 leaves a port
    // already present in the environment alone, and the comma expression makes the constant true.
    const bool portChoisi = (::setenv ("KOLMERI_PORT_ESSAI", "31810", 0), true);

    // The engine's texts are UTF-8 with accents, which a plain juce::String constructor would not
    // decode.
    juce::String texte (const std::string& s)      { return juce::String::fromUTF8 (s.c_str()); }
    // Messages are compared as one-line JSON text, so the expected objects must list their
    // properties in the order they are sent.
    std::string json (const juce::var& v)          { return juce::JSON::toString (v, true).toStdString(); }

    using essai::FausseTete;
    using essai::FauxFrere;
    using essai::PisteHote;
    using essai::Valeurs;

    /** The companion program: answers every request like a host would, unless told otherwise. */
    struct FausseTable
    {
        explicit FausseTable (FausseTete& t) : tete (t)
        {
            // The callback keeps a pointer to this object, so a FausseTable has to stay where it
            // was built.
            frere.reagir = [this] (const juce::var& m) { repondre (m); };
        }

        // Each reply carries the number n of the request it answers, which is how tic() and the
        // engine pair them.
        void repondre (const juce::var& m)
        {
            const auto type = m["type"].toString();
            const int n = (int) m.getProperty ("n", 0);

            // Leaving before the branches means an unanswered request has no effect either: a
            // silent "lecture" does not start the transport.
            if (muets.count (type.toStdString()) != 0)
                return;

            if (type == "inventaire")
            {
                juce::Array<juce::var> liste;

                for (const auto& p : pistes)
                    liste.add (objetVar ({ { "piste", p.id }, { "nom", p.nom }, { "db", p.db } }));

                frere.membre.envoyer (objetVar ({ { "type", "pistes" }, { "n", n }, { "pistes", liste } }));
            }
            else if (type == "lecture")
            {
                // Accepting and actually playing are separate: with lectureOk true and sonArrive
                // false the reply says ok but the host never plays, which is the "pas de son"
                // case.
                tete.joue = lectureOk && sonArrive;
                frere.membre.envoyer (objetVar ({ { "type", "lecture-faite" }, { "n", n }, { "ok", lectureOk }, { "cycle", cycle } }));
            }
            else if (type == "solo")
            {
                // Refusals count down: with refusSolos at 3, three solos fail and the fourth would
                // succeed. A refused solo leaves the audio as it was.
                const bool ok = refusSolos == 0;

                if (ok)
                    solo = (int) m["piste"];
                else
                    --refusSolos;

                frere.membre.envoyer (objetVar ({ { "type", "solo-fait" }, { "n", n }, { "ok", ok } }));
            }
            else if (type == "solos-off")
            {
                // The solo is dropped even when solosOffOk is false: that flag only changes the
                // answer, not what is played. A request without a number gets no answer.
                solo = -1;

                if (m.hasProperty ("n"))
                    frere.membre.envoyer (objetVar ({ { "type", "solos-off-fait" }, { "n", n }, { "ok", solosOffOk } }));
            }
        }

        /** Does it answer this request at all? */
        bool repond (const juce::var& m) const
        {
            // tic() asks this before waiting for a reply, otherwise a muted or unnumbered request
            // would make it wait for something that never comes.
            return m.hasProperty ("n") && muets.count (m["type"].toString().toStdString()) == 0;
        }

        FausseTete& tete;
        std::vector<PisteHote> pistes;
        std::set<std::string> muets;            // request types left unanswered
        bool lectureOk = true, sonArrive = true, cycle = true, solosOffOk = true;
        int refusSolos = 0;                     // solos refused before the next ones succeed
        // Written by repondre() when a solo is granted or released and read by jouerBloc(), so the
        // audio follows the requests.
        std::atomic<int> solo { -1 };           // track id soloed; -1 none
        // Declared last and so destroyed first: the callback uses the fields above, which still
        // exist while the fake goes away.
        FauxFrere frere { "Kolmeri Mix", "", {}, "table" };
    };

    //==============================================================================
    class EcouteMix : public essai::MoteurAudio
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (portChoisi);
            MoteurAudio::SetUp();
        }

        juce::String statut()   { return texte (mix().lireSuivi().statut); }

        /** Pumps until every fake has published parameters (their first announcement). */
        void attendreParametres (const std::vector<FauxFrere*>& freres)
        {
            // A fake that publishes nothing would never meet this condition, so such fakes must be
            // left out of the list.
            ASSERT_TRUE (essai::attendreQue ([&]
            {
                // A fake not yet in the member list is skipped without failing, so
                // attendreMembres() has to come first.
                for (auto* f : freres)
                    for (const auto& m : chef().listeMembres())
                        if (m.id == f->membre.id && m.parametres.size() == 0)
                            return false;

                return true;
            }));
        }

        /** 50 ms of what the host plays: the soloed track, or every track. */
        void jouerBloc()
        {
            auto bloc = blocSilencieux();

            // With no companion program, or with muet set, the block stays silent but is still
            // played, so the audio keeps pace with the clock.
            if (table != nullptr && ! muet)
            {
                // Read once, so a whole block follows the same solo choice.
                const int solo = table->solo.load();

                for (const auto& p : table->pistes)
                {
                    if ((solo >= 0 && p.id != solo) || p.niveau < -200.0)     // below -200: a silent track
                        continue;

                    ajouterSinus (bloc, p.niveau, p.hz);
                }
            }

            jouer (bloc);
        }

        bool fenetreFinitCeTic()
        {
            // True when the coming tick will close a listening window. The 50 ms are added because
            // tic() asks before it advances the clock, and a window still settling is not
            // concerned.
            const int e = mix().lireSuivi().etat;
            return (e == EtatChef::EcouteOrigine || e == EtatChef::EcouteMix || e == EtatChef::EcouteSolo)
                && acces().entendu.stabilise && t + 50.0 - acces().etape.debutEtape >= acces().reperes.dureeMesure * 1000.0;
        }

        /** One tick: audio, the analysis caught up where the engine is about to read it, the tick,
            then the companion program's answer brought in when one is due. */
        void tic()
        {
            jouerBloc();

            // The transport state has to reach the engine before the tick, or the tick would act
            // on the previous play or stop.
            attendreTransport (tete.joue.load());

            // Catching up only when a window is about to close is enough, as that is where the
            // measurement is read. Without it the reading could miss the last blocks.
            if (fenetreFinitCeTic())
                rattraperAnalyse();

            // The same 50 ms as the block just played, so audio time and engine time advance
            // together.
            t += 50.0;
            mix().timerCallback();
            retenirMinuterie();

            // The engine is waiting for an answer: first make sure the request has reached the
            // fake, then that the reply has come back. The reply is only consumed by the next
            // tick, which keeps tick counts exact.
            if (mix().lireSuivi().enAttente && table != nullptr)
            {
                const int n = acces().demandeTable.numeroDemande;
                const auto& recus = table->frere.messages;
                // The last message must carry the number of the current request, so an older
                // message cannot be taken for it.
                ASSERT_TRUE (essai::attendreQue ([&] { return ! recus.empty() && (int) recus.back().getProperty ("n", 0) == n; }));

                if (table->repond (recus.back()))
                {
                    ASSERT_TRUE (essai::attendreQue ([&] { return acces().lireReponse().isObject(); }));
                }
            }
        }

        /** Ticks until the condition holds; the number of ticks, -1 past the limit. */
        template <typename Condition>
        int tiquerJusqua (Condition condition, int maxTicks = 3000)
        {
            // The condition is tested after a tick, never before, so one that already holds still
            // costs a tick and returns 1.
            for (int i = 1; i <= maxTicks; ++i)
            {
                tic();

                if (condition())
                    return i;
            }

            // Negative, so callers can write ASSERT_GT (..., 0) for "reached" and EXPECT_EQ (...,
            // -1) for "must not happen".
            return -1;
        }

        int tiquerJusquaEtat (int etat, int maxTicks = 3000)
        {
            return tiquerJusqua ([&] { return mix().lireSuivi().etat == etat; }, maxTicks);
        }

        /** The engine's own timer would tick while the test pumps the message loop: the test's
            ticks are the only ones. Whether the engine wants it running is kept in minuterie. */
        void retenirMinuterie()
        {
            // Read before the stop below, which would otherwise always make it false.
            minuterie = mix().isTimerRunning();
            mix().stopTimer();
        }

        /** Starts a run; returns once the inventory reply is there for the next tick. */
        void relire()
        {
            mix().relirePistes();
            retenirMinuterie();

            // When the engine has not sent a request there is no reply to wait for.
            if (table != nullptr && mix().lireSuivi().enAttente)
            {
                ASSERT_TRUE (essai::attendreQue ([&] { return acces().lireReponse().isObject(); }));
            }
        }

        /** Starts a run and brings it to the start of the untouched-mix window. */
        void demarrer()
        {
            relire();
            // 200 ticks are 10 s of engine time, ample for the inventory, the start of playback
            // and the first sound.
            ASSERT_GT (tiquerJusquaEtat (EtatChef::EcouteOrigine, 200), 0);
        }

        // Points at a local of the running test, which owns it; while it is null, tic() plays
        // silence and waits for no reply.
        FausseTable* table = nullptr;
        bool muet = false, minuterie = false;
    };

    // The engine lowers only the mix of this plugin while it listens, but gives back all three
    // values afterwards.
    const Valeurs collaneMaster { { "threshold", -10.0f }, { "ratio", 2.0f }, { "mix", 100.0f } };
    const Valeurs resonelVoix { { "mode", 1.0f }, { "resonances", 10.0f }, { "bas", 300.0f }, { "haut", 15000.0f }, { "retrait", 2.0f } };
    // Ten values, in the order they are expected back; the tests wait for ten messages when this
    // plugin is set or restored.
    const Valeurs lumivoPublie { { "mode", 0 }, { "compression", 0 }, { "ratio", 2 }, { "attaque", 5 }, { "relache", 1 },
                                 { "seuil", -10 }, { "gain", 2 }, { "filtre", 20 }, { "externe", 0 }, { "mix", 50 } };
}

//==============================================================================
TEST_F (EcouteMix, routePrincipaleDeLInventaireALaProposition)
{
    FausseTable faux (tete);
    table = &faux;
    // The two flags below each have to produce one early note, checked after the solos.
    faux.cycle = false;
    faux.solosOffOk = false;
    // Each entry is id, name, fader, level played and frequency. The two tones are 20 Hz apart, so
    // loudness weighting treats them almost alike and their 10 dB level gap should survive in the
    // measurement.
    faux.pistes = {
        { 7, "Kick", 0.0, -14.0, 990.0 },
        { 9, "Bus Drums", 0.0, -200.5, 0.0 },       // a bus: not soloed
        { 11, "Voix", -3.0, -24.0, 1010.0 },
        { 12, "Muet", -100.0, -200.5, 0.0 },        // fader at -100 dB: muted
    };

    FauxFrere collane ("Collane", "Stereo Out", collaneMaster);
    FauxFrere resonel ("Resonel", "Voix", resonelVoix);
    FauxFrere lumivo ("Lumivo", "Voix", lumivoPublie);
    FauxFrere justel ("Justel", "Voix", { { "vitesse", 20.0f } });
    // Keeps the number of the last listening request, needed later to report that same request as
    // finished.
    int ecouteJustel = 0;
    justel.reagir = [&] (const juce::var& m)
    {
        // Acknowledges at once, finishes when the test says so.
        ecouteJustel = (int) m["n"];
        justel.membre.envoyer (objetVar ({ { "type", "mesures" }, { "ecouteChef", objetVar ({ { "n", ecouteJustel }, { "fini", false } }) } }));
    };
    // The companion program and the four plugins.
    attendreMembres (5);
    attendreParametres ({ &collane, &resonel, &lumivo, &justel });
    acces().suivi.intensite = Intensite::Fort;

    relire();
    ASSERT_EQ (tiquerJusqua ([&] { return mix().lireSuivi().etat == EtatChef::AttenteLecture; }, 10), 1);
    EXPECT_EQ (statut(), utf8 ("Je lance la lecture…"));
    EXPECT_EQ (mix().lireSuivi().intensite, Intensite::Fort);      // survives the fresh run state
    // These are positions in the track list, not ids: 0 is Kick (id 7) and 2 is Voix (id 11).
    EXPECT_EQ (acces().entendu.ordreSolos, (std::vector<int> { 0, 2 }));
    // Every track has a slot, including the bus and the muted one, whose slots stay invalid to the
    // end.
    EXPECT_EQ (acces().entendu.mesuresPistes.size(), 4u);
    EXPECT_TRUE (mix().lireSuivi().aCollane);
    // NaN stands for "not measured yet".
    EXPECT_TRUE (std::isnan (acces().entendu.mixOrigine));
    ASSERT_EQ (faux.frere.messages.size(), 2u);
    EXPECT_EQ (json (faux.frere.messages[1]), json (objetVar ({ { "type", "lecture" }, { "etat", true }, { "n", 2 } })));

    // The reply is delivered, then the first tick with audio opens the untouched-mix window.
    tic();
    EXPECT_EQ (statut(), utf8 ("J'écoute ton mix tel qu'il est…"));
    // The text changes as soon as playback is accepted, but the state waits for sound before the
    // window opens.
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::AttenteLecture);
    ASSERT_EQ (tiquerJusquaEtat (EtatChef::EcouteOrigine, 10), 1);

    // 0.7 s settle, then 2.6 s measured: the window ends at the 66th tick.
    EXPECT_EQ (tiquerJusquaEtat (EtatChef::EcouteMix), 66);
    EXPECT_NEAR (acces().entendu.mixOrigine, processeur.lireAnalyse().mesuresMorceau.loudness, 0.2);
    EXPECT_EQ (statut(), utf8 ("J'écoute le mix entier…"));

    // Master glue neutralised; the voice's Resonel and Lumivo set; the Justel asked to listen.
    ASSERT_TRUE (essai::attendreQue ([&] { return collane.recus.size() >= 1 && resonel.recus.size() >= 5 && lumivo.recus.size() >= 10
                                               && justel.messages.size() >= 1; }));
    // A mix of 0 takes the compression out of the sound; threshold and ratio are left alone.
    EXPECT_EQ (collane.recus, (std::vector<std::pair<std::string, float>> { { "mix", 0.0f } }));
    EXPECT_EQ (resonel.recus, (std::vector<std::pair<std::string, float>> { { "mode", 0.0f }, { "resonances", 60.0f }, { "bas", 100.0f },
                                                                             { "haut", 20000.0f }, { "retrait", 0.0f } }));
    EXPECT_EQ (lumivo.recus.front(), (std::pair<std::string, float> { "mode", 1.0f }));
    EXPECT_EQ (acces().entendu.voixLumivo, (std::vector<int> { lumivo.numero (chef()) }));
    EXPECT_EQ (json (justel.messages[0]), json (objetVar ({ { "instrument", "voix" }, { "type", "ecoute-chef" }, { "n", ecouteJustel } })));
    // Resonel has its own count, so nbRoles is 1 for the Lumivo alone.
    EXPECT_EQ (mix().lireSuivi().nbResonel, 1);
    EXPECT_EQ (mix().lireSuivi().nbRoles, 1);     // the Justel is not counted

    // Whole mix, then the two solos in the companion program's order.
    EXPECT_EQ (tiquerJusquaEtat (EtatChef::AttenteSolo), 66);
    EXPECT_EQ (statut(), utf8 ("J'écoute « Kick» seule (1 / 2)"));
    // Progress counts finished solos: 0 of 2 here, 1 of 2 at the next solo, and 1 once the last
    // one is done.
    EXPECT_EQ (mix().lireSuivi().progression, 0.0f);
    // Here the track is named by its id, 7, not by its position in the list.
    EXPECT_EQ (json (faux.frere.messages.back()),
               json (objetVar ({ { "type", "solo" }, { "piste", 7 }, { "etat", true }, { "seul", true }, { "n", 3 } })));
    ASSERT_GT (tiquerJusquaEtat (EtatChef::EcouteSolo, 5), 0);
    ASSERT_GT (tiquerJusquaEtat (EtatChef::AttenteSolo), 0);
    EXPECT_EQ (statut(), utf8 ("J'écoute « Voix» seule (2 / 2)"));
    EXPECT_EQ (mix().lireSuivi().progression, 0.5f);
    ASSERT_GT (tiquerJusquaEtat (EtatChef::AttenteSolosOff), 0);
    EXPECT_EQ (statut(), utf8 ("J'ai tout écouté : je calcule…"));
    EXPECT_EQ (mix().lireSuivi().progression, 1.0f);
    // Numbers go on without a gap: the two solos took 3 and 4, so the release is 5.
    EXPECT_EQ (json (faux.frere.messages.back()), json (objetVar ({ { "type", "solos-off" }, { "n", 5 } })));

    // Each window heard what it should: the solos apart, 10 dB apart; the mix as their sum.
    const auto& kick = acces().entendu.mesuresPistes[0];
    const auto& voix = acces().entendu.mesuresPistes[2];
    ASSERT_TRUE (kick.valide && voix.valide && acces().entendu.mesureMix.valide);
    EXPECT_NEAR (kick.loudness - voix.loudness, 10.0, 0.5);
    // Levels add as powers: a voice 10 dB under the kick raises the sum by 10 log10 (1.1), about
    // 0.4 dB above the kick alone.
    EXPECT_NEAR (acces().entendu.mesureMix.loudness, 10.0 * std::log10 (std::pow (10.0, kick.loudness / 10.0) + std::pow (10.0, voix.loudness / 10.0)), 0.3);
    // The fakes do not process the audio, so neutralising the master changes nothing in the sound
    // and both whole-mix windows must agree.
    EXPECT_NEAR (acces().entendu.mixOrigine, acces().entendu.mesureMix.loudness, 0.3);
    EXPECT_FALSE (acces().entendu.mesuresPistes[1].valide);
    EXPECT_FALSE (acces().entendu.mesuresPistes[3].valide);

    // The solos are released (not surely: a note), the master comes back, and the Justel is
    // still listening: the phase waits for it without a limit of its own.
    collane.recus.clear();
    ASSERT_EQ (tiquerJusquaEtat (EtatChef::AttenteReglages, 5), 1);
    EXPECT_EQ (statut(), utf8 ("Justel, Souflan et Portane finissent d'écouter tes pistes…"));
    ASSERT_TRUE (essai::attendreQue ([&] { return collane.recus.size() >= 3; }));
    // The mix comes back last, after threshold and ratio have their own values again.
    EXPECT_EQ (collane.recus, (std::vector<std::pair<std::string, float>> { { "threshold", -10.0f }, { "ratio", 2.0f }, { "mix", 100.0f } }));
    EXPECT_TRUE (acces().cotes.reglagesTemporaires.empty());
    EXPECT_EQ (acces().entendu.notesPrecoces, (std::vector<std::string> {
        "Le cycle n'était pas allumé : chaque piste a été écoutée à un autre endroit du morceau. Pour une proposition plus juste, mets le cycle sur ton refrain ou ton drop.",
        "Attention : un solo n'a peut-être pas été relâché, vérifie les boutons S de ton logiciel." }));
    // 40 ticks are 2 s without the phase moving on, as long as the Justel has not said it is done.
    EXPECT_EQ (tiquerJusqua ([&] { return mix().lireSuivi().etat != EtatChef::AttenteReglages; }, 40), -1);

    justel.membre.envoyer (objetVar ({ { "type", "mesures" }, { "ecouteChef", objetVar ({ { "n", ecouteJustel }, { "fini", true }, { "resultat", objetVar ({}) } }) } }));
    // The answer has to be known to the engine before the next ticks, otherwise the short limit of
    // 5 could be missed.
    ASSERT_TRUE (essai::attendreQue ([&] { return acces().ecouteTerminee (justel.numero (chef())) == EtatEcoute::Finie; }));
    ASSERT_EQ (tiquerJusquaEtat (EtatChef::Proposition, 5), 1);

    // What was set while listening stays for the proposal.
    EXPECT_FALSE (acces().entendu.reglagesEcoute.empty());
    EXPECT_FALSE (acces().entendu.avantEcoute.empty());
    EXPECT_FALSE (mix().lireSuivi().arretSurErreur);

    // The companion program's last message is now "solos-off-fait", yet its track list stays
    // known: the panel still offers to listen again and counts the tracks it listed.
    ASSERT_FALSE (mix().lireSuivi().lignes.empty());
    ASSERT_TRUE (acces().trouverTable().has_value());
    EXPECT_EQ (acces().trouverTable()->dernierMessage["type"].toString(), "solos-off-fait");
    // The track list must come from somewhere other than the last message, which is no longer an
    // inventory.
    EXPECT_TRUE (mix().pistesConnues());
    {
        PanneauMixAuto panneau (chef(), mix());
        panneau.setSize (928, 574);
        panneau.setVisible (true);
        panneau.rafraichir();
        EXPECT_TRUE (panneau.lirePiluleEcouter().isVisible());
        EXPECT_EQ (panneau.lirePiluleEcouter().lireTexte(), utf8 ("Réécouter"));
        // The panel counts all four listed tracks, including the bus and the muted one that were
        // never soloed.
        EXPECT_EQ (ligneCompagnon (trouverCompagnon (panneau.lireMembres())),
                   utf8 ("Branché à Hote · 4 pistes : Kick, Bus Drums, Voix, Muet"));
    }
}

TEST_F (EcouteMix, lesEchecsDuDebutArretentEtRelachentLesSolos)
{
    FausseTable faux (tete);
    table = &faux;
    faux.pistes = { { 1, "Kick", 0.0, -14.0, 800.0 }, { 2, "Voix", 0.0, -20.0, 1200.0 } };
    attendreMembres (1);

    struct Cas
    {
        const char* nom;
        std::function<void()> preparer;
        const char* texte;
        // At 50 ms a tick: a refusal is seen on the first one; 121 is 6.05 s without an answer;
        // 102 is one for the reply plus 5.05 s without sound; 68 is one for the reply, one to open
        // the window and the 66 of the window.
        int ticks;          // from the first tick after the inventory reply
    };

    const Cas cas[] {
        { "lecture refusée", [&] { faux.lectureOk = false; }, "Ton logiciel ne lance pas la lecture.", 1 },
        { "pas de réponse", [&] { faux.muets = { "lecture" }; }, "Kolmeri Mix ne répond plus (lecture-faite).", 121 },
        { "pas de son", [&] { faux.sonArrive = false; }, "La lecture ne démarre pas (Vernalux ne reçoit pas de son).", 102 },
        { "mix silencieux", [&] { muet = true; }, "Le mix est silencieux à cet endroit : place le cycle sur un passage qui joue.", 68 },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        // Each case starts from a host that works and is stopped, so nothing set by the previous
        // case carries over. Its own fault is applied after that.
        faux.lectureOk = faux.sonArrive = true;
        faux.muets.clear();
        muet = false;
        tete.joue = false;
        c.preparer();

        relire();
        tic();      // the inventory is delivered, "lecture" leaves
        ASSERT_EQ (mix().lireSuivi().etat, EtatChef::AttenteLecture);
        // Taken once "lecture" has arrived, since tic() waits for it, so only messages sent by the
        // failure are counted.
        const auto envoyes = faux.frere.messages.size();
        EXPECT_EQ (tiquerJusquaEtat (EtatChef::Repos), c.ticks);
        EXPECT_EQ (statut(), utf8 (c.texte));
        EXPECT_TRUE (mix().lireSuivi().arretSurErreur);
        EXPECT_FALSE (minuterie);

        // One "solos-off" without a number, and nothing awaited.
        ASSERT_TRUE (essai::attendreQue ([&] { return faux.frere.messages.size() == envoyes + 1; }));
        // Without a number the companion program does not answer, so the engine can stop at once
        // instead of waiting.
        EXPECT_EQ (json (faux.frere.messages.back()), json (objetVar ({ { "type", "solos-off" } })));
        EXPECT_FALSE (mix().lireSuivi().enAttente);
    }

    // Nothing to listen to: buses, outputs and muted faders only. A fader just above -100 dB counts.
    faux.pistes = { { 1, "Bus Drums", 0.0, -200.5, 0.0 }, { 2, "Stereo Out", 0.0, -200.5, 0.0 }, { 3, "Kick", -100.0, -200.5, 0.0 } };
    relire();
    tic();
    // All three are rejected for a different reason: a bus, the output, and a fader at -100 dB.
    EXPECT_EQ (statut(), utf8 ("Aucune piste à écouter."));
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::Repos);

    // Only the choice of tracks is tested, so it does not matter that this one plays nothing.
    faux.pistes.push_back ({ 4, "Pad", -99.9, -200.5, 0.0 });
    relire();
    tic();
    EXPECT_EQ (mix().lireSuivi().etat, EtatChef::AttenteLecture);
    // Position 3 in the list, whose id is 4.
    EXPECT_EQ (acces().entendu.ordreSolos, (std::vector<int> { 3 }));
    // Ends the run while the fakes it talks to still exist.
    mix().arreter();
}

TEST_F (EcouteMix, arreterOuPerdreLaLectureRendMasterEtRoles)
{
    FausseTable faux (tete);
    table = &faux;
    faux.pistes = { { 1, "Kick", 0.0, -14.0, 800.0 }, { 2, "Voix", 0.0, -20.0, 1200.0 } };
    FauxFrere collane ("Collane", "Stereo Out", collaneMaster);
    FauxFrere lumivo ("Lumivo", "Voix", lumivoPublie);
    attendreMembres (3);
    attendreParametres ({ &collane, &lumivo });

    // Both ways out must restore the same things; only the text and the error flag differ.
    for (const bool parLUtilisateur : { true, false })
    {
        SCOPED_TRACE (parLUtilisateur ? "arreter" : "lecture perdue");
        // The previous pass may have left the host playing, and the run has to start from a
        // stopped one.
        tete.joue = false;
        collane.recus.clear();
        lumivo.recus.clear();
        demarrer();
        ASSERT_GT (tiquerJusquaEtat (EtatChef::EcouteMix), 0);
        // Wait for the listening settings before clearing, or late ones would be mixed with the
        // restored values.
        ASSERT_TRUE (essai::attendreQue ([&] { return collane.recus.size() >= 1 && lumivo.recus.size() >= 10; }));
        collane.recus.clear();
        lumivo.recus.clear();
        // Counted before the first solo, so the range checked at the end covers everything sent
        // from here on.
        const auto envoyes = faux.frere.messages.size();

        if (parLUtilisateur)
        {
            // Goes on until a solo is really held, so that the stop has something to release.
            ASSERT_GT (tiquerJusquaEtat (EtatChef::AttenteSolo), 0);
            ASSERT_GT (tiquerJusquaEtat (EtatChef::EcouteSolo, 5), 0);
            tic();
            mix().arreter();
            // The stop does not go through tic(), so the timer state has to be recorded by hand.
            retenirMinuterie();
            EXPECT_EQ (statut(), utf8 ("Écoute arrêtée. Tes solos et ton master ont été rendus."));
            EXPECT_FALSE (mix().lireSuivi().arretSurErreur);
        }
        else
        {
            // Cuts playback inside the measured part of the window, once the settling time is
            // over.
            tiquerJusqua ([&] { return acces().entendu.stabilise; });
            tete.joue = false;
            ASSERT_GT (tiquerJusquaEtat (EtatChef::Repos), 0);
            EXPECT_EQ (statut(), utf8 ("La lecture s'est arrêtée pendant l'écoute."));
            EXPECT_TRUE (mix().lireSuivi().arretSurErreur);
        }

        EXPECT_FALSE (minuterie);
        ASSERT_TRUE (essai::attendreQue ([&] { return collane.recus.size() >= 3 && lumivo.recus.size() >= 10; }));
        // The counts above are only a minimum. Delivering everything still on the way lets the
        // exact comparisons below catch a value sent twice.
        toutRecu ({ &collane, &lumivo });
        EXPECT_EQ (collane.recus, (std::vector<std::pair<std::string, float>> { { "threshold", -10.0f }, { "ratio", 2.0f }, { "mix", 100.0f } }));
        std::vector<std::pair<std::string, float>> lumivoAvant;

        for (const auto& [id, v] : lumivoPublie)
            lumivoAvant.push_back ({ id, v });

        // The ten values come back in the order the plugin published them.
        EXPECT_EQ (lumivo.recus, lumivoAvant);
        EXPECT_TRUE (acces().entendu.avantEcoute.empty());
        EXPECT_TRUE (acces().entendu.reglagesEcoute.empty());
        EXPECT_TRUE (acces().cotes.reglagesTemporaires.empty());

        // The solo (if any) is released once, without a number.
        const auto& m = faux.frere.messages;
        const auto soloOff = json (objetVar ({ { "type", "solos-off" } }));
        ASSERT_TRUE (essai::attendreQue ([&] { return ! m.empty() && json (m.back()) == soloOff; }));
        // Exactly one, also in the second pass, where no solo had been asked for yet.
        EXPECT_EQ (std::count_if (m.begin() + (long) envoyes, m.end(), [&] (const juce::var& v) { return json (v) == soloOff; }), 1);
    }
}

TEST_F (EcouteMix, soloRefuseDeuxRelecturesPuisArret)
{
    FausseTable faux (tete);
    table = &faux;
    faux.pistes = { { 5, "Kick", 0.0, -14.0, 800.0 } };
    // Two refusals are each followed by a new reading of the tracks; the third ends the run.
    faux.refusSolos = 3;
    attendreMembres (1);
    demarrer();

    for (int essai = 1; essai <= 2; ++essai)
    {
        SCOPED_TRACE (essai);
        ASSERT_GT (tiquerJusquaEtat (EtatChef::AttenteSolo), 0);
        // The state is Repos after a retry as well as after a failure. What tells them apart is
        // the error flag, the timer and the pending inventory checked below.
        ASSERT_GT (tiquerJusquaEtat (EtatChef::Repos, 5), 0);
        EXPECT_EQ (statut(), utf8 ("Ta table de mixage a changé pendant l'écoute (une pile de pistes ouverte ou fermée ?) : je relis tes pistes et je recommence…"));
        EXPECT_FALSE (mix().lireSuivi().arretSurErreur);
        EXPECT_TRUE (minuterie);
        EXPECT_TRUE (mix().lireSuivi().enAttente);
        // The count has to survive the restart it causes, otherwise the retries would never end.
        EXPECT_EQ (acces().entendu.essaisSolo, essai);
        const auto& m = faux.frere.messages;
        ASSERT_GE (m.size(), 2u);
        // The solos are released first, then the new inventory is asked for, so the restart begins
        // with nothing soloed.
        EXPECT_EQ (json (m[m.size() - 2]), json (objetVar ({ { "type", "solos-off" } })));
        EXPECT_EQ (m.back()["type"].toString(), "inventaire");
        ASSERT_GT (tiquerJusquaEtat (EtatChef::EcouteOrigine, 10), 0);
    }

    ASSERT_GT (tiquerJusquaEtat (EtatChef::AttenteSolo), 0);
    ASSERT_GT (tiquerJusquaEtat (EtatChef::Repos, 5), 0);
    EXPECT_EQ (statut(), utf8 ("Kolmeri Mix n'a pas pu mettre « Kick » en solo, même après avoir relu tes pistes : écoute arrêtée, "
                               "tes solos ont été rendus. N'ouvre pas et ne ferme pas de pile de pistes pendant l'écoute."));
    // Now it is an error, and the timer is off: no third restart follows.
    EXPECT_TRUE (mix().lireSuivi().arretSurErreur);
    EXPECT_FALSE (minuterie);
}

TEST_F (EcouteMix, pauseDeLectureDansUneEtapeDeReglage)
{
    FausseTable faux (tete);
    table = &faux;
    attendreMembres (1);
    tete.joue = true;
    // Puts the engine straight into a tuning step, without a run, since only the handling of the
    // pause is tested.
    acces().suivi.etat = EtatChef::Compresseurs;
    acces().etape.debutEtape = acces().etape.dernierReleve = t;   // the step itself waits for its first poll
    acces().cotes.reglagesAvant = {};
    // Two earlier master readings, there to show that a resumed step drops them.
    acces().chaine.relevesMaster = { -8.0, -7.5 };
    tic();
    // 0 means no pause is in progress.
    EXPECT_EQ (acces().etape.debutPause, 0.0);

    // Stopped: noted once, then given up after 90 s; resumed before that: measured again.
    tete.joue = false;
    tic();
    const double pause = t;
    EXPECT_EQ (acces().etape.debutPause, pause);
    EXPECT_EQ (statut(), utf8 ("La lecture s'est arrêtée : relance-la (barre d'espace), je reprends où j'en étais."));
    // 1700 ticks are 85 s, still under the 90 s limit.
    EXPECT_EQ (tiquerJusqua ([&] { return mix().lireSuivi().etat != EtatChef::Compresseurs; }, 1700), -1);
    tete.joue = true;
    tic();
    EXPECT_EQ (acces().etape.debutPause, 0.0);
    // The step's clock starts again at the resume, so time spent stopped does not count as
    // listening.
    EXPECT_EQ (acces().etape.debutEtape, t);
    EXPECT_TRUE (acces().chaine.relevesMaster.empty());
    EXPECT_EQ (statut(), utf8 ("La lecture a repris : je continue…"));

    tete.joue = false;
    // The first tick notes the pause, the 1801st falls exactly on 90 s, and the 1802nd is the
    // first past it.
    EXPECT_EQ (tiquerJusquaEtat (EtatChef::Repos, 2000), 1802);
    EXPECT_EQ (statut(), utf8 ("La lecture est restée arrêtée : réglage abandonné, tes plugins sont revenus comme avant."));
    EXPECT_FALSE (minuterie);
}

TEST_F (EcouteMix, pluginsDeRoleReglesParFamilleEtIntensite)
{
    // The Portane's values as nobody has touched them; the engine has to recognise this set to
    // know it may change the plugin.
    const Valeurs portaneUsine { { "seuil", -40 }, { "plage", -40 }, { "ratio", 30 }, { "attaque", 1 }, { "maintien", 30 }, { "relache", 150 },
                                 { "hysteresis", 4 }, { "anticipation", 2 }, { "detection", 0 }, { "hpf", 20 }, { "lpf", 20000 },
                                 { "ecoute", 0 }, { "externe", 0 }, { "mix", 100 }, { "sortie", 0 } };
    // One value moved from -40 to -30 is enough for the plugin to count as set by the user.
    auto portaneRegle = portaneUsine;
    portaneRegle[0].second = -30.0f;
    const Valeurs souflanUsine { { "reduction", 12 }, { "sensibilite", 5 }, { "lissage", 50 }, { "ronflement", 0 }, { "harmoniques", 6 },
                                 { "adaptatif", 1 }, { "apprendre", 0 }, { "ecoute", 0 }, { "mix", 100 }, { "sortie", 0 } };
    const Valeurs frappel { { "attaque", 0 }, { "sustain", 0 }, { "vitesse", 50 }, { "focus", 0 }, { "sortie", 0 }, { "mix", 100 }, { "clip", 1 } };
    const Valeurs grassel { { "drive", 0 }, { "frequence", 80 }, { "harmoniques", 0 }, { "caractere", 0 }, { "sub", 0 }, { "ton", 8000 },
                            { "sortie", 0 }, { "mix", 100 } };

    FauxFrere collaneMaitre ("Collane", "Stereo Out", collaneMaster);
    FauxFrere collaneCaisse ("Collane", "Snare", { { "mix", 100 } });
    FauxFrere frappelKick ("Frappel", "Kick", frappel);
    FauxFrere grasselBasse ("Grassel", "Bass", grassel);
    FauxFrere grasselPad ("Grassel", "Pad", grassel);
    FauxFrere portaneCaisse ("Portane", "Snare", portaneUsine);
    FauxFrere portaneVoix ("Portane", "Vox", portaneUsine);
    FauxFrere portanePad ("Portane", "Pad", portaneUsine);
    FauxFrere portaneTom ("Portane", "Tom 1", portaneRegle);
    FauxFrere souflanVoix ("Souflan", "Vox", souflanUsine);
    FauxFrere justelVoix ("Justel", "Vox", { { "vitesse", 80 } });
    FauxFrere lumivoVoix ("Lumivo", "Vox", lumivoPublie);
    FauxFrere lumivoMuet ("Lumivo", "Chant 2");                 // publishes nothing: left alone
    FauxFrere resonelVox ("Resonel", "Vox", resonelVoix);
    FauxFrere resonelMuet ("Resonel", "Pad");
    // The two fakes that publish nothing are left out, because attendreParametres() would wait for
    // them without end.
    std::vector<FauxFrere*> tous { &collaneMaitre, &collaneCaisse, &frappelKick, &grasselBasse, &grasselPad, &portaneCaisse, &portaneVoix,
                                   &portanePad, &portaneTom, &souflanVoix, &justelVoix, &lumivoVoix, &resonelVox };
    attendreMembres (15);
    ASSERT_NO_FATAL_FAILURE (attendreParametres (tous));

    // Tracks are found by name here, without ids, and the families follow from those names.
    acces().places.pistes = juce::Array<juce::var> {};

    for (const char* nom : { "Kick", "Snare", "Bass", "Vox", "Chant 2", "Pad", "Tom 1" })
        acces().places.pistes.append (objetVar ({ { "nom", nom }, { "db", 0.0 } }));

    // The plugins have to be found before the two calls below can set them. These are called
    // directly, outside any run.
    acces().trouverPlugins();
    acces().suivi.intensite = Intensite::Fort;
    acces().reglerResonances();
    acces().reglerRoles();
    auto toutLeMonde = tous;
    toutLeMonde.insert (toutLeMonde.end(), { &lumivoMuet, &resonelMuet });
    // The silent fakes are included so that an unwanted message to them would be seen.
    toutRecu (toutLeMonde);

    using Recus = std::vector<std::pair<std::string, float>>;
    // The master one is not a track's role; it is neutralised elsewhere, when the whole-mix window
    // opens.
    EXPECT_TRUE (collaneMaitre.recus.empty());
    EXPECT_EQ (collaneCaisse.recus, (Recus { { "mix", 0 } }));
    EXPECT_EQ (frappelKick.recus, (Recus { { "attaque", 45 }, { "sustain", -22.5f }, { "vitesse", 60 }, { "focus", 1 }, { "sortie", 0 }, { "mix", 100 }, { "clip", 0 } }));
    EXPECT_EQ (grasselBasse.recus, (Recus { { "drive", 45 }, { "frequence", 110 }, { "harmoniques", 0 }, { "caractere", 30 }, { "sub", 0 }, { "ton", 4000 },
                                            { "sortie", 0 }, { "mix", 100 } }));
    // On a pad only three values are sent, while the bass gets all eight: the family decides both
    // the settings and how many are touched.
    EXPECT_EQ (grasselPad.recus, (Recus { { "harmoniques", -30 }, { "sub", 0 }, { "sortie", 0 } }));

    // Untouched gates are all taken out with mix 0, whatever their family, so the solos are heard
    // without them.
    for (auto* p : { &portaneCaisse, &portaneVoix, &portanePad })
        EXPECT_EQ (p->recus, (Recus { { "mix", 0 } }));

    EXPECT_TRUE (portaneTom.recus.empty());
    // ronflement is sent although it was already 0, and so it is also given back later.
    EXPECT_EQ (souflanVoix.recus, (Recus { { "reduction", 0 }, { "ronflement", 0 } }));
    EXPECT_EQ (lumivoVoix.recus.size(), 10u);
    EXPECT_TRUE (lumivoMuet.recus.empty());
    EXPECT_EQ (resonelVox.recus, (Recus { { "mode", 0 }, { "resonances", 60 }, { "bas", 100 }, { "haut", 20000 }, { "retrait", 0 } }));
    EXPECT_TRUE (resonelMuet.recus.empty());

    // Listens: the snare gate and the voice tools at once, the voice gate after the denoiser.
    const auto demandes = [] (const FauxFrere& f) { return f.typesRecus(); };
    EXPECT_EQ (demandes (portaneCaisse), (std::vector<std::string> { "ecoute-chef" }));
    EXPECT_EQ (portaneCaisse.messages[0]["instrument"].toString(), "caisse");
    EXPECT_EQ (demandes (souflanVoix), (std::vector<std::string> { "ecoute-chef" }));
    EXPECT_EQ (demandes (justelVoix), (std::vector<std::string> { "ecoute-chef" }));
    EXPECT_TRUE (portaneVoix.messages.empty());
    EXPECT_TRUE (portanePad.messages.empty());
    // The key is the waiting gate and the value the denoiser it waits for.
    EXPECT_EQ (acces().ecoutesFreres.ecoutesDifferees, (std::map<int, int> { { portaneVoix.numero (chef()), souflanVoix.numero (chef()) } }));
    // The instrument is kept with the postponed request, so it can be sent later without looking
    // up the track again.
    EXPECT_EQ (acces().ecoutesFreres.instrumentsEcoute[portaneVoix.numero (chef())], "voix");
    EXPECT_EQ (acces().ecoutesFreres.souflansEcoute, (std::vector<int> { souflanVoix.numero (chef()) }));

    // Members are numbered in the order of their first messages, which the fakes race for.
    auto lumivosAttendus = std::vector<int> { lumivoVoix.numero (chef()), lumivoMuet.numero (chef()) };
    std::sort (lumivosAttendus.begin(), lumivosAttendus.end());
    // The silent Lumivo is listed too, as it sits on a voice track, even though nothing was set on
    // it.
    EXPECT_EQ (acces().entendu.voixLumivo, lumivosAttendus);
    // Nine plugins were changed: the snare's Collane, Frappel, two Grassel, three Portane, Souflan
    // and one Lumivo. The Justel, the Tom's gate and the silent Lumivo do not count, and Resonel
    // has its own total.
    EXPECT_EQ (mix().lireSuivi().nbRoles, 9);
    EXPECT_EQ (mix().lireSuivi().nbResonel, 1);
    EXPECT_EQ (acces().entendu.notesPrecoces, (std::vector<std::string> { "Portane sur « Tom 1 » : déjà réglé par toi, pas touché." }));

    // Every value set is given back as it was read.
    size_t envoyes = 0;

    for (auto* f : tous)
        envoyes += f->recus.size();

    // One entry for each value sent, 39 in all, in both the list of what was set and the list of
    // what was there before.
    EXPECT_EQ (acces().entendu.reglagesEcoute.size(), envoyes);
    EXPECT_EQ (acces().entendu.avantEcoute.size(), envoyes);

    for (auto* f : tous)
        f->recus.clear();

    acces().restaurerEcoute();
    toutRecu (toutLeMonde);
    EXPECT_EQ (frappelKick.recus, (Recus { { "attaque", 0 }, { "sustain", 0 }, { "vitesse", 50 }, { "focus", 0 }, { "sortie", 0 }, { "mix", 100 }, { "clip", 1 } }));
    // Only the two values that were changed come back, not the plugin's ten.
    EXPECT_EQ (souflanVoix.recus, (Recus { { "reduction", 12 }, { "ronflement", 0 } }));

    // The family of a track: the proposal's when it has one, else from the name.
    acces().conclusions.famillesPistes = { Famille::Accords };
    // The single entry covers position 0 and wins over the name "Kick". Position 3 is past the end
    // of the list, so the name "Vox" decides.
    EXPECT_EQ (acces().familleDePiste (0, "Kick"), Famille::Accords);
    EXPECT_EQ (acces().familleDePiste (3, "Vox"), Famille::Voix);
}
