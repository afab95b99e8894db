#pragma once

// Fake peers and the engine fixture shared by the auto-mix engine and panel tests: a sibling
// plug-in or the companion program on the real member side of the link, and a processor whose
// engine reads the test's clock, with audio played into it or not. Main (message) thread only,
// like essai::attendreQue.

#include <gtest/gtest.h>

#include "analyse/JaugeronProcessor.h"
#include "mixauto/ChefMix.h"
#include "tests/analyse/AccesEssaiProcesseur.h"
#include "tests/mixauto/AccesEssaiMix.h"
#include "reseau/Chef.h"
#include "reseau/Membre.h"
#include "tests/reseau/OutilsLien.h"
#include "analyse/TexteUtf8.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace essai
{
    using Valeurs = std::vector<std::pair<const char*, float>>;     // parameter id, plain value
    using Recus = std::vector<std::pair<std::string, float>>;       // parameter id, value set

    /** One announced parameter whose plain value is brut (the normalised value is left at 0.5). */
    inline juce::var parametre (const char* id, float brut)
    {
        return kolmeri::reseau::objetVar ({ { "id", id }, { "nom", id }, { "texte", juce::String (brut) }, { "valeur", 0.5 },
                                            { "pas", 0 }, { "brut", (double) brut } });
    }

    /** A parameter array given whole, as it goes into "bonjour" (see FauxFrere). Built from a
        juce::var only, never from a brace list, so that a brace list given to FauxFrere always
        means Valeurs. */
    struct Annonce
    {
        template <typename Var, typename = std::enable_if_t<std::is_same_v<std::decay_t<Var>, juce::var>>>
        explicit Annonce (Var&& tableauParametres) : parametres (std::forward<Var> (tableauParametres)) {}

        juce::var parametres;
    };

    /** A sibling plug-in or the companion program (role "table"), on the real member side of the
        link. It records every "regler" and every other leader message; callbacks come on the
        message thread. The parameter array is read on the member's own thread, hence the lock. */
    class FauxFrere
    {
    public:
        /** Announces one parameter a value (essai::parametre); none by default. */
        FauxFrere (const char* plugin, const char* piste, const Valeurs& valeurs = {}, const char* role = "plugin")
            : FauxFrere (plugin, piste, Annonce { tableau (valeurs) }, role)
        {
        }

        FauxFrere (const char* plugin, const char* piste, Annonce annonce, const char* role = "plugin")
            : parametres (std::move (annonce.parametres))
        {
            membre.plugin = plugin;
            membre.role = role;
            membre.id = juce::String (plugin) + "-" + piste;
            membre.version = "1.0";
            membre.logiciel = "Hote";
            membre.changerPiste (piste);
            membre.fournisseurParametres = [this] { const std::lock_guard<std::mutex> l (verrou); return parametres; };
            membre.surBrut = [this] (const juce::String& id, float v)
            {
                const std::lock_guard<std::mutex> l (verrouRecus);
                recus.push_back ({ id.toStdString(), v });
            };
            membre.surValeur = [this] (const juce::String& id, float v) { normalises.push_back ({ id.toStdString(), v }); };
            membre.surMessage = [this] (const juce::var& m)
            {
                // The tests' own marker (toutRecu) is neither recorded nor answered.
                if (m["type"].toString() == typeMarque)
                {
                    derniereMarque = (int) m["k"];
                    return;
                }

                messages.push_back (m);

                if (reagir)
                    reagir (m);
            };
            membre.startThread();
        }

        /** The next announcements carry this array. */
        void remplacerParametres (juce::var tableauParametres)
        {
            const std::lock_guard<std::mutex> l (verrou);
            parametres = std::move (tableauParametres);
        }

        /** This member's number at the leader; 0 while it is not listed. */
        int numero (const kolmeri::reseau::Chef& chef) const
        {
            for (const auto& m : chef.listeMembres())
                if (m.id == membre.id)
                    return m.numero;

            return 0;
        }

        /** Sends and pumps until the leader holds it as this member's last message. */
        void publier (const kolmeri::reseau::Chef& chef, const juce::var& message)
        {
            membre.envoyer (message);
            const auto texte = juce::JSON::toString (message, true);
            ASSERT_TRUE (attendreQue ([&]
            {
                for (const auto& m : chef.listeMembres())
                    if (m.id == membre.id && juce::JSON::toString (m.dernierMessage, true) == texte)
                        return true;

                return false;
            }));
        }

        /** A copy of recus taken under its lock. */
        Recus brutsRecus()
        {
            const std::lock_guard<std::mutex> l (verrouRecus);
            return recus;
        }

        /** The plain values received for one id, in order. */
        std::vector<float> valeurs (const std::string& id)
        {
            std::vector<float> v;

            for (const auto& [p, x] : brutsRecus())
                if (p == id)
                    v.push_back (x);

            return v;
        }

        /** The last plain value set for that id; NaN when never set. */
        float dernier (const std::string& id) const
        {
            float v = std::numeric_limits<float>::quiet_NaN();

            for (const auto& [cle, valeur] : recus)
                if (cle == id)
                    v = valeur;

            return v;
        }

        /** The "type" of every leader message received, in order. */
        std::vector<std::string> typesRecus() const
        {
            std::vector<std::string> types;

            for (const auto& m : messages)
                types.push_back (m["type"].toString().toStdString());

            return types;
        }

        static constexpr const char* typeMarque = "marque-essai";

        std::function<void (const juce::var&)> reagir;      // called after each message is recorded
        Recus recus;                                        // "regler" with "brut", in order
        Recus normalises;                                   // "regler" with "valeur" only, in order
        std::vector<juce::var> messages;                    // every other leader message
        int derniereMarque = 0;                             // "k" of the last marker received

    private:
        static juce::var tableau (const Valeurs& valeurs)
        {
            juce::Array<juce::var> t;

            for (const auto& [id, v] : valeurs)
                t.add (parametre (id, v));

            return t;
        }

        std::mutex verrou, verrouRecus;
        juce::var parametres;

    public:
        kolmeri::reseau::Membre membre;     // last: stopped before the rest goes
    };

    /** Pumps until the leader lists n members; with annoncesCompletes, until each one has also
        announced a non-empty parameter array. */
    inline void attendreMembres (const kolmeri::reseau::Chef& chef, size_t n, bool annoncesCompletes = false)
    {
        ASSERT_TRUE (attendreQue ([&]
        {
            const auto liste = chef.listeMembres();

            if (liste.size() != n)
                return false;

            if (annoncesCompletes)
                for (const auto& m : liste)
                    if (m.parametres.size() == 0)
                        return false;

            return true;
        }, 10000.0));
    }

    /** Sends each fake a marker through the leader and pumps until every marker is back: all
        that the leader sent those fakes before has then arrived (one connection each, in order).
        This is how a test checks that nothing else came. */
    inline void toutRecu (kolmeri::reseau::Chef& chef, const std::vector<FauxFrere*>& freres)
    {
        static int compteur = 0;
        const int k = ++compteur;

        for (auto* f : freres)
            chef.envoyerA (f->numero (chef), kolmeri::reseau::objetVar ({ { "type", FauxFrere::typeMarque }, { "k", k } }));

        EXPECT_TRUE (attendreQue ([&]
        {
            for (auto* f : freres)
                if (f->derniereMarque != k)
                    return false;

            return true;
        }, 10000.0)) << "marker " << k;
    }

    /** A processor with its leader and engine; the engine reads t (ms) as its clock and counts
        its change notices: mix() is the engine as the panel sees it, acces() its steps and state.
        Derived fixtures call SetUp and TearDown of this one first. */
    class MoteurEssai : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_NE (processeur.chefMix, nullptr);
            AccesEssaiProcesseur (processeur).periodePublicationMs = 0.0;     // a snapshot after each pass: the engine's clock runs faster than 80 ms
            mix().horloge = [this] { return t; };
            mix().surChangement = [this] { ++changements; };
        }

        void TearDown() override   { mix().surChangement = nullptr; }

        ChefMix& mix()                      { return *processeur.chefMix; }
        AccesEssaiMix acces()               { return AccesEssaiMix (mix()); }
        kolmeri::reseau::Chef& chef()       { return *processeur.chef; }

        void attendreMembres (size_t n, bool annoncesCompletes = false)   { essai::attendreMembres (chef(), n, annoncesCompletes); }

        /** Pumps until the fake has received that many "regler", then until a marker sent after
            them is back, so that an extra one sent before it is caught too. */
        void attendreRecus (FauxFrere& f, size_t n)
        {
            EXPECT_TRUE (attendreQue ([&] { return f.recus.size() >= n; })) << f.recus.size() << " / " << n;
            toutRecu (f);
        }

        /** The same for the other leader messages. */
        void attendreMessages (FauxFrere& f, size_t n)
        {
            EXPECT_TRUE (attendreQue ([&] { return f.messages.size() >= n; })) << f.messages.size() << " / " << n;
            toutRecu (f);
        }

        /** Everything the leader has sent these fakes so far has arrived (essai::toutRecu). */
        void toutRecu (const std::vector<FauxFrere*>& freres)      { essai::toutRecu (chef(), freres); }
        void toutRecu (FauxFrere& f)                                { essai::toutRecu (chef(), { &f }); }

        /** Pumps until the fake has been told to set that many values. */
        static void attendreReglages (const FauxFrere& f, size_t n)
        {
            EXPECT_TRUE (attendreQue ([&] { return f.recus.size() >= n; })) << f.recus.size() << " / " << n;
        }

        /** Pumps until the snapshot says the transport is playing, or not. */
        void attendreTransport (bool joue)
        {
            ASSERT_TRUE (attendreQue ([&] { AccesEssaiProcesseur (processeur).reveillerAnalyse(); return processeur.lireAnalyse().enLecture == joue; }, 20000.0));
        }

        /** Pumps until the analysis has published all that was played and every restart asked
            for: what the engine reads next is the audio since its last restart. */
        void rattraperAnalyse()
        {
            AccesEssaiProcesseur acces (processeur);
            ASSERT_TRUE (attendreQue ([&]
            {
                acces.reveillerAnalyse();
                return acces.file.marqueRedemarrage() < 0 && processeur.lireAnalyse().echantillonsLus == acces.file.ecrits();
            }, 20000.0)) << processeur.lireAnalyse().echantillonsLus << " / " << acces.file.ecrits();
        }

        JaugeronProcessor processeur;
        double t = 1.0e6;
        int changements = 0;
    };

    /** One host track: what the companion program lists, and the sine it plays. */
    struct PisteHote
    {
        int id;
        const char* nom;
        double db;                  // fader, as listed
        double niveau;              // dBFS peak of its sine after the fader
        double hz;
        bool avecValeur = false;    // the inventory gives its fader position too
    };

    /** The host's transport as the processor sees it: playing or not, 30 s into the song (far
        from the start: no automatic restart). Read on the audio thread. */
    struct FausseTete final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo p;
            p.setIsPlaying (joue.load());
            p.setTimeInSeconds (30.0);
            return p;
        }

        std::atomic<bool> joue { false };
    };

    /** MoteurEssai with audio played in: the processor on the fake transport, prepared offline (so
        nothing is dropped) for 48 kHz blocks of one tick (50 ms). */
    class MoteurAudio : public MoteurEssai
    {
    protected:
        static constexpr double frequence = 48000.0;
        static constexpr int echantillonsParTic = 2400;

        void SetUp() override
        {
            MoteurEssai::SetUp();
            processeur.setPlayHead (&tete);
            processeur.setNonRealtime (true);
            processeur.setRateAndBufferSizeDetails (frequence, echantillonsParTic);
            processeur.prepareToPlay (frequence, echantillonsParTic);
        }

        void TearDown() override
        {
            MoteurEssai::TearDown();
            processeur.setPlayHead (nullptr);
        }

        /** One tick of stereo silence. */
        static juce::AudioBuffer<float> blocSilencieux()
        {
            juce::AudioBuffer<float> bloc (2, echantillonsParTic);
            bloc.clear();
            return bloc;
        }

        /** Adds to the block a sine of that peak (dBFS) and frequency (Hz), in phase with what was
            played before; the right channel at droite times the left. One sine and cosine per
            block, then a rotation per sample: a sine per sample was most of these tests' time.
            Over a tick the rotation stays within 1e-12 of the sine. */
        void ajouterSinus (juce::AudioBuffer<float>& bloc, double niveau, double hz, float droite = 1.0f) const
        {
            const double a = std::pow (10.0, niveau / 20.0);
            const double pas = 2.0 * juce::MathConstants<double>::pi * hz / frequence;
            const double cosPas = std::cos (pas), sinPas = std::sin (pas);
            double s = std::sin (pas * (double) position), c = std::cos (pas * (double) position);
            float* gauche = bloc.getWritePointer (0);
            float* droit = bloc.getWritePointer (1);

            for (int i = 0; i < bloc.getNumSamples(); ++i)
            {
                const auto v = (float) (a * s);
                gauche[i] += v;
                droit[i] += droite * v;

                const double suivant = s * cosPas + c * sinPas;
                c = c * cosPas - s * sinPas;
                s = suivant;
            }
        }

        /** Plays the block into the processor; what follows starts after it. */
        void jouer (juce::AudioBuffer<float>& bloc)
        {
            juce::MidiBuffer midi;
            position += bloc.getNumSamples();
            processeur.processBlock (bloc, midi);
        }

        FausseTete tete;
        juce::int64 position = 0;       // samples played so far
    };
}
