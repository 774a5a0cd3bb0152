// A plain program outside the build: it includes the umbrella header and links
// the library archive with its system libraries, as a user of the library would.
#include "engine/interface/vimbrel.h"

#include <stdio.h>

int main()
{
    // -6.0206 dB is half the magnitude, one octave above A4 is 880 Hz.
    const float half = db2mag(-6.0206f);
    const float octave = midi2hz(81.0f, 440.0f);
    if (half < 0.4999f || half > 0.5001f || octave < 879.99f || octave > 880.01f)
    {
        printf("umbrella_program: unexpected results %g %g\n", half, octave);
        return 1;
    }
    // Middle C sharp has two spellings without a key; a major triad has three tones.
    char name[10];
    if (scientific_pitch_notation(name, sizeof name, 61, NULL) != 7 ||
        g_chord_profiles[CHORD_MAJ].tones != 3)
    {
        printf("umbrella_program: unexpected music theory results\n");
        return 1;
    }
    return 0;
}
