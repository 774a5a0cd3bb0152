/* The units' one allocation path, for their open, reset and set functions
   (never the audio thread). Internal to the units (C++ only, not part of the
   umbrella header). */
#ifndef VIMBREL_TOOLKIT_UNITS_UNIT_MEMORY_H
#define VIMBREL_TOOLKIT_UNITS_UNIT_MEMORY_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>

/* A zeroed heap block of count items of size bytes, for free(); if calloc
   fails, perror(name) and the process ends with status 1. */
inline void* allocate_or_exit(size_t count, size_t size, const char* name)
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
