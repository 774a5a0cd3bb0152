/* Note activations: each hop's magnitude spectrum on the log-frequency points
   explained as a non-negative mix of the fixed atoms of the note dictionary
   (one per note of the instrument range and a noise atom). nnmf_r lowers a
   beta-divergence with beta = 2/3 by multiplicative updates of the
   activations alone, with an optional sparsity regulariser, co-activation
   penalty and continuity term towards the smoothed activations of earlier
   hops; it starts from the activations it is given (the previous hop's).
   Also the activation smoother and the small helpers that fill activation
   arrays and transpose the dictionary.

   Matrices are row-major floats. With P points and A atoms the dictionary
   holds A rows of P values (atom j at point i is dictionary[j x P + i]) and
   the transposed dictionary the same values as P rows of A. Nothing here
   allocates, locks or prints except randomize_representations (which reseeds
   the standard library's generator, process-wide state): all the rest may run
   on the audio thread. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_NNMF_H
#define VIMBREL_ENGINE_RECOGNIZERS_NNMF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Regulariser kinds; any other value is the plain L1 norm. */
enum
{
    NNMF_REGULARIZER_L1 = 1,
    NNMF_REGULARIZER_ENTROPY = 2,
    NNMF_REGULARIZER_L1_MINUS_L2 = 3
};

/* Factorisation settings, kept in the engine instance. */
typedef struct nnmf_parameters
{
    int32_t max_iterations; /* 0 or below: no update, only the cost */
    float beta;             /* 0.6666667; informative, the updates use fixed exponents */
    float tolerance;        /* stop when tolerance > |1 - F_new / F_old|; 0 runs every iteration */
    int32_t regularizer;    /* NNMF_REGULARIZER_* */
    float sparsity;         /* weight 0..1 */
    float coactivation;     /* weight 0..1 */
    float continuity;       /* weight 0..1 */
    float* work;            /* the caller's scratch of 2 x A + 4 x P floats */
} nnmf_parameters;

/* Exponential smoother of the activations, kept in the engine instance. */
typedef struct smoother
{
    float* state;    /* one float per atom, owned by the caller */
    float half_life; /* ms */
    float alpha;     /* 1 - 2^(-hop period / half-life), set at initialisation */
} smoother;

/* Updates the activations h (A floats, in place, warm start) so that the model
   spectrum y = dictionary^T h approaches the spectrum x (P positive floats),
   and returns the final cost: divergence plus the weighted penalties, each
   weight scaled by V = (sum of x^(2/3))^1.5. Afterwards every activation lies
   in 2^-23 .. 1; an update that gives NaN (a NaN input, a warm start of NaN)
   gives 2^-23, and the model spectrum is floored at 2^-46 so that a zero
   dictionary column or an all-zero dictionary leaves the activations as they
   were instead of poisoning them. The continuity term reads s->state and
   s->alpha; a null s counts as continuity weight 0. Returns 0 and changes
   nothing for a null parameters, work buffer, x, h or dictionary. Allocates
   nothing. */
float nnmf_r(const nnmf_parameters* parameters, const float* x, int32_t points, float* h,
             int32_t atoms, const float* transposed_dictionary, const float* dictionary,
             const smoother* s);

/* state[i] += alpha x (values[i] - state[i]) for i = 0 .. n - 1; the values
   are not changed. Returns the last state value written, or fallback when
   n < 1 (also for a null s, state or values). */
float smoother_update(smoother* s, const float* values, int32_t n, float fallback);

/* Fill n values with 2^-23 (1.1920929e-7); nothing for n < 1 or null. */
void initialize_representations(float* values, int32_t n);
void clear_representations(float* values, int32_t n);

/* Seeds rand with the current time (srand(time(0)), process-wide) and sets
   each of the n values to max(rand() x 2^-31, 2^-23); nothing for n < 1 or
   null. Not for the audio thread. */
void randomize_representations(float* values, int32_t n);

/* destination[k x rows + i] = source[i x columns + k]: the rows x columns
   matrix as columns x rows; nothing when either count is below 1 or either
   pointer is null. The two must not overlap. */
void transpose_matrix(int32_t rows, int32_t columns, const float* source, float* destination);

#ifdef __cplusplus
}
#endif

#endif
