/* The live road: vimbrel_process collects interleaved frames at the host
   rate and runs the analysis step once for every complete hop: resampling to
   16000 Hz, the conditioning chain, the power and log-frequency spectra, the
   note activations, the pitch-class profile, the onset detector, then the
   enabled recognizers with the live answers that vimbrel_get reads (melody
   note and cents, key, tempo, chord, note events). With VIMBREL_OFFLINE off
   nothing on this path allocates, locks or does I/O beyond the two refusal
   messages below: it runs on the audio thread. */
#ifndef VIMBREL_ENGINE_INTERFACE_ANALYSIS_H
#define VIMBREL_ENGINE_INTERFACE_ANALYSIS_H

#include <stdint.h>

#include "engine/interface/instance.h"
#include "toolkit/lists/analysis_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes count frames (channels interleaved floats each) and analyses every
   complete hop; frames short of a hop wait for the next call. Any count is
   taken, in portions when it exceeds the input buffer's room. Non-finite
   samples count as 0 and samples are limited to +-1000. With event_count not
   null it receives the number of live note events of this call's hops (0 when
   live estimation or note recognition is off), at most 2 x note count; the
   events are the returned array's first records (the instance's, read-only,
   valid until the next call). Null instance: "Bad instance." and null; an
   instance that is not initialised: "Instance not initialized." (both on
   stderr) and null; event_count is not written then. Null frames or a
   negative count run no step and give the array with 0 events. */
const live_note_event* vimbrel_process(vimbrel_instance* instance, const float* frames,
                                       int32_t count, int32_t* event_count);

#ifdef __cplusplus
}
#endif

#endif
