// The live road allocates nothing: with the offline setting off, every
// buffer of vimbrel_process and its analysis step is made at initialisation.
// The test program replaces the C allocator's entry points with counting
// ones that forward to glibc's own, so that any allocation on the path, from
// C or C++ (operator new ends in malloc), is seen. Sanitizer builds bring
// their own allocator, so the test is skipped there.
#include "engine/interface/vimbrel.h"

#include "support/engine_test_values.h"
#include "support/voice_signals.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) ||                         \
    __has_feature(thread_sanitizer)
#define SANGVIK_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) ||                               \
    defined(SANGVIK_SANITIZER_ALLOCATOR)
#define SANGVIK_COUNT_ALLOCATIONS 0
#else
#define SANGVIK_COUNT_ALLOCATIONS 1
#endif

#if SANGVIK_COUNT_ALLOCATIONS
namespace
{
// Plain counters: the test runs on one thread.
bool counting = false;
long allocations = 0;
} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

void* malloc(size_t size)
{
    if (counting) allocations++;
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    if (counting) allocations++;
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size)
{
    if (counting) allocations++;
    return __libc_realloc(block, size);
}
void free(void* block)
{
    if (counting && block != nullptr) allocations++;
    __libc_free(block);
}
}
#endif

namespace
{

TEST(LiveAllocation, ProcessAllocatesNothingWithEveryRecognizerOn)
{
#if !SANGVIK_COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer's allocator is in use";
#else
    for (int64_t rate : {int64_t{44100}, int64_t{48000}})
    {
        vimbrel_instance* instance = vimbrel_open(rate, 512);
        apply_plugin_settings(instance);
        const musical_key no_key{-1, -1};
        const scale_setting automatic{SCALE_KIND_AUTOMATIC, MODE_NONE, -1};
        vimbrel_set(instance, VIMBREL_KEY_DETECTION, engine_integer(1));
        vimbrel_set(instance, VIMBREL_KEY, engine_pointer(&no_key));
        vimbrel_set(instance, VIMBREL_SCALE, engine_pointer(&automatic));
        vimbrel_set(instance, VIMBREL_NOTES, engine_integer(1));
        vimbrel_set(instance, VIMBREL_CHORDS, engine_integer(1));
        vimbrel_set(instance, VIMBREL_METER, engine_integer(1));
        voice_descriptor voice;
        ASSERT_TRUE(initialize_for_voice(instance, &voice));

        std::vector<sung_note> notes;
        for (int repeat = 0; repeat < 20; repeat++)
            for (int note : {55, 60, 64, 67, 72, 0})
                notes.push_back({note == 0 ? 0.0 : note_frequency(note), 0.25});
        const std::vector<float> line = sung_line(static_cast<double>(rate), notes);

        int32_t events = 0, total = 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        allocations = 0;
        counting = true;
        // More than a minute of hops, so that the one-minute rings wrap.
        for (int pass = 0; pass < 3; pass++)
            for (size_t start = 0; start + 512 <= line.size(); start += 512)
            {
                vimbrel_process(instance, line.data() + start, 512, &events);
                total += events;
            }
        counting = false;
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(allocations, 0) << rate;
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        EXPECT_GT(total, 0);
        EXPECT_GT(get_real(instance, VIMBREL_ELAPSED_TIME), 1875 * 32.0f);
        vimbrel_close(&instance);
    }
#endif
}

} // namespace
