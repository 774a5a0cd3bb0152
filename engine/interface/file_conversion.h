/* File conversion: vimbrel_convert turns an audio file into the engine's
   output file in one call (decoding, mix-down, resampling, silence trimming,
   level normalisation, the analysis of every frame, post-processing and the
   writer), and vimbrel_write writes the results of a whole-file analysis: a
   note list (".txt"), a CSV-MIDI text (".csv") or a Standard MIDI File (any
   other extension), the latter two with a metadata text beside them.
   Both run on the caller's thread, allocate, read and write files and print:
   never on the audio thread. The instance must not be used by another thread
   meanwhile; separate instances may convert at the same time. */
#ifndef VIMBREL_ENGINE_INTERFACE_FILE_CONVERSION_H
#define VIMBREL_ENGINE_INTERFACE_FILE_CONVERSION_H

#include "engine/interface/audio_file_reader.h"
#include "engine/interface/instance.h"
#include "engine/writers/output_writer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Converts the audio file at input into the file at output. The instance is
   opened, configured and initialised beforehand (one conversion per
   initialisation) and finalised after. temporary_folder (or null for "/tmp")
   takes the writer's temporary CSV-MIDI text; progress (or null: no reports,
   no cancel) is called with stage 0 before the input is opened and every few
   blocks while it is read, stage 1 with the fraction analysed after each
   chunk, stage 2 before post-processing and stage 3 before writing; a cancel
   stops there and gives 12, and nothing is written. start and end (ms, -1
   for both: everything) choose the notes exported (vimbrel_write).
   Times in the output count from the first analysed frame, after the
   trimmed leading silence and the start offset. The conversion leaves the
   amplifier switched on with the normalisation's gain, and sets the tempo,
   key and result lists.
   Returns 0; 1 for a null instance; 2 when it is not initialised; 6 for an
   input with more than two channels, fewer than the instance's, or two
   channels that would need resampling; 8 when the input cannot be read or
   its rate cannot be converted; 11 when a temporary file cannot be made,
   written or read in full; 12 when cancelled; else vimbrel_write's result.
   Every temporary file is closed on every path. A failed allocation of a
   working buffer prints its step's name with perror and exits with status 1. */
vimbrel_result vimbrel_convert(vimbrel_instance* instance, const char* input, const char* output,
                               const char* temporary_folder, vimbrel_progress progress, float start,
                               float end);

/* Writes the results of the instance's whole-file analysis to path, of the
   kind that its extension chooses (stored as VIMBREL_OUTPUT_FORMAT), through
   write_output_files (output_writer.h); start and end as for
   vimbrel_convert. With verbose on prints "Writing output to \"%s\"...\n".
   Returns 1 for a null instance, 2 when it is not initialised, 10 for a null
   path, else the writer's result (0, 10, 11 or 13). */
vimbrel_result vimbrel_write(vimbrel_instance* instance, const char* path,
                             const char* temporary_folder, float start, float end);

#ifdef __cplusplus
}
#endif

#endif
