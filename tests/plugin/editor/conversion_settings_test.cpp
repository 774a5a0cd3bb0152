/*
 * Checks how the stored scale, mode and tonic numbers become the key detection switch, the key and
 * the scale setting, one table row per combination.
 */
#include "editor/ConversionSettings.h"

#include <gtest/gtest.h>

TEST(ConversionSettings, ScaleChoiceGivesTheLiveInstancesKeyAndScale)
{
    // Mode and tonic count for scale 2 alone: the first two rows pass 1 and 3 but expect a key of
    // -1, -1 and no mode in the setting.
    const struct
    {
        int32_t scale, mode, tonic;
        bool detection;
        int keyMode, keyTonic;
        scale_setting setting;
    } cases[] = {
        {0, 1, 3, false, -1, -1, {SCALE_KIND_CHROMATIC, MODE_NONE, -1}},
        {1, 1, 3, true, -1, -1, {SCALE_KIND_AUTOMATIC, MODE_NONE, -1}},
        {2,
         0,
         5,
         false,
         0,
         5,
         {SCALE_KIND_DIATONIC, key_mode_to_musical_mode(0),
          circle_of_fifths_to_chromatic_scale(0, 5)}},
        {2,
         1,
         8,
         false,
         1,
         8,
         {SCALE_KIND_DIATONIC, key_mode_to_musical_mode(1),
          circle_of_fifths_to_chromatic_scale(1, 8)}},
    };
    for (const auto& c : cases)
    {
        conversion_task_choices choices;
        choices.scale = c.scale;
        choices.mode = c.mode;
        choices.tonic = c.tonic;
        const ScaleChoice chosen = scaleChoiceFor(choices.scale, choices.mode, choices.tonic);
        // The printed scale tells which row failed, though both diatonic rows print 2.
        EXPECT_EQ(chosen.keyDetection, c.detection) << c.scale;
        EXPECT_EQ(chosen.key.mode, c.keyMode) << c.scale;
        EXPECT_EQ(chosen.key.tonic, c.keyTonic) << c.scale;
        EXPECT_EQ(chosen.scale.kind, c.setting.kind) << c.scale;
        EXPECT_EQ(chosen.scale.mode, c.setting.mode) << c.scale;
        EXPECT_EQ(chosen.scale.tonic, c.setting.tonic) << c.scale;
    }
}
