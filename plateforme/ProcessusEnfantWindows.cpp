// ProcessusEnfant on Windows: the program in a job object of its own, its output read through an
// anonymous pipe polled in small steps, so that no wait outlasts the owner's deadline.

#include "Plateforme.h"
#include "LigneCommande.h"

#include <windows.h>
#include <psapi.h>

#include <cwchar>
#include <vector>

namespace
{
    constexpr DWORD tailleTube = 64 * 1024;

    /** A handle the program inherits: only those named in its list reach it. */
    HANDLE ouvrirNul (DWORD acces)
    {
        SECURITY_ATTRIBUTES heritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
        const auto h = ::CreateFileW (L"NUL", acces, FILE_SHARE_READ | FILE_SHARE_WRITE, &heritable, OPEN_EXISTING, 0, nullptr);
        return h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

    /** The host's error output for the program, or the null device when the host has none. */
    HANDLE sortieErreurs()
    {
        if (plateforme::variableEnvironnement ("VERNALUX_ESSAI_ERREURS") == "1")
        {
            const auto nous = ::GetStdHandle (STD_ERROR_HANDLE);
            HANDLE copie = nullptr;

            if (nous != nullptr && nous != INVALID_HANDLE_VALUE
                && ::DuplicateHandle (::GetCurrentProcess(), nous, ::GetCurrentProcess(), &copie, 0, TRUE, DUPLICATE_SAME_ACCESS))
                return copie;
        }

        return ouvrirNul (GENERIC_WRITE);
    }

    void fermer (HANDLE& h)
    {
        if (h != nullptr)
            ::CloseHandle (h);

        h = nullptr;
    }

    /** Its own job: it dies with the job's last handle, starts nothing, and has its limits.
        No crash dialog either: a program that crashes ends at once. */
    HANDLE nouveauTravail()
    {
        const auto travail = ::CreateJobObjectW (nullptr, nullptr);

        if (travail == nullptr)
            return nullptr;

        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites {};
        auto& base = limites.BasicLimitInformation;
        base.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS | JOB_OBJECT_LIMIT_PROCESS_MEMORY
                        | JOB_OBJECT_LIMIT_PROCESS_TIME | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
        base.ActiveProcessLimit = 1;
        base.PerProcessUserTimeLimit.QuadPart = (LONGLONG) plateforme::ProcessusEnfant::cpuMaxiS * 10'000'000;    // 100 ns
        limites.ProcessMemoryLimit = plateforme::ProcessusEnfant::memoireMaxi;

        if (! ::SetInformationJobObject (travail, JobObjectExtendedLimitInformation, &limites, sizeof (limites)))
        {
            ::CloseHandle (travail);
            return nullptr;
        }

        return travail;
    }
}

namespace plateforme
{
    bool ProcessusEnfant::lancer (const juce::File& programme, const juce::StringArray& arguments)
    {
        tuer();
        tueMemoire = false;

        HANDLE lecture = nullptr, ecriture = nullptr;

        // Not inheritable while it is made: another thread's CreateProcess that inherits every
        // handle could take it, and our end would then never see the output close.
        if (! ::CreatePipe (&lecture, &ecriture, nullptr, tailleTube))
            return false;

        HANDLE entree = ouvrirNul (GENERIC_READ), erreurs = sortieErreurs();
        HANDLE travailNouveau = nouveauTravail();
        std::vector<unsigned char> stockageAttributs;
        PROCESS_INFORMATION info {};
        bool lance = false;

        if (entree != nullptr && erreurs != nullptr && travailNouveau != nullptr
            && ::SetHandleInformation (ecriture, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        {
            HANDLE herites[] = { entree, ecriture, erreurs };
            SIZE_T taille = 0;
            ::InitializeProcThreadAttributeList (nullptr, 1, 0, &taille);
            stockageAttributs.resize (taille);
            auto* const attributs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST> (stockageAttributs.data());

            if (::InitializeProcThreadAttributeList (attributs, 1, 0, &taille))
            {
                if (::UpdateProcThreadAttribute (attributs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, herites, sizeof (herites), nullptr, nullptr))
                {
                    STARTUPINFOEXW demarrage {};
                    demarrage.StartupInfo.cb = sizeof (demarrage);
                    demarrage.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
                    demarrage.StartupInfo.hStdInput = entree;
                    demarrage.StartupInfo.hStdOutput = ecriture;
                    demarrage.StartupInfo.hStdError = erreurs;
                    demarrage.lpAttributeList = attributs;

                    const auto chemin = programme.getFullPathName();
                    // CreateProcessW may write into the line it is given.
                    const auto texte = ligneCommande::ligne (chemin, arguments);
                    const wchar_t* const large = texte.toWideCharPointer();
                    std::vector<wchar_t> ligne (large, large + std::wcslen (large) + 1);

                    // Suspended until it is in its job, so that it runs nothing outside it.
                    lance = ::CreateProcessW (chemin.toWideCharPointer(), ligne.data(), nullptr, nullptr, TRUE,
                                              CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                              nullptr, nullptr, &demarrage.StartupInfo, &info) != FALSE;
                }

                ::DeleteProcThreadAttributeList (attributs);
            }
        }

        fermer (ecriture);
        fermer (entree);
        fermer (erreurs);

        if (lance && (! ::AssignProcessToJobObject (travailNouveau, info.hProcess) || ::ResumeThread (info.hThread) == (DWORD) -1))
        {
            ::TerminateProcess (info.hProcess, 1);
            ::WaitForSingleObject (info.hProcess, INFINITE);
            ::CloseHandle (info.hProcess);
            lance = false;
        }

        if (! lance)
        {
            fermer (lecture);
            fermer (travailNouveau);

            if (info.hThread != nullptr)
                ::CloseHandle (info.hThread);

            return false;
        }

        ::CloseHandle (info.hThread);
        processus = info.hProcess;
        travail = travailNouveau;
        sortie = lecture;
        pid = (int) info.dwProcessId;
        return true;
    }

    bool ProcessusEnfant::surveiller()
    {
        // Wine reports no private bytes, only the working set: the larger of the two is what the
        // system reports.
        PROCESS_MEMORY_COUNTERS_EX m {};
        m.cb = sizeof (m);

        if (! ::K32GetProcessMemoryInfo (processus, reinterpret_cast<PROCESS_MEMORY_COUNTERS*> (&m), sizeof (m)))
            return true;

        if (juce::jmax (m.PrivateUsage, m.WorkingSetSize) <= memoireMaxi)
            return true;

        tuer();
        tueMemoire = true;
        return false;
    }

    int ProcessusEnfant::lire (char* destination, int n, int delaiMs)
    {
        if (sortie == nullptr)
            return 0;

        const auto fin = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, delaiMs);

        for (;;)
        {
            // Ended first, read after: all it wrote before it ended is then in the pipe. Another
            // process may hold the pipe's write end too, so its end is not the pipe's.
            const bool fini = ::WaitForSingleObject (processus, 0) == WAIT_OBJECT_0;
            DWORD dispo = 0;

            if (! ::PeekNamedPipe (sortie, nullptr, 0, nullptr, &dispo, nullptr))
                return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;

            if (dispo > 0 && n > 0)
            {
                DWORD lus = 0;

                if (! ::ReadFile (sortie, destination, juce::jmin (dispo, (DWORD) n), &lus, nullptr))
                    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;

                return (int) lus;
            }

            if (fini)
                return 0;

            if (! surveiller())
                return 0;

            if (juce::Time::getMillisecondCounterHiRes() >= fin)
                return -1;

            ::Sleep (1);
        }
    }

    bool ProcessusEnfant::attendreFinNormale (int delaiMs)
    {
        fermerSortie();

        if (pid <= 0)
            return false;

        DWORD code = 1;
        const bool fini = ::WaitForSingleObject (processus, (DWORD) juce::jmax (0, delaiMs)) == WAIT_OBJECT_0
                       && ::GetExitCodeProcess (processus, &code);
        tuer();
        return fini && code == 0;
    }

    void ProcessusEnfant::tuer()
    {
        fermerSortie();

        if (travail != nullptr)
            ::TerminateJobObject (travail, 1);

        // Ended at once, normally; its handle is let go either way, and the job's with it.
        if (processus != nullptr)
            ::WaitForSingleObject (processus, 5000);

        fermer (processus);
        fermer (travail);
        pid = -1;
    }

    void ProcessusEnfant::fermerSortie()
    {
        fermer (sortie);
    }
}
