#pragma once

// The Windows reader under Wine, for the Linux tests that compare with it: the Windows tree's
// essai-lectures reads the files through the reader program as the module does.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <vector>

namespace essai
{
    struct LectureWindows
    {
        double ms = 0.0;            // the host's side, from the start to the reading or error
        juce::String message;       // empty for a reading
        double loudness = 0.0, crete = 0.0, lra = 0.0, duree = 0.0;
    };

    /** One per file, in order; empty after a failure, which it reports. */
    inline std::vector<LectureWindows> lireSousWine (const juce::Array<juce::File>& fichiers)
    {
        juce::StringArray ligne { VERNALUX_WINE, VERNALUX_LECTURES_WINDOWS };

        // Wine's Z: drive is the Linux root.
        for (const auto& f : fichiers)
            ligne.add ("Z:" + f.getFullPathName().replaceCharacter ('/', '\\'));

        juce::ChildProcess wine;

        if (! wine.start (ligne, juce::ChildProcess::wantStdOut))
        {
            ADD_FAILURE() << "Wine did not start: " << ligne.joinIntoString (" ");
            return {};
        }

        const auto sortie = wine.readAllProcessOutput();

        if (! wine.waitForProcessToFinish (600000) || wine.getExitCode() != 0)
        {
            ADD_FAILURE() << "essai-lectures under Wine failed: " << sortie;
            return {};
        }

        std::vector<LectureWindows> r;

        for (const auto& l : juce::StringArray::fromLines (sortie.trim()))
        {
            // "<n> <ms> ok <loudness> <peak> <range> <duration>", hexadecimal floats, or
            // "<n> <ms> erreur <text>".
            const auto champs = juce::StringArray::fromTokens (l, " ", "");
            const auto reel = [&] (int k) { return std::strtod (champs[k].toRawUTF8(), nullptr); };

            if (champs.size() < 3 || champs[0].getIntValue() != (int) r.size() + 1)
            {
                ADD_FAILURE() << "essai-lectures: " << sortie;
                return {};
            }

            LectureWindows w;
            w.ms = reel (1);

            if (champs[2] == "ok" && champs.size() == 7)
            {
                w.loudness = reel (3);
                w.crete = reel (4);
                w.lra = reel (5);
                w.duree = reel (6);
            }
            else
            {
                w.message = l.fromFirstOccurrenceOf (" erreur ", false, false);
            }

            r.push_back (w);
        }

        if (r.size() != (size_t) fichiers.size())
        {
            ADD_FAILURE() << "essai-lectures: " << sortie;
            return {};
        }

        return r;
    }
}
