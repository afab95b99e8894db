#include "Plateforme.h"

namespace plateforme
{
    juce::String variableEnvironnement (const juce::String& nom)
    {
        return juce::SystemStats::getEnvironmentVariable (nom, {});
    }

    juce::File dossierDonneesUtilisateur()
    {
        // Without a home folder the framework would still name one, at the root of the disk.
        if (juce::File::getSpecialLocation (juce::File::userHomeDirectory) == juce::File())
            return {};

        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    juce::File dossierMusique()
    {
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    }

    double maintenantMs() noexcept
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    juce::uint32 tickMs() noexcept
    {
        return juce::Time::getMillisecondCounter();
    }
}
