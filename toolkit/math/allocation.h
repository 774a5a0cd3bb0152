/* Allocation for the toolkit's sources where a failure cannot be recovered
   from: a malloc that, on failure, reports with perror under the caller's
   function name and exits the process with status 1. Internal to the toolkit
   (C++ only, not part of the umbrella header); never on the audio thread. */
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

#endif
