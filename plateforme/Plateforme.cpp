#include "Plateforme.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <unistd.h>
#endif

// The framework makes the Windows calls this layer stands for: the folders come from
// SHGetSpecialFolderPathW (CSIDL_APPDATA, CSIDL_MYMUSIC), the clock from the performance counter
// (QueryPerformanceCounter and QueryPerformanceFrequency) and the tick from winmm's timeGetTime.
namespace plateforme
{
    juce::String variableEnvironnement (const juce::String& nom)
    {
       #if JUCE_WINDOWS
        // The value is UTF-16. It may change size between the two calls (another thread of the
        // host): ask again with the new size, never read past what was allocated.
        const auto nomLarge = nom.toWideCharPointer();
        std::vector<juce::CharPointer_UTF16::CharType> valeur (256);

        for (;;)
        {
            const auto n = ::GetEnvironmentVariableW (nomLarge, valeur.data(), (DWORD) valeur.size());

            if (n == 0)
                return {};

            if (n < valeur.size())
                return juce::String (juce::CharPointer_UTF16 (valeur.data()), juce::CharPointer_UTF16 (valeur.data() + n));

            valeur.resize (n);
        }
       #else
        return juce::SystemStats::getEnvironmentVariable (nom, {});
       #endif
    }

    juce::File dossierDonneesUtilisateur()
    {
       #if ! JUCE_WINDOWS
        // Without a home folder the framework would still name one, at the root of the disk.
        if (juce::File::getSpecialLocation (juce::File::userHomeDirectory) == juce::File())
            return {};
       #endif

        // On Windows an invalid file when the system names no such folder.
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    juce::File dossierMusique()
    {
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    }

    double maintenantMs() noexcept
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    juce::uint32 tickMs() noexcept
    {
        return juce::Time::getMillisecondCounter();
    }

    juce::int64 numeroDeProcessus() noexcept
    {
       #if JUCE_WINDOWS
        return (juce::int64) ::GetCurrentProcessId();
       #else
        return (juce::int64) ::getpid();
       #endif
    }
}

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <poll.h>
 #include <signal.h>
 #include <spawn.h>
 #include <sys/wait.h>

 extern char** environ;
#endif

namespace plateforme
{
    juce::File dossierDuBinaire()
    {
        // In a plug-in the framework names the module's own file here, not the host's program.
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    }

    ProcessusEnfant::~ProcessusEnfant()
    {
        tuer();
    }

   // The Windows one is in ProcessusEnfantWindows.cpp.
   #if ! JUCE_WINDOWS
    bool ProcessusEnfant::lancer (const juce::File& programme, const juce::StringArray& arguments)
    {
        tuer();

        int tube[2];

        if (::pipe2 (tube, O_CLOEXEC) != 0)
            return false;

        // A host that closed its standard descriptors would get one of them back here, which the
        // child's own 0, 1 and 2 would then overwrite.
        for (auto& bout : tube)
        {
            if (bout < 3)
            {
                const int haut = ::fcntl (bout, F_DUPFD_CLOEXEC, 3);
                ::close (bout);
                bout = haut;
            }
        }

        if (tube[0] < 0 || tube[1] < 0)
        {
            for (const int bout : tube)
                if (bout >= 0)
                    ::close (bout);

            return false;
        }

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributs;
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributs);

       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        constexpr bool erreursVisibles = true;
       #else
        constexpr bool erreursVisibles = false;
       #endif

        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, tube[1], 1);

        if (! erreursVisibles)
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        // Whatever the host holds open, with or without close-on-exec.
        posix_spawn_file_actions_addclosefrom_np (&actions, 3);

        // Its own group, the signals as a new program has them whatever the host's thread blocks.
        sigset_t aucun, tous;
        sigemptyset (&aucun);
        sigfillset (&tous);
        posix_spawnattr_setsigmask (&attributs, &aucun);
        posix_spawnattr_setsigdefault (&attributs, &tous);
        posix_spawnattr_setpgroup (&attributs, 0);
        posix_spawnattr_setflags (&attributs, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        const auto chemin = programme.getFullPathName().toStdString();
        std::vector<std::string> textes { chemin };

        for (const auto& a : arguments)
            textes.push_back (a.toStdString());

        std::vector<char*> argv;

        for (auto& t : textes)
            argv.push_back (t.data());

        argv.push_back (nullptr);

        pid_t enfant = -1;
        const int r = ::posix_spawn (&enfant, chemin.c_str(), &actions, &attributs, argv.data(), environ);

        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributs);
        ::close (tube[1]);

        if (r != 0)
        {
            ::close (tube[0]);
            return false;
        }

        pid = enfant;
        sortie = tube[0];
        return true;
    }

    int ProcessusEnfant::lire (char* destination, int n, int delaiMs)
    {
        if (sortie < 0)
            return 0;

        pollfd attente { sortie, POLLIN, 0 };
        const int pret = ::poll (&attente, 1, juce::jmax (0, delaiMs));

        if (pret <= 0)
            return -1;

        for (;;)
        {
            const auto lus = ::read (sortie, destination, (size_t) juce::jmax (0, n));

            if (lus >= 0)
                return (int) lus;

            if (errno != EINTR)
                return -1;
        }
    }

    bool ProcessusEnfant::attendreFinNormale (int delaiMs)
    {
        fermerSortie();

        if (pid <= 0)
            return false;

        const auto fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;

        for (;;)
        {
            int statut = 0;
            const auto r = ::waitpid (pid, &statut, WNOHANG);

            if (r == pid)
            {
                pid = -1;
                return WIFEXITED (statut) && WEXITSTATUS (statut) == 0;
            }

            // A host that ignores SIGCHLD has its children reaped for it: the program has ended,
            // how is not known, and the record it wrote whole is all there is to go by.
            if (r < 0 && errno == ECHILD)
            {
                pid = -1;
                return true;
            }

            if (r < 0 && errno != EINTR)
            {
                pid = -1;
                return false;
            }

            if (juce::Time::getMillisecondCounterHiRes() >= fin)
            {
                tuer();
                return false;
            }

            juce::Thread::sleep (1);
        }
    }

    void ProcessusEnfant::tuer()
    {
        fermerSortie();

        if (pid <= 0)
            return;

        ::kill (-pid, SIGKILL);
        ::kill (pid, SIGKILL);

        // A killed process ends at once; its exit status is taken so that no zombie stays.
        while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}

        pid = -1;
    }

    void ProcessusEnfant::fermerSortie()
    {
        if (sortie >= 0)
            ::close (sortie);

        sortie = -1;
    }
   #endif
}
