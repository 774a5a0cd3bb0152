// libFuzzer target: any bytes as a CSV-MIDI text through the compiler, then the
// compiled bytes through the chunk and quantity readers. Built and run by
// tests/fuzz/run, outside the main build.
#include "engine/writers/csvmidi.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // fmemopen refuses an empty buffer; an empty text reads like /dev/null.
    char* text = static_cast<char*>(malloc(size + 1));
    if (!text) return 0;
    memcpy(text, data, size);
    FILE* input = size > 0 ? fmemopen(text, size, "r") : fopen("/dev/null", "r");
    char* midi = nullptr;
    size_t midi_size = 0;
    FILE* output = open_memstream(&midi, &midi_size);
    if (input && output)
    {
        const int32_t result = csvmidi_write_file(input, output);
        if (result < 0 || result > 2) __builtin_trap();
    }
    if (input) fclose(input);
    if (output) fclose(output);
    free(text);

    if (midi && midi_size > 0)
    {
        FILE* stream = fmemopen(midi, midi_size, "r");
        if (stream)
        {
            midi_file_header file = {};
            midi_track_header track = {};
            readMidiFileHeader(stream, &file);
            readMidiTrackHeader(stream, &track);
            for (int i = 0; i < 8; i++)
                readVarLen(stream);
            readshort(stream);
            readlong(stream);
            fclose(stream);
        }
    }
    free(midi);
    return 0;
}
