#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "analyse/FilReference.h"

namespace essai
{
    /** The reader program misbehaving in one way (VERNALUX_ESSAI_LECTEUR), the text the host
        must end in, and how long it may take to. */
    struct FauteLecteur { const char* faute; juce::String attendu; double maxiMs; };

    /** Every way, on every system. The memory row only where the program has a limit: an
        allocation past it must end at once instead of taking the machine's memory. */
    inline std::vector<FauteLecteur> fautesLecteur (bool limiteMemoire)
    {
        const auto nonReconnu = FilReference::texteFormatNonReconnu();
        const auto interrompue = FilReference::texteLectureInterrompue();

        std::vector<FauteLecteur> cas = {
            { "absent",         interrompue, 1000.0 },
            { "plantage",       interrompue, 2000.0 },
            { "attente-avant",  nonReconnu,  FilReference::delaiOuvertureMs + 2000.0 },
            { "attente-apres",  interrompue, FilReference::delaiBlocMs + 2000.0 },
            { "charabia",       interrompue, 2000.0 },
            { "sans-fin",       interrompue, 10000.0 },
            { "trop-long",      interrompue, 2000.0 },
        };

        if (limiteMemoire)
            cas.push_back ({ "memoire", interrompue, 2000.0 });

        return cas;
    }

    /** Loads f once with the reader misbehaving as the caller's VERNALUX_ESSAI_LECTEUR says, and
        checks it ends in the row's text, in time, with no program left running. */
    template <typename Enfants>
    void verifierFaute (const FauteLecteur& c, const juce::File& f, Enfants&& enfants)
    {
        const auto debut = juce::Time::getMillisecondCounterHiRes();
        const auto r = FilReference::mesurerFichier (f, [] (float) { return true; });
        const auto dureeMs = juce::Time::getMillisecondCounterHiRes() - debut;

        EXPECT_FALSE (r.abandonne);
        EXPECT_EQ (r.message, c.attendu);
        EXPECT_FALSE (r.mesures.valide);
        EXPECT_LT (dureeMs, c.maxiMs);
        EXPECT_TRUE (enfants().empty());
    }
}
