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

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "lecture/LectureReference.h"
#include "analyse/RecitLecteur.h"

namespace
{
    // What real files need, with room: an M4A with 20 MB of cover art takes about 230 MB of
    // address space (the libraries' own mappings included), a 4-hour FLAC at 192 kHz under 100 MB
    // and about 140 s of CPU. A limit reached ends the reading in an error.
    constexpr rlim_t memoireMaxi = (rlim_t) 512 << 20;    // bytes of address space
    constexpr rlim_t cpuMaxiS = 600;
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
        limiter (RLIMIT_AS, memoireMaxi);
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

    /** VERNALUX_ESSAI_LECTEUR: how the tests make this program misbehave. */
    void fauteDEssai (const std::string& faute)
    {
        if (faute == "attente-avant")
            attendreSansFin();

        ecrire (recitLecteur::ligneEntete());

        if (faute == "plantage")
        {
            ecrire (recitLecteur::ligneProgression (0.0f));
            std::raise (SIGSEGV);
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

        if (faute == "sans-fin")
            for (;;)
                if (! ecrire (recitLecteur::ligneProgression (0.5f)))
                    std::_Exit (1);

        if (faute == "trop-long")
            for (;;)
                if (! ecrire (std::string (4096, 'P')))
                    std::_Exit (1);

        if (faute == "memoire")
        {
            // More than the limit allows: must fail here, not take the machine's memory.
            try
            {
                std::vector<char> trop ((std::size_t) memoireMaxi * 2, 1);
                ecrire (recitLecteur::ligneProgression (trop[trop.size() - 1] == 1 ? 0.0f : 0.0f));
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

int main (int argc, char** argv)
{
    // Dies with the thread that started it; a parent already gone is not waited for.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (argc != 3 || std::to_string (::getppid()) != argv[2])
        return 2;

    poserLimites();
    std::signal (SIGPIPE, SIG_IGN);

    if (const char* faute = std::getenv ("VERNALUX_ESSAI_LECTEUR"); faute != nullptr && *faute != 0)
        fauteDEssai (faute);

    if (! ecrire (recitLecteur::ligneEntete()))
        return 1;

    const auto resultat = LectureReference::mesurerDansCeProcessus (juce::File (juce::String::fromUTF8 (argv[1])), [] (float p)
    {
        return ecrire (recitLecteur::ligneProgression (p));
    });

    if (resultat.abandonne)
        return 1;

    const bool ecrit = resultat.message.isEmpty() ? ecrire (recitLecteur::ligneMesures (resultat.mesures))
                                                  : ecrire (recitLecteur::ligneErreur (erreurDe (resultat.message)));
    return ecrit ? 0 : 1;
}
