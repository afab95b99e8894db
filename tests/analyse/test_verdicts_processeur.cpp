// From audio to verdicts: generated mixes played offline through the processor, the analysis
// thread's snapshot read back, the verdict rules applied to it, and the same lines shown by the
// window's own refresh once 3 s of the track are analysed (the waiting message before).

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "analyse/JaugeronProcessor.h"
#include "analyse/Verdicts.h"
#include "editeur/JaugeronEditor.h"
#include "tests/analyse/AccesEssaiProcesseur.h"
#include "tests/analyse/signaux_essai.h"
#include "tests/reseau/OutilsLien.h"

namespace
{
    constexpr double frequence = 48000.0;
    constexpr int tailleBloc = 512;
    constexpr double deuxPi = 2.0 * 3.14159265358979323846;

    const char* const texteAttente = "Lance la lecture dans ton logiciel : le diagnostic s'écrit après "
                                     "quelques secondes d'écoute.";

    struct Stereo
    {
        std::vector<float> gauche, droite;
    };

    /** A centre of pink noise rolled off above 1.2 kHz (as music is) with a 55 Hz bass and a
        2.5 kHz lead, and sides of the same colour kept out of the bass by a 300 Hz high-pass; `gain` scales
        the whole mix, `ecreter` clips it at full scale. */
    Stereo mix (double secondes, double gain, bool ecreter)
    {
        const auto n = (size_t) std::llround (secondes * frequence);
        Stereo s { std::vector<float> (n), std::vector<float> (n) };
        essai::Rose centre (11), cotes (12);
        const double aHaut = std::exp (-deuxPi * 300.0 / frequence);
        const double aBas = std::exp (-deuxPi * 1200.0 / frequence);
        double precedent = 0.0, passeHaut = 0.0, passeBas = 0.0, passeBasCotes = 0.0;

        for (size_t i = 0; i < n; ++i)
        {
            const double t = (double) i / frequence;
            passeBasCotes = aBas * passeBasCotes + (1.0 - aBas) * cotes.suivant();
            passeHaut = aHaut * (passeHaut + passeBasCotes - precedent);
            precedent = passeBasCotes;
            passeBas = aBas * passeBas + (1.0 - aBas) * centre.suivant();

            const double m = 1.5 * passeBas + 0.08 * std::sin (deuxPi * 55.0 * t) + 0.01 * std::sin (deuxPi * 2500.0 * t);
            const double c = 0.8 * passeHaut;
            double g = gain * (m + c), d = gain * (m - c);

            if (ecreter)
            {
                g = juce::jlimit (-1.0, 1.0, g);
                d = juce::jlimit (-1.0, 1.0, d);
            }

            s.gauche[i] = (float) g;
            s.droite[i] = (float) d;
        }

        return s;
    }

    struct Fenetre
    {
        Fenetre()
        {
            editeur.reset (dynamic_cast<JaugeronEditor*> (processeur.createEditor()));
            processeur.setNonRealtime (true);   // no drops: the audio thread waits for room
            processeur.setRateAndBufferSizeDetails (frequence, tailleBloc);
            processeur.prepareToPlay (frequence, tailleBloc);
        }

        ~Fenetre()   { editeur.reset(); }

        /** Plays samples [debut, fin) of the mix, in blocks as a host would. */
        void jouer (const Stereo& s, size_t debut, size_t fin)
        {
            juce::AudioBuffer<float> bloc (2, tailleBloc);
            juce::MidiBuffer midi;

            for (size_t i = debut; i < fin; i += tailleBloc)
            {
                const int n = (int) std::min<size_t> (tailleBloc, fin - i);
                bloc.setSize (2, n, false, false, true);
                bloc.copyFrom (0, 0, s.gauche.data() + i, n);
                bloc.copyFrom (1, 0, s.droite.data() + i, n);
                processeur.processBlock (bloc, midi);
            }
        }

        /** The snapshot once the analysis thread has taken everything played (it publishes
            every 80 ms); the message loop runs meanwhile, so the window's timer refreshes too. */
        InstantaneAnalyse attendre (double secondes)
        {
            InstantaneAnalyse a;
            const bool pret = essai::attendreQue ([&]
            {
                a = processeur.lireAnalyse();
                return AccesEssaiProcesseur (processeur).file.enAttente() == 0 && std::abs (a.secondesAnalysees - secondes) < 1e-6;
            }, 30000.0);

            EXPECT_TRUE (pret) << a.secondesAnalysees;
            return a;
        }

        JaugeronProcessor processeur;
        std::unique_ptr<JaugeronEditor> editeur;
    };

    std::vector<std::string> textes (const std::vector<Verdict>& v)
    {
        std::vector<std::string> t;

        for (const auto& x : v)
            t.push_back (std::to_string (x.gravite) + " " + x.texte);

        return t;
    }

    bool ecrirePng (const juce::Image& image, const juce::String& nom)
    {
        auto dossier = juce::File::getCurrentWorkingDirectory().getChildFile ("images-verdicts-processeur");
        dossier.createDirectory();
        const auto fichier = dossier.getChildFile (nom + ".png");
        fichier.deleteFile();
        juce::FileOutputStream flux (fichier);
        juce::PNGImageFormat png;
        return flux.openedOk() && png.writeImageToStream (image, flux);
    }

    struct Debut
    {
        int gravite;
        std::string texte;      // the line's start, up to its first number
    };
}

//==============================================================================
TEST (VerdictsProcesseur, unMixJoueDonneSesPremieresLignesApresTroisSecondes)
{
    // The whole list, each line by its start up to its first number.
    struct Cas
    {
        const char* nom;
        double gain;
        bool ecreter;
        std::vector<Debut> lignes;
    };

    const Cas cas[] = {
        { "trop-fort-ecrete", 8.0, true,            // about -0.6 LUFS, +0.9 dB true peak, crest 1.5 dB
          { { 2, "Ton master est très fort (" },
            { 1, "La crête touche ou dépasse le zéro (" },
            { 2, "Très peu de dynamique (facteur de crête " },
            { 0, "Image stéréo saine et compatible mono (corrélation " } } },
        { "sain", 0.6, false,                       // about -16.6 LUFS, -3.9 dB true peak, correlation 0.88
          { { 0, "Loudness cohérent avec les plateformes (" },
            { 0, "Marge avant saturation correcte (crête estimée à " },
            { 0, "Dynamique préservée (facteur de crête " },
            { 0, "Image stéréo saine et compatible mono (corrélation " },
            { 3, "Aucun défaut mesurable détecté. Attention : ça ne veut pas dire que le mix est bon." } } },
    };

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.nom);
        const auto s = mix (3.0, c.gain, c.ecreter);
        const size_t deuxSecondesEtDemie = (size_t) (2.5 * frequence);

        Fenetre f;
        auto& e = *f.editeur;
        const auto& liste = e.lireListeVerdicts();

        // 2.5 s: measured, but too short to be judged.
        f.jouer (s, 0, deuxSecondesEtDemie);
        auto a = f.attendre (2.5);
        EXPECT_TRUE (a.mesuresMorceau.valide);
        EXPECT_LT (a.mesuresMorceau.duree, 3.0);
        e.rafraichir();
        EXPECT_TRUE (liste.lireVerdicts().empty());
        EXPECT_EQ (liste.lireMessageVide().toStdString(), std::string (texteAttente));

        // 3 s: the verdicts of the whole track.
        f.jouer (s, deuxSecondesEtDemie, s.gauche.size());
        a = f.attendre (3.0);
        const auto& m = a.mesuresMorceau;
        ASSERT_TRUE (m.valide);
        EXPECT_GE (m.duree, 3.0);
        EXPECT_FALSE (a.pertes);
        EXPECT_TRUE (m.stereo);

        const auto verdicts = construireVerdicts (m, nullptr, f.processeur.modeVoix.load());
        ASSERT_EQ (verdicts.size(), c.lignes.size()) << textes (verdicts).back();

        for (size_t i = 0; i < c.lignes.size(); ++i)
        {
            SCOPED_TRACE ("ligne " + std::to_string (i + 1) + " : " + verdicts[i].texte);
            EXPECT_EQ (verdicts[i].gravite, c.lignes[i].gravite);
            EXPECT_EQ (verdicts[i].texte.rfind (c.lignes[i].texte, 0), 0u);
        }

        // The numbers are the snapshot's own, in the verdict format.
        const auto contient = [] (const std::string& texte, std::string avant, const std::string& nombre, const char* apres)
        {
            avant.append (nombre).append (apres);
            return texte.find (avant) != std::string::npos;
        };

        EXPECT_TRUE (contient (verdicts[0].texte, "(", formaterNombre (m.loudness, 1), " LUFS")) << verdicts[0].texte;
        EXPECT_TRUE (contient (verdicts[2].texte, "crête ", formaterNombre (m.facteurCrete, 1), " dB)")) << verdicts[2].texte;

        // The window's refresh shows the same list.
        e.rafraichir();
        EXPECT_EQ (textes (liste.lireVerdicts()), textes (verdicts));
        EXPECT_TRUE (liste.lireMessageVide().isEmpty());
        EXPECT_GT (liste.getHeight(), 40);

        ecrirePng (e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f), juce::String ("fenetre-") + c.nom);
    }
}
