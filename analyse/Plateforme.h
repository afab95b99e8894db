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
}
