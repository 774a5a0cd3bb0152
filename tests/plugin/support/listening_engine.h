// Puts a processor into listening with a live engine of its own, the way the
// listening switch will: an engine opened at the prepared rate and block,
// live estimation on, offline keeping off, initialised for the voice; the
// spectrum array sized from the engine. For tests of the audio block's engine
// step; the processor closes the engine when it is destroyed.
#pragma once

#include <gtest/gtest.h>

#include "processor/VimbrelAudioProcessor.h"

inline void startListening(VimbrelAudioProcessor& processor)
{
    vimbrel_close(&processor.engine);
    processor.engine = vimbrel_open(static_cast<std::int64_t>(processor.currentSampleRate),
                                    processor.currentBlockSize);
    vimbrel_set(processor.engine, VIMBREL_LIVE_ESTIMATION, engine_flag(true));
    vimbrel_set(processor.engine, VIMBREL_OFFLINE, engine_flag(false));
    vimbrel_set(processor.engine, VIMBREL_POSTPROCESSING, engine_flag(false));
    vimbrel_set(processor.engine, VIMBREL_NOTES, engine_flag(false));
    ASSERT_TRUE(vimbrel_initialize(processor.engine, 1, 512, 2048, 4096, processor.instrumentType,
                                   440.0f, &processor.instrumentDescriptor, nullptr));
    std::int32_t points = 0;
    vimbrel_get(processor.engine, VIMBREL_LOG_SPECTRUM_SIZE, &points);
    ASSERT_GT(points, 0);
    processor.spectrum.reset(new std::atomic<float>[static_cast<size_t>(points)]());
    processor.spectrumSize.store(points);
    processor.listening.store(true);
}
