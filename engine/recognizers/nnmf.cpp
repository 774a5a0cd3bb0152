/*
 * Explains a magnitude spectrum x as a mix of fixed dictionary atoms by rescaling the activations
 * h a few times. nnmf_r computes the model y and its cost once, then loops: weight the points,
 * project both weightings onto the atoms, add the penalty terms, rescale h, and recompute model
 * and cost. The cost step also leaves y^(-1/3) in u and the norms of h, which the next pass reads,
 * so model, cost and update must keep that order. The matrix loops run on four-float registers
 * with scalar tails. The smoother, fill and transpose helpers prepare the arrays used here.
 */
#include "engine/recognizers/nnmf.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace
{
// Floor of the activations. An update only multiplies, so an activation at zero could not grow
// again; the floor also keeps h out of zero divisions in the entropy logarithm.
const float eps = 0x1p-23f;
// The square of eps: what an activation at its floor contributes through a dictionary value of the
// same size.
const float model_floor = 0x1p-46f;
const float one_third = 0.3333333f;
const float minus_one_third = -0.3333333f;
const float two_thirds = 0.6666667f;

// Norms of the activations, read by the regulariser and the co-activation
// terms of the next update.
struct norms
{
    float l1;
    float l2;
};

// Four floats in one register (SSE or NEON); the operations on them are
// element-wise, so every element sees the same operations in the same order
// as a scalar loop would give it.
typedef float lanes __attribute__((vector_size(16)));
const int32_t width = 4;

// memcpy lets p have any float alignment, which the block loops need because their offsets need
// not fall on 16-byte boundaries.
inline lanes load(const float* p)
{
    lanes v;
    memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, lanes v)
{
    memcpy(p, &v, sizeof v);
}

inline lanes broadcast(float x)
{
    return lanes{x, x, x, x};
}

// y[i0 .. i0 + 16) = sum over j of dictionary[j][i] h[j], the atoms in order,
// in four registers.
inline void model_block(float* __restrict y, const float* __restrict dictionary,
                        const float* __restrict h, int32_t i0, int32_t points, int32_t atoms)
{
    // Four running sums cover 16 points, so y is written once after the last atom instead of being
    // loaded and stored for each atom.
    lanes s0 = broadcast(0.0f), s1 = s0, s2 = s0, s3 = s0;
    for (int32_t j = 0; j < atoms; j++)
    {
        // The index is widened to size_t before multiplying, so a large dictionary cannot overflow
        // int32 here.
        const float* row = dictionary + (size_t)j * (size_t)points + i0;
        const lanes hj = broadcast(h[j]);
        s0 += load(row) * hj;
        s1 += load(row + width) * hj;
        s2 += load(row + 2 * width) * hj;
        s3 += load(row + 3 * width) * hj;
    }
    store(y + i0, s0);
    store(y + i0 + width, s1);
    store(y + i0 + 2 * width, s2);
    store(y + i0 + 3 * width, s3);
}

// The same for four points.
inline void model_lanes(float* __restrict y, const float* __restrict dictionary,
                        const float* __restrict h, int32_t i0, int32_t points, int32_t atoms)
{
    lanes sum = broadcast(0.0f);
    for (int32_t j = 0; j < atoms; j++)
        sum += load(dictionary + (size_t)j * (size_t)points + i0) * broadcast(h[j]);
    store(y + i0, sum);
}

// y[i] = sum over j of dictionary[j][i] h[j]. The floor keeps y^(-1/3) and
// x / y finite for a zero dictionary column; a NaN also becomes the floor.
void compute_model(float* __restrict y, const float* __restrict dictionary,
                   const float* __restrict h, int32_t points, int32_t atoms)
{
    // Blocks of 16, then of 4, then single points, with i carried on between the loops. For 23
    // points: 0..15 in one block, 16..19 in one register, 20..22 one by one.
    int32_t i = 0;
    for (; i + 4 * width <= points; i += 4 * width)
        model_block(y, dictionary, h, i, points, atoms);
    for (; i + width <= points; i += width)
        model_lanes(y, dictionary, h, i, points, atoms);
    for (; i < points; i++)
    {
        float sum = 0.0f;
        for (int32_t j = 0; j < atoms; j++)
            sum += dictionary[(size_t)j * (size_t)points + i] * h[j];
        y[i] = sum;
    }
    for (i = 0; i < points; i++)
        y[i] = y[i] > model_floor ? y[i] : model_floor;
}

// numerator[j] = sum over i of dictionary[j][i] v[i] and denominator[j] the
// same with u, for the atoms j0 .. j0 + 8, the points in order, in four
// registers.
inline void factor_block(float* __restrict numerator, float* __restrict denominator,
                         const float* __restrict transposed, const float* __restrict u,
                         const float* __restrict v, int32_t j0, int32_t points, int32_t atoms)
{
    lanes n0 = broadcast(0.0f), n1 = n0, d0 = n0, d1 = n0;
    // Reading the transposed dictionary puts one point's values for neighbouring atoms side by
    // side, so a register advances several atoms at once; the plain layout would need a stride of
    // a whole row.
    for (int32_t i = 0; i < points; i++)
    {
        const float* row = transposed + (size_t)i * (size_t)atoms + j0;
        const lanes vi = broadcast(v[i]), ui = broadcast(u[i]);
        const lanes r0 = load(row), r1 = load(row + width);
        n0 += r0 * vi;
        n1 += r1 * vi;
        d0 += r0 * ui;
        d1 += r1 * ui;
    }
    store(numerator + j0, n0);
    store(numerator + j0 + width, n1);
    store(denominator + j0, d0);
    store(denominator + j0 + width, d1);
}

// The same for four atoms.
inline void factor_lanes(float* __restrict numerator, float* __restrict denominator,
                         const float* __restrict transposed, const float* __restrict u,
                         const float* __restrict v, int32_t j0, int32_t points, int32_t atoms)
{
    lanes n = broadcast(0.0f), d = n;
    for (int32_t i = 0; i < points; i++)
    {
        const lanes r = load(transposed + (size_t)i * (size_t)atoms + j0);
        n += r * broadcast(v[i]);
        d += r * broadcast(u[i]);
    }
    store(numerator + j0, n);
    store(denominator + j0, d);
}

void compute_factors(float* __restrict numerator, float* __restrict denominator,
                     const float* __restrict transposed, const float* __restrict u,
                     const float* __restrict v, int32_t points, int32_t atoms)
{
    // Same cascade over atoms, in steps of 8, 4 and 1. 89 atoms take eleven blocks of 8, no block
    // of 4, and one scalar pass for atom 88.
    int32_t j = 0;
    for (; j + 2 * width <= atoms; j += 2 * width)
        factor_block(numerator, denominator, transposed, u, v, j, points, atoms);
    for (; j + width <= atoms; j += width)
        factor_lanes(numerator, denominator, transposed, u, v, j, points, atoms);
    for (; j < atoms; j++)
    {
        float n = 0.0f, d = 0.0f;
        for (int32_t i = 0; i < points; i++)
        {
            const float r = transposed[(size_t)i * (size_t)atoms + j];
            n += r * v[i];
            d += r * u[i];
        }
        numerator[j] = n;
        denominator[j] = d;
    }
}

// Dv(x, y) = sum of y^(2/3) + 2 x y^(-1/3) - 3 x^(2/3); keeps y^(-1/3) in u,
// which the next update reads for the same y.
float divergence(const float* __restrict x, const float* __restrict x_two_thirds,
                 const float* __restrict y, float* __restrict u, int32_t points)
{
    // Zero when model and input agree: x = y = 8 gives 4 + 8 - 12 = 0, while x = 8, y = 1 gives 1
    // + 16 - 12 = 5. y must be positive, which the model floor ensures.
    float sum = 0.0f;
    for (int32_t i = 0; i < points; i++)
    {
        const float cube_root = powf(y[i], one_third);
        const float inverse_cube_root = powf(y[i], minus_one_third);
        u[i] = inverse_cube_root;
        sum += cube_root * cube_root + 2.0f * x[i] * inverse_cube_root - 3.0f * x_two_thirds[i];
    }
    return sum;
}

norms compute_norms(const float* h, int32_t atoms)
{
    float l1 = 0.0f, squares = 0.0f;
    for (int32_t j = 0; j < atoms; j++)
    {
        l1 += h[j];
        squares += h[j] * h[j];
    }
    return norms{l1, sqrtf(squares)};
}

float regularizer_value(int32_t kind, const float* h, int32_t atoms, norms n)
{
    if (kind == NNMF_REGULARIZER_ENTROPY)
    {
        // Entropy of the activations as shares of their sum: two equal ones give ln 2 = 0.693, one
        // dominant atom a value near 0. It needs h[j] > 0, since 0 times an infinite logarithm is
        // NaN.
        float sum = 0.0f;
        for (int32_t j = 0; j < atoms; j++)
            sum += h[j] / n.l1 * logf(n.l1 / h[j]);
        return sum;
    }
    // Zero when a single atom carries everything, larger when the energy is spread: 0.3 and 0.4
    // give 0.7 - 0.5 = 0.2.
    if (kind == NNMF_REGULARIZER_L1_MINUS_L2) return n.l1 - n.l2;
    return n.l1;
}

// Sum over pairs j < k of h_j h_k, grouped by j: h_j times the sum of the
// activations after it.
float coactivation_value(const float* h, int32_t atoms)
{
    // Going backwards with a running sum makes this linear instead of quadratic. For 0.1, 0.2,
    // 0.3: 0, then 0.2 x 0.3 = 0.06, then 0.1 x 0.5 = 0.05, together 0.11.
    float sum = 0.0f, after = 0.0f;
    for (int32_t j = atoms - 1; j >= 0; j--)
    {
        sum += h[j] * after;
        after += h[j];
    }
    return sum;
}

float continuity_value(const float* h, const float* state, int32_t atoms)
{
    float sum = 0.0f;
    for (int32_t j = 0; j < atoms; j++)
    {
        const float d = h[j] - state[j];
        sum += d * d;
    }
    return sum;
}

// The penalty weights after scaling by the input's size. A weight of 0 switches its term off in
// both the cost and the update.
struct weights
{
    float sparsity;
    float coactivation;
    float continuity;
};

// The cost F of the current h and y, with the norms and u left for the next
// update.
float cost(const nnmf_parameters* p, weights w, const float* x, const float* x_two_thirds,
           const float* y, float* u, int32_t points, const float* h, int32_t atoms,
           const smoother* s, norms* n)
{
    float f = points > 0 ? divergence(x, x_two_thirds, y, u, points) : 0.0f;
    *n = compute_norms(h, atoms);
    if (w.sparsity > 0.0f) f += w.sparsity * regularizer_value(p->regularizer, h, atoms, *n);
    if (w.coactivation > 0.0f) f += w.coactivation * coactivation_value(h, atoms);
    // s is read only behind this test; nnmf_r sets the weight to 0 when there is no smoother
    // state, so a null s is not dereferenced.
    if (w.continuity > 0.0f) f += w.continuity * 0.5f * continuity_value(h, s->state, atoms);
    return f;
}
} // namespace

float nnmf_r(const nnmf_parameters* parameters, const float* x, int32_t points, float* h,
             int32_t atoms, const float* transposed_dictionary, const float* dictionary,
             const smoother* s)
{
    if (parameters == nullptr || parameters->work == nullptr || x == nullptr || h == nullptr ||
        dictionary == nullptr || transposed_dictionary == nullptr)
        return 0.0f;
    // Negative counts become 0, otherwise the offsets into the work buffer below would run
    // backwards.
    const int32_t p_count = points > 0 ? points : 0;
    const int32_t a_count = atoms > 0 ? atoms : 0;
    // The scratch is cut into two arrays of A floats and four of P floats, in this order; that is
    // the 2 x A + 4 x P the caller must provide.
    float* __restrict numerator = parameters->work;
    float* __restrict denominator = numerator + a_count;
    float* __restrict y = denominator + a_count;
    float* __restrict u = y + p_count;
    float* __restrict v = u + p_count;
    float* __restrict x_two_thirds = v + p_count;

    float x_sum = 0.0f;
    for (int32_t i = 0; i < p_count; i++)
    {
        // x does not change during the iterations, so its power is taken once and reused by each
        // cost.
        x_two_thirds[i] = powf(x[i], two_thirds);
        x_sum += x_two_thirds[i];
    }
    // Proportional to x: doubling the spectrum doubles it, so the penalties follow the input
    // level. For x = 1 and 8 the sum is 1 + 4 = 5 and the scale 5^1.5 = 11.18.
    const float scale = powf(x_sum, 1.5f);
    const bool continuity = s != nullptr && s->state != nullptr;
    const weights w{parameters->sparsity * scale, parameters->coactivation * scale,
                    continuity ? parameters->continuity * scale : 0.0f};
    const int32_t kind = parameters->regularizer;

    compute_model(y, dictionary, h, p_count, a_count);
    norms n{};
    // Needed before the loop: the first pass reads u and n from it and compares its new cost with
    // f_old. With no iterations this value is the result.
    float f_old = cost(parameters, w, x, x_two_thirds, y, u, p_count, h, a_count, s, &n);
    float f_new = f_old;

    for (int32_t iteration = 0; iteration < parameters->max_iterations; iteration++)
    {
        // x y^(-4/3), built from the stored u to avoid another powf. Projected on an atom, v and u
        // give the two opposing parts of the divergence's gradient, up to a common factor.
        for (int32_t i = 0; i < p_count; i++)
            v[i] = x[i] * u[i] / y[i];

        if (a_count > 0)
        {
            compute_factors(numerator, denominator, transposed_dictionary, u, v, p_count, a_count);
            if (w.sparsity > 0.0f)
            {
                // The entropy weight grows as an activation's share shrinks, pushing weak atoms
                // down harder: with l1 = 1, h = 0.5 adds 0.69 of the weight and h = 0.01 adds 4.6.
                if (kind == NNMF_REGULARIZER_ENTROPY)
                    for (int32_t j = 0; j < a_count; j++)
                        denominator[j] += w.sparsity * logf(n.l1 / h[j]);
                else if (kind == NNMF_REGULARIZER_L1_MINUS_L2)
                    for (int32_t j = 0; j < a_count; j++)
                    {
                        // The gradient 1 - h/l2 is split by sign, the negative part to the
                        // numerator. A lone active atom has h/l2 = 1, so both sides gain the same
                        // amount.
                        numerator[j] += w.sparsity * h[j] / n.l2;
                        denominator[j] += w.sparsity;
                    }
                else
                    for (int32_t j = 0; j < a_count; j++)
                        denominator[j] += w.sparsity;
            }
            // The derivative of the pair sum for one atom is the sum of the others, l1 - h[j].
            if (w.coactivation > 0.0f)
                for (int32_t j = 0; j < a_count; j++)
                    denominator[j] += w.coactivation * (n.l1 - h[j]);
            if (w.continuity > 0.0f)
            {
                // Pulls h towards the smoothed state: above it the denominator gains more and h
                // shrinks, below it h grows.
                const float g = (1.0f - s->alpha) * w.continuity;
                const float* __restrict state = s->state;
                for (int32_t j = 0; j < a_count; j++)
                {
                    numerator[j] += g * state[j];
                    denominator[j] += g * h[j];
                }
            }
            // h changes only after both factors are complete, because the terms above read the old
            // h together with norms taken from it.
            for (int32_t j = 0; j < a_count; j++)
            {
                // With numerator and denominator both zero the two eps cancel and the activation
                // keeps its value.
                float value = h[j] * (numerator[j] + eps) / (denominator[j] + eps);
                value = value > eps ? value : eps; // a NaN becomes eps as well
                h[j] = value < 1.0f ? value : 1.0f;
            }
        }

        compute_model(y, dictionary, h, p_count, a_count);
        f_new = cost(parameters, w, x, x_two_thirds, y, u, p_count, h, a_count, s, &n);
        // Relative change of the cost: from 10 to 9.95 is 0.005, which stops at a tolerance of
        // 0.01. A NaN ratio compares false, so the loop then runs to its limit.
        if (parameters->tolerance > fabsf(1.0f - f_new / f_old)) break;
        f_old = f_new;
    }
    return f_new;
}

float smoother_update(smoother* s, const float* values, int32_t n, float fallback)
{
    if (n < 1 || s == nullptr || s->state == nullptr || values == nullptr) return fallback;
    float* __restrict state = s->state;
    const float alpha = s->alpha;
    // With alpha 0.25, a state of 0.4 and a value of 0.8 the state moves to 0.5.
    for (int32_t i = 0; i < n; i++)
        state[i] = state[i] + alpha * (values[i] - state[i]);
    return state[n - 1];
}

void initialize_representations(float* values, int32_t n)
{
    if (values == nullptr) return;
    // eps rather than 0, so that the norms, quotients and logarithms of a first cost are defined.
    for (int32_t i = 0; i < n; i++)
        values[i] = eps;
}

void clear_representations(float* values, int32_t n)
{
    initialize_representations(values, n);
}

void randomize_representations(float* values, int32_t n)
{
    if (values == nullptr || n < 1) return;
    // The seed has a resolution of one second, so two calls within the same second fill in the
    // same values.
    srand((unsigned)time(nullptr));
    for (int32_t i = 0; i < n; i++)
    {
        // Where RAND_MAX is 2^31 - 1, the cast can round the largest values up to 2^31, so 1.0
        // itself can occur.
        const float value = (float)rand() * 0x1p-31f;
        values[i] = value > eps ? value : eps;
    }
}

void transpose_matrix(int32_t rows, int32_t columns, const float* source, float* destination)
{
    if (rows < 1 || columns < 1 || source == nullptr || destination == nullptr) return;
    // For 2 rows and 3 columns, row 0, column 2 moves from index 2 to 2 x 2 + 0 = 4.
    for (int32_t i = 0; i < rows; i++)
        for (int32_t k = 0; k < columns; k++)
            destination[(size_t)k * (size_t)rows + i] = source[(size_t)i * (size_t)columns + k];
}
