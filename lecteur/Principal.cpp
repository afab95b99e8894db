// The reader program: decodes and measures one reference file for the plug-in, which starts it
// for each load, and writes the record of recitLecteur on its standard output. Whatever a file
// makes the libraries do, it happens here, within the limits set below, and not in the host.
//
//     vernalux-lecteur FILE PARENT-PID

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
 #include <tlhelp32.h>
#else
 #include <sys/prctl.h>
 #include <sys/resource.h>
 #include <unistd.h>
#endif

#include "lecture/LectureReference.h"
#include "analyse/RecitLecteur.h"
#include "plateforme/Plateforme.h"

namespace
{
    constexpr auto memoireMaxi = plateforme::ProcessusEnfant::memoireMaxi;

   #if JUCE_WINDOWS
    /** The whole text on the standard output; false once the host is gone. */
    bool ecrire (const std::string& texte)
    {
        const auto sortie = ::GetStdHandle (STD_OUTPUT_HANDLE);

        for (std::size_t fait = 0; fait < texte.size();)
        {
            DWORD n = 0;

            if (! ::WriteFile (sortie, texte.data() + fait, (DWORD) (texte.size() - fait), &n, nullptr) || n == 0)
                return false;

            fait += n;
        }

        return true;
    }

    [[noreturn]] void attendreSansFin()
    {
        for (;;)
            ::Sleep (INFINITE);
    }

    /** The process that started this one, as the system recorded it; 0 when it cannot tell. */
    DWORD parentSelonLeSysteme()
    {
        const auto instantane = ::CreateToolhelp32Snapshot (TH32CS_SNAPPROCESS, 0);

        if (instantane == INVALID_HANDLE_VALUE)
            return 0;

        PROCESSENTRY32W e {};
        e.dwSize = sizeof (e);
        DWORD parent = 0;

        for (BOOL suite = ::Process32FirstW (instantane, &e); suite; suite = ::Process32NextW (instantane, &e))
        {
            if (e.th32ProcessID == ::GetCurrentProcessId())
            {
                parent = e.th32ParentProcessID;
                break;
            }
        }

        ::CloseHandle (instantane);
        return parent;
    }

    juce::int64 debutDe (HANDLE processus)
    {
        FILETIME debut {}, fin {}, noyau {}, utilisateur {};

        if (! ::GetProcessTimes (processus, &debut, &fin, &noyau, &utilisateur))
            return -1;

        return (juce::int64) (((juce::uint64) debut.dwHighDateTime << 32) | debut.dwLowDateTime);
    }

    DWORD WINAPI mourirAvec (void* parent)
    {
        ::WaitForSingleObject (static_cast<HANDLE> (parent), INFINITE);
        ::TerminateProcess (::GetCurrentProcess(), 1);
        return 0;
    }

    /** The process named is the one that started this one, and this one dies with it: a thread
        waits on its handle. Its job's last handle, the host's, would kill it too. A number that
        a process started after this one took again is not its parent. */
    bool suivreParent (const juce::String& nomme)
    {
        const auto pid = (DWORD) nomme.getLargeIntValue();

        if (nomme != juce::String ((juce::int64) pid) || pid == 0 || parentSelonLeSysteme() != pid)
            return false;

        const auto parent = ::OpenProcess (SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);

        if (parent == nullptr)
            return false;

        const auto sien = debutDe (parent), mien = debutDe (::GetCurrentProcess());

        if (sien < 0 || mien < 0 || sien > mien || ::CreateThread (nullptr, 64 * 1024, mourirAvec, parent, 0, nullptr) == nullptr)
        {
            ::CloseHandle (parent);
            return false;
        }

        return true;
    }

    /** The job the host started it in holds its memory, its CPU time and its process count, and
        the host measures its memory where the system does not hold that limit (Wine). What it
        adds itself: no dialog or debugger on a crash, and the low integrity level, at
        which no file or key of the user's can be written (only the few folders made for that
        level). Wine has no integrity levels: there it can still write. */
    LONG WINAPI finirSurLeChamp (EXCEPTION_POINTERS* e)
    {
        ::TerminateProcess (::GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
        return EXCEPTION_EXECUTE_HANDLER;
    }

    void poserLimites()
    {
        // A crash ends it at once: no dialog, no debugger started (Wine starts one otherwise).
        ::SetErrorMode (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        ::SetUnhandledExceptionFilter (finirSurLeChamp);

        HANDLE jeton = nullptr;

        if (! ::OpenProcessToken (::GetCurrentProcess(), TOKEN_ADJUST_DEFAULT | TOKEN_QUERY, &jeton))
            return;

        SID_IDENTIFIER_AUTHORITY autorite = SECURITY_MANDATORY_LABEL_AUTHORITY;
        PSID basse = nullptr;

        if (::AllocateAndInitializeSid (&autorite, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &basse))
        {
            TOKEN_MANDATORY_LABEL etiquette {};
            etiquette.Label.Sid = basse;
            etiquette.Label.Attributes = SE_GROUP_INTEGRITY;
            ::SetTokenInformation (jeton, TokenIntegrityLevel, &etiquette, (DWORD) (sizeof (etiquette) + ::GetLengthSid (basse)));
            ::FreeSid (basse);
        }

        ::CloseHandle (jeton);
    }
   #else
    // What real files need, with room (see ProcessusEnfant). A limit reached ends the reading in
    // an error.
    constexpr rlim_t cpuMaxiS = plateforme::ProcessusEnfant::cpuMaxiS;
    constexpr rlim_t descripteursMaxi = 64;

    void limiter (rlim_t ressource, rlim_t valeur)
    {
        const rlimit l { valeur, valeur };
        ::setrlimit ((int) ressource, &l);
    }

    void poserLimites()
    {
       #if ! (defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__))
        // The sanitizers reserve terabytes of address space for their shadow memory.
        limiter (RLIMIT_AS, (rlim_t) memoireMaxi);
       #endif
        limiter (RLIMIT_CPU, cpuMaxiS);
        limiter (RLIMIT_CORE, 0);
        limiter (RLIMIT_FSIZE, 0);      // no file written, whatever a library tries
        limiter (RLIMIT_NOFILE, descripteursMaxi);
    }

    /** The whole text on the standard output; false once the host is gone. */
    bool ecrire (const std::string& texte)
    {
        for (std::size_t fait = 0; fait < texte.size();)
        {
            const auto n = ::write (1, texte.data() + fait, texte.size() - fait);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            fait += (std::size_t) n;
        }

        return true;
    }

    [[noreturn]] void attendreSansFin()
    {
        for (;;)
            ::pause();
    }
   #endif

    /** VERNALUX_ESSAI_LECTEUR: how the tests make this program misbehave. */
    void fauteDEssai (const std::string& faute)
    {
        if (faute == "attente-avant")
            attendreSansFin();

        ecrire (recitLecteur::ligneEntete());

        if (faute == "plantage")
        {
            ecrire (recitLecteur::ligneProgression (0.0f));
           #if JUCE_WINDOWS
            ::RaiseException (EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
           #else
            std::raise (SIGSEGV);
           #endif
        }

        if (faute == "attente-apres")
        {
            ecrire (recitLecteur::ligneProgression (0.0f));
            attendreSansFin();
        }

        if (faute == "charabia")
        {
            ecrire ("P 3f00\x01\xff garbage\n");
            attendreSansFin();
        }

        // Lines by the thousand per write: Wine's pipes take tens of microseconds a write.
        if (faute == "sans-fin")
            for (const auto lignes = juce::String::repeatedString (recitLecteur::ligneProgression (0.5f), 1000).toStdString();;)
                if (! ecrire (lignes))
                    std::_Exit (1);

        if (faute == "trop-long")
            for (;;)
                if (! ecrire (std::string (4096, 'P')))
                    std::_Exit (1);

        if (faute == "memoire")
        {
            // Past the limit in touched steps, then nothing more: where the limit does not hold,
            // the host waits for a line until its deadline instead of ending at once.
            try
            {
                constexpr std::size_t morceau = 32u << 20;
                std::vector<std::vector<char>> pris;

                while (pris.size() * morceau < memoireMaxi * 4)
                    pris.emplace_back (morceau, (char) 1);

                attendreSansFin();
            }
            catch (const std::bad_alloc&)
            {
                ecrire (recitLecteur::ligneErreur (recitLecteur::Erreur::lectureInterrompue));
                std::_Exit (0);
            }
        }

        std::_Exit (3);
    }

    recitLecteur::Erreur erreurDe (const juce::String& message)
    {
        if (message == LectureReference::texteTropCourt())
            return recitLecteur::Erreur::tropCourt;

        if (message == LectureReference::texteFormatNonReconnu())
            return recitLecteur::Erreur::formatNonReconnu;

        return recitLecteur::Erreur::lectureInterrompue;
    }
}

#if JUCE_WINDOWS
/** The file to read, once this process is the one its host started and has its limits; empty
    when it is not. */
static juce::String demarrer()
{
    // The line as Windows passed it, in UTF-16: the C runtime's own arguments are in the ANSI
    // code page, which not every name fits.
    int n = 0;
    auto** const argv = ::CommandLineToArgvW (::GetCommandLineW(), &n);

    if (argv == nullptr)
        return {};

    const juce::String fichier (n == 3 ? argv[1] : L""), parent (n == 3 ? argv[2] : L"");
    ::LocalFree (argv);

    if (n != 3 || fichier.isEmpty() || ! suivreParent (parent))
        return {};

    poserLimites();
    return fichier;
}
#endif

int main (int argc, char** argv)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (argc, argv);
    const auto fichier = demarrer();

    if (fichier.isEmpty())
        return 2;
   #else
    // Dies with the thread that started it; a parent already gone is not waited for.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (argc != 3 || std::to_string (::getppid()) != argv[2])
        return 2;

    const auto fichier = juce::String::fromUTF8 (argv[1]);
    poserLimites();
    std::signal (SIGPIPE, SIG_IGN);
   #endif

    if (const char* faute = std::getenv ("VERNALUX_ESSAI_LECTEUR"); faute != nullptr && *faute != 0)
        fauteDEssai (faute);

    if (! ecrire (recitLecteur::ligneEntete()))
        return 1;

    const auto resultat = LectureReference::mesurerDansCeProcessus (juce::File (fichier), [] (float p)
    {
        return ecrire (recitLecteur::ligneProgression (p));
    });

    if (resultat.abandonne)
        return 1;

    const bool ecrit = resultat.message.isEmpty() ? ecrire (recitLecteur::ligneMesures (resultat.mesures))
                                                  : ecrire (recitLecteur::ligneErreur (erreurDe (resultat.message)));
    return ecrit ? 0 : 1;
}
