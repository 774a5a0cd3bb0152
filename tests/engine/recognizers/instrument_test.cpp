// Instrument set-up as a table of descriptors and what it makes of them,
// the exported tables, and the mended refusal of reversed ranges.
#include "engine/recognizers/instrument.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Both ends belong to the range, so 40..60 holds 60 - 40 + 1 = 21 notes. The voice rows below
// offer counts of 20 and 21 to hit both sides of that check.
const int8_t range_40_60[2] = {40, 60};
const int8_t range_60_40[2] = {60, 40};
const int8_t seven_strings[7] = {35, 40, 45, 50, 55, 59, 64};

// One row is one call of set_up_instrument: what goes in, whether it is accepted, and what the
// in-out arguments must hold afterwards, for refused calls too.
struct setup_case
{
    const char* name;
    instrument_type type;
    instrument_descriptor given;
    bool accepted;
    instrument_descriptor expected; // the descriptor afterwards
    int32_t polyphony;              // -1: left untouched
    // An accepted set-up replaces a decay of 0 by the default of the type, such as 1.8 for a voice
    // or 4.0 for a piano, and keeps another value, such as the 2.5 of the 18-fret guitar. A
    // refused one leaves the decay as it came.
    float decay_in, decay_out;
};

} // namespace

TEST(SetUpInstrument, DescriptorsByType)
{
    // The rows pin the order of the steps as well as the answers. Null notes bring in the default
    // table together with its count, so the piano's 7 becomes 88. A voice count of 0 becomes 51
    // before the check, which then refuses it against 21 notes and leaves the 51 in the
    // descriptor. The bass with 3 strings is refused with its frets still 0, so the string count
    // is checked before the frets are filled in.
    const setup_case cases[] = {
        {"plug-in voice", INSTRUMENT_VOICE, {1, human_vocal_range, 51, 0}, true,
         {1, human_vocal_range, 51, 0}, 4, 2.0f, 2.0f},
        {"voice defaults", INSTRUMENT_VOICE, {3, nullptr, 0, 9}, true,
         {3, human_vocal_range, 51, 9}, 4, 2.0f, 2.0f},
        {"voice count 0", INSTRUMENT_VOICE, {1, range_40_60, 0, 0}, false,
         {1, range_40_60, 51, 0}, -1, 2.0f, 2.0f},
        {"voice 40..60 of 20", INSTRUMENT_VOICE, {1, range_40_60, 20, 0}, false,
         {1, range_40_60, 20, 0}, -1, 2.0f, 2.0f},
        {"voice 40..60 of 21", INSTRUMENT_VOICE, {1, range_40_60, 21, 0}, true,
         {1, range_40_60, 21, 0}, 4, 0.0f, 1.8f},
        {"piano defaults", INSTRUMENT_PIANO, {2, nullptr, 7, 0}, true,
         {2, modern_piano_range, 88, 0}, 10, 0.0f, 4.0f},
        {"guitar defaults", INSTRUMENT_GUITAR, {1, nullptr, 0, 0}, true,
         {1, guitar_standard_tuning, 6, 24}, 6, 0.0f, 2.0f},
        {"guitar 7 strings", INSTRUMENT_GUITAR, {1, seven_strings, 7, 24}, false,
         {1, seven_strings, 7, 24}, -1, 2.0f, 2.0f},
        {"guitar 17 frets", INSTRUMENT_GUITAR, {1, six_string_guitar_drop_d_tuning, 6, 17}, false,
         {1, six_string_guitar_drop_d_tuning, 6, 17}, -1, 2.0f, 2.0f},
        {"guitar 18 frets", INSTRUMENT_GUITAR, {1, six_string_guitar_drop_d_tuning, 6, 18}, true,
         {1, six_string_guitar_drop_d_tuning, 6, 18}, 6, 2.5f, 2.5f},
        {"guitar 25 frets", INSTRUMENT_GUITAR, {1, six_string_guitar_drop_d_tuning, 6, 25}, false,
         {1, six_string_guitar_drop_d_tuning, 6, 25}, -1, 2.0f, 2.0f},
        {"unknown type is a guitar", 9, {0, nullptr, 0, 0}, true,
         {0, guitar_standard_tuning, 6, 24}, 6, 0.0f, 2.0f},
        {"bass 5 strings", INSTRUMENT_BASS, {0, five_string_bass_standard_tuning, 5, 0}, true,
         {0, five_string_bass_standard_tuning, 5, 24}, 5, 0.0f, 2.0f},
        {"bass defaults", INSTRUMENT_BASS, {0, nullptr, 0, 20}, true,
         {0, four_string_bass_standard_tuning, 4, 20}, 4, 0.0f, 2.0f},
        {"bass 3 strings", INSTRUMENT_BASS, {0, five_string_bass_standard_tuning, 3, 0}, false,
         {0, five_string_bass_standard_tuning, 3, 0}, -1, 2.0f, 2.0f},
        {"violin defaults", INSTRUMENT_VIOLIN_FAMILY, {1, nullptr, 0, 0}, true,
         {1, violin_standard_tuning, 4, 12}, 4, 0.0f, 1.5f},
        {"five-string contrabass", INSTRUMENT_VIOLIN_FAMILY,
         {4, five_string_contrabass_standard_tuning, 5, 12}, true,
         {4, five_string_contrabass_standard_tuning, 5, 12}, 5, 0.0f, 1.5f},
        {"violin 24 frets", INSTRUMENT_VIOLIN_FAMILY, {1, violin_standard_tuning, 4, 24}, false,
         {1, violin_standard_tuning, 4, 24}, -1, 2.0f, 2.0f},
        {"violin 6 strings", INSTRUMENT_VIOLIN_FAMILY, {1, six_string_bass_standard_tuning, 6, 12},
         false, {1, six_string_bass_standard_tuning, 6, 12}, -1, 2.0f, 2.0f},
    };
    for (const setup_case& c : cases)
    {
        // The call fills defaults into the descriptor it is given, so it works on a copy and the
        // row stays constant.
        instrument_descriptor d = c.given;
        // No accepted row expects -1, so a -1 found afterwards proves that the call did not write
        // the value.
        int32_t polyphony = -1, regularizer = -1;
        float decay = c.decay_in;
        EXPECT_EQ(set_up_instrument(c.type, &d, &polyphony, &decay, &regularizer), c.accepted)
            << c.name;
        EXPECT_EQ(d.subtype, c.expected.subtype) << c.name;
        // This compares addresses, not contents: a default must be the exported table itself, and
        // a given table must not be swapped for another.
        EXPECT_EQ(d.notes, c.expected.notes) << c.name;
        EXPECT_EQ(d.count, c.expected.count) << c.name;
        EXPECT_EQ(d.frets, c.expected.frets) << c.name;
        EXPECT_EQ(polyphony, c.polyphony) << c.name;
        EXPECT_EQ(decay, c.decay_out) << c.name;
        // The regularizer is 3 for every accepted row, whatever the type, and unwritten on
        // refusal.
        EXPECT_EQ(regularizer, c.accepted ? 3 : -1) << c.name;
    }
}

// The decay starts at 0 because an accepted voice would turn it into 1.8; finding 0 afterwards
// shows that the refusal comes before any output is written.
TEST(SetUpInstrument, NullDescriptorIsRefused)
{
    int32_t polyphony = -1, regularizer = -1;
    float decay = 0.0f;
    EXPECT_FALSE(set_up_instrument(INSTRUMENT_VOICE, nullptr, &polyphony, &decay, &regularizer));
    EXPECT_EQ(polyphony, -1);
    EXPECT_EQ(decay, 0.0f);
    EXPECT_EQ(regularizer, -1);
}

// Mended: a reversed range with a matching negative count (60..40 is
// 40 - 60 + 1 = -19 notes) used to pass the count check and hand negative
// sizes on; it is refused, as is any range without notes.
TEST(SetUpInstrument, ReversedRangeWithMatchingNegativeCountIsRefused)
{
    // Voice and piano both describe their notes as a lowest and highest pair, so both have to
    // refuse such ranges.
    for (instrument_type type : {INSTRUMENT_VOICE, INSTRUMENT_PIANO})
    {
        instrument_descriptor d = {1, range_60_40, -19, 0};
        int32_t polyphony = -1, regularizer = -1;
        float decay = 0.0f;
        EXPECT_FALSE(set_up_instrument(type, &d, &polyphony, &decay, &regularizer)) << type;
        EXPECT_EQ(polyphony, -1);
        // 49 - 50 + 1 = 0 notes: the nearest miss below the smallest valid range, which holds one
        // note.
        const int8_t empty[2] = {50, 49};
        // The whole descriptor is assigned again, so nothing the first call may have filled in
        // reaches the second.
        d = {1, empty, 0, 0};
        EXPECT_FALSE(set_up_instrument(type, &d, &polyphony, &decay, &regularizer)) << type;
    }
}

TEST(InstrumentTables, RangesHoldTheirNoteCounts)
{
    struct range
    {
        const int8_t* notes;
        int32_t count;
        // These are int rather than int8_t so that a failure message prints a number and not a
        // character.
        int lowest, highest;
    };
    const range ranges[] = {
        {modern_piano_range, modern_piano_num_keys, 21, 108},
        {human_vocal_range, human_vocal_num_notes, 36, 86},
        {vocal_soprano_range, vocal_soprano_num_notes, 57, 86},
        {vocal_mezzo_soprano_range, vocal_mezzo_soprano_num_notes, 53, 84},
        {vocal_contralto_range, vocal_contralto_num_notes, 50, 82},
        {female_vocal_range, female_vocal_num_notes, 50, 86},
        {vocal_countertenor_range, vocal_countertenor_num_notes, 48, 79},
        {vocal_tenor_range, vocal_tenor_num_notes, 44, 77},
        {vocal_baritone_range, vocal_baritone_num_notes, 41, 72},
        {vocal_bass_range, vocal_bass_num_notes, 36, 67},
        {male_vocal_range, male_vocal_num_notes, 36, 79},
        {vocal_treble_range, vocal_treble_num_notes, 57, 84},
        {prepubescent_vocal_range, prepubescent_vocal_num_notes, 57, 84},
    };
    for (const range& r : ranges)
    {
        EXPECT_EQ(r.notes[0], r.lowest);
        EXPECT_EQ(r.notes[1], r.highest);
        // The exported count has to agree with the inclusive ends, for example 108 - 21 + 1 = 88
        // for the piano and 86 - 36 + 1 = 51 for the human voice.
        EXPECT_EQ(r.count, r.highest - r.lowest + 1) << r.lowest;
    }
    // Equal addresses are required here: these names stand for one table each, not for copies with
    // equal notes.
    EXPECT_EQ(prepubescent_vocal_range, vocal_treble_range);
    EXPECT_EQ(guitar_standard_tuning, six_string_guitar_standard_tuning);
}

TEST(InstrumentTables, Tunings)
{
    // Copying into vectors makes EXPECT_EQ compare the notes rather than two addresses, and
    // widening to int keeps them readable when printed. The caller must pass an n no larger than
    // the table.
    auto notes = [](const int8_t* t, int n) { return std::vector<int>(t, t + n); };
    EXPECT_EQ(notes(six_string_guitar_standard_tuning, 6), (std::vector<int>{40, 45, 50, 55, 59, 64}));
    EXPECT_EQ(notes(six_string_guitar_all_fourths_tuning, 6), (std::vector<int>{40, 45, 50, 55, 60, 65}));
    EXPECT_EQ(notes(six_string_guitar_new_standard_tuning, 6), (std::vector<int>{36, 43, 50, 57, 64, 67}));
    // Drop D differs from the standard tuning in its lowest string alone, 38 instead of 40.
    EXPECT_EQ(notes(six_string_guitar_drop_d_tuning, 6), (std::vector<int>{38, 45, 50, 55, 59, 64}));
    EXPECT_EQ(notes(four_string_bass_standard_tuning, 4), (std::vector<int>{28, 33, 38, 43}));
    // The fifth string is added below the four-string set, at 23; the six-string bass keeps these
    // five and adds 48 on top.
    EXPECT_EQ(notes(five_string_bass_standard_tuning, 5), (std::vector<int>{23, 28, 33, 38, 43}));
    EXPECT_EQ(notes(six_string_bass_standard_tuning, 6), (std::vector<int>{23, 28, 33, 38, 43, 48}));
    EXPECT_EQ(notes(violin_standard_tuning, 4), (std::vector<int>{55, 62, 69, 76}));
    EXPECT_EQ(notes(viola_standard_tuning, 4), (std::vector<int>{48, 55, 62, 69}));
    EXPECT_EQ(notes(cello_standard_tuning, 4), (std::vector<int>{36, 43, 50, 57}));
    EXPECT_EQ(notes(four_string_contrabass_standard_tuning, 4), (std::vector<int>{28, 33, 38, 43}));
    EXPECT_EQ(notes(five_string_contrabass_standard_tuning, 5), (std::vector<int>{23, 28, 33, 38, 43}));
}
