// Test entry point for code that needs the framework: the main thread is the message thread,
// so a test can pump it with MessageManager::runDispatchLoopUntil.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI initialisation;
    return RUN_ALL_TESTS();
}
