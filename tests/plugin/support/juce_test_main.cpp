// The main of every plug-in test program: the framework's GUI side is initialised
// once for the whole run, headless, as the plug-in's host would have it (the
// display tests get their X server ready first).
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/x_display.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    prepareTestDisplay();
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
