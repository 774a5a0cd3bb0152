/*
 * Checks a factorisation routine that explains one spectrum as a weighted sum of fixed atoms,
 * together with the small smoothing, filling and transposing helpers it is used with. A fixture
 * builds a synthetic dictionary, a transposed copy, a target spectrum and a smoother state, and
 * its run() passes them to nnmf_r on a private copy of the starting activations. One test writes
 * the same inputs to disk, lets a numpy model solve them and compares the answers. The others pin
 * down properties that need no model: exact equalities, output ranges, and the handling of zero,
 * NaN and null input.
 */
#include "engine/recognizers/nnmf.h"

#include "engine/recognizers/numpy_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace
{
// The points cover notes 31 to 117, so note n sits at point n - 31. The lowest atom, note 36,
// therefore has its fundamental at point 5, which is the 5 added in harmonic_dictionary.
const int32_t points = 87; // one per semitone from note 31
const int32_t atoms = 52;  // notes 36 .. 86 and the noise atom
const float eps = 0x1p-23f;

// Harmonic atoms on the semitone axis (partial k at 12 log2 k semitones above
// the fundamental, amplitude 1 / k^2, a little leakage to the neighbours) and
// a noise atom falling with the square root of the point index.
std::vector<float> harmonic_dictionary()
{
    // One atom after another, each a run of 87 points: atom j at point i is d[j * points + i].
    // Entries are added rather than assigned because partials can touch: partial 11 lies 42
    // semitones up and partial 12 lies 43, so each one's leakage lands on the other's peak.
    std::vector<float> d(size_t(atoms) * points, 0.0f);
    for (int32_t j = 0; j + 1 < atoms; j++)
        for (int k = 1; k <= 12; k++)
        {
            const int point = 5 + j + int(std::lround(12.0 * std::log2(double(k))));
            // Partials only rise with k, so the first one past the axis ends the atom. For the top
            // note, j = 50, partial 6 lands on 55 + 31 = 86, the last point, and partial 7 would
            // land on 89.
            if (point >= points) break;
            const float a = 1.0f / float(k * k);
            d[size_t(j) * points + point] += a;
            if (point > 0) d[size_t(j) * points + point - 1] += 0.1f * a;
            if (point + 1 < points) d[size_t(j) * points + point + 1] += 0.1f * a;
        }
    for (int32_t i = 0; i < points; i++)
        d[size_t(atoms - 1) * points + i] = 0.2f / std::sqrt(float(i + 1));
    // The floor keeps each entry above zero, so any activation mix gives a positive model value at
    // each point. The test with a zeroed dictionary removes this floor on purpose.
    for (float& value : d)
        value = std::max(value, eps);
    return d;
}

// nnmf_r takes the dictionary in both layouts, so this copy has to be rebuilt whenever a test
// edits the dictionary; otherwise the two arguments would describe different atoms.
std::vector<float> transposed(const std::vector<float>& d)
{
    std::vector<float> t(d.size());
    transpose_matrix(atoms, points, d.data(), t.data());
    return t;
}

// x = the dictionary's mix of the given activations, with a small ripple so
// that no exact solution exists.
std::vector<float> mix(const std::vector<float>& d, const std::vector<float>& h, float ripple)
{
    std::vector<float> x(points, 0.0f);
    for (int32_t j = 0; j < atoms; j++)
        for (int32_t i = 0; i < points; i++)
            x[i] += d[size_t(j) * points + i] * h[j];
    // With a ripple of 0.2 each point is scaled by a factor between 0.8 and 1.2, which stays
    // positive. A ripple of 0 leaves the exact mix, apart from the floor at eps.
    for (int32_t i = 0; i < points; i++)
        x[i] = std::max(x[i] * (1.0f + ripple * std::sin(0.7f * float(i))), eps);
    return x;
}

std::vector<float> sung_activations()
{
    std::vector<float> h(atoms, 0.0f);
    h[24] = 0.8f; // note 60
    h[31] = 0.3f; // note 67
    h[atoms - 1] = 0.05f;
    return h;
}

// The tests fill this by position, as in {50, 0.0f, 1, 0.0f, 0.0f, 0.0f}, so reordering the
// members would silently change what each case means.
struct settings
{
    int32_t iterations;
    float tolerance;
    int32_t kind;
    float sparsity, coactivation, continuity;
};

struct factorisation
{
    std::vector<float> h;
    float cost;
};

// Members are initialised in the order they are declared: dictionary has to come before
// dictionary_t and x, which are computed from it. The work buffer holds 2 * 52 + 4 * 87 = 452
// floats and is reused by successive runs. The test framework builds a new fixture for each test,
// so edits to the members do not reach another test.
struct NnmfTest : ::testing::Test
{
    std::vector<float> dictionary = harmonic_dictionary();
    std::vector<float> dictionary_t = transposed(dictionary);
    std::vector<float> work = std::vector<float>(2 * atoms + 4 * points);
    std::vector<float> x = mix(dictionary, sung_activations(), 0.2f);
    std::vector<float> start = std::vector<float>(atoms, 0.01f);
    std::vector<float> state = std::vector<float>(atoms, 0.0f);
    float alpha = 0.0434f;

    void SetUp() override
    {
        // The state is 0.32 at atoms 3, 10, 17, 24, 31, 38 and 45 and 0.02 elsewhere. Atoms 24 and
        // 31 are the sung ones, so the continuity term agrees with the spectrum there and pulls
        // against it at the other five.
        for (int32_t j = 0; j < atoms; j++)
            state[j] = 0.02f + 0.3f * float(j % 7 == 3);
    }

    // h is taken by value because nnmf_r works in place: the caller's start vector stays usable
    // for the next run, and the changed copy is returned with the cost. The smoother points at the
    // fixture's state and reads alpha at the call, so a test must set alpha beforehand.
    factorisation run(const settings& s, std::vector<float> h)
    {
        nnmf_parameters p{s.iterations, 0.6666667f,     s.tolerance,  s.kind,
                          s.sparsity,   s.coactivation, s.continuity, work.data()};
        smoother sm{state.data(), 500.0f, alpha};
        const float cost = nnmf_r(&p, x.data(), points, h.data(), atoms, dictionary_t.data(),
                                  dictionary.data(), &sm);
        return {h, cost};
    }
};

// The error allowed is relative, but never tighter than for a value of 1e-4. An expected 0.8 may
// be off by 8e-4, while an expected 1e-7 may be off by 1e-7, so activations near the floor do not
// fail on rounding noise.
void expect_near_relative(const std::vector<float>& actual, const std::vector<float>& expected,
                          float relative, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t j = 0; j < actual.size(); j++)
        EXPECT_NEAR(actual[j], expected[j], relative * std::max(std::fabs(expected[j]), 1e-4f))
            << what << " at " << j;
}

TEST_F(NnmfTest, MatchesTheNumpyModelForEveryKindAndWeight)
{
    std::vector<settings> cases;
    for (int32_t iterations : {1, 2, 100})
        for (int32_t kind : {1, 2, 3})
            for (float weight : {0.0f, 1.0f})
                cases.push_back({iterations, 0.0f, kind, weight, weight, weight});
    // The loops above switch the three weights on together; these cases use one weight at a time,
    // so an error in one term cannot hide behind the others.
    cases.push_back({100, 0.0f, 3, 1.0f, 0.0f, 0.0f});
    cases.push_back({100, 0.0f, 3, 0.0f, 1.0f, 0.0f});
    cases.push_back({100, 0.0f, 3, 0.0f, 0.0f, 1.0f});
    cases.push_back({100, 0.0f, 2, 0.3f, 0.0f, 0.0f});
    cases.push_back({1, 1e9f, 3, 1.0f, 1.0f, 1.0f}); // one update whatever the tolerance
    // With a tolerance above zero the loop may stop before 1000 updates. Stopping at a different
    // update than the model then shows up as a difference in h or in the cost.
    cases.push_back({1000, 0.001f, 3, 1.0f, 1.0f, 1.0f});
    cases.push_back({1000, 0.0001f, 3, 1.0f, 1.0f, 1.0f});

    temporary_folder folder;
    ASSERT_FALSE(folder.path.empty());
    std::vector<factorisation> results;
    for (size_t c = 0; c < cases.size(); c++)
    {
        const settings& s = cases[c];
        const std::string dir =
            folder.file("case_" + std::string(c < 10 ? "0" : "") + std::to_string(c));
        std::filesystem::create_directory(dir);
        std::ostringstream params;
        // Nine significant digits are enough for a float to survive the trip through text; the
        // default of six could hand the model a slightly different alpha or tolerance.
        params.precision(9);
        params << s.iterations << ' ' << s.tolerance << ' ' << s.kind << ' ' << s.sparsity << ' '
               << s.coactivation << ' ' << s.continuity << ' ' << alpha << ' ' << points << ' '
               << atoms;
        write_text(dir + "/params.txt", params.str());
        write_array(dir + "/x.f32", x);
        write_array(dir + "/h.f32", start);
        write_array(dir + "/dictionary.f32", dictionary);
        write_array(dir + "/state.f32", state);
        results.push_back(run(s, start));
    }
    // One interpreter run solves all the cases, so each folder has to be complete before this call
    // and the answers can be read only after it. The results are matched to the folders by index,
    // with the folder name built the same way in both loops.
    ASSERT_TRUE(run_numpy_model("nnmf_model.py", folder.path));
    for (size_t c = 0; c < cases.size(); c++)
    {
        const settings& s = cases[c];
        std::ostringstream what;
        what << "iterations " << s.iterations << " tolerance " << s.tolerance << " kind " << s.kind
             << " weights " << s.sparsity << ' ' << s.coactivation << ' ' << s.continuity;
        const std::string dir =
            folder.file("case_" + std::string(c < 10 ? "0" : "") + std::to_string(c));
        const auto expected_h = read_array<float>(dir + "/h_out.f32");
        const auto expected_cost = read_array<float>(dir + "/cost.f32");
        ASSERT_EQ(expected_cost.size(), 1u) << what.str();
        expect_near_relative(results[c].h, expected_h, 1e-3f, what.str());
        EXPECT_NEAR(results[c].cost, expected_cost[0], 1e-3f * std::fabs(expected_cost[0]))
            << what.str();
    }
}

// The comparison is exact, not approximate: with zero weights the kind must not alter a single
// operation that affects the result. Kind 7 lies outside the three kinds compared with the model.
TEST_F(NnmfTest, WithoutWeightsTheKindMakesNoDifference)
{
    const factorisation l1 = run({50, 0.0f, 1, 0.0f, 0.0f, 0.0f}, start);
    for (int32_t kind : {2, 3, 7})
    {
        const factorisation other = run({50, 0.0f, kind, 0.0f, 0.0f, 0.0f}, start);
        EXPECT_EQ(other.h, l1.h) << "kind " << kind;
        EXPECT_EQ(other.cost, l1.cost) << "kind " << kind;
    }
}

TEST_F(NnmfTest, DisjointAtomsAreExplainedAlmostExactly)
{
    // Atoms that share no point (atom j covers points j and j + 52), and x an
    // exact mix of them: the divergence of the plain update falls towards
    // Dv(x, x) = 0.
    std::fill(dictionary.begin(), dictionary.end(), 0.0f);
    for (int32_t j = 0; j < atoms; j++)
        for (int32_t i = j; i < points; i += atoms)
            dictionary[size_t(j) * points + i] = 1.0f;
    dictionary_t = transposed(dictionary);
    // Atoms 10 and 20 each own two points, so x is 0.5 at points 10 and 62, 0.25 at points 20 and
    // 72, and eps elsewhere. The sum of x^(2/3) is then about 2.06, which puts the limit on the
    // cost near 2e-4.
    std::vector<float> h(atoms, eps);
    h[10] = 0.5f;
    h[20] = 0.25f;
    x = mix(dictionary, h, 0.0f);
    float initial = 0.0f;
    for (int32_t i = 0; i < points; i++)
        initial += std::pow(x[i], 2.0f / 3.0f);
    const factorisation result = run({1000, 0.0f, 1, 0.0f, 0.0f, 0.0f}, start);
    EXPECT_LT(std::fabs(result.cost), 1e-4f * initial);
    EXPECT_NEAR(result.h[10], 0.5f, 1e-3f);
    EXPECT_NEAR(result.h[20], 0.25f, 1e-3f);
}

TEST_F(NnmfTest, ContinuityWithAlphaOneOnlyAddsToTheCost)
{
    // At alpha 1 the smoothed value is the new value itself, so the continuity term has nothing to
    // pull on and h must match exactly. The cost still gains half the squared distance to the
    // state, times (sum of x^(2/3))^1.5. The sum is taken after both runs, so it relies on a run
    // leaving the state alone.
    alpha = 1.0f;
    const factorisation plain = run({20, 0.0f, 3, 0.0f, 0.0f, 0.0f}, start);
    const factorisation continuity = run({20, 0.0f, 3, 0.0f, 0.0f, 1.0f}, start);
    EXPECT_EQ(continuity.h, plain.h);
    float squares = 0.0f, scale = 0.0f;
    for (int32_t j = 0; j < atoms; j++)
        squares += (plain.h[j] - state[j]) * (plain.h[j] - state[j]);
    for (int32_t i = 0; i < points; i++)
        scale += std::pow(x[i], 0.6666667f);
    scale = std::pow(scale, 1.5f);
    EXPECT_NEAR(continuity.cost - plain.cost, scale * 0.5f * squares,
                1e-4f * std::fabs(scale * 0.5f * squares));
}

TEST_F(NnmfTest, ActivationsStayInRangeWhateverTheInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct input
    {
        const char* name;
        float level;
        float start;
    };
    for (const input& in :
         {input{"loud", 1e6f, 0.5f}, input{"quiet", 1e-12f, 0.5f},
          input{"NaN warm start", 1.0f, nan}, input{"infinite warm start", 1.0f, 1e30f}})
    {
        // The spectrum is scaled in place, hence the rebuild at the end of each pass. At the quiet
        // level each point drops below eps and is raised to it, which leaves a flat spectrum.
        for (float& value : x)
            value = std::max(value * in.level, eps);
        std::vector<float> h(atoms, in.start);
        const factorisation result = run({100, 0.0f, 3, 1.0f, 1.0f, 1.0f}, h);
        for (float value : result.h)
        {
            // A NaN fails both comparisons, so these two checks also catch a warm start that was
            // not replaced.
            EXPECT_GE(value, eps) << in.name;
            EXPECT_LE(value, 1.0f) << in.name;
        }
        x = mix(dictionary, sung_activations(), 0.2f);
    }
}

TEST_F(NnmfTest, ZeroDictionaryLeavesTheActivationsFinite)
{
    // An unreadable dictionary file leaves the dictionary zero; a point that no
    // atom covers gives a zero model value there. Neither may turn the warm
    // start into NaN, which the smoother would then keep for good.
    for (const char* name : {"all zero", "one point uncovered"})
    {
        if (name[0] == 'a')
            std::fill(dictionary.begin(), dictionary.end(), 0.0f);
        else
            for (int32_t j = 0; j < atoms; j++)
                dictionary[size_t(j) * points + 40] = 0.0f;
        // Rebuilt in each pass, after the edit. That is why restoring only the dictionary at the
        // end of the loop is enough.
        dictionary_t = transposed(dictionary);
        std::vector<float> h(atoms, 0.25f);
        const factorisation result = run({10, 0.0f, 3, 1.0f, 1.0f, 1.0f}, h);
        for (float value : result.h)
        {
            EXPECT_FALSE(std::isnan(value)) << name;
            EXPECT_GE(value, eps) << name;
            EXPECT_LE(value, 1.0f) << name;
        }
        EXPECT_FALSE(std::isnan(result.cost)) << name;
        if (name[0] == 'a')
        {
            // No atom explains anything: only the penalties move h, so the
            // plain update leaves it where it was.
            const factorisation plain = run({10, 0.0f, 1, 0.0f, 0.0f, 0.0f}, h);
            EXPECT_EQ(plain.h, h);
        }
        dictionary = harmonic_dictionary();
    }
}

TEST_F(NnmfTest, ZeroIterationsOnlyReturnTheCost)
{
    const factorisation result = run({0, 0.0f, 3, 1.0f, 1.0f, 1.0f}, start);
    EXPECT_EQ(result.h, start);
    // Without this second run the equality above would prove little: it shows that the same
    // settings do move h as soon as one update is allowed.
    const factorisation one = run({1, 0.0f, 3, 1.0f, 1.0f, 1.0f}, start);
    EXPECT_NE(one.h, start);
}

TEST_F(NnmfTest, NullArgumentsChangeNothing)
{
    std::vector<float> h = start;
    nnmf_parameters p{10, 0.6666667f, 0.0f, 3, 1.0f, 1.0f, 1.0f, work.data()};
    EXPECT_EQ(nnmf_r(nullptr, x.data(), points, h.data(), atoms, dictionary_t.data(),
                     dictionary.data(), nullptr),
              0.0f);
    EXPECT_EQ(nnmf_r(&p, nullptr, points, h.data(), atoms, dictionary_t.data(), dictionary.data(),
                     nullptr),
              0.0f);
    p.work = nullptr;
    EXPECT_EQ(nnmf_r(&p, x.data(), points, h.data(), atoms, dictionary_t.data(), dictionary.data(),
                     nullptr),
              0.0f);
    EXPECT_EQ(h, start);
    // A null smoother counts as no continuity.
    p.work = work.data();
    // The continuity weight stays at 1 here while the reference run sets it to 0, so the equality
    // holds only if the null smoother switches the term off.
    p.sparsity = p.coactivation = 0.0f;
    std::vector<float> with_null = start;
    nnmf_r(&p, x.data(), points, with_null.data(), atoms, dictionary_t.data(), dictionary.data(),
           nullptr);
    EXPECT_EQ(with_null, run({10, 0.0f, 3, 0.0f, 0.0f, 0.0f}, start).h);
}

TEST(SmootherTest, MovesTheStateByAlphaAndReturnsTheLastValue)
{
    std::vector<float> state = {0.0f, 1.0f, 0.5f};
    const std::vector<float> values = {1.0f, 0.0f, 0.5f};
    // Each state moves a quarter of the way to its value: 0 + 0.25 * (1 - 0) = 0.25 and 1 + 0.25 *
    // (0 - 1) = 0.75. These are exact in binary, so plain equality works. With no values or no
    // smoother the last argument comes back and the state stays put.
    smoother s{state.data(), 500.0f, 0.25f};
    EXPECT_EQ(smoother_update(&s, values.data(), 3, -1.0f), 0.5f);
    EXPECT_EQ(state, (std::vector<float>{0.25f, 0.75f, 0.5f}));
    EXPECT_EQ(values, (std::vector<float>{1.0f, 0.0f, 0.5f}));
    EXPECT_EQ(smoother_update(&s, values.data(), 0, -1.0f), -1.0f);
    EXPECT_EQ(smoother_update(nullptr, values.data(), 3, 7.0f), 7.0f);
    EXPECT_EQ(state, (std::vector<float>{0.25f, 0.75f, 0.5f}));
}

TEST(RepresentationsTest, FillWithTheSmallestActivation)
{
    std::vector<float> values(4, 3.0f);
    initialize_representations(values.data(), 0);
    EXPECT_EQ(values, std::vector<float>(4, 3.0f));
    // Only the first three entries may change; the fourth keeps its 3.0 and would reveal a write
    // past the count.
    initialize_representations(values.data(), 3);
    EXPECT_EQ(values, (std::vector<float>{1.1920929e-7f, 1.1920929e-7f, 1.1920929e-7f, 3.0f}));
    std::fill(values.begin(), values.end(), 3.0f);
    clear_representations(values.data(), 4);
    EXPECT_EQ(values, std::vector<float>(4, 1.1920929e-7f));
    randomize_representations(values.data(), 4);
    for (float value : values)
    {
        EXPECT_GE(value, eps);
        EXPECT_LE(value, 1.0f);
    }
}

TEST(TransposeTest, SwapsRowsAndColumns)
{
    const std::vector<float> row = {1, 2, 3, 4, 5};
    std::vector<float> out(5, 0.0f);
    transpose_matrix(1, 5, row.data(), out.data());
    EXPECT_EQ(out, row);
    const std::vector<float> m = {1, 2, 3, 4, 5, 6}; // 2 x 3
    std::vector<float> t(6, 0.0f);
    transpose_matrix(2, 3, m.data(), t.data());
    // Element (r, c) of the 2 x 3 input goes to c * 2 + r, so the 6 at (1, 2) lands at index 5 and
    // the 4 at (1, 0) at index 1.
    EXPECT_EQ(t, (std::vector<float>{1, 4, 2, 5, 3, 6}));
    std::vector<float> untouched(6, -1.0f);
    transpose_matrix(0, 3, m.data(), untouched.data());
    transpose_matrix(2, 0, m.data(), untouched.data());
    EXPECT_EQ(untouched, std::vector<float>(6, -1.0f));
}
} // namespace
