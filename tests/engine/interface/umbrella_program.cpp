// A plain program outside the build: it includes the umbrella header and links
// the library archive with its system libraries, as a user of the library would.
#include "engine/interface/vimbrel.h"

#include <stdio.h>
#include <stdlib.h>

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

    list* numbers = new_list(NULL, NULL, 0);
    for (int32_t i = 3; i > 0; i--)
    {
        int32_t* payload = (int32_t*)malloc(sizeof(int32_t));
        *payload = i;
        add_node(numbers, new_node(NULL, NULL, payload));
    }
    sort_list(numbers, compare_int);
    const bool sorted = *(int32_t*)numbers->head->data == 1 && *(int32_t*)numbers->tail->data == 3;
    delete_list(numbers);
    if (!sorted)
    {
        printf("umbrella_program: the list did not sort\n");
        return 1;
    }

    list* notes = new_list(NULL, NULL, 0);
    add_node(notes, new_node(NULL, NULL, new_note(60, 100.0f, 50.0f, 1.0f)));
    list* events = build_event_list(notes, -1.0f, -1.0f);
    const bool paired = events->count == 2 && ((event*)events->tail->data)->time == 150.0f;
    delete_list(events);
    delete_list(notes);
    if (!paired)
    {
        printf("umbrella_program: unexpected events\n");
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
