// Puts a prepared processor into listening through its own listening switch:
// the engine that prepareToPlay opened, initialised for the voice, and the
// spectrum array sized from it.
#pragma once

#include <gtest/gtest.h>

#include "processor/VimbrelAudioProcessor.h"

inline void startListening(VimbrelAudioProcessor& processor)
{
    processor.setListening(true);
    ASSERT_TRUE(processor.listening.load());
    ASSERT_GT(processor.spectrumSize.load(), 0);
}
