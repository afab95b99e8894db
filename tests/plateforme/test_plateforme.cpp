// The platform layer on the system it was built for: environment, the user's folders, clocks.

#include <gtest/gtest.h>

#include "plateforme/Plateforme.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cstdlib>
#endif

namespace
{
    void definir (const juce::String& nom, const juce::String& valeur)
    {
       #if JUCE_WINDOWS
        ::SetEnvironmentVariableW (nom.toWideCharPointer(), valeur.toWideCharPointer());
       #else
        ::setenv (nom.toRawUTF8(), valeur.toRawUTF8(), 1);
       #endif
    }

    void effacer (const juce::String& nom)
    {
       #if JUCE_WINDOWS
        ::SetEnvironmentVariableW (nom.toWideCharPointer(), nullptr);
       #else
        ::unsetenv (nom.toRawUTF8());
       #endif
    }
}

TEST (Plateforme, variablesDEnvironnementEnUnicodeEtPlusLonguesQueLePremierTampon)
{
    const juce::String nom ("VERNALUX_ESSAI_PLATEFORME");
    effacer (nom);
    EXPECT_TRUE (plateforme::variableEnvironnement (nom).isEmpty());

    // Accents, a character outside the basic plane (two UTF-16 units), and a value longer than
    // the first buffer, cut off nowhere.
    const auto unicode = juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e Kolmeri");
    const auto longue = juce::String::repeatedString ("abcdefghij", 100) + unicode;

    for (const auto& valeur : { unicode, longue, juce::String ("1"), juce::String ("0123456789").paddedLeft ('x', 255), juce::String ("0123456789").paddedLeft ('x', 256) })
    {
        definir (nom, valeur);
        EXPECT_EQ (plateforme::variableEnvironnement (nom), valeur);
    }

    effacer (nom);
    EXPECT_TRUE (plateforme::variableEnvironnement (nom).isEmpty());
}

TEST (Plateforme, dossiersDeLUtilisateur)
{
    const auto donnees = plateforme::dossierDonneesUtilisateur();
    const auto musique = plateforme::dossierMusique();
    EXPECT_NE (donnees, juce::File());
    EXPECT_NE (musique, juce::File());

   #if JUCE_WINDOWS
    // The roaming application data of the user's profile, and the profile's music folder.
    EXPECT_TRUE (donnees.isDirectory()) << donnees.getFullPathName();
    EXPECT_TRUE (donnees.getFullPathName().endsWithIgnoreCase ("\\AppData\\Roaming")) << donnees.getFullPathName();
    EXPECT_TRUE (musique.getFullPathName().endsWithIgnoreCase ("\\Music")) << musique.getFullPathName();
   #endif
}

TEST (Plateforme, horlogeFineEtTickAvancentEnsemble)
{
    // Both read back to back, retried until no pause fell between them.
    const auto lireEnsemble = []
    {
        for (;;)
        {
            const double avant = plateforme::maintenantMs();
            const auto tick = plateforme::tickMs();
            const double apres = plateforme::maintenantMs();

            if (apres - avant < 1.0)
                return std::pair<double, juce::uint32> { avant, tick };
        }
    };

    const auto debut = lireEnsemble();
    const auto limite = debut.first + 60000.0;

    while (plateforme::maintenantMs() < debut.first + 200.0 && plateforme::maintenantMs() < limite)
        juce::Thread::sleep (5);

    const auto fin = lireEnsemble();
    const double fine = fin.first - debut.first;
    const auto grossiere = (double) (juce::uint32) (fin.second - debut.second);

    EXPECT_GE (fine, 200.0);
    EXPECT_NEAR (grossiere, fine, 20.0);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes(), fin.first);
}
