// For the Linux tree's comparison: reads each file named through the reader program, as the
// module does, and writes one line per file: its index, then "ok" and the reading's loudness,
// true peak, range and duration as exact hexadecimal floats, or "erreur" and the error text.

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
        const auto r = FilReference::mesurerFichier (juce::File (juce::String (argv[i])), [] (float) { return true; });

        if (r.message.isEmpty())
            std::printf ("%d ok %a %a %a %a\n", i, r.mesures.loudness, r.mesures.crete, r.mesures.lra, r.mesures.duree);
        else
            std::printf ("%d erreur %s\n", i, r.message.toRawUTF8());
    }

    ::LocalFree (argv);
    return 0;
}
