/* The engine's whole-file post-processing and the gathering of its results
   for the writer: internal to the engine (not in the umbrella header). Both
   allocate: never on the audio thread. */
#ifndef VIMBREL_ENGINE_INTERFACE_POSTPROCESSING_H
#define VIMBREL_ENGINE_INTERFACE_POSTPROCESSING_H

#include "engine/interface/instance_record.h"
#include "engine/writers/output_writer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Turns the recognizers' per-frame state into the instance's result lists
   (beats and tempo, key sections and key, metrical levels, notes, chords,
   melody), replacing lists of an earlier run. Nothing happens unless the
   offline setting is on and at least one hop has been analysed since the
   last clear, or for a null instance. */
void vimbrel_postproc(vimbrel_instance* instance);

/* Fills tracks from the instance for the writer: the flags, key, tempo,
   division, velocity curve and the program of the "Notes" track, and the
   note lists of the content tracks made from the result lists (new lists,
   which release_output_tracks frees). */
void gather_output_tracks(vimbrel_instance* instance, output_tracks* tracks);
/* Frees the note lists that gather_output_tracks made and nulls them. */
void release_output_tracks(output_tracks* tracks);

#ifdef __cplusplus
}
#endif

#endif
