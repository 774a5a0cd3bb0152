/*
 * Carries audio through one analysis step per hop and leaves the answers in the instance.
 * vimbrel_process only queues frames and cuts them into hops; vimbrel_analyze does the step, and
 * the helpers above it are its stages. They pass data on through the instance's buffers:
 * hop_buffer, then the spectrum and phase, then log_spectrum, then the activations that the
 * recognizers read. Filters, smoother, recognizers and previous_phase carry state from hop to hop,
 * so hops must arrive in order and one at a time per instance.
 */
#include "engine/interface/analysis.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/interface/instance_record.h"
#include "engine/recognizers/melody_notes.h"
#include "toolkit/math/conversions.h"
#include "toolkit/spectral/features.h"
#include "toolkit/spectral/fft.h"
#include "toolkit/units/unit_values.h"

namespace
{

const float smallest_value = 1.1920929e-7f; // 2^-23
const float largest_sample = 0.99999988f;   // 1 - 2^-23
// About 1/sqrt(2): two equal channels of 0.5 mix to 0.707, neither their sum 1.0 nor their average
// 0.5.
const float channel_mix = 0.70710677f;

// Runs the conditioning chain in place on the first n samples of hop_buffer. Each stage reads what
// the one before it wrote, so reordering the calls changes the sound that is analysed.
void condition(vimbrel_instance* instance, int32_t n)
{
    float* samples = instance->hop_buffer;
    low_cut_filter_feed(instance->low_cut_filter, samples, n, samples);
    amplifier_feed(instance->amplifier, samples, n, samples);
    noise_gate_feed(instance->noise_gate, samples, n, samples);
    float* const ranges[3] = {instance->ranges[0], instance->ranges[1], instance->ranges[2]};
    crossover_split(instance->crossover, samples, n, ranges);
    crossover_effects(instance->crossover, ranges, n);
    crossover_sum(instance->crossover, ranges, n, samples);
    equalizer_feed(instance->equalizer, samples, n, samples);
    compressor_feed(instance->compressor, samples, n, samples);
    limiter_feed(instance->limiter, samples, n, samples);
    // The final clamp guarantees the range from -1 to just under 1 whatever the stages did: 1.3
    // becomes 0.99999988 and -1.3 becomes -1.
    for (int32_t i = 0; i < n; i++)
    {
        if (samples[i] < -1.0f) samples[i] = -1.0f;
        if (samples[i] > largest_sample) samples[i] = largest_sample;
    }
}

// Makes the magnitudes at the log-frequency points from the conditioned hop. The spectrum array is
// reused, first for the transform's output and then for its power; the phase stays untouched for
// the tuner and the melody's frequency measurement.
void analyse_spectrum(vimbrel_instance* instance, int32_t n)
{
    const int32_t bins = instance->fft_size / 2 + 1;
    stft_analyze(instance->transform, instance->hop_buffer, n, instance->spectrum, instance->phase);
    power_spectrum(instance->spectrum, bins, instance->spectrum);
    interpolator_lerp(instance->interpolator, instance->spectrum, instance->log_spectrum);
    for (int32_t i = 0; i < instance->point_count; i++)
    {
        // The interpolation works on power, so the root comes after it; taking the root first
        // would give other values between bins.
        const float magnitude = sqrtf(instance->log_spectrum[i]);
        // The floor keeps zeros out of the factorisation and the relative entropy: a silent point
        // becomes 2^-23. Written this way round, the comparison also turns a NaN into the floor.
        instance->log_spectrum[i] = magnitude > smallest_value ? magnitude : smallest_value;
    }
}

// The live note events of this hop, into the hop note events; null with a
// count of -1 when the estimate fails.
const live_note_event* estimate_notes(vimbrel_instance* instance, int32_t* event_count)
{
    int32_t count = 0;
    if (!multi_pitch_recognizer_estimate(instance->multi_pitch_recognizer,
                                         instance->hop_note_events, &count))
    {
        if (event_count != nullptr) *event_count = -1;
        return nullptr;
    }
    instance->hop_note_event_count = count;
    // hop_counter is raised only at the end of vimbrel_analyze, so the time passed here is that of
    // the current hop: with a period of 32, counter 100 gives 3200.
    if (instance->guitar_fingering_enabled)
        guitar_fingering_choose(instance->fingering, instance->hop_note_events, count,
                                static_cast<float>(instance->hop_counter) * instance->hop_period);
    if (event_count != nullptr) *event_count = count;
    return instance->hop_note_events;
}

// Feeds the onset value to the recognizer even when live estimation is off, so its history has no
// gaps; only the answer is skipped then. Without an estimate the tempo is 120.
void follow_beats(vimbrel_instance* instance)
{
    meter_recognizer_compute(instance->meter_recognizer, instance->onset_value);
    if (!instance->live_estimation) return;
    int32_t tempo = 120;
    if (!meter_recognizer_estimate(instance->meter_recognizer, &tempo)) tempo = 120;
    instance->tempo = tempo;
}

// The key follows the recognizer with or without live estimation.
void follow_key(vimbrel_instance* instance)
{
    key_recognizer_compute(instance->key_recognizer, &instance->profile);
    musical_key key{KEY_MODE_NONE, -1};
    if (!key_recognizer_estimate(instance->key_recognizer, &key)) key = {KEY_MODE_NONE, -1};
    instance->key = key;
}

// Feeds the recognizer on every call and, with live estimation on, packs its two-part answer into
// one integer; -1 stands for no chord.
void follow_chords(vimbrel_instance* instance, float noise)
{
    harmony_recognizer_compute(instance->harmony_recognizer, &instance->profile, noise);
    if (!instance->live_estimation) return;
    int32_t chord[2] = {-1, -1};
    instance->chord_code = harmony_recognizer_estimate(instance->harmony_recognizer, chord)
                               ? chord_to_int(chord[0], chord[1])
                               : -1;
}

// With the scale following the key, a new key brings a new scale mask.
void follow_key_scale(vimbrel_instance* instance)
{
    if (instance->scale.kind != SCALE_KIND_AUTOMATIC) return;
    const diatonic_scale detected = key_to_diatonic_scale(&instance->key);
    const diatonic_scale current{instance->scale.mode, instance->scale.tonic};
    // The mask is rebuilt only when mode or tonic changed, and both must be stored first because
    // compute_scale_mask reads them from the scale.
    if (!is_different_scale(&detected, &current)) return;
    instance->scale.mode = detected.mode;
    instance->scale.tonic = detected.tonic;
    compute_scale_mask(instance->scale, instance->note_count, instance->lowest_note,
                       instance->highest_note, instance->scale_mask);
}

// The melody note after scale enforcement, and its deviation in cents of the
// frequency measured at the point of the note that the recognizer estimated.
void follow_melody(vimbrel_instance* instance, float noise)
{
    melody_recognizer_compute(instance->melody_recognizer, instance->activations,
                              instance->note_count, noise);
    if (!instance->live_estimation) return;
    uint8_t estimated = 255;
    const bool sounding =
        melody_recognizer_estimate(instance->melody_recognizer, 0, &estimated) && estimated != 255;
    int8_t enforced = -1;
    if (sounding)
    {
        follow_key_scale(instance);
        // melody_note still holds the previous hop's note here and is passed in beside the new
        // estimate, so it must not be overwritten before this call.
        enforced = enforce_scale_on_note(estimated, instance->melody_note, instance->scale_mask,
                                         instance->lowest_note, instance->highest_note);
    }
    // Reached both when nothing sounds and when scale enforcement yields no note; 255 then means
    // no melody note.
    if (enforced < 0)
    {
        instance->melody_note = 255;
        instance->cents = 0;
        return;
    }
    instance->melody_note = static_cast<uint8_t>(enforced);
    // The index is the estimated note's distance from the lowest analysed one: note 61 above a
    // lowest of 31 reads point 30. If enforcement moved 61 to 60, the deviation is therefore about
    // 100 cents.
    const float frequency = interpolator_instantaneous_frequency(
        instance->interpolator, estimated - instance->lowest_analysed_note, instance->phase,
        instance->previous_phase);
    instance->cents = interval_in_cents(
        midi2hz(static_cast<float>(enforced), instance->concert_pitch), frequency);
}

} // namespace

int32_t vimbrel_hop_input_size(const vimbrel_instance* instance)
{
    // Twelve frames fewer than mono_input holds, so hops cut by vimbrel_process never meet the
    // clamp in vimbrel_analyze.
    return instance == nullptr ? 0 : instance->mono_input_size - 12;
}

// Analyses one hop. A null return does not by itself mean failure: with note recognition or live
// estimation off the step runs, returns null and sets the count to 0. A failed estimate sets -1,
// and a refused call leaves the count unwritten.
const live_note_event* vimbrel_analyze(vimbrel_instance* instance, const float* frames,
                                       int32_t count, int32_t* event_count)
{
    if (instance == nullptr || !instance->initialised || frames == nullptr) return nullptr;
    // Frames beyond the buffer are dropped, while a negative count becomes 0 and the step still
    // runs.
    if (count > instance->mono_input_size) count = instance->mono_input_size;
    if (count < 0) count = 0;

    // Non-finite samples would stick in the filters' state until a clear, and
    // very large ones overflow the compressor's power: both are tamed as the
    // step takes them, on the live road and on the file road alike.
    float* mono = instance->mono_input;
    if (instance->channels == 2)
        for (int32_t i = 0; i < count; i++)
            mono[i] = (sanitised_sample(frames[2 * i]) + sanitised_sample(frames[2 * i + 1])) *
                      channel_mix;
    else
        for (int32_t i = 0; i < count; i++)
            mono[i] = sanitised_sample(frames[i]);

    int32_t n = resampler_process(instance->resampler, mono, count, instance->hop_buffer,
                                  instance->hop_size_out);
    if (n < 0) n = 0;

    condition(instance, n);
    analyse_spectrum(instance, n);

    // The activations are not reset between hops. Everything below reads them, so this and the
    // smoothing must come first.
    nnmf_r(&instance->factorisation, instance->log_spectrum, instance->point_count,
           instance->activations, instance->atom_count, instance->transposed_dictionary,
           instance->dictionary, &instance->activation_smoother);
    smoother_update(&instance->activation_smoother, instance->activations, instance->atom_count,
                    0.0f);

    compute_pitch_class_profile(instance->activations, instance->lowest_note,
                                instance->highest_note, true, &instance->profile);
    instance->onset_flag =
        detect_spectral_onset(instance->log_spectrum, instance->onset_work, instance->point_count,
                              relative_entropy, true, &instance->onset_value, 0.1f)
            ? 1
            : 0;

    if (event_count != nullptr) *event_count = 0;
    const live_note_event* events = nullptr;
    // The noise atom's activation sits right after the notes: with 51 notes it is entry 51 of 52.
    const float noise = instance->activations[instance->note_count];

    if (instance->notes)
    {
        multi_pitch_recognizer_compute(instance->multi_pitch_recognizer, instance->activations,
                                       instance->note_count, noise);
        instance->polyphony = multi_pitch_recognizer_polyphony(instance->multi_pitch_recognizer);
        if (instance->live_estimation) events = estimate_notes(instance, event_count);
    }

    // The tuner replaces the four followers and writes melody_note and cents itself; tempo, key
    // and chord keep their last values meanwhile.
    if (instance->tuner_mode)
    {
        tuner_detect(instance->tuner, instance->interpolator, instance->lowest_analysed_note,
                     instance->phase, instance->previous_phase, instance->tuner_result,
                     &instance->melody_note, &instance->cents);
    }
    else
    {
        if (instance->beats) follow_beats(instance);
        // The key goes before the melody because an automatic scale takes its mode and tonic from
        // it; the other way round the scale would lag by a hop.
        if (instance->key_detection) follow_key(instance);
        if (instance->chords) follow_chords(instance, noise);
        if (instance->melody) follow_melody(instance, noise);
    }

    // Must stay after the tuner and the melody, which compare this hop's phases with the previous
    // ones.
    memcpy(instance->previous_phase, instance->phase,
           static_cast<size_t>(instance->fft_size / 2 + 1) * sizeof(float));
    instance->hop_counter++;
    return events;
}

const live_note_event* vimbrel_process(vimbrel_instance* instance, const float* frames,
                                       int32_t count, int32_t* event_count)
{
    if (instance == nullptr)
    {
        fputs("Bad instance.\n", stderr);
        return nullptr;
    }
    if (!instance->initialised)
    {
        fputs("Instance not initialized.\n", stderr);
        return nullptr;
    }
    const int32_t in = vimbrel_hop_input_size(instance);
    const int32_t channels = instance->channels;
    int32_t total = 0;
    if (frames == nullptr || count < 0) count = 0;

    // The input is taken in portions of the buffer's free room, so any count fits.
    while (count > 0)
    {
        // Fewer frames than a hop are left after each round, so there is room as long as the
        // capacity is at least one hop. With hops of 1500, capacity 4000, 1000 waiting and 5000
        // arriving, the first portion is 3000, which gives two hops and leaves 1000; the remaining
        // 2000 give two more.
        const int32_t room = instance->input_capacity - instance->input_fill;
        const int32_t portion = count < room ? count : room;
        float* destination =
            instance->input + static_cast<int64_t>(instance->input_fill) * channels;
        const int64_t samples = static_cast<int64_t>(portion) * channels;
        memcpy(destination, frames, static_cast<size_t>(samples) * sizeof(float));
        instance->input_fill += portion;
        frames += samples;
        count -= portion;

        int32_t consumed = 0;
        while (instance->input_fill - consumed >= in)
        {
            int32_t hop_events = 0;
            const live_note_event* events = vimbrel_analyze(
                instance, instance->input + static_cast<int64_t>(consumed) * channels, in,
                event_count != nullptr ? &hop_events : nullptr);
            // Events are copied at once because the next hop overwrites the array they lie in. A
            // failed hop returns null and adds nothing, so its -1 never reaches the total.
            if (event_count != nullptr && events != nullptr && hop_events > 0)
            {
                const int32_t room_left = instance->event_output_capacity - total;
                // Events beyond the capacity are dropped, yet the hops are still analysed: with
                // 100 of 102 places taken, 5 new events add 2.
                const int32_t copied = hop_events < room_left ? hop_events : room_left;
                memcpy(instance->event_output + total, events,
                       static_cast<size_t>(copied) * sizeof(live_note_event));
                total += copied;
            }
            consumed += in;
        }
        if (consumed > 0)
        {
            // The fill is lowered first because it is the length of the remainder to move; source
            // and destination may overlap, hence memmove.
            instance->input_fill -= consumed;
            memmove(instance->input, instance->input + static_cast<int64_t>(consumed) * channels,
                    static_cast<size_t>(instance->input_fill) * channels * sizeof(float));
        }
    }
    if (event_count != nullptr) *event_count = total;
    return instance->event_output;
}
