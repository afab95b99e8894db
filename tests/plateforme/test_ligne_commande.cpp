// A Windows command line read back whole: names with blanks, quotes, backslashes before a quote
// or at the end, a leading dash, letters beyond ASCII. On Windows each is read back as Windows
// reads it, in this process and in a program started with it.

#include <gtest/gtest.h>

#include "plateforme/LigneCommande.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>

 #include "plateforme/Plateforme.h"
#endif

namespace
{
    struct Cas { const char* texte; const char* cite; };

    // UTF-8 here; each is a whole argument.
    const Cas cas[] = {
        { "C:\\Musique\\mix.wav",                   "C:\\Musique\\mix.wav" },
        { "C:\\Mes morceaux\\mix final.wav",         "\"C:\\Mes morceaux\\mix final.wav\"" },
        { "",                                       "\"\"" },
        { "-mix.wav",                               "-mix.wav" },
        { "--help",                                 "--help" },
        { "C:\\dossier avec blanc\\",               "\"C:\\dossier avec blanc\\\\\"" },
        { "\\\\serveur\\partage\\",                 "\\\\serveur\\partage\\" },
        { "a\"b",                                   "\"a\\\"b\"" },
        { "a\\\"b",                                 "\"a\\\\\\\"b\"" },
        { "\"",                                     "\"\\\"\"" },
        { "a\\\\b c",                               "\"a\\\\b c\"" },
        { "tab\tici",                               "\"tab\tici\"" },
        { "fin\\\\",                                "fin\\\\" },
        { "Électro ÷ 日本 😀.wav",                  "\"Électro ÷ 日本 😀.wav\"" },
        { "C:\\Müsik\\ärger.flac",                  "C:\\Müsik\\ärger.flac" },
    };

    juce::String utf8 (const char* t)    { return juce::String::fromUTF8 (t); }
}

TEST (LigneCommande, chaqueArgumentEstCiteSelonLesRegles)
{
    for (const auto& c : cas)
    {
        SCOPED_TRACE (c.texte);
        EXPECT_EQ (plateforme::ligneCommande::argument (utf8 (c.texte)), utf8 (c.cite));
    }

    EXPECT_EQ (plateforme::ligneCommande::ligne ("C:\\Program Files\\V\\l.exe", { "a b", "c" }),
               "\"C:\\Program Files\\V\\l.exe\" \"a b\" c");
}

#if JUCE_WINDOWS
namespace
{
    juce::StringArray relu (const juce::String& ligne)
    {
        int n = 0;
        auto** const argv = ::CommandLineToArgvW (ligne.toWideCharPointer(), &n);
        juce::StringArray r;

        for (int i = 0; i < n; ++i)
            r.add (juce::String (argv[i]));

        ::LocalFree (argv);
        return r;
    }

    juce::StringArray tous()
    {
        juce::StringArray r;

        for (const auto& c : cas)
            r.add (utf8 (c.texte));

        return r;
    }
}

TEST (LigneCommande, WindowsRelitChaqueArgumentEntier)
{
    const juce::String programme ("C:\\Program Files\\Vernalux\\vernalux-lecteur.exe");
    const auto arguments = tous();
    const auto r = relu (plateforme::ligneCommande::ligne (programme, arguments));

    ASSERT_EQ (r.size(), arguments.size() + 1);
    EXPECT_EQ (r[0], programme);

    for (int i = 0; i < arguments.size(); ++i)
        EXPECT_EQ (r[i + 1], arguments[i]) << i;
}

// Through CreateProcessW and the program's own reading of its line: it writes back each argument
// in UTF-8, each ended by a zero byte.
TEST (LigneCommande, unProgrammeLanceRecoitChaqueArgumentEntier)
{
    const auto arguments = tous();
    plateforme::ProcessusEnfant enfant;
    ASSERT_TRUE (enfant.lancer (plateforme::dossierDuBinaire().getChildFile ("essai-echo.exe"), arguments));

    juce::MemoryBlock recu;
    char octets[4096];

    for (const auto fin = juce::Time::getMillisecondCounterHiRes() + 20000.0; juce::Time::getMillisecondCounterHiRes() < fin;)
    {
        const int n = enfant.lire (octets, (int) sizeof (octets), 20);

        if (n == 0)
            break;

        if (n > 0)
            recu.append (octets, (size_t) n);
    }

    EXPECT_TRUE (enfant.attendreFinNormale (5000));
    juce::StringArray lus;

    for (size_t debut = 0, i = 0; i < recu.getSize(); ++i)
    {
        if (recu[i] == 0)
        {
            lus.add (juce::String::fromUTF8 (static_cast<const char*> (recu.getData()) + debut, (int) (i - debut)));
            debut = i + 1;
        }
    }

    ASSERT_EQ (lus.size(), arguments.size());

    for (int i = 0; i < arguments.size(); ++i)
        EXPECT_EQ (lus[i], arguments[i]) << i;
}
#endif
