#pragma once

#include <juce_core/juce_core.h>

/** The few operating-system services the plug-in needs, in one place, through the framework. */
namespace plateforme
{
    /** Value of an environment variable, empty when it is not set. */
    juce::String variableEnvironnement (const juce::String& nom);

    /** The user's per-user application-data folder (where the journal lives); an invalid file
        when the system names no home folder for the user. */
    juce::File dossierDonneesUtilisateur();

    /** The user's music folder (where the file chooser starts). */
    juce::File dossierMusique();

    /** High-resolution monotonic clock, in milliseconds. */
    double maintenantMs() noexcept;

    /** Coarse monotonic millisecond tick (wraps after 49 days). */
    juce::uint32 tickMs() noexcept;

    /** This process's number, as the system names it to other processes. */
    juce::int64 numeroDeProcessus() noexcept;
}

namespace plateforme
{
    /** The folder of the binary this code is in: the plug-in module's own folder inside its
        bundle (the host's program would be the wrong one), a test's executable's. */
    juce::File dossierDuBinaire();

    //==============================================================================
    /** A program of ours run apart from the host, so that whatever it meets cannot reach the
        host's memory or take it down. It inherits no descriptor but its standard output, a
        pipe to its owner; its input is the null device, its own process group holds it, and
        its error output is the null device (inherited in sanitizer builds, whose reports go
        there). The program itself asks to die with its parent and sets its own limits.

        On Windows a job object of its own holds it, with its limits, and dies with the job's
        last handle, ours; its error output is the host's when VERNALUX_ESSAI_ERREURS=1, for
        the tests. Its memory is also measured at each wait, since not every system holds a
        job's memory limit (Wine does not).

        Owned and used by one thread. Deleting it kills and reaps the program if it still runs:
        nothing is left behind, neither a process nor a descriptor. */
    class ProcessusEnfant
    {
    public:
        /** Its limits: what real files need, with room (an M4A with 20 MB of cover art takes
            about 230 MB of address space, a 4-hour FLAC at 192 kHz under 100 MB and about 140 s
            of CPU). A limit reached ends the reading in an error. */
        static constexpr std::size_t memoireMaxi = (std::size_t) 512 << 20;    // bytes
        static constexpr int cpuMaxiS = 600;

        ProcessusEnfant() = default;
        ~ProcessusEnfant();

        /** Starts `programme` (an absolute path, never looked up) with these arguments; false
            when it could not be started. */
        bool lancer (const juce::File& programme, const juce::StringArray& arguments);

        /** Waits at most delaiMs for output, then reads what there is, up to n bytes. Returns the
            bytes read, 0 once the output is closed, -1 when nothing came in time (or on error). */
        int lire (char* destination, int n, int delaiMs);

        /** After its output closed: waits at most delaiMs for it to end. True when it ended on
            its own with status 0 (or was reaped by a host that ignores SIGCHLD); false when it
            ended otherwise, or did not end in time and was killed. Either way it is reaped. */
        bool attendreFinNormale (int delaiMs);

        /** Kills the program's whole process group at once and reaps it. Does nothing when it is
            not running. */
        void tuer();

        bool enCours() const noexcept                   { return pid > 0; }

        /** It was killed for taking more memory than its limit (measured by the owner where the
            system does not hold that limit itself). */
        bool memoireDepassee() const noexcept           { return tueMemoire; }

    private:
        void fermerSortie();

        int pid = -1;
        bool tueMemoire = false;

       #if JUCE_WINDOWS
        bool surveiller();

        void* processus = nullptr;      // HANDLEs: the program, its job, our end of its output
        void* travail = nullptr;
        void* sortie = nullptr;
       #else
        int sortie = -1;    // our end of its standard output
       #endif

        JUCE_DECLARE_NON_COPYABLE (ProcessusEnfant)
    };
}
