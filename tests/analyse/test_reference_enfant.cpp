// The reader program as the host sees it: one that misbehaves in every way it can ends in an
// error text and leaves nothing behind, loads stopped, repeated and run side by side leave no
// process or descriptor, and the program dies with its host.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lecture/LectureReference.h"
#include "tests/analyse/fautes_lecteur.h"
#include "tests/analyse/fichiers_reference.h"

extern char** environ;

namespace
{
    using essai::sousSanitizer;

    /** This process's children, ended but not reaped ones included. */
    std::vector<int> enfants()
    {
        std::vector<int> v;
        const auto moi = ::getpid();

        if (auto* d = ::opendir ("/proc"))
        {
            while (auto* e = ::readdir (d))
            {
                const auto stat = juce::File ("/proc/" + juce::String (e->d_name) + "/stat").loadFileAsString();
                // pid (name) state ppid ...: the name may hold spaces, so read after its last ')'.
                const auto apres = stat.fromLastOccurrenceOf (")", false, false).trim();
                const auto champs = juce::StringArray::fromTokens (apres, " ", "");

                if (champs.size() > 1 && champs[1].getIntValue() == moi)
                    v.push_back (juce::String (e->d_name).getIntValue());
            }

            ::closedir (d);
        }

        return v;
    }

    int descripteurs()
    {
        return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*");
    }

    /** The environment variable for one scope. */
    struct Variable
    {
        Variable (const char* n, const char* valeur) : nom (n)   { ::setenv (nom, valeur, 1); }
        ~Variable()                                             { ::unsetenv (nom); }
        const char* nom;
    };

    struct Dossier
    {
        juce::File d = essai::dossierEssai ("enfant");
        ~Dossier()   { d.deleteRecursively(); }
        juce::File operator/ (const char* nom) const   { return d.getChildFile (nom); }
    };

    juce::File fichierCourt (const Dossier& d)
    {
        const auto f = d / "court.wav";

        if (! f.existsAsFile())
        {
            EXPECT_TRUE (essai::ecrireWav (f, 48000.0, essai::bruit (2, 48000 * 3, 7, 0.3f)));
        }

        return f;
    }

    juce::File fichierLong (const Dossier& d)
    {
        const auto f = d / "long.wav";

        if (! f.existsAsFile())
        {
            EXPECT_TRUE (essai::ecrireWav (f, 48000.0, essai::bruit (2, 48000 * 600, 9, 0.3f)));
        }

        return f;
    }
}

// Whatever the program does, the host ends in the text that fits, without waiting past the
// deadlines, and nothing of the program is left.
TEST (ReferenceEnfant, unLecteurQuiSeConduitMalFinitEnErreur)
{
    Dossier d;
    const auto f = fichierCourt (d);
    const auto fdAvant = descripteurs();
    const auto cas = essai::fautesLecteur (! sousSanitizer);

    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.faute);
        const Variable v ("VERNALUX_ESSAI_LECTEUR", c.faute);
        essai::verifierFaute (c, f, enfants);
        EXPECT_EQ (descripteurs(), fdAvant);
    }

    // And the same file, read by a program that behaves, also in a host that ignores SIGCHLD
    // (its children are reaped for it, their exit status lost).
    for (const bool ignore : { false, true })
    {
        const auto avant = std::signal (SIGCHLD, ignore ? SIG_IGN : SIG_DFL);
        const auto r = FilReference::mesurerFichier (f, [] (float) { return true; });
        std::signal (SIGCHLD, avant);
        EXPECT_TRUE (r.message.isEmpty()) << r.message << " " << ignore;
        EXPECT_TRUE (r.mesures.valide);
        EXPECT_TRUE (enfants().empty());
    }
}

// The host's reading is the program's reading, bit for bit, and the progress it passes on rises.
TEST (ReferenceEnfant, memeLectureQueDansLeProcessus)
{
    Dossier d;
    const auto f = fichierCourt (d);
    std::vector<float> progressions;
    const auto parEnfant = FilReference::mesurerFichier (f, [&] (float p) { progressions.push_back (p); return true; });
    const auto ici = LectureReference::mesurerDansCeProcessus (f, [] (float) { return true; });

    ASSERT_TRUE (parEnfant.message.isEmpty()) << parEnfant.message;
    ASSERT_TRUE (ici.message.isEmpty()) << ici.message;

    const auto& a = parEnfant.mesures;
    const auto& b = ici.mesures;
    EXPECT_EQ (std::memcmp (&a.loudness, &b.loudness, sizeof (double)), 0);
    EXPECT_EQ (std::memcmp (&a.crete, &b.crete, sizeof (double)), 0);
    EXPECT_EQ (std::memcmp (&a.lra, &b.lra, sizeof (double)), 0);
    EXPECT_EQ (a.bandes, b.bandes);
    EXPECT_EQ (a.largeurBandes, b.largeurBandes);
    EXPECT_EQ (a.stereo, b.stereo);
    EXPECT_EQ (a.duree, b.duree);

    ASSERT_FALSE (progressions.empty());
    EXPECT_TRUE (std::is_sorted (progressions.begin(), progressions.end()));
    EXPECT_GT (progressions.back(), 0.0f);
}

// Stopping a load kills its program at once; twenty loads in a row and two processors loading at
// once leave no process, no unreaped child and no descriptor behind.
TEST (ReferenceEnfant, rienNeResteApresLesChargements)
{
    const double lenteur = sousSanitizer ? 10.0 : 1.0;
    Dossier d;
    const auto court = fichierCourt (d);
    const auto long_ = fichierLong (d);
    const auto fdAvant = descripteurs();

    // A stop in the middle of a ten-minute file.
    {
        bool aProgresse = false;
        double arret = 0.0;
        const auto r = FilReference::mesurerFichier (long_, [&] (float p)
        {
            if (p > 0.0f && ! aProgresse)
            {
                aProgresse = true;
                arret = juce::Time::getMillisecondCounterHiRes();
            }

            return ! aProgresse;
        });
        EXPECT_TRUE (r.abandonne);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - arret, 200.0 * lenteur);
        EXPECT_TRUE (enfants().empty());
    }

    {
        JaugeronProcessor p;

        for (int i = 0; i < 20; ++i)
        {
            p.chargerReference (i % 2 == 0 ? long_ : court);

            if (i % 2 == 1)
            {
                EXPECT_EQ (essai::attendreFin (p).etat, InfoReference::prete);
            }
        }

        p.effacerReference();
        ASSERT_TRUE (essai::attendreFilsArretes (p));
    }

    {
        JaugeronProcessor a, b;
        a.chargerReference (court);
        b.chargerReference (court);
        EXPECT_EQ (essai::attendreFin (a).etat, InfoReference::prete);
        EXPECT_EQ (essai::attendreFin (b).etat, InfoReference::prete);
        EXPECT_EQ (a.lireReference().mesures.loudness, b.lireReference().mesures.loudness);

        a.chargerReference (long_);
        b.chargerReference (long_);
        ASSERT_TRUE (essai::attendreMontee (a, long_, 0.0f).etat == InfoReference::chargement);
        ASSERT_TRUE (essai::attendreMontee (b, long_, 0.0f).etat == InfoReference::chargement);
    }

    // Both processors destroyed mid-decode: their workers and programs have ended.
    EXPECT_TRUE (enfants().empty());
    EXPECT_EQ (descripteurs(), fdAvant);
}

// Run alone by the test below: a host that dies in the middle of a load, while its reader is
// stuck (it would otherwise end at its next write, on the closed pipe).
TEST (ReferenceEnfant, DISABLED_hoteQuiMeurt)
{
    const juce::File f (juce::SystemStats::getEnvironmentVariable ("VERNALUX_ESSAI_HOTE_FICHIER", {}));
    const Variable v ("VERNALUX_ESSAI_LECTEUR", "attente-apres");
    const auto debut = juce::Time::getMillisecondCounterHiRes();

    FilReference::mesurerFichier (f, [debut] (float)
    {
        // Past its start, so that it has asked to die with its parent.
        if (juce::Time::getMillisecondCounterHiRes() - debut > 300.0 && ! enfants().empty())
        {
            for (const int pid : enfants())
                std::printf ("%d\n", pid);

            std::fflush (stdout);
            ::kill (::getpid(), SIGKILL);
        }

        return true;
    });
}

// The program dies with its host, even one killed without a chance to stop it.
TEST (ReferenceEnfant, leLecteurMeurtAvecSonHote)
{
    Dossier d;
    const auto f = fichierLong (d);
    const Variable v ("VERNALUX_ESSAI_HOTE_FICHIER", f.getFullPathName().toRawUTF8());

    const std::string moi = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::string filtre ("--gtest_filter=ReferenceEnfant.DISABLED_hoteQuiMeurt"), aussi ("--gtest_also_run_disabled_tests");
    std::string moiArg (moi);
    char* argv[] = { moiArg.data(), filtre.data(), aussi.data(), nullptr };

    int tube[2];
    ASSERT_EQ (::pipe (tube), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, tube[1], 1);
    posix_spawn_file_actions_addclose (&actions, tube[0]);
    pid_t hote = -1;
    ASSERT_EQ (::posix_spawn (&hote, moi.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy (&actions);
    ::close (tube[1]);

    std::string sortie;
    char c;

    while (::read (tube[0], &c, 1) == 1)
        sortie += c;

    ::close (tube[0]);
    ::waitpid (hote, nullptr, 0);

    // The last line the host printed is its reader's pid.
    const auto lignes = juce::StringArray::fromLines (juce::String (sortie).trim());
    const int lecteur = lignes.isEmpty() ? 0 : lignes[lignes.size() - 1].getIntValue();
    ASSERT_GT (lecteur, 0) << sortie;

    // Waited on through a descriptor of its process, readable once it has ended; one already
    // ended and reaped has none to open.
    const int processus = (int) ::syscall (SYS_pidfd_open, lecteur, 0);

    if (processus < 0)
    {
        EXPECT_EQ (errno, ESRCH);
        return;
    }

    pollfd attente { processus, POLLIN, 0 };
    EXPECT_EQ (::poll (&attente, 1, 20000), 1);
    ::close (processus);
}

// The program's limits leave room for what real files hold: an M4A with 20 MB of cover art
// (about half its address-space limit).
TEST (ReferenceEnfant, uneGrandeImageTientDansLesLimites)
{
    Dossier d;
    const auto wav = d / "source.wav", image = d / "image.png", m4a = d / "image.m4a";
    ASSERT_TRUE (essai::ecrireWav (wav, 44100.0, essai::bruit (2, 44100 * 5, 4, 0.3f)));
    ASSERT_TRUE (essai::ffmpeg ({ "-f", "lavfi", "-i", "nullsrc=s=4000x4000,geq=random(1)*255:128:128", "-frames:v", "1",
                                  image.getFullPathName() }));
    ASSERT_TRUE (essai::ffmpeg ({ "-i", wav.getFullPathName(), "-i", image.getFullPathName(), "-map", "0", "-map", "1",
                                  "-c:a", "aac", "-c:v", "copy", "-disposition:v", "attached_pic", m4a.getFullPathName() }));
    ASSERT_GT (m4a.getSize(), (juce::int64) 20 << 20);

    const auto r = FilReference::mesurerFichier (m4a, [] (float) { return true; });
    EXPECT_TRUE (r.message.isEmpty()) << r.message;
    EXPECT_NEAR (r.mesures.duree, 5.0, 0.1);
}
