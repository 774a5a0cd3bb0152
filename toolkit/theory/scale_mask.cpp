/*
 * Turns a key name or number into a scale setting, a setting into a byte mask over a note range,
 * and uses the mask to pull notes onto scale tones. The two single-note functions are stateless
 * and look one semitone either way. enforce_scale looks up to two semitones away and records in
 * the caller's state which targets sound and which shift a note-on received. A later note-off
 * takes its shift from that record, so the events of one stream must pass in order through the
 * same state.
 */
#include "toolkit/theory/scale_mask.h"

#include "toolkit/math/conversions.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

// The seven steps add up to 12, so a walk through them returns to the tonic one octave higher.
const int32_t major_interval_pattern[8] = {2, 2, 1, 2, 2, 2, 1, 0};
const int32_t natural_minor_interval_pattern[8] = {2, 1, 2, 2, 1, 2, 2, 0};

namespace
{

constexpr int32_t midi_notes = 128;
constexpr int32_t most_held = 5; /* the note itself and two neighbours either side */
// Order of preference: the nearer note first, and the lower one first at equal distance.
constexpr int32_t candidate_shifts[4] = {-1, 1, -2, 2};

struct key_name
{
    const char* name;
    scale_value value;
};

// Sharp and flat spellings of one tonic share a value. A spelling without a row, such as "Cb",
// ends up as 0.
const key_name key_names[] = {
    {"C", 1},    {"ionianC", 1},   {"C#", 2},   {"ionianC#", 2}, {"Db", 2},   {"ionianDb", 2},
    {"D", 3},    {"ionianD", 3},   {"D#", 4},   {"ionianD#", 4}, {"Eb", 4},   {"ionianEb", 4},
    {"E", 5},    {"ionianE", 5},   {"F", 6},    {"ionianF", 6},  {"F#", 7},   {"ionianF#", 7},
    {"Gb", 7},   {"ionianGb", 7},  {"G", 8},    {"ionianG", 8},  {"G#", 9},   {"ionianG#", 9},
    {"Ab", 9},   {"ionianAb", 9},  {"A", 10},   {"ionianA", 10}, {"A#", 11},  {"ionianA#", 11},
    {"Bb", 11},  {"ionianBb", 11}, {"B", 12},   {"ionianB", 12}, {"Am", 13},  {"A#m", 14},
    {"Bbm", 14}, {"Bm", 15},       {"Cm", 16},  {"C#m", 17},     {"Dbm", 17}, {"Dm", 18},
    {"D#m", 19}, {"Ebm", 19},      {"Em", 20},  {"Fm", 21},      {"F#m", 22}, {"Gbm", 22},
    {"Gm", 23},  {"G#m", 24},      {"Abm", 24},
};

/* Tonics of the minor keys 13 to 24: A, A#, B, C ... G#. */
const pitch_class minor_tonics[12] = {9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// The range test has to come first, because it keeps the index inside the mask.
bool in_scale(int32_t note, const uint8_t* mask, int32_t lowest, int32_t highest)
{
    return note >= lowest && note <= highest && mask[note - lowest] == 1;
}

/* The queue of one note's sounding note-ons: silenced[n][0] silenced ones,
   then held target 0, silenced[n][1] silenced ones, target 1, ... */
void hold_silenced(scale_enforcement_state* state, int32_t n)
{
    state->silenced[n][state->held[n]]++;
}

// Needs held below 5 on entry. The slot after the new target is zeroed because silenced note-ons
// that arrive next are counted there.
void hold_target(scale_enforcement_state* state, int32_t n, int32_t shift)
{
    state->occupied[n + shift] = 1;
    state->shift[n][state->held[n]] = shift;
    state->held[n]++;
    state->silenced[n][state->held[n]] = 0;
}

/* Ends the oldest sounding note-on of n and returns the shift it carried. */
int32_t release_oldest(scale_enforcement_state* state, int32_t n)
{
    // Silenced note-ons counted in slot 0 are older than held target 0, so they use up note-offs
    // first and leave the target sounding.
    if (state->silenced[n][0] > 0)
    {
        state->silenced[n][0]--;
        return 0;
    }
    const int32_t held = state->held[n];
    // A note-off without a matching note-on changes nothing and gets shift 0.
    if (held == 0) return 0;
    const int32_t shift = state->shift[n][0];
    state->occupied[n + shift] = 0;
    for (int32_t i = 0; i + 1 < held; i++)
        state->shift[n][i] = state->shift[n][i + 1];
    state->shift[n][held - 1] = 0;
    // Slot 0 is already 0 here, so moving the counts down loses none and keeps each one in front
    // of the same held target as before.
    for (int32_t i = 0; i < held; i++)
        state->silenced[n][i] = state->silenced[n][i + 1];
    state->silenced[n][held] = 0;
    state->held[n] = held - 1;
    return shift;
}

} // namespace

void compute_scale_mask(scale_setting setting, int32_t length, int32_t lowest, int32_t highest,
                        uint8_t* mask)
{
    if (setting.kind == SCALE_KIND_CHROMATIC || setting.mode == MODE_NONE || setting.tonic == -1)
    {
        if (length > 0) memset(mask, 1, static_cast<size_t>(length));
        return;
    }
    if (length > 0) memset(mask, 0, static_cast<size_t>(length));
    const int32_t* pattern =
        setting.mode == MODE_AEOLIAN ? natural_minor_interval_pattern : major_interval_pattern;
    // For lowest from 0 up, this starts on a tonic below lowest, so no scale note in the range is
    // missed. With tonic 7 and lowest 21 it starts at 7 and walks 9, 11, 12, 14, 16, 18, 19, 21,
    // which sets mask[0].
    int32_t note = setting.tonic + 12 * (lowest / 12) - 12;
    for (int32_t step = 0; note <= highest; step = (step + 1) % 7)
    {
        if (note >= lowest && note - lowest < length) mask[note - lowest] = 1;
        note += pattern[step];
    }
}

int8_t enforce_scale_on_note(uint8_t note, uint8_t previous, const uint8_t* mask, int32_t lowest,
                             int32_t highest)
{
    if (!mask) return -1;
    if (mask[note - lowest] != 0) return static_cast<int8_t>(note);
    // With 255 read as -1, the lower neighbour is the closer one for any note, which settles the
    // case of no previous note.
    const int32_t from = static_cast<int8_t>(previous);
    const int32_t lower = note - 1;
    const int32_t upper = note + 1;
    int32_t best = -1;
    int32_t best_distance = 0;
    if (in_scale(lower, mask, lowest, highest))
    {
        best = lower;
        best_distance = abs(lower - from);
    }
    // The strict comparison leaves ties with the lower note. For note 61 after 64, with 60 and 62
    // in the scale, the distances are 4 and 2, so 62 wins.
    if (in_scale(upper, mask, lowest, highest))
        if (best < 0 || abs(upper - from) < best_distance) best = upper;
    return static_cast<int8_t>(best);
}

int8_t enforce_scale_on_note_by_frequency(uint8_t note, const uint8_t* mask, int32_t lowest,
                                          int32_t highest, float frequency, float concert_pitch)
{
    if (!mask || note < lowest || note > highest) return -1;
    if (mask[note - lowest] != 0) return static_cast<int8_t>(note);
    const int32_t lower = note - 1;
    const int32_t upper = note + 1;
    int32_t best = -1;
    float best_distance = 0.0f;
    if (in_scale(lower, mask, lowest, highest))
    {
        best = lower;
        // fminf returns its other argument when one is NaN, so a NaN or infinite frequency gives
        // FLT_MAX on both sides and the lower neighbour wins if it fits.
        best_distance =
            fminf(fabsf(frequency - midi2hz(static_cast<float>(lower), concert_pitch)), FLT_MAX);
    }
    if (in_scale(upper, mask, lowest, highest))
    {
        const float distance =
            fminf(fabsf(frequency - midi2hz(static_cast<float>(upper), concert_pitch)), FLT_MAX);
        if (best < 0 || best_distance > distance) best = upper;
    }
    return static_cast<int8_t>(best);
}

int32_t enforce_scale(scale_enforcement_state* state, live_note_event* events, const int32_t* count,
                      const uint8_t* mask, int32_t lowest, int32_t highest)
{
    if (!state || !events || !count || !mask) return -1;
    if (*count < 1) return 0;
    for (int32_t e = 0; e < *count; e++)
    {
        live_note_event* event = &events[e];
        const int32_t n = event->note;
        // The state arrays have 128 entries per note, so higher notes must be skipped before any
        // lookup.
        if (n >= midi_notes) continue;
        if (event->type == EVENT_NOTE_OFF)
        {
            // The shift comes from the state and not from the mask, so the pair still matches if
            // the mask changed while the note was sounding.
            event->transposition = release_oldest(state, n);
            continue;
        }
        if (event->type != EVENT_NOTE_ON) continue;
        if (event->level == 0.0f)
        {
            event->transposition = 0;
            hold_silenced(state, n);
            continue;
        }
        // Repeated note-ons spread out. In C major with a wide range, three note-ons of 60 without
        // a note-off go to 60, 59 and 62, since 61 and 58 are outside the scale; a fourth is
        // silenced.
        int32_t target = -1;
        if (in_scale(n, mask, lowest, highest) && !state->occupied[n])
            target = n;
        else
            for (int32_t shift : candidate_shifts)
            {
                // Checked before occupied is indexed, as n - 2 or n + 2 can leave 0 to 127.
                const int32_t c = n + shift;
                if (c < 0 || c >= midi_notes) continue;
                if (in_scale(c, mask, lowest, highest) && !state->occupied[c])
                {
                    target = c;
                    break;
                }
            }
        if (target < 0 || state->held[n] >= most_held)
        {
            // The silenced note-on is still queued, because its note-off will arrive and must not
            // release another note-on's target.
            event->level = 0.0f;
            event->transposition = 0;
            hold_silenced(state, n);
            continue;
        }
        event->transposition = target - n;
        hold_target(state, n, target - n);
    }
    return *count;
}

scale_value scale_name_to_value(const char* name)
{
    if (!name) return -1;
    for (const key_name& key : key_names)
        if (strcmp(name, key.name) == 0) return key.value;
    return 0;
}

scale_setting value_to_scale(scale_value value)
{
    if (value >= 1 && value <= 12) return {SCALE_KIND_DIATONIC, MODE_IONIAN, value - 1};
    // Value 17 reads entry 4, pitch class 1, and gives C# minor.
    if (value >= 13 && value <= 24)
        return {SCALE_KIND_DIATONIC, MODE_AEOLIAN, minor_tonics[value - 13]};
    // Both 0 and -1 arrive here, so an unknown or null name results in no restriction.
    return {SCALE_KIND_CHROMATIC, MODE_NONE, -1};
}
