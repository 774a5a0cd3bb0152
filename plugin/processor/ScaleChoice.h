// The key and the melody's scale restriction that the "scale" parameter
// chooses, in plain C++ (no JUCE): the live instance and the file-conversion
// task give their engines the same answer.
#pragma once

#include "engine/interface/vimbrel.h"

struct ScaleChoice
{
    bool keyDetection;   // VIMBREL_KEY_DETECTION
    musical_key key;     // VIMBREL_KEY
    scale_setting scale; // VIMBREL_SCALE
};

// "Custom" (2): the custom key (mode and tonic) with its diatonic scale;
// "Automatic" (1): key detection on, no key, the scale following the detected
// key; any other value ("Chromatic"): no key and no restriction.
inline ScaleChoice scaleChoiceFor(int scale, key_mode mode, tonal_pitch_class tonic)
{
    if (scale == 2)
        return {false, musical_key{mode, tonic},
                scale_setting{SCALE_KIND_DIATONIC, key_mode_to_musical_mode(mode),
                              circle_of_fifths_to_chromatic_scale(mode, tonic)}};
    const bool automatic = scale == 1;
    return {automatic, musical_key{KEY_MODE_NONE, -1},
            scale_setting{automatic ? SCALE_KIND_AUTOMATIC : SCALE_KIND_CHROMATIC, MODE_NONE, -1}};
}
