// Test entry point for code that needs the framework: the main thread is the message thread.
// Modal loops are off in this build, so a test pumps it with essai::attendreQue / essai::pomper
// (tests/reseau/OutilsLien.h).

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI initialisation;
    return RUN_ALL_TESTS();
}
