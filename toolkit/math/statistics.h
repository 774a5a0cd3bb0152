/* Order statistics and running filters over arrays of samples: median, mode
   (plain and by histogram), mean, maximum, softmax, sorting, and the causal
   running filters with their forward-backward variants. Nothing keeps state
   between calls. Values are floats except for the mode functions (signed
   32-bit integers); counts and window lengths are signed 32-bit integers.
   median and the filters allocate a working copy or window per call (never
   per step), so they are not for the audio thread; a failed allocation
   reports with perror under the function's name and exits with status 1.
   The rest allocates nothing and may run anywhere. */
#ifndef VIMBREL_TOOLKIT_MATH_STATISTICS_H
#define VIMBREL_TOOLKIT_MATH_STATISTICS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Statistics. */

/* Median of n values (the mean of the two middle ones for even n), from a
   sorted copy; the input is unchanged; 0 for n < 1. Allocates the copy on
   each call: not for live paths (median_in_place allocates nothing). */
float median(const float* values, int32_t n);
/* Median by the same rule after sorting the values themselves with
   insertion_sort; allocates nothing; 0 for n < 1. */
float median_in_place(float* values, int32_t n);
/* Sorts ascending in place; equal elements keep their order. */
void insertion_sort(float* values, int32_t n);
/* The most frequent value, the first to occur among equal counts; 0 for
   n < 1. */
int32_t mode(const int32_t* values, int32_t n);
/* Counts the values into the caller's histogram of hi - lo + 1 bins (bin j
   counts lo + j; cleared first; values outside lo..hi are ignored) and
   returns the value of the fullest bin, the lowest value on ties; -1 when
   every bin is 0 or hi < lo. unique, when not null, receives true unless
   another bin holds the same highest count (true for hi < lo). */
int32_t mode_hist(const int32_t* values, int32_t n, int32_t* histogram, int32_t lo, int32_t hi,
                  bool* unique);
/* Sum divided by n; 0 for n < 1. */
float mean(const float* values, int32_t n);
/* The largest value, starting from -3.4028235e38 (also the result for n < 1). */
float max_value(const float* values, int32_t n);
/* In place: exp of every value, scaled by 1 / (sum of the exponentials),
   without a shift by the maximum; nothing for n < 1. */
void softmax(float* values, int32_t n);
/* ceil(log2(x)): the exponent of the smallest power of two not below x
   (4096 gives 12, 4097 gives 13); 0 for a zero, negative, infinite or NaN x. */
int32_t nextpow2f(float x);

/* Causal running filters, in place. The window of w entries starts as zeros
   and holds input values; each output is the window's statistic after the
   value at its index enters, visiting indexes 0 to n - 1, or n - 1 down to 0
   when backward is true. Nothing happens for n < 1 or w < 1. Each call
   allocates its window (the edge filter its padded copy) and frees it: these
   filters are for offline post-processing, not for live paths. */

/* Median of the window. Allocates on each call. */
void median_filter(float* values, int32_t n, int32_t w, bool backward);
/* Mode of the window; among equal counts the value nearest the newest entry.
   Allocates on each call. */
void mode_filter(int32_t* values, int32_t n, int32_t w, bool backward);
/* Sum of the window divided by w. Allocates on each call. */
void mean_filter(float* values, int32_t n, int32_t w, bool backward);
/* Largest entry of the window (starting from -3.4028235e38). */
void max_filter(float* values, int32_t n, int32_t w, bool backward);
/* Rising (forward) or falling (backward) part of the central difference over
   a copy padded with the first and last values: max(v[i + 1] - v[i - 1], 0)
   forward, max(v[i - 1] - v[i + 1], 0) backward. Nothing for n < 1. */
void edge_filter(float* values, int32_t n, bool backward);

/* The forward pass, then the backward pass over its result. */
void forward_backward_median_filter(float* values, int32_t n, int32_t w);
void forward_backward_mode_filter(int32_t* values, int32_t n, int32_t w);
void forward_backward_mean_filter(float* values, int32_t n, int32_t w);
void forward_backward_max_filter(float* values, int32_t n, int32_t w);
void forward_backward_edge_filter(float* values, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
