// Counts the heap allocations made while a counting_allocations scope is alive,
// to show that an audio-thread path allocates nothing. It replaces malloc,
// calloc and realloc of the test program (forwarding to glibc's own), so include
// it in exactly one source file of a test program. Under AddressSanitizer the
// sanitizer owns the allocator: the counter is then unavailable and
// allocation_counting_available() is false.
#ifndef SANGVIK_TESTS_SUPPORT_ALLOCATION_COUNTER_H
#define SANGVIK_TESTS_SUPPORT_ALLOCATION_COUNTER_H

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define SANGVIK_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANGVIK_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef SANGVIK_COUNT_ALLOCATIONS
#define SANGVIK_COUNT_ALLOCATIONS 1
#endif

namespace allocation_counter
{
inline thread_local bool counting = false;
inline thread_local long allocations = 0;
} // namespace allocation_counter

inline bool allocation_counting_available()
{
    return SANGVIK_COUNT_ALLOCATIONS != 0;
}

// Allocations made on this thread between construction and count().
class counting_allocations
{
  public:
    counting_allocations()
    {
        allocation_counter::allocations = 0;
        allocation_counter::counting = true;
    }
    ~counting_allocations() { allocation_counter::counting = false; }
    long count() const { return allocation_counter::allocations; }
};

#if SANGVIK_COUNT_ALLOCATIONS
extern "C" void* __libc_malloc(size_t size) noexcept;
extern "C" void* __libc_calloc(size_t count, size_t size) noexcept;
extern "C" void* __libc_realloc(void* block, size_t size) noexcept;

extern "C" void* malloc(size_t size) noexcept
{
    if (allocation_counter::counting) allocation_counter::allocations++;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    if (allocation_counter::counting) allocation_counter::allocations++;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) noexcept
{
    if (allocation_counter::counting) allocation_counter::allocations++;
    return __libc_realloc(block, size);
}
#endif

#endif
