/*
 * Holds the tuning and range tables and completes an instrument descriptor from them.
 * set_up_instrument picks a branch by type; the branch first fills the descriptor's empty fields
 * through set_up_strings and set_up_frets, or through set_up_range, and then tests the result. The
 * outputs are written only after these tests pass, so a refused descriptor can come back partly
 * filled while polyphony, decay and regulariser keep their values.
 */
#include "engine/recognizers/instrument.h"

const int8_t six_string_guitar_standard_tuning[6] = {40, 45, 50, 55, 59, 64};
const int8_t six_string_guitar_all_fourths_tuning[6] = {40, 45, 50, 55, 60, 65};
const int8_t six_string_guitar_new_standard_tuning[6] = {36, 43, 50, 57, 64, 67};
const int8_t six_string_guitar_drop_d_tuning[6] = {38, 45, 50, 55, 59, 64};
const int8_t* const guitar_standard_tuning = six_string_guitar_standard_tuning;
const int8_t four_string_bass_standard_tuning[4] = {28, 33, 38, 43};
const int8_t five_string_bass_standard_tuning[5] = {23, 28, 33, 38, 43};
const int8_t six_string_bass_standard_tuning[6] = {23, 28, 33, 38, 43, 48};
const int8_t violin_standard_tuning[4] = {55, 62, 69, 76};
const int8_t viola_standard_tuning[4] = {48, 55, 62, 69};
const int8_t cello_standard_tuning[4] = {36, 43, 50, 57};
const int8_t four_string_contrabass_standard_tuning[4] = {28, 33, 38, 43};
const int8_t five_string_contrabass_standard_tuning[5] = {23, 28, 33, 38, 43};

// set_up_range compares each range it uses with its note count, so a pair and its constant must
// change together: 108 - 21 + 1 = 88 here.
const int8_t modern_piano_range[2] = {21, 108};
const int32_t modern_piano_num_keys = 88;
const int8_t human_vocal_range[2] = {36, 86};
const int32_t human_vocal_num_notes = 51;
const int8_t vocal_soprano_range[2] = {57, 86};
const int32_t vocal_soprano_num_notes = 30;
const int8_t vocal_mezzo_soprano_range[2] = {53, 84};
const int32_t vocal_mezzo_soprano_num_notes = 32;
const int8_t vocal_contralto_range[2] = {50, 82};
const int32_t vocal_contralto_num_notes = 33;
const int8_t female_vocal_range[2] = {50, 86};
const int32_t female_vocal_num_notes = 37;
const int8_t vocal_countertenor_range[2] = {48, 79};
const int32_t vocal_countertenor_num_notes = 32;
const int8_t vocal_tenor_range[2] = {44, 77};
const int32_t vocal_tenor_num_notes = 34;
const int8_t vocal_baritone_range[2] = {41, 72};
const int32_t vocal_baritone_num_notes = 32;
const int8_t vocal_bass_range[2] = {36, 67};
const int32_t vocal_bass_num_notes = 32;
const int8_t male_vocal_range[2] = {36, 79};
const int32_t male_vocal_num_notes = 44;
const int8_t vocal_treble_range[2] = {57, 84};
const int32_t vocal_treble_num_notes = 28;
const int8_t* const prepubescent_vocal_range = vocal_treble_range;
// Must stay equal to vocal_treble_num_notes, since the range above is the same array: 84 - 57 + 1
// = 28.
const int32_t prepubescent_vocal_num_notes = 28;

namespace
{

constexpr int32_t l1_minus_l2 = 3;

struct instrument_defaults
{
    int32_t polyphony;
    float decay;
};

// A null tuning replaces the count as well, so a bass with null notes and count 5 becomes the
// four-string default. With the caller's own notes a count of 0 becomes the default number, so a
// five-string tuning has to state its 5.
bool set_up_strings(instrument_descriptor* d, const int8_t* tuning, int32_t strings,
                    int32_t fewest, int32_t most)
{
    if (!d->notes)
    {
        d->notes = tuning;
        d->count = strings;
    }
    if (d->count == 0) d->count = strings;
    return d->count >= fewest && d->count <= most;
}

// Zero means not given. Where fewest and most are equal, as for the violin family, only 0 or that
// one number passes.
bool set_up_frets(instrument_descriptor* d, int32_t fewest, int32_t most, int32_t otherwise)
{
    if (d->frets == 0) d->frets = otherwise;
    return d->frets >= fewest && d->frets <= most;
}

/* A reversed range with a matching negative count would pass the count
   check and hand negative sizes to everything after it. */
bool set_up_range(instrument_descriptor* d, const int8_t* range, int32_t notes)
{
    if (!d->notes)
    {
        d->notes = range;
        d->count = notes;
    }
    if (d->count == 0) d->count = notes;
    // The subtraction is done in int, so it cannot overflow int8_t. Notes {60, 72} need a count of
    // 13; with a count of 0 on a piano they are tested against 88 and refused.
    return d->count >= 1 && d->notes[1] - d->notes[0] + 1 == d->count;
}

} // namespace

bool set_up_instrument(instrument_type type, instrument_descriptor* descriptor,
                       int32_t* polyphony, float* decay, int32_t* regularizer)
{
    if (!descriptor) return false;
    // Collected locally so that an early return leaves the caller's outputs alone.
    instrument_defaults defaults{};
    switch (type)
    {
    case INSTRUMENT_BASS:
        if (!set_up_strings(descriptor, four_string_bass_standard_tuning, 4, 4, 6)) return false;
        if (!set_up_frets(descriptor, 18, 24, 24)) return false;
        // Read after set_up_strings, when the count is final: one voice per string, so 4 to 6.
        defaults = {descriptor->count, 2.0f};
        break;
    case INSTRUMENT_VOICE:
        if (!set_up_range(descriptor, human_vocal_range, human_vocal_num_notes)) return false;
        defaults = {4, 1.8f};
        break;
    case INSTRUMENT_PIANO:
        if (!set_up_range(descriptor, modern_piano_range, modern_piano_num_keys)) return false;
        defaults = {10, 4.0f};
        break;
    case INSTRUMENT_VIOLIN_FAMILY:
        if (!set_up_strings(descriptor, violin_standard_tuning, 4, 4, 5)) return false;
        if (!set_up_frets(descriptor, 12, 12, 12)) return false;
        defaults = {descriptor->count, 1.5f};
        break;
    // Takes INSTRUMENT_GUITAR and every value without a case of its own.
    default:
        if (!set_up_strings(descriptor, guitar_standard_tuning, 6, 6, 6)) return false;
        if (!set_up_frets(descriptor, 18, 24, 24)) return false;
        defaults = {6, 2.0f};
        break;
    }
    *polyphony = defaults.polyphony;
    // Only an exact 0 asks for the default; any other value from the caller is kept.
    if (*decay == 0.0f) *decay = defaults.decay;
    *regularizer = l1_minus_l2;
    return true;
}
