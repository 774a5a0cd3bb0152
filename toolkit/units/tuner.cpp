/*
 * Measures how far sounding notes lie from their nominal pitch, once per analysis frame. Opening
 * computes each string's target frequency, and detection then reads the caller's activations,
 * passes them through triggers with hysteresis, and measures a frequency only where a trigger is
 * on. The trigger states persist in the tuner between frames, so frames must arrive in order, and
 * clearing or changing the bypass makes every note start afresh.
 */
#include "toolkit/units/tuner.h"

#include "toolkit/math/conversions.h"
#include "toolkit/theory/music_theory.h"
#include "toolkit/math/allocation.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// Two thresholds stop flicker: an activation of 0.05 keeps a sounding note on but does not start a
// silent one.
const float trigger_low = 0.01f;
const float trigger_high = 0.1f;
// Lies outside the int8_t range of the note bounds, so it cannot be mistaken for a MIDI note.
const uint8_t no_note = 255;
} // namespace

struct tuner
{
    bool initialised;
    bool bypass;
    // Borrowed and read on every detection, so it must outlive the tuner and keep its values:
    // targets was derived from them at opening.
    const int8_t* tuning;
    int32_t strings;
    float concert_pitch;
    const float* activations;
    int8_t lowest_note;
    int8_t highest_note;
    int32_t notes;
    float trigger_low;
    float trigger_high;
    float* targets;
    uint8_t note;
    // Belongs to the strongest note whichever it is, so when another note takes the lead it
    // inherits the on state.
    int32_t note_triggered;
    int32_t cents;
    string_tuning* results;
};

// Requests at least one item, because a zero-size allocation may return null even without a
// failure.
static void* allocate_table(int32_t count, size_t size)
{
    return allocate_zeroed_or_exit(count > 0 ? (size_t)count : 1, size, "tuner_initialize");
}

static void clear_results(tuner* t)
{
    t->note = no_note;
    t->note_triggered = 0;
    t->cents = 0;
    if (t->strings > 0) memset(t->results, 0, (size_t)t->strings * sizeof(string_tuning));
}

tuner* tuner_open(const int8_t* tuning, int32_t strings, const float* activations,
                  int8_t lowest_note, int8_t highest_note, bool bypass, float concert_pitch)
{
    if (tuning == nullptr) return nullptr;
    tuner* t = (tuner*)allocate_zeroed_or_exit(1, sizeof(tuner), "tuner_open");
    t->bypass = bypass;
    t->tuning = tuning;
    t->strings = strings;
    t->concert_pitch = concert_pitch;
    t->activations = activations;
    t->lowest_note = lowest_note;
    t->highest_note = highest_note;
    // Both ends count: notes 40 to 64 give 25.
    t->notes = highest_note - lowest_note + 1;
    t->trigger_low = trigger_low;
    t->trigger_high = trigger_high;
    t->targets = (float*)allocate_table(strings, sizeof(float));
    t->results = (string_tuning*)allocate_table(strings, sizeof(string_tuning));
    for (int32_t i = 0; i < strings; i++)
        t->targets[i] = midi2hz((float)tuning[i], concert_pitch);
    t->initialised = true;
    clear_results(t);
    return t;
}

bool tuner_clear(tuner* t)
{
    if (t == nullptr || !t->initialised) return false;
    clear_results(t);
    return true;
}

bool tuner_bypass(tuner* t, bool bypass)
{
    if (t == nullptr) return false;
    t->bypass = bypass;
    if (t->initialised) clear_results(t);
    return true;
}

bool tuner_close(tuner** t)
{
    // The tuning and activations arrays stay with the caller.
    if (t == nullptr || *t == nullptr) return false;
    free((*t)->targets);
    free((*t)->results);
    free(*t);
    *t = nullptr;
    return true;
}

bool tuner_detect(tuner* t, const interpolator* interp, int8_t lowest_analysed_note,
                  const float* phase, const float* previous_phase, string_tuning* results_out,
                  uint8_t* note_out, int32_t* cents_out)
{
    if (t == nullptr || interp == nullptr || !t->initialised || t->bypass) return false;
    const float* activations = t->activations;
    for (int32_t i = 0; i < t->strings; i++)
    {
        const int32_t note = t->tuning[i];
        // Activations start at lowest_note but interpolator bands at lowest_analysed_note, so one
        // note can have two different indices.
        const bool triggered =
            schmitt_trigger(t->results[i].triggered != 0, activations[note - t->lowest_note],
                            t->trigger_low, t->trigger_high);
        int32_t cents = 0;
        if (triggered)
        {
            const float measured = interpolator_instantaneous_frequency(
                interp, note - lowest_analysed_note, phase, previous_phase);
            cents = interval_in_cents(t->targets[i], measured);
        }
        t->results[i].triggered = triggered ? 1 : 0;
        t->results[i].cents = cents;
    }
    // The guard matters with zero strings, since memcpy must not receive a null pointer even for
    // zero bytes.
    if (t->strings > 0) memcpy(results_out, t->results, (size_t)t->strings * sizeof(string_tuning));

    // argmaxi gives -1 when no activation is finite: then no note sounds.
    const int32_t index = argmaxi(activations, t->notes);
    // The index test comes first, so that -1 never reaches the array.
    const bool triggered = index >= 0 && schmitt_trigger(t->note_triggered != 0, activations[index],
                                                         t->trigger_low, t->trigger_high);
    if (triggered)
    {
        const int32_t note = t->lowest_note + index;
        const float measured = interpolator_instantaneous_frequency(
            interp, note - lowest_analysed_note, phase, previous_phase);
        t->note = (uint8_t)note;
        t->cents = interval_in_cents(midi2hz((float)note, t->concert_pitch), measured);
    }
    else
    {
        t->note = no_note;
        t->cents = 0;
    }
    t->note_triggered = triggered ? 1 : 0;
    *note_out = t->note;
    *cents_out = t->cents;
    return true;
}
