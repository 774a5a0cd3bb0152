// Microseconds per hop of the harmony recognizer's live compute and estimate:
// the engine's simple vocabulary (133 states) and, for information, all 49
// chord types (589 states), against the 32 ms of a hop of 512 at 16 kHz.
#include "engine/recognizers/harmony_recognizer.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

double microseconds_per_hop(bool simple, int32_t hops)
{
    // The fixed seed gives both vocabularies the same 256 profiles, built before the clock starts.
    std::mt19937 generator(1);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<pitch_class_profile> profiles(256);
    for (pitch_class_profile& p : profiles)
    {
        float sum = 0.0f;
        for (float& v : p.values)
        {
            v = uniform(generator);
            sum += v;
        }
        // Dividing by the sum makes the twelve values of each profile add up to 1.
        for (float& v : p.values)
            v /= sum;
        p.count = 12;
    }
    harmony_recognizer* r =
        harmony_recognizer_open("", simple, false, false, 1875, false, 32.0f, false, false);
    harmony_recognizer_reset(r);
    harmony_recognizer_initialize(r);
    harmony_recognizer_clear(r);
    int32_t answer[2] = {};
    int32_t reported = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < hops; i++)
    {
        // The profiles repeat after 256 hops, so long runs need no more memory.
        harmony_recognizer_compute(r, &profiles[(size_t)i % profiles.size()], 0.01f);
        reported += harmony_recognizer_estimate(r, answer) ? 1 : 0;
    }
    // The clock stops before the close, leaving only compute and estimate in the figure.
    const auto stop = std::chrono::steady_clock::now();
    harmony_recognizer_close(&r);
    // A count of answers cannot be negative, so this never prints. It only gives the estimates'
    // results a use.
    if (reported < 0) std::printf("unreachable\n");
    return std::chrono::duration<double, std::micro>(stop - start).count() / hops;
}

} // namespace

int main()
{
    // The larger vocabulary gets a tenth of the hops to keep the run short. Both results are
    // averages per hop, so they remain comparable.
    const double simple = microseconds_per_hop(true, 20000);
    const double full = microseconds_per_hop(false, 2000);
    std::printf("harmony recognizer, live compute + estimate per hop:\n");
    std::printf("  133 states: %8.2f us (%.4f of a 32 ms hop)\n", simple, simple / 32000.0);
    std::printf("  589 states: %8.2f us (%.4f of a 32 ms hop, informative)\n", full,
                full / 32000.0);
    return 0;
}
