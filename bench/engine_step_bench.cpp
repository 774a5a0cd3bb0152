// Times the engine's live analysis step as the plug-in runs it (its settings,
// a voice at 440 Hz concert pitch, hop 512 at 16000 Hz, window 2048,
// transform 4096): microseconds per hop of the whole step through
// vimbrel_process, and of each of its stages run on their own in the same
// order on a second instance, at 44.1 and 48 kHz, with the step's share of
// the time that a 512-sample host block lasts and of the 32 ms hop.
#include "engine/interface/instance_record.h"
#include "engine/interface/vimbrel.h"
#include "tests/support/plugin_settings.h"
#include "tests/support/voice_signals.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;

double microseconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

// The plug-in's live instance with the "Automatic" scale: key detection on,
// the scale following the key.
vimbrel_instance* open_live(int64_t rate, voice_descriptor* voice)
{
    // The settings go in before the voice is initialised. The caller owns the returned instance
    // and closes it with vimbrel_close.
    vimbrel_instance* instance = vimbrel_open(rate, 512);
    apply_plugin_settings(instance, SCALE_KIND_AUTOMATIC);
    if (!initialize_for_voice(instance, voice))
    {
        fprintf(stderr, "initialisation failed at %ld Hz\n", static_cast<long>(rate));
        return nullptr;
    }
    return instance;
}

// A sung line over the voice's range: a scale up and down with rests.
std::vector<float> test_line(double rate)
{
    std::vector<sung_note> notes;
    const int steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 11, 9, 7, 5, 4, 2, 0};
    for (int repeat = 0; repeat < 4; repeat++)
        for (int step : steps)
        {
            // The four repeats start at notes 55, 60, 65 and 70, so the line runs from 55 up to 82
            // (70 + 12). A frequency of 0 makes the rest after each note.
            notes.push_back({note_frequency(55 + step + 5 * repeat), 0.4});
            notes.push_back({0.0, 0.05});
        }
    return sung_line(rate, notes, 0.4);
}

// One row of the stage table: the total gathers microseconds over all hops and is divided by their
// number only when printed.
struct stage_times
{
    const char* name;
    double total = 0.0;
};

// Two instances are needed because the stage loop works directly on the record's buffers and
// recognizer states, which would disturb the whole-step measurement if both shared one.
void run(int64_t rate)
{
    voice_descriptor whole_voice;
    voice_descriptor stage_voice;
    vimbrel_instance* whole = open_live(rate, &whole_voice);
    vimbrel_instance* stages = open_live(rate, &stage_voice);
    if (whole == nullptr || stages == nullptr) return;

    const std::vector<float> line = test_line(static_cast<double>(rate));
    const int32_t in = vimbrel_hop_input_size(whole);
    // The division drops an incomplete last hop, so the stage loop never reads past the end of the
    // line.
    const int32_t hops = static_cast<int32_t>(line.size()) / in;

    // The whole step, fed in the plug-in's blocks of 512.
    double best_whole = 1e30, worst_hop = 0.0;
    // Each round starts from a cleared instance, and the fastest of the three gives the figure per
    // hop, which damps interruptions by other processes.
    for (int round = 0; round < 3; round++)
    {
        vimbrel_clear(whole);
        const auto start = clock_type::now();
        for (size_t offset = 0; offset + 512 <= line.size(); offset += 512)
        {
            const auto block_start = clock_type::now();
            vimbrel_process(whole, line.data() + offset, 512, nullptr);
            // Despite its name this holds the slowest single 512-frame block, taken over all three
            // rounds and not just the fastest one.
            worst_hop = std::max(worst_hop, microseconds_since(block_start));
        }
        best_whole = std::min(best_whole, microseconds_since(start));
    }
    const double whole_per_hop = best_whole / hops;

    // Each stage alone, in the step's order, on the second instance's buffers.
    stage_times times[] = {{"mono and resampler"},       {"conditioning chain"},
                           {"transform and spectra"},    {"factorisation"},
                           {"smoother, profile, onset"}, {"meter and key"},
                           {"melody, scale and cents"}};
    // The order of the table above must match the indices 0 to 6 used in the loop, since names and
    // totals are paired by position alone.
    vimbrel_instance* s = stages;
    for (int32_t h = 0; h < hops; h++)
    {
        const float* frames = line.data() + static_cast<int64_t>(h) * in;
        auto start = clock_type::now();
        memcpy(s->mono_input, frames, static_cast<size_t>(in) * sizeof(float));
        int32_t n = resampler_process(s->resampler, s->mono_input, in, s->hop_buffer, s->hop);
        // A negative count becomes 0, so the sample loops and filters below get an empty hop and
        // not a negative length.
        if (n < 0) n = 0;
        times[0].total += microseconds_since(start);

        start = clock_type::now();
        float* x = s->hop_buffer;
        // The crossover splits the hop into these three buffers, its effects work on them there,
        // and the sum goes back into x, so the equalizer and what follows again see one signal.
        float* const ranges[3] = {s->ranges[0], s->ranges[1], s->ranges[2]};
        low_cut_filter_feed(s->low_cut_filter, x, n, x);
        amplifier_feed(s->amplifier, x, n, x);
        noise_gate_feed(s->noise_gate, x, n, x);
        crossover_split(s->crossover, x, n, ranges);
        crossover_effects(s->crossover, ranges, n);
        crossover_sum(s->crossover, ranges, n, x);
        equalizer_feed(s->equalizer, x, n, x);
        compressor_feed(s->compressor, x, n, x);
        limiter_feed(s->limiter, x, n, x);
        // The last step of conditioning bounds the samples to -1 up to just under 1, whatever the
        // limiter lets through.
        for (int32_t i = 0; i < n; i++)
            x[i] = std::min(std::max(x[i], -1.0f), 0.99999988f);
        times[1].total += microseconds_since(start);

        start = clock_type::now();
        stft_analyze(s->transform, x, n, s->spectrum, s->phase);
        // The power spectrum overwrites its own input. A real transform of 4096 points has 4096 /
        // 2 + 1 = 2049 bins, hence the count.
        power_spectrum(s->spectrum, s->fft_size / 2 + 1, s->spectrum);
        interpolator_lerp(s->interpolator, s->spectrum, s->log_spectrum);
        // The square root turns interpolated power back into magnitude, and the small floor keeps
        // every point above zero for the factorisation and the onset detector.
        for (int32_t i = 0; i < s->point_count; i++)
            s->log_spectrum[i] = std::max(sqrtf(s->log_spectrum[i]), 1.1920929e-7f);
        times[2].total += microseconds_since(start);

        start = clock_type::now();
        // The factorisation gets the activation smoother before the next stage updates it with
        // this hop's activations, so the two calls cannot be swapped without changing its input.
        nnmf_r(&s->factorisation, s->log_spectrum, s->point_count, s->activations, s->atom_count,
               s->transposed_dictionary, s->dictionary, &s->activation_smoother);
        times[3].total += microseconds_since(start);

        start = clock_type::now();
        smoother_update(&s->activation_smoother, s->activations, s->atom_count, 0.0f);
        // The profile feeds the key recognizer and the onset value feeds the meter recognizer, so
        // this stage has to come before both.
        compute_pitch_class_profile(s->activations, s->lowest_note, s->highest_note, true,
                                    &s->profile);
        detect_spectral_onset(s->log_spectrum, s->onset_work, s->point_count, relative_entropy,
                              true, &s->onset_value, 0.1f);
        times[4].total += microseconds_since(start);

        start = clock_type::now();
        // The estimate is made for its cost alone: the tempo is not used afterwards.
        int32_t tempo = 120;
        meter_recognizer_compute(s->meter_recognizer, s->onset_value);
        meter_recognizer_estimate(s->meter_recognizer, &tempo);
        key_recognizer_compute(s->key_recognizer, &s->profile);
        key_recognizer_estimate(s->key_recognizer, &s->key);
        times[5].total += microseconds_since(start);

        start = clock_type::now();
        // The noise activation sits directly after those of the notes, at index note_count.
        const float noise = s->activations[s->note_count];
        melody_recognizer_compute(s->melody_recognizer, s->activations, s->note_count, noise);
        uint8_t note = 255;
        // 255 marks the absence of a note. In that case the previous melody note and cents stay as
        // they are.
        if (melody_recognizer_estimate(s->melody_recognizer, 0, &note) && note != 255)
        {
            const int8_t enforced =
                enforce_scale_on_note(note, s->melody_note, s->scale_mask - s->lowest_note,
                                      s->lowest_note, s->highest_note);
            // The frequency comes from the phases of this hop and the last one at the recognised
            // note, while the cents below are measured from the note after the scale was enforced.
            const float f = interpolator_instantaneous_frequency(
                s->interpolator, note - s->lowest_analysed_note, s->phase, s->previous_phase);
            s->melody_note = static_cast<uint8_t>(enforced);
            s->cents = interval_in_cents(midi2hz(enforced, s->concert_pitch), f);
        }
        // This copy must follow the frequency estimate, which still needs the last hop's phases.
        // It runs on hops without a note too, so the two spectra are always one hop apart.
        memcpy(s->previous_phase, s->phase,
               static_cast<size_t>(s->fft_size / 2 + 1) * sizeof(float));
        times[6].total += microseconds_since(start);
    }

    // A block lasts about 11610 us at 44.1 kHz and 10667 us at 48 kHz. A step of 100 us would thus
    // be 0.9% of a block at 44.1 kHz and 0.3% of the hop.
    const double block_us = 512.0 / static_cast<double>(rate) * 1e6;
    printf("%ld Hz: %d hops of %d frames\n", static_cast<long>(rate), hops, in);
    printf("  whole step            %8.1f us per hop  (%.1f%% of a 512-frame block of %.0f us, "
           "%.1f%% of the 32 ms hop; slowest block %.0f us)\n",
           whole_per_hop, 100.0 * whole_per_hop / block_us, block_us,
           100.0 * whole_per_hop / 32000.0, worst_hop);
    // These are averages over a single pass, whereas the whole step is the best of three, so their
    // sum need not equal it.
    for (const stage_times& stage : times)
        printf("  %-24s%6.1f us per hop\n", stage.name, stage.total / hops);
    vimbrel_close(&whole);
    vimbrel_close(&stages);
}

} // namespace

int main()
{
    run(44100);
    run(48000);
    return 0;
}
