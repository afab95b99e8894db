// The test host's window mode: the module's editor through the VST3 boundary in a real X window,
// a file played through the module, screenshots of the window and the state chunk, and commands
// on the standard input so that a script can click with the real pointer in between.

#include "HoteFenetre.h"

#include "HoteEssai.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <string>

#if ! JUCE_WINDOWS
 #include <poll.h>
 #include <unistd.h>
#endif

namespace
{
    /** Reads a rectangle of a top-level window as it is painted, child windows included, so the
        module's embedded editor too: on Linux from the X server, on Windows from the window's own
        surface (GDI). Defined at the end of this file, after the system's headers, whose macros
        would clash with the framework's names. */
    juce::Image capturerFenetre (void* fenetre, juce::Rectangle<int> zone, juce::String& erreur);

    /** True once the module's window is embedded and shown inside this top-level window: every
        shown window below it is w x h (the embedding host and the module's own). */
    bool incrustationFaite (void* fenetre, int w, int h);

    constexpr double frequenceDemo = 48000.0;
    constexpr int tailleBloc = 512;
    constexpr int blocsParTranche = 24;        // about 0.25 s of audio per 20 ms tick
    constexpr int periodeMs = 20;
    constexpr double apparitionMaxMs = 30000.0; // past this the window is taken as it is

    struct OptionsFenetre
    {
        juce::String chemin;
        bool fenetre = false;
        juce::File demo, jouer, capture, etat;
        double secondesDemo = 8.0;
        double secondesSilence = 0.0;   // digital silence played after the file, transport running
        int attenteMs = 1500;
        bool commandes = false;
        bool vueDirecte = false;
    };

    juce::File fichierArgument (const juce::String& texte)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (texte);
    }

    bool lireOptions (const juce::StringArray& a, OptionsFenetre& o, juce::String& erreur)
    {
        for (int i = 0; i < a.size(); ++i)
        {
            const auto& x = a[i];
            const bool aSuivant = i + 1 < a.size();
            const auto suivant = aSuivant ? a[i + 1] : juce::String();
            const bool avecValeur = x == "--ecrire-demo" || x == "--secondes" || x == "--jouer" || x == "--capture"
                                 || x == "--etat" || x == "--attente" || x == "--silence";

            if (avecValeur && ! aSuivant)
            {
                erreur = "valeur manquante apres " + x;
                return false;
            }

           #if JUCE_WINDOWS
            if (x == "--commandes")
            {
                erreur = "--commandes : sous Linux seulement";
                return false;
            }
           #endif

            if (x == "--fenetre")             o.fenetre = true;
            else if (x == "--commandes")      o.commandes = true;
            else if (x == "--vue-direct")     o.vueDirecte = true;
            else if (x == "--ecrire-demo")    o.demo = fichierArgument (suivant);
            else if (x == "--secondes")       o.secondesDemo = juce::jlimit (1.0, 600.0, suivant.getDoubleValue());
            else if (x == "--jouer")          o.jouer = fichierArgument (suivant);
            else if (x == "--capture")        o.capture = fichierArgument (suivant);
            else if (x == "--etat")           o.etat = fichierArgument (suivant);
            else if (x == "--attente")        o.attenteMs = juce::jlimit (0, 60000, suivant.getIntValue());
            else if (x == "--silence")        o.secondesSilence = juce::jlimit (0.0, 600.0, suivant.getDoubleValue());
            else if (x.startsWith ("--"))     { erreur = "option inconnue : " + x; return false; }
            else                              o.chemin = x;

            if (avecValeur)
                ++i;
        }

        return true;
    }

    using TeteLecture = hote::TeteLecture;

    class FenetreHote final : public juce::DocumentWindow
    {
    public:
        explicit FenetreHote (std::function<void()> fermer)
            : DocumentWindow ("Vernalux", juce::Colours::black, DocumentWindow::closeButton),
              surFermeture (std::move (fermer))
        {
            setUsingNativeTitleBar (true);
            setResizable (false, false);
        }

        void closeButtonPressed() override   { surFermeture(); }

    private:
        std::function<void()> surFermeture;
    };

    void repondre (const juce::String& ligne)
    {
        std::cout << ligne << std::endl;
    }

    //==============================================================================
    /** One run of the window mode, on the message thread. */
    class Session final : private juce::Timer
    {
    public:
        explicit Session (const OptionsFenetre& o) : options (o) {}

        int executer()
        {
            juce::String erreur;
            instance = hote::charger (options.chemin, frequenceDemo, tailleBloc, erreur);

            if (instance == nullptr)
            {
                repondre ("Chargement impossible : " + erreur);
                return 1;
            }

            if (options.jouer != juce::File() && ! ouvrirFichier (erreur))
            {
                repondre (erreur);
                return 1;
            }

            instance->setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
            instance->setPlayHead (&tete);
            instance->setNonRealtime (true);   // the file plays faster than real time: wait, never drop
            instance->setRateAndBufferSizeDetails (tete.frequence, tailleBloc);
            instance->prepareToPlay (tete.frequence, tailleBloc);

            if (options.vueDirecte && ! choisirVueDirecte (erreur))
            {
                repondre (erreur);
                return fermerTout (1);
            }

            editeur.reset (instance->createEditorIfNeeded());

            if (editeur == nullptr)
            {
                repondre ("Le module n'a pas de fenetre.");
                return fermerTout (1);
            }

            tailleDemandee = { editeur->getWidth(), editeur->getHeight() };
            fenetre = std::make_unique<FenetreHote> ([this] { terminer (0); });
            fenetre->setContentNonOwned (editeur.get(), true);
            fenetre->setTopLeftPosition (40, 40);
            fenetre->setVisible (true);
            fenetre->toFront (true);

            debutEtapeMs = juce::Time::getMillisecondCounterHiRes();
            startTimer (periodeMs);
            juce::MessageManager::getInstance()->runDispatchLoop();
            return fermerTout (code);
        }

    private:
        enum class Etape { apparition, lecture, attente, commandes };

        void timerCallback() override
        {
            const double ecoule = juce::Time::getMillisecondCounterHiRes() - debutEtapeMs;

            switch (etape)
            {
                case Etape::apparition:
                    // Time for the window manager and the module's own window to map and
                    // paint, then the embedding checked.
                    if ((ecoule >= 500.0 && fenetrePrete()) || ecoule >= apparitionMaxMs)
                        passerA (lecteur != nullptr ? Etape::lecture : Etape::attente);
                    break;

                case Etape::lecture:
                    if (! jouerTranche())
                        passerA (Etape::attente);
                    break;

                case Etape::attente:
                    if (ecoule >= options.attenteMs)
                        finirAttente();
                    break;

                case Etape::commandes:
                    lireCommandes();
                    break;
            }
        }

        /** The module's window is mapped, embedded and at the size the module asked for.
            Under load the embedding can first read the module's X window before the module has
            sized it, and shrink the view to that: the size the module asked for is given back,
            as a host does when it opens a view. */
        bool fenetrePrete()
        {
            auto* pair = fenetre->getPeer();

            if (pair == nullptr || ! editeur->isShowing())
                return false;

            if (editeur->getWidth() != tailleDemandee.x || editeur->getHeight() != tailleDemandee.y)
            {
                editeur->setSize (tailleDemandee.x, tailleDemandee.y);
                return false;
            }

            return incrustationFaite (pair->getNativeHandle(), tailleDemandee.x, tailleDemandee.y);
        }

        void passerA (Etape e)
        {
            etape = e;
            debutEtapeMs = juce::Time::getMillisecondCounterHiRes();
        }

        bool ouvrirFichier (juce::String& erreur)
        {
            formats.registerBasicFormats();
            lecteur.reset (formats.createReaderFor (options.jouer));

            if (lecteur == nullptr || lecteur->sampleRate <= 0.0)
            {
                erreur = "Fichier audio illisible : " + options.jouer.getFullPathName();
                return false;
            }

            tete.frequence = lecteur->sampleRate;
            finLecture = lecteur->lengthInSamples + (juce::int64) std::llround (options.secondesSilence * tete.frequence);
            return true;
        }

        /** "En direct" through the module's state chunk, as a host restoring a session does. */
        bool choisirVueDirecte (juce::String& erreur)
        {
            juce::MemoryBlock etat;
            instance->getStateInformation (etat);
            auto arbre = hote::arbreEtat (etat);

            if (! arbre.isValid())
            {
                erreur = "etat du module illisible";
                return false;
            }

            arbre.setProperty ("vueDirect", true, nullptr);
            const auto chunk = hote::etatHote (arbre);
            instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
            return true;
        }

        /** Plays the next slice of the file, then of the silence after it; false once it has
            all gone through. */
        bool jouerTranche()
        {
            juce::AudioBuffer<float> bloc (2, tailleBloc);
            juce::MidiBuffer midi;
            tete.joue = true;

            for (int b = 0; b < blocsParTranche; ++b)
            {
                const auto reste = finLecture - tete.position;

                if (reste <= 0)
                {
                    // The transport stops: the window shows a finished playback.
                    tete.joue = false;
                    bloc.clear();
                    instance->processBlock (bloc, midi);
                    return false;
                }

                const int n = (int) juce::jmin ((juce::int64) tailleBloc, reste);
                const auto dansFichier = juce::jmin ((juce::int64) n, lecteur->lengthInSamples - tete.position);
                bloc.setSize (2, n, false, false, true);
                bloc.clear();

                if (dansFichier > 0)
                    lecteur->read (&bloc, 0, (int) dansFichier, tete.position, true, true);

                instance->processBlock (bloc, midi);
                tete.position += n;
            }

            return true;
        }

        void finirAttente()
        {
            if (options.commandes)
            {
                const auto r = editeur->getScreenBounds();
                repondre ("pret " + juce::String (r.getX()) + " " + juce::String (r.getY()) + " "
                          + juce::String (r.getWidth()) + " " + juce::String (r.getHeight()));
                passerA (Etape::commandes);
                return;
            }

            bool reussi = true;
            juce::String erreur;

            if (options.capture != juce::File())
                reussi = capturer (options.capture, erreur) && reussi;

            if (reussi && options.etat != juce::File())
                reussi = ecrireEtat (options.etat, erreur);

            if (! reussi)
                repondre (erreur);

            if (options.capture != juce::File() || options.etat != juce::File())
                terminer (reussi ? 0 : 1);
            else
                stopTimer();   // stays open until its window is closed
        }

        void lireCommandes()
        {
           #if JUCE_WINDOWS
            terminer (code);   // refused with the options: no commands here
           #else
            pollfd entree { STDIN_FILENO, POLLIN, 0 };

            while (::poll (&entree, 1, 0) > 0)
            {
                char octets[1024];
                const auto lus = ::read (STDIN_FILENO, octets, sizeof (octets));

                if (lus <= 0)
                {
                    terminer (code);   // the script is gone
                    return;
                }

                tampon.append (octets, (size_t) lus);

                for (auto fin = tampon.find ('\n'); fin != std::string::npos; fin = tampon.find ('\n'))
                {
                    const auto ligne = juce::String::fromUTF8 (tampon.data(), (int) fin).trim();
                    tampon.erase (0, fin + 1);

                    if (ligne.isNotEmpty())
                        executerCommande (ligne);

                    if (! isTimerRunning())
                        return;
                }
            }
           #endif
        }

        void executerCommande (const juce::String& ligne)
        {
            const auto verbe = ligne.upToFirstOccurrenceOf (" ", false, false);
            const auto argument = fichierArgument (ligne.fromFirstOccurrenceOf (" ", false, false).trim());
            juce::String erreur;

            if (verbe == "capture")
            {
                repondre (capturer (argument, erreur) ? "capture-faite " + argument.getFullPathName() : "echec " + erreur);
            }
            else if (verbe == "etat")
            {
                repondre (ecrireEtat (argument, erreur) ? "etat-fait " + argument.getFullPathName() : "echec " + erreur);
            }
            else if (verbe == "fin")
            {
                repondre ("fin");
                terminer (code);
            }
            else
            {
                repondre ("echec commande inconnue : " + ligne);
            }
        }

        bool capturer (const juce::File& fichier, juce::String& erreur)
        {
            auto* pair = fenetre->getPeer();

            if (pair == nullptr)
            {
                erreur = "fenetre absente de l'ecran";
                return false;
            }

            const auto zone = pair->getComponent().getLocalArea (editeur.get(), editeur->getLocalBounds());
            const auto image = capturerFenetre (pair->getNativeHandle(), zone, erreur);

            if (! image.isValid())
                return false;

            fichier.deleteFile();
            juce::FileOutputStream flux (fichier);
            juce::PNGImageFormat png;

            if (! flux.openedOk() || ! png.writeImageToStream (image, flux))
            {
                erreur = "ecriture impossible : " + fichier.getFullPathName();
                return false;
            }

            return true;
        }

        bool ecrireEtat (const juce::File& fichier, juce::String& erreur)
        {
            juce::MemoryBlock etat;
            instance->getStateInformation (etat);
            const auto arbre = hote::arbreEtat (etat);

            if (! arbre.isValid() || ! fichier.replaceWithText (arbre.toXmlString()))
            {
                erreur = "etat illisible ou ecriture impossible : " + fichier.getFullPathName();
                return false;
            }

            return true;
        }

        void terminer (int c)
        {
            code = c;
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

        int fermerTout (int c)
        {
            stopTimer();

            // The editor goes before its processor, as a host must do it.
            if (fenetre != nullptr)
                fenetre->clearContentComponent();

            fenetre.reset();
            editeur.reset();

            if (instance != nullptr)
            {
                instance->releaseResources();
                instance->setPlayHead (nullptr);
            }

            instance.reset();
            return c;
        }

        const OptionsFenetre options;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        std::unique_ptr<juce::AudioProcessorEditor> editeur;
        juce::Point<int> tailleDemandee;        // the view's own size when it was created
        std::unique_ptr<FenetreHote> fenetre;
        juce::AudioFormatManager formats;
        std::unique_ptr<juce::AudioFormatReader> lecteur;
        juce::int64 finLecture = 0;             // the file's length and the silence after it, samples
        TeteLecture tete;
        Etape etape = Etape::apparition;
        double debutEtapeMs = 0.0;
        std::string tampon;
        int code = 0;
    };
}

//==============================================================================
namespace hote
{
    bool modeFenetre (const juce::StringArray& arguments)
    {
        return arguments.contains ("--fenetre") || arguments.contains ("--ecrire-demo");
    }

    int executerFenetre (const juce::StringArray& arguments)
    {
        OptionsFenetre options;
        juce::String erreur;

        if (! lireOptions (arguments, options, erreur))
        {
            repondre ("Options : " + erreur);
            return 2;
        }

        if (options.demo != juce::File())
        {
            if (! ecrireDemo (options.demo, options.secondesDemo, erreur))
            {
                repondre (erreur);
                return 1;
            }

            repondre ("Signal de demonstration : " + options.demo.getFullPathName());
        }

        if (! options.fenetre)
            return 0;

        if (options.chemin.isEmpty())
        {
            repondre ("Usage : VernaluxHote <Vernalux.vst3> --fenetre [--jouer f.wav] [--silence s] [--vue-direct] "
                      "[--attente ms] [--capture f.png] [--etat f.xml] [--commandes]");
            return 2;
        }

       #if ! JUCE_WINDOWS
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        {
            repondre ("Pas d'affichage X (DISPLAY est vide) : lance l'hote sous outils/avec-ecran.sh.");
            return 1;
        }
       #endif

        Session session (options);
        return session.executer();
    }

    bool ecrireDemo (const juce::File& fichier, double secondes, juce::String& erreur)
    {
        const int total = (int) (secondes * frequenceDemo);
        juce::AudioBuffer<float> signal (2, total);
        signal.clear();
        juce::Random aleatoire (20260101);

        const double temps = 0.5;                      // one beat at 120 BPM, s
        const double pi2 = juce::MathConstants<double>::twoPi;
        const double accords[] = { 220.0, 261.63, 329.63 };   // A minor
        double phaseKick = 0.0, passeHaut = 0.0, precedent = 0.0;

        for (int i = 0; i < total; ++i)
        {
            const double t = i / frequenceDemo;
            const double dansTemps = std::fmod (t, temps);
            const int numeroTemps = (int) (t / temps);
            const double dansCroche = std::fmod (t, temps * 0.5);

            // Kick on every beat: a falling sine.
            const double fKick = 45.0 + 75.0 * std::exp (-dansTemps * 30.0);
            phaseKick += pi2 * fKick / frequenceDemo;
            const double kick = 0.8 * std::exp (-dansTemps * 8.0) * std::sin (phaseKick);

            // Bass on the eighths.
            const double enveloppeBasse = std::exp (-dansCroche * 6.0);
            const double basse = 0.28 * enveloppeBasse * (std::sin (pi2 * 55.0 * t) + 0.3 * std::sin (pi2 * 110.0 * t));

            // Noise, high-passed by a first difference: hats on the off-beats, snare on 2 and 4.
            const double bruit = aleatoire.nextDouble() * 2.0 - 1.0;
            passeHaut = bruit - precedent;
            precedent = bruit;
            const double dansContreTemps = std::fmod (t + temps * 0.5, temps);
            const double hat = 0.12 * std::exp (-dansContreTemps * 60.0) * passeHaut;
            const double caisse = (numeroTemps % 2 == 1)
                                ? 0.3 * std::exp (-dansTemps * 18.0) * (0.7 * bruit + 0.5 * std::sin (pi2 * 180.0 * t))
                                : 0.0;

            double gauche = kick + basse + caisse + hat * 0.7;
            double droite = kick + basse + caisse + hat * 1.3 * ((numeroTemps % 4) < 2 ? 1.0 : 0.5);

            // Chords, slightly detuned between the sides for some width.
            const double enveloppeAccord = 0.6 + 0.4 * std::exp (-std::fmod (t, temps * 4.0) * 1.5);

            for (const double f : accords)
            {
                gauche += 0.05 * enveloppeAccord * std::sin (pi2 * f * 0.997 * t);
                droite += 0.05 * enveloppeAccord * std::sin (pi2 * f * 1.003 * t);
            }

            signal.setSample (0, i, (float) std::tanh (gauche));
            signal.setSample (1, i, (float) std::tanh (droite));
        }

        fichier.deleteFile();
        fichier.getParentDirectory().createDirectory();
        auto flux = std::make_unique<juce::FileOutputStream> (fichier);

        if (! flux->openedOk())
        {
            erreur = "ecriture impossible : " + fichier.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> ecrivain (wav.createWriterFor (flux.get(), frequenceDemo, 2, 24, {}, 0));

        if (ecrivain == nullptr)
        {
            erreur = "format WAV indisponible";
            return false;
        }

        flux.release();   // the writer owns it now
        return ecrivain->writeFromAudioSampleBuffer (signal, 0, total);
    }
}

//==============================================================================
#if JUCE_WINDOWS

#include <windows.h>

namespace
{
    struct Enfants
    {
        int largeur = 0, hauteur = 0;
        int montrees = 0;
        bool toutesALaTaille = true;
    };

    BOOL CALLBACK compterEnfant (HWND w, LPARAM p)
    {
        auto& e = *reinterpret_cast<Enfants*> (p);
        RECT r;

        if (IsWindowVisible (w) && GetClientRect (w, &r))
        {
            ++e.montrees;
            e.toutesALaTaille = e.toutesALaTaille && r.right - r.left == e.largeur && r.bottom - r.top == e.hauteur;
        }

        return TRUE;
    }

    bool incrustationFaite (void* fenetre, int w, int h)
    {
        Enfants e;
        e.largeur = w;
        e.hauteur = h;
        EnumChildWindows ((HWND) fenetre, compterEnfant, (LPARAM) &e);
        return e.montrees >= 2 && e.toutesALaTaille;
    }

    juce::Image capturerFenetre (void* fenetre, juce::Rectangle<int> zone, juce::String& erreur)
    {
        // The window's client area as it is painted, the module's child window in it.
        const auto image = juce::createSnapshotOfNativeWindow (fenetre);

        if (! image.isValid() || ! image.getBounds().contains (zone))
        {
            erreur = "lecture de la fenetre impossible";
            return {};
        }

        return image.getClippedImage (zone).createCopy();
    }
}

#else

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    int decalage (unsigned long masque)
    {
        int d = 0;

        while (masque != 0 && (masque & 1ul) == 0)
        {
            masque >>= 1;
            ++d;
        }

        return d;
    }

    /** Mapped windows below w (not w itself): count, and whether all are that size. */
    void parcourir (Display* affichage, Window w, int largeur, int hauteur, int& mappees, bool& toutesALaTaille)
    {
        Window racine = 0, parent = 0, *enfants = nullptr;
        unsigned int n = 0;

        if (XQueryTree (affichage, w, &racine, &parent, &enfants, &n) == 0)
            return;

        for (unsigned int i = 0; i < n; ++i)
        {
            XWindowAttributes a;

            if (XGetWindowAttributes (affichage, enfants[i], &a) == 0 || a.map_state != IsViewable)
                continue;

            ++mappees;
            toutesALaTaille = toutesALaTaille && a.width == largeur && a.height == hauteur;
            parcourir (affichage, enfants[i], largeur, hauteur, mappees, toutesALaTaille);
        }

        if (enfants != nullptr)
            XFree (enfants);
    }

    bool incrustationFaite (void* fenetre, int w, int h)
    {
        auto* affichage = XOpenDisplay (nullptr);

        if (affichage == nullptr)
            return false;

        int mappees = 0;
        bool toutesALaTaille = true;
        parcourir (affichage, (Window) (juce::pointer_sized_uint) fenetre, w, h, mappees, toutesALaTaille);
        XCloseDisplay (affichage);
        return mappees >= 2 && toutesALaTaille;
    }

    juce::Image capturerFenetre (void* fenetre, juce::Rectangle<int> zone, juce::String& erreur)
    {
        auto* affichage = XOpenDisplay (nullptr);

        if (affichage == nullptr)
        {
            erreur = "connexion X impossible";
            return {};
        }

        auto* ximage = XGetImage (affichage, (Window) (juce::pointer_sized_uint) fenetre, zone.getX(), zone.getY(),
                                  (unsigned int) zone.getWidth(), (unsigned int) zone.getHeight(), AllPlanes, ZPixmap);
        juce::Image image;

        if (ximage == nullptr)
        {
            erreur = "lecture de la fenetre impossible";
        }
        else
        {
            image = juce::Image (juce::Image::RGB, zone.getWidth(), zone.getHeight(), false);
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            const int dr = decalage (ximage->red_mask), dv = decalage (ximage->green_mask), db = decalage (ximage->blue_mask);

            for (int y = 0; y < zone.getHeight(); ++y)
                for (int x = 0; x < zone.getWidth(); ++x)
                {
                    const auto p = XGetPixel (ximage, x, y);
                    pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p & ximage->red_mask) >> dr),
                                                               (juce::uint8) ((p & ximage->green_mask) >> dv),
                                                               (juce::uint8) ((p & ximage->blue_mask) >> db)));
                }

            XDestroyImage (ximage);
        }

        XCloseDisplay (affichage);
        return image;
    }
}

#endif
