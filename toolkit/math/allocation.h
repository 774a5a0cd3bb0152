/* Allocation for the toolkit's sources where a failure cannot be recovered
   from: on failure both forms report with perror under the caller's function
   name and exit the process with status 1. Internal to the toolkit (C++ only,
   not part of the umbrella header); for open, reset and set functions, never
   the audio thread. */
#ifndef VIMBREL_TOOLKIT_MATH_ALLOCATION_H
#define VIMBREL_TOOLKIT_MATH_ALLOCATION_H

#include <stdio.h>
#include <stdlib.h>

/* A block of size bytes, owned by the caller (free it); never null. */
inline void* allocate_or_exit(size_t size, const char* name)
{
    void* block = malloc(size);
    if (block == nullptr)
    {
        perror(name);
        exit(1);
    }
    return block;
}

/* A zeroed block of count items of size bytes, owned by the caller (free it);
   never null. */
inline void* allocate_zeroed_or_exit(size_t count, size_t size, const char* name)
{
    void* block = calloc(count, size);
    if (block == nullptr)
    {
        perror(name);
        exit(1);
    }
    return block;
}

#endif
