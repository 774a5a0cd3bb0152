// The live road of the meter and key recognizers: ten minutes of 32 ms hops
// (hop 512 at 16 kHz), each a compute and an estimate as the engine's analysis
// step makes them, and the cost as microseconds per hop and as a share of the
// hop's 32 ms. Then the offline work after a three-minute file: flush, metrical
// levels (fastest 4, slowest 0) and the key sections.
#include "engine/recognizers/beat_list.h"
#include "engine/recognizers/key_recognizer.h"
#include "engine/recognizers/key_sections.h"
#include "engine/recognizers/meter_recognizer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
const float hop_ms = 32.0f;
// One minute holds 60000 / 32 = 1875 hops, so this must change together with hop_ms.
const int32_t frames_per_minute = 1875;
const int repeats = 5;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Onsets of a 112 BPM pulse over a noise floor, one per hop.
std::vector<float> onsets(int32_t frames)
{
    std::vector<float> values((size_t)frames);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(0.0f, 2.0f);
    for (int32_t t = 0; t < frames; t++)
    {
        // A beat lasts 60000 / 112 = 535.7 ms, or 16.7 hops. The pulse goes to the first hop at or
        // after each beat: hop 16 (512 ms) has none, hop 17 (544 ms) is 8.3 ms past the beat and
        // gets it.
        const float phase = std::fmod((float)t * hop_ms, 60000.0f / 112.0f);
        values[(size_t)t] = noise(random) + (phase < hop_ms ? 20.0f : 0.0f);
    }
    return values;
}

// Pitch-class profiles of a key that moves every 20 seconds, under noise.
std::vector<pitch_class_profile> profiles(int32_t frames)
{
    std::vector<pitch_class_profile> values((size_t)frames);
    std::mt19937 random(2);
    std::uniform_real_distribution<float> noise(0.0f, 0.3f);
    for (int32_t t = 0; t < frames; t++)
    {
        pitch_class_profile& p = values[(size_t)t];
        // 625 hops of 32 ms are 20 seconds. Each move is seven semitones up, wrapped to the
        // octave: 0, 7, 2, 9 and so on.
        const int32_t tonic = (t / 625) * 7 % 12;
        for (int32_t c = 0; c < 12; c++)
            p.values[c] = noise(random);
        // Adds a major triad over the noise. The remainder wraps it within the twelve classes, so
        // tonic 9 raises 9, 1 and 4.
        for (int32_t interval : {0, 4, 7})
            p.values[(tonic + interval) % 12] += 0.5f;
        p.count = 12;
    }
    return values;
}

// Returns the fastest of the repeats, in seconds for the whole input. Each repeat opens a fresh
// recognizer, so none starts with the state of an earlier one, and opening and closing are not
// timed.
double live_meter(const std::vector<float>& input)
{
    double best = 1e30;
    int32_t tempo = 0;
    for (int r = 0; r < repeats; r++)
    {
        meter_recognizer* m = meter_recognizer_open(40, 200, frames_per_minute, 0, 0, hop_ms);
        meter_recognizer_reset(m);
        meter_recognizer_initialize(m);
        meter_recognizer_clear(m);
        const auto start = std::chrono::steady_clock::now();
        for (float o : input)
        {
            meter_recognizer_compute(m, o);
            meter_recognizer_estimate(m, &tempo);
        }
        const double elapsed = seconds_since(start);
        best = elapsed < best ? elapsed : best;
        meter_recognizer_close(&m);
    }
    // Printing the last estimate gives it a use and allows a quick check against the 112 BPM of
    // the generated pulse.
    std::printf("  (last tempo %d BPM)\n", tempo);
    return best;
}

// Measured in the same way as live_meter, so that main can add the two results.
double live_key(const std::vector<pitch_class_profile>& input)
{
    double best = 1e30;
    // Starting from a zeroed key leaves the print below something defined even if no estimate
    // writes to it.
    musical_key key{};
    for (int r = 0; r < repeats; r++)
    {
        key_recognizer* k = key_recognizer_open(frames_per_minute, 0, 0, 0, hop_ms);
        key_recognizer_reset(k);
        key_recognizer_initialize(k);
        key_recognizer_clear(k);
        const auto start = std::chrono::steady_clock::now();
        for (const pitch_class_profile& p : input)
        {
            key_recognizer_compute(k, &p);
            key_recognizer_estimate(k, &key);
        }
        const double elapsed = seconds_since(start);
        best = elapsed < best ? elapsed : best;
        key_recognizer_close(&k);
    }
    std::printf("  (last key %s%s)\n", tonal_pitch_class_to_string(key.mode, key.tonic),
                key_mode_to_string(key.mode));
    return best;
}

void print_per_hop(const char* name, double seconds, size_t hops)
{
    // For example, 0.6 s over 18750 hops is 32 us per hop, or 0.001 of the 32 ms.
    const double per_hop_us = seconds / (double)hops * 1e6;
    std::printf("%-28s %8.2f us per hop, %.5f of a 32 ms hop\n", name, per_hop_us,
                per_hop_us / 1000.0 / hop_ms);
}

// Both inputs must have the same length: the loop counts by meter_input and reads key_input at the
// same index.
void offline_file(const std::vector<float>& meter_input,
                  const std::vector<pitch_class_profile>& key_input)
{
    // Both recognizers are opened with a 1 where the live runs pass 0, and no estimate is asked
    // for during the analysis. The results come from the calls after the loop.
    meter_recognizer* m = meter_recognizer_open(40, 200, frames_per_minute, 1, 0, hop_ms);
    key_recognizer* k = key_recognizer_open(frames_per_minute, 1, 0, 0, hop_ms);
    meter_recognizer_reset(m);
    meter_recognizer_initialize(m);
    meter_recognizer_clear(m);
    key_recognizer_reset(k);
    key_recognizer_initialize(k);
    key_recognizer_clear(k);
    auto start = std::chrono::steady_clock::now();
    for (size_t t = 0; t < meter_input.size(); t++)
    {
        meter_recognizer_compute(m, meter_input[t]);
        key_recognizer_compute(k, &key_input[t]);
    }
    const double analysis = seconds_since(start);
    start = std::chrono::steady_clock::now();
    // The order is fixed by the data: the flush yields the beats, the key sections are computed
    // from those beats, and the metrical levels need both lists.
    list* beats = meter_recognizer_flush_beats(m);
    const double flush = seconds_since(start);
    start = std::chrono::steady_clock::now();
    list* sections = key_recognizer_postproc_sections(k, beats);
    const double key_sections = seconds_since(start);
    // The count is saved here because the next step receives the same list, whose count is printed
    // again afterwards as the result of the metrical levels.
    const uint64_t tracked = beats->count;
    start = std::chrono::steady_clock::now();
    meter_recognizer_postproc_beats(m, sections, beats, 4, 0);
    const double levels = seconds_since(start);
    std::printf("offline, %zu frames (%.0f s): analysis %.1f ms, flush %.1f ms (%llu beats), "
                "key sections %.2f ms (%llu), metrical levels %.1f ms (%llu beats)\n",
                meter_input.size(), (double)meter_input.size() * hop_ms / 1000.0, analysis * 1e3,
                flush * 1e3, (unsigned long long)tracked, key_sections * 1e3,
                (unsigned long long)sections->count, levels * 1e3,
                (unsigned long long)beats->count);
    // Both lists belong to this function once returned, so it deletes them itself along with
    // closing the recognizers.
    delete_list(sections);
    delete_list(beats);
    meter_recognizer_close(&m);
    key_recognizer_close(&k);
}

} // namespace

int main()
{
    // Ten minutes are 18750 hops. Both live inputs have this length, which is why the sum of the
    // two times can be divided by one hop count below.
    const int32_t live_frames = 10 * frames_per_minute;
    const std::vector<float> meter_input = onsets(live_frames);
    const std::vector<pitch_class_profile> key_input = profiles(live_frames);
    std::printf("live, %d hops of %.0f ms, best of %d runs\n", live_frames, hop_ms, repeats);
    const double meter = live_meter(meter_input);
    const double key = live_key(key_input);
    print_per_hop("meter compute + estimate", meter, meter_input.size());
    print_per_hop("key compute + estimate", key, key_input.size());
    print_per_hop("both", meter + key, meter_input.size());

    // Three minutes are 5625 hops, or 180 seconds, generated anew with the same seeds as the live
    // input.
    const int32_t file_frames = 3 * frames_per_minute;
    offline_file(onsets(file_frames), profiles(file_frames));
    return 0;
}
