// A launcher that records what it is asked to open instead of opening it.
#pragma once

#include "editor/Launcher.h"

struct RecordingLauncher final : Launcher
{
    bool open(const juce::String& target) override
    {
        opened.add(target);
        return started;
    }

    juce::StringArray opened; // every target, in order
    bool started = true;      // what open answers
};
