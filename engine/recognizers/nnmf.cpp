#include "engine/recognizers/nnmf.h"

#include <math.h>
#include <stdlib.h>
#include <time.h>

namespace
{
const float eps = 0x1p-23f;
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

// y[i] = sum over j of dictionary[j][i] h[j], atom after atom so that the
// inner loop runs over contiguous points; each y[i] still sums its atoms in
// order. The floor keeps y^(-1/3) and x / y finite for a zero dictionary
// column; a NaN also becomes the floor.
void compute_model(float* __restrict y, const float* __restrict dictionary,
                   const float* __restrict h, int32_t points, int32_t atoms)
{
    for (int32_t i = 0; i < points; i++)
        y[i] = 0.0f;
    for (int32_t j = 0; j < atoms; j++)
    {
        const float hj = h[j];
        const float* __restrict row = dictionary + (size_t)j * (size_t)points;
        for (int32_t i = 0; i < points; i++)
            y[i] += row[i] * hj;
    }
    for (int32_t i = 0; i < points; i++)
        y[i] = y[i] > model_floor ? y[i] : model_floor;
}

// Dv(x, y) = sum of y^(2/3) + 2 x y^(-1/3) - 3 x^(2/3); keeps y^(-1/3) in u,
// which the next update reads for the same y.
float divergence(const float* __restrict x, const float* __restrict x_two_thirds,
                 const float* __restrict y, float* __restrict u, int32_t points)
{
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
        float sum = 0.0f;
        for (int32_t j = 0; j < atoms; j++)
            sum += h[j] / n.l1 * logf(n.l1 / h[j]);
        return sum;
    }
    if (kind == NNMF_REGULARIZER_L1_MINUS_L2) return n.l1 - n.l2;
    return n.l1;
}

// Sum over pairs j < k of h_j h_k, grouped by j: h_j times the sum of the
// activations after it.
float coactivation_value(const float* h, int32_t atoms)
{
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
    const int32_t p_count = points > 0 ? points : 0;
    const int32_t a_count = atoms > 0 ? atoms : 0;
    float* __restrict numerator = parameters->work;
    float* __restrict denominator = numerator + a_count;
    float* __restrict y = denominator + a_count;
    float* __restrict u = y + p_count;
    float* __restrict v = u + p_count;
    float* __restrict x_two_thirds = v + p_count;

    float x_sum = 0.0f;
    for (int32_t i = 0; i < p_count; i++)
    {
        x_two_thirds[i] = powf(x[i], two_thirds);
        x_sum += x_two_thirds[i];
    }
    const float scale = powf(x_sum, 1.5f);
    const bool continuity = s != nullptr && s->state != nullptr;
    const weights w{parameters->sparsity * scale, parameters->coactivation * scale,
                    continuity ? parameters->continuity * scale : 0.0f};
    const int32_t kind = parameters->regularizer;

    compute_model(y, dictionary, h, p_count, a_count);
    norms n{};
    float f_old = cost(parameters, w, x, x_two_thirds, y, u, p_count, h, a_count, s, &n);
    float f_new = f_old;

    for (int32_t iteration = 0; iteration < parameters->max_iterations; iteration++)
    {
        for (int32_t i = 0; i < p_count; i++)
            v[i] = x[i] * u[i] / y[i];

        if (a_count > 0)
        {
            for (int32_t j = 0; j < a_count; j++)
            {
                numerator[j] = 0.0f;
                denominator[j] = 0.0f;
            }
            // One pass over the transposed dictionary fills both sums; each
            // atom's sums still take the points in order.
            for (int32_t i = 0; i < p_count; i++)
            {
                const float* __restrict row = transposed_dictionary + (size_t)i * (size_t)a_count;
                const float vi = v[i], ui = u[i];
                for (int32_t j = 0; j < a_count; j++)
                {
                    numerator[j] += row[j] * vi;
                    denominator[j] += row[j] * ui;
                }
            }
            if (w.sparsity > 0.0f)
            {
                if (kind == NNMF_REGULARIZER_ENTROPY)
                    for (int32_t j = 0; j < a_count; j++)
                        denominator[j] += w.sparsity * logf(n.l1 / h[j]);
                else if (kind == NNMF_REGULARIZER_L1_MINUS_L2)
                    for (int32_t j = 0; j < a_count; j++)
                    {
                        numerator[j] += w.sparsity * h[j] / n.l2;
                        denominator[j] += w.sparsity;
                    }
                else
                    for (int32_t j = 0; j < a_count; j++)
                        denominator[j] += w.sparsity;
            }
            if (w.coactivation > 0.0f)
                for (int32_t j = 0; j < a_count; j++)
                    denominator[j] += w.coactivation * (n.l1 - h[j]);
            if (w.continuity > 0.0f)
            {
                const float g = (1.0f - s->alpha) * w.continuity;
                const float* __restrict state = s->state;
                for (int32_t j = 0; j < a_count; j++)
                {
                    numerator[j] += g * state[j];
                    denominator[j] += g * h[j];
                }
            }
            for (int32_t j = 0; j < a_count; j++)
            {
                float value = h[j] * (numerator[j] + eps) / (denominator[j] + eps);
                value = value > eps ? value : eps; // a NaN becomes eps as well
                h[j] = value < 1.0f ? value : 1.0f;
            }
        }

        compute_model(y, dictionary, h, p_count, a_count);
        f_new = cost(parameters, w, x, x_two_thirds, y, u, p_count, h, a_count, s, &n);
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
    for (int32_t i = 0; i < n; i++)
        state[i] = state[i] + alpha * (values[i] - state[i]);
    return state[n - 1];
}

void initialize_representations(float* values, int32_t n)
{
    if (values == nullptr) return;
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
    srand((unsigned)time(nullptr));
    for (int32_t i = 0; i < n; i++)
    {
        const float value = (float)rand() * 0x1p-31f;
        values[i] = value > eps ? value : eps;
    }
}

void transpose_matrix(int32_t rows, int32_t columns, const float* source, float* destination)
{
    if (rows < 1 || columns < 1 || source == nullptr || destination == nullptr) return;
    for (int32_t i = 0; i < rows; i++)
        for (int32_t k = 0; k < columns; k++)
            destination[(size_t)k * (size_t)rows + i] = source[(size_t)i * (size_t)columns + k];
}
