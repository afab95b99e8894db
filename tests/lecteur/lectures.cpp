// For the Linux tree's comparisons: reads each file named through the reader program, as the
// module does, and writes one line per file: its index, the milliseconds the host's side took,
// then "ok" and the reading's loudness, true peak, range and duration as exact hexadecimal
// floats, or "erreur" and the error text (tests/analyse/lectures_windows.h reads them).

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "analyse/FilReference.h"

int main()
{
    int n = 0;
    auto** const argv = ::CommandLineToArgvW (::GetCommandLineW(), &n);

    for (int i = 1; i < n; ++i)
    {
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        const auto r = FilReference::mesurerFichier (juce::File (juce::String (argv[i])), [] (float) { return true; });
        const auto ms = juce::Time::getMillisecondCounterHiRes() - debut;

        if (r.message.isEmpty())
            std::printf ("%d %.1f ok %a %a %a %a\n", i, ms, r.mesures.loudness, r.mesures.crete, r.mesures.lra, r.mesures.duree);
        else
            std::printf ("%d %.1f erreur %s\n", i, ms, r.message.toRawUTF8());

        std::fflush (stdout);
    }

    ::LocalFree (argv);
    return 0;
}
