#pragma once

#include <juce_core/juce_core.h>

/** A Windows command line, as a program started with it reads it back: Windows passes one text,
    which the C runtime and CommandLineToArgvW split by their own rules. Plain code, so that any
    platform can test it. */
namespace plateforme::ligneCommande
{
    /** One argument after the first, quoted so that it is read back whole: in quotes when it is
        empty or holds a blank or a quote; a quote escaped with a backslash, and the backslashes
        that precede a quote (the closing one too) doubled, all others left as they are. */
    inline juce::String argument (const juce::String& a)
    {
        if (a.isNotEmpty() && ! a.containsAnyOf (" \t\n\v\""))
            return a;

        juce::String r ("\"");
        int barres = 0;

        for (auto p = a.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c == '\\')
            {
                ++barres;
                continue;
            }

            r << juce::String::repeatedString ("\\", c == '"' ? 2 * barres + 1 : barres);
            r += juce::String::charToString (c);
            barres = 0;
        }

        return r + juce::String::repeatedString ("\\", 2 * barres) + "\"";
    }

    /** The program's own name is read by other rules: up to the next quote, backslashes as they
        are. A Windows path holds no quote, so quotes around it are all it needs. */
    inline juce::String ligne (const juce::String& programme, const juce::StringArray& arguments)
    {
        auto r = "\"" + programme + "\"";

        for (const auto& a : arguments)
            r << " " << argument (a);

        return r;
    }
}
