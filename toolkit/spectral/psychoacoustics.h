/* Psychoacoustic scales: hearing threshold, critical bandwidth, Bark scale,
   spreading and masking. Frequencies f in Hz, Bark values z, levels as
   magnitudes unless dB is stated. Pure single-precision formulas: no state,
   no allocation, no output; all may run on the audio thread. */
#ifndef VIMBREL_TOOLKIT_SPECTRAL_PSYCHOACOUSTICS_H
#define VIMBREL_TOOLKIT_SPECTRAL_PSYCHOACOUSTICS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Threshold in quiet in dB, with k = f / 1000:
   3.64 k^-0.8 - 6.5 exp(-0.6 (k - 3.3)^2) + 0.001 k^4 - 90. */
float absolute_threshold_of_hearing(float f);
/* 100 Hz below 500 Hz, else 0.2 f (Hz). */
float critical_bandwidth(float f);
/* z = 26.81 f / (1960 + f) - 0.53, corrected by 0.15 (2 - z) below 2 Bark and
   by 0.22 (z - 20.1) above 20.1 Bark. */
float hz2bark(float f);
/* Spreading in dB at a Bark distance dz from a masker at f of the given
   level: with d = dz + 0.474 and c = min(2, 5 level critical_bandwidth(f)),
   15.81 - c + 7.5 d - (17.5 - c) sqrt(1 + d^2). */
float spreading_function(float f, float dz, float level);
/* Masking threshold in dB at maskee Bark z of a masker at Bark z_masker and
   frequency f with the given level and tonality (0 noise .. 1 tone):
   20 log10(level) + spreading_function(f, z_masker - z, level)
   - (0.3 t + 0.5 (1 - t)) z - (34 t + 20 (1 - t)). */
float masking_threshold(float z_masker, float f, float z, float level, float tonality);
/* 0.463 (a / b)^-0.072. */
float weber_constant(float a, float b);

#ifdef __cplusplus
}
#endif

#endif
