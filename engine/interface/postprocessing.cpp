#include "engine/interface/postprocessing.h"

#include <cstdio>

void vimbrel_postproc(vimbrel_instance* instance)
{
    if (instance == nullptr || !instance->offline || instance->hop_counter < 1) return;
    if (instance->verbose) puts("Post-processing...");
}

void gather_output_tracks(vimbrel_instance* instance, output_tracks* tracks)
{
    *tracks = output_tracks{};
    tracks->beats = instance->beats;
    tracks->meter = instance->meter;
    tracks->notes = instance->notes;
    tracks->chords = instance->chords;
    tracks->melody = instance->melody;
    tracks->key_detection = instance->key_detection;
    tracks->note_list = instance->note_list;
    tracks->key_sections = instance->key_section_list;
    tracks->key = instance->key;
    tracks->tempo = instance->tempo;
    tracks->division = instance->midi_division;
    tracks->denominator_exponent = instance->time_signature_denominator_exponent;
    tracks->velocity_curve = instance->velocity_curve;
    tracks->notes_program = notes_track_program(
        instance->instrument, instance->descriptor != nullptr ? instance->descriptor->subtype : 0);
}

void release_output_tracks(output_tracks* tracks)
{
    const list** made[] = {&tracks->beat_notes, &tracks->notes_notes, &tracks->chord_notes,
                           &tracks->melody_notes};
    for (const list** l : made)
    {
        delete_list(const_cast<list*>(*l));
        *l = nullptr;
    }
}
