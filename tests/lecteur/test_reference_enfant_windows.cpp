// The reader program on Windows as the host sees it: one that misbehaves in every way it can
// ends in an error text and leaves nothing behind, its reading is the in-process one, names
// Windows quotes arrive whole, loads stopped, repeated and run side by side leave no process or
// handle, and the program dies with its host.

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <sndfile.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "analyse/FilReference.h"
#include "lecture/LectureReference.h"
#include "plateforme/Plateforme.h"
#include "tests/analyse/fautes_lecteur.h"

namespace
{
    /** This process's children still running, or ended with a handle still open on them. */
    std::vector<DWORD> enfants()
    {
        std::vector<DWORD> v;
        const auto instantane = ::CreateToolhelp32Snapshot (TH32CS_SNAPPROCESS, 0);

        if (instantane == INVALID_HANDLE_VALUE)
            return { 0 };

        PROCESSENTRY32W e {};
        e.dwSize = sizeof (e);

        for (BOOL suite = ::Process32FirstW (instantane, &e); suite; suite = ::Process32NextW (instantane, &e))
            if (e.th32ParentProcessID == ::GetCurrentProcessId())
                v.push_back (e.th32ProcessID);

        ::CloseHandle (instantane);
        return v;
    }

    /** This process's open handles, from the system's table of every process's: Wine's
        GetProcessHandleCount answers 0 whatever is open. */
    DWORD poignees()
    {
        struct Entree { void* objet; ULONG_PTR processus, valeur; ULONG acces; USHORT trace, type; ULONG attributs, reserve; };
        struct Table { ULONG_PTR n, reserve; Entree entrees[1]; };
        using Fonction = LONG (WINAPI*) (ULONG, void*, ULONG, ULONG*);
        constexpr ULONG tableEtendueDesPoignees = 64;       // SystemExtendedHandleInformation
        constexpr LONG tropPetit = (LONG) 0xC0000004L;      // STATUS_INFO_LENGTH_MISMATCH

        static const auto interroger = reinterpret_cast<Fonction> (reinterpret_cast<void*> (
            ::GetProcAddress (::GetModuleHandleW (L"ntdll.dll"), "NtQuerySystemInformation")));
        std::vector<ULONG_PTR> memoire (1 << 17);
        LONG statut;
        ULONG taille = 0;

        while ((statut = interroger (tableEtendueDesPoignees, memoire.data(), (ULONG) (memoire.size() * sizeof (ULONG_PTR)), &taille)) == tropPetit)
            memoire.resize (memoire.size() * 2);

        EXPECT_EQ (statut, 0);
        const auto* const table = reinterpret_cast<const Table*> (memoire.data());
        DWORD n = 0;

        for (ULONG_PTR i = 0; statut == 0 && i < table->n; ++i)
            n += table->entrees[i].processus == ::GetCurrentProcessId() ? 1 : 0;

        return n;
    }

    /** The handles still open, waited for a moment: the system may close some of a thread that
        has just ended a little after it. */
    bool memesPoignees (DWORD avant)
    {
        for (const auto fin = juce::Time::getMillisecondCounterHiRes() + 30000.0; poignees() > avant;)
        {
            if (juce::Time::getMillisecondCounterHiRes() > fin)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }

    struct Variable
    {
        Variable (const wchar_t* n, const wchar_t* valeur) : nom (n)    { ::SetEnvironmentVariableW (nom, valeur); }
        ~Variable()                                                     { ::SetEnvironmentVariableW (nom, nullptr); }
        const wchar_t* nom;
    };

    struct Dossier
    {
        juce::File d = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("vernalux enfant " + juce::String (juce::Time::currentTimeMillis()));
        Dossier()    { d.createDirectory(); }
        ~Dossier()   { d.deleteRecursively(); }
    };

    /** Fixed-seed noise, 16-bit stereo WAV at 48 kHz. */
    juce::File wav (const juce::File& dossier, const char* nom, int secondes, int graine)
    {
        const auto f = dossier.getChildFile ("a-ecrire.wav");
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        auto* const s = ::sf_open (f.getFullPathName().toRawUTF8(), SFM_WRITE, &info);

        if (s == nullptr)
            return {};

        juce::Random r (graine);
        std::vector<float> bloc (2 * 4800);

        for (int i = 0; i < secondes * 10; ++i)
        {
            for (auto& x : bloc)
                x = 0.3f * (2.0f * r.nextFloat() - 1.0f);

            ::sf_writef_float (s, bloc.data(), 4800);
        }

        ::sf_close (s);

        // Renamed by Windows itself, so that the name is the one given, whatever it holds.
        const auto cible = dossier.getChildFile (juce::String::fromUTF8 (nom));
        return f.moveFileTo (cible) ? cible : juce::File();
    }

    bool toujours (float)   { return true; }
}

TEST (ReferenceEnfantWindows, unLecteurQuiSeConduitMalFinitEnErreur)
{
    Dossier d;
    const auto f = wav (d.d, "court.wav", 3, 7);
    ASSERT_TRUE (f.existsAsFile());

    // Twice, the handles counted on the second pass: what the process sets up for good the
    // first time a start fails or a program crashes is not a leak (Wine keeps one handle after
    // each).
    DWORD avant = 0;

    for (const int passe : { 1, 2 })
    {
        if (passe == 2)
        {
            avant = poignees();
            ASSERT_GT (avant, 0u);
        }

        for (const auto& c : essai::fautesLecteur (true))
        {
            SCOPED_TRACE (c.faute);
            const Variable v (L"VERNALUX_ESSAI_LECTEUR", juce::String (c.faute).toWideCharPointer());
            essai::verifierFaute (c, f, enfants);

            if (passe == 2)
            {
                EXPECT_TRUE (memesPoignees (avant)) << poignees() << " " << avant;
            }
        }
    }

    // And one that behaves, after them.
    EXPECT_TRUE (FilReference::mesurerFichier (f, toujours).mesures.valide);
    EXPECT_TRUE (memesPoignees (avant)) << poignees() << " " << avant;
}

// The program's reading is the in-process one, bit for bit, whatever the file's name holds.
TEST (ReferenceEnfantWindows, memeLectureQueDansLeProcessusQuelQueSoitLeNom)
{
    Dossier d;

    for (const char* nom : { "court.wav", "-commence par un tiret.wav", "Électro ÷ Ünïcødé 日本 😀.wav",
                             "guillemets ' et ; et %PATH% et ^&.wav" })
    {
        SCOPED_TRACE (nom);
        const auto f = wav (d.d, nom, 2, 11);
        ASSERT_TRUE (f.existsAsFile());

        std::vector<float> progressions;
        const auto parEnfant = FilReference::mesurerFichier (f, [&] (float p) { progressions.push_back (p); return true; });
        const auto ici = LectureReference::mesurerDansCeProcessus (f, toujours);

        ASSERT_TRUE (parEnfant.message.isEmpty()) << parEnfant.message;
        ASSERT_TRUE (ici.message.isEmpty()) << ici.message;
        EXPECT_EQ (std::memcmp (&parEnfant.mesures.loudness, &ici.mesures.loudness, sizeof (double)), 0);
        EXPECT_EQ (std::memcmp (&parEnfant.mesures.crete, &ici.mesures.crete, sizeof (double)), 0);
        EXPECT_EQ (std::memcmp (&parEnfant.mesures.lra, &ici.mesures.lra, sizeof (double)), 0);
        EXPECT_EQ (parEnfant.mesures.bandes, ici.mesures.bandes);
        EXPECT_EQ (parEnfant.mesures.duree, ici.mesures.duree);
        ASSERT_FALSE (progressions.empty());
        EXPECT_TRUE (std::is_sorted (progressions.begin(), progressions.end()));
    }
}

// A stop kills the program at once; twenty loads in a row and two at once leave no process and
// no handle behind.
TEST (ReferenceEnfantWindows, rienNeResteApresLesChargements)
{
    Dossier d;
    const auto court = wav (d.d, "court.wav", 3, 7), long_ = wav (d.d, "long.wav", 600, 9);
    ASSERT_TRUE (court.existsAsFile() && long_.existsAsFile());
    ASSERT_TRUE (FilReference::mesurerFichier (court, toujours).message.isEmpty());

    /** A load of the long file, stopped at its first progress: how long the stop took. */
    const auto arreter = [&long_]
    {
        double arret = 0.0;
        const auto r = FilReference::mesurerFichier (long_, [&] (float p)
        {
            if (p > 0.0f && arret == 0.0)
                arret = juce::Time::getMillisecondCounterHiRes();

            return arret == 0.0;
        });
        EXPECT_TRUE (r.abandonne);
        return juce::Time::getMillisecondCounterHiRes() - arret;
    };

    /** Two loads at once, read whole. */
    const auto deuxALaFois = [&court]
    {
        FilReference::Resultat a, b;
        std::thread ta ([&] { a = FilReference::mesurerFichier (court, toujours); });
        std::thread tb ([&] { b = FilReference::mesurerFichier (court, toujours); });
        ta.join();
        tb.join();
        EXPECT_TRUE (a.mesures.valide && b.mesures.valide);
        EXPECT_EQ (a.mesures.loudness, b.mesures.loudness);
    };

    const auto arretMs = arreter();
    std::printf ("Arret en %.1f ms\n", arretMs);
    EXPECT_LT (arretMs, 200.0);
    EXPECT_TRUE (enfants().empty());

    // Counted once every path has run once: Wine and the threads' runtime keep a handle or two of
    // their own after a first use (a new prefix shows it), which more loads do not add to.
    deuxALaFois();
    const auto avant = poignees();
    ASSERT_GT (avant, 0u);

    for (int i = 0; i < 20; ++i)
    {
        if (i % 2 == 0)
            arreter();
        else
            EXPECT_TRUE (FilReference::mesurerFichier (court, toujours).mesures.valide);
    }

    // Two at once, read whole, then two stopped mid-decode.
    deuxALaFois();
    std::thread tc (arreter), td (arreter);
    tc.join();
    td.join();

    EXPECT_TRUE (enfants().empty());
    EXPECT_TRUE (memesPoignees (avant)) << poignees() << " " << avant;
}

// Run alone by the test below: a host that dies in the middle of a load, while its reader is
// stuck after its first progress.
TEST (ReferenceEnfantWindows, DISABLED_hoteQuiMeurt)
{
    const juce::File f (juce::SystemStats::getEnvironmentVariable ("VERNALUX_ESSAI_HOTE_FICHIER", {}));
    const Variable v (L"VERNALUX_ESSAI_LECTEUR", L"attente-apres");

    FilReference::mesurerFichier (f, [] (float)
    {
        if (const auto lecteurs = enfants(); ! lecteurs.empty())
        {
            std::printf ("%lu\n", (unsigned long) lecteurs.front());
            std::fflush (stdout);
            ::TerminateProcess (::GetCurrentProcess(), 9);
        }

        return true;
    });
}

// The program dies with its host, even one killed without a chance to stop it: the job's last
// handle was the host's.
TEST (ReferenceEnfantWindows, leLecteurMeurtAvecSonHote)
{
    Dossier d;
    const auto f = wav (d.d, "long.wav", 60, 9);
    const Variable v (L"VERNALUX_ESSAI_HOTE_FICHIER", f.getFullPathName().toWideCharPointer());

    SECURITY_ATTRIBUTES heritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE lecture = nullptr, ecriture = nullptr;
    ASSERT_TRUE (::CreatePipe (&lecture, &ecriture, &heritable, 0));
    ::SetHandleInformation (lecture, HANDLE_FLAG_INHERIT, 0);

    const auto moi = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    auto ligne = "\"" + moi + "\" --gtest_filter=ReferenceEnfantWindows.DISABLED_hoteQuiMeurt --gtest_also_run_disabled_tests";
    std::vector<wchar_t> texte (ligne.toWideCharPointer(), ligne.toWideCharPointer() + std::wcslen (ligne.toWideCharPointer()) + 1);

    STARTUPINFOW demarrage {};
    demarrage.cb = sizeof (demarrage);
    demarrage.dwFlags = STARTF_USESTDHANDLES;
    demarrage.hStdOutput = ecriture;
    demarrage.hStdError = ::GetStdHandle (STD_ERROR_HANDLE);
    PROCESS_INFORMATION hote {};
    ASSERT_TRUE (::CreateProcessW (moi.toWideCharPointer(), texte.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &demarrage, &hote));
    ::CloseHandle (ecriture);

    std::string sortie;
    char octets[256];
    DWORD lus = 0;

    while (::ReadFile (lecture, octets, sizeof (octets), &lus, nullptr) && lus > 0)
        sortie.append (octets, lus);

    ::CloseHandle (lecture);
    ::WaitForSingleObject (hote.hProcess, INFINITE);
    ::CloseHandle (hote.hProcess);
    ::CloseHandle (hote.hThread);

    // The last line the host printed is its reader's process id.
    const auto lignes = juce::StringArray::fromLines (juce::String (sortie).trim());
    const auto lecteur = (DWORD) (lignes.isEmpty() ? 0 : lignes[lignes.size() - 1].getLargeIntValue());
    ASSERT_GT (lecteur, 0u) << sortie;

    // One already ended and gone has no handle to open.
    const auto processus = ::OpenProcess (SYNCHRONIZE, FALSE, lecteur);

    if (processus == nullptr)
        return;

    EXPECT_EQ (::WaitForSingleObject (processus, 20000), WAIT_OBJECT_0);
    ::CloseHandle (processus);
}
