// Known answers of the eight camera-model functions: one table of worked
// cases (hand-computed points, projections and Jacobian entries, boundary
// increments, depths and reference quaternions). Rows outside the functions'
// domain (an increment longer than one, a depth of zero) are checked for
// their IEEE values in a release build and for the refusing assertion in a
// debug build.
#include "tests/src/ProjectionDerivatives/ModelHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace kyrtest::projection;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Cosine and sine of 45 degrees. Rotations carry half angles, so (c45, 0, 0, c45) is a quarter
// turn about z, and so is the increment (0, 0, c45), whose scalar part is sqrt(1 - 0.5) = c45.
const double c45 = std::sqrt(0.5);
const double s3 = std::sqrt(3.0);

// An expected entry: a value (within the row's tolerance) or a class of values.
struct Want {
    // NonFinite accepts NaN and both infinities, for entries where a row does not pin down which
    // of them arises.
    enum Kind { Value, NaN, PlusInf, MinusInf, NonFinite, Finite };
    Kind kind = Value;
    double x = 0.0;
    // Implicit, so that a braced list of plain numbers becomes Entries. A NaN passed here would
    // match nothing, because its difference from any result is NaN.
    Want(double v) : x(v) {}
    // Lists take a class through the constants below. A bare Want::NaN inside a braced list would
    // convert through the double constructor and become the value 1.
    explicit Want(Kind k) : kind(k) {}
};
const Want nan_(Want::NaN), pinf(Want::PlusInf), minf(Want::MinusInf), nonfinite(Want::NonFinite),
    finite(Want::Finite);

using Entries = std::vector<Want>;

// Appends the blocks in the order given. Jacobians are stored column by column, so each block of a
// Jacobian row covers one or more whole parameter groups.
Entries join(std::initializer_list<Entries> parts)
{
    Entries all;
    for (const Entries& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// The parentheses select the count-and-value constructor; braces would be taken as a list of two
// entries.
Entries fill(const Want& w, int n) { return Entries(static_cast<std::size_t>(n), w); }
const Entries I3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// One row of the table: the function, its inputs and the expected output in storage order. The
// size of want has to equal the function's output size, which the test asserts before comparing.
struct Case {
    std::string what;
    Fn fn;
    Inputs in;
    Entries want;
    // Zero demands an equal value, though +0.0 and -0.0 still match each other.
    double tol = 1e-12; // absolute, on every value
    // Set for rows that a debug build expects to die in an assertion, so there the expected
    // entries are not compared.
    bool outsideDomain = false;
};

// Applies the tolerance to plain values alone. A NaN or infinite result fails a Value entry, since
// neither comparison with tol holds.
bool matches(const Want& w, double got, double tol)
{
    switch (w.kind) {
    case Want::Value: return std::abs(got - w.x) <= tol;
    case Want::NaN: return std::isnan(got);
    case Want::PlusInf: return got == kInf;
    case Want::MinusInf: return got == -kInf;
    case Want::NonFinite: return !std::isfinite(got);
    case Want::Finite: return std::isfinite(got);
    }
    return false;
}

// Text for the failure message. to_string prints six decimals, so in a narrow miss the expected
// and actual numbers can look alike.
std::string describe(const Want& w)
{
    switch (w.kind) {
    case Want::Value: return std::to_string(w.x);
    case Want::NaN: return "NaN";
    case Want::PlusInf: return "+inf";
    case Want::MinusInf: return "-inf";
    case Want::NonFinite: return "non-finite";
    case Want::Finite: return "finite";
    }
    return "?";
}

// Inputs with the frame pose (v, q, t), the target and the intrinsic set set.
Inputs frame(std::array<double, 3> v, std::array<double, 4> q, std::array<double, 3> t, std::array<double, 3> P,
             std::array<double, 5> K = {100, 0, 0, 1, 0})
{
    // The extrinsic members keep what Inputs gives them. Rows that call this helper directly use
    // the four single-pose functions.
    Inputs in;
    in.vf = v;
    in.qf = q;
    in.tf = t;
    in.P = P;
    in.K = K;
    return in;
}

// Takes the extrinsic pose first, then the frame pose. Increments and translations share one type,
// so swapping them still compiles and silently changes the row.
Inputs extended(std::array<double, 3> ve, std::array<double, 4> qe, std::array<double, 3> te,
                std::array<double, 3> vf, std::array<double, 4> qf, std::array<double, 3> tf,
                std::array<double, 3> P, std::array<double, 5> K = {100, 0, 0, 1, 0})
{
    Inputs in = frame(vf, qf, tf, P, K);
    in.ve = ve;
    in.qe = qe;
    in.te = te;
    return in;
}

// Quaternions are scalar first, so this is the identity rotation.
const std::array<double, 4> id = {1, 0, 0, 0};
const std::array<double, 3> zero = {0, 0, 0};
const std::array<double, 5> K301 = {100, 320, 240, 1.1, 0.5};

std::vector<Case> cases()
{
    std::vector<Case> t;
    const auto add = [&t](std::string what, Fn fn, Inputs in, Entries want, double tol = 1e-12,
                          bool outside = false) { t.push_back({std::move(what), fn, in, std::move(want), tol, outside}); };
    // Tolerance zero, for rows whose expected numbers the arithmetic reproduces without a rounding
    // difference.
    const auto exact = [&add](std::string what, Fn fn, Inputs in, Entries want) {
        add(std::move(what), fn, in, std::move(want), 0.0);
    };
    // For inputs that break a precondition: an increment longer than one or a depth of zero.
    // Increments of length exactly one belong to add or exact, as they do not trip the assertion.
    const auto refused = [&add](std::string what, Fn fn, Inputs in, Entries want) {
        add(std::move(what), fn, in, std::move(want), 0.0, true);
    };

    // The frame point transform.
    const Fn X = Fn::PointInCamera;
    // The sums are left unevaluated so that they round as the function's additions do; a literal
    // such as 0.31 could differ in the last bit.
    exact("identity pose adds t", X, frame(zero, id, {0.01, 0.02, 0.03}, {0.3, -0.2, 1.5}),
          {0.3 + 0.01, -0.2 + 0.02, 1.5 + 0.03});
    exact("half turn about z", X, frame(zero, {0, 0, 0, 1}, zero, {1, 2, 3}), {-1, -2, 3});
    exact("half turn about x", X, frame(zero, {0, 1, 0, 0}, zero, {1, 2, 3}), {1, -2, -3});
    exact("negated identity", X, frame(zero, {-1, 0, 0, 0}, zero, {1, 2, 3}), {1, 2, 3});
    // The reference is not normalised: its matrix carries the factor |q|^2, here 4.
    exact("reference of length 2 scales by 4", X, frame(zero, {2, 0, 0, 0}, zero, {1, 2, 3}), {4, 8, 12});
    add("increment of a quarter turn about z", X, frame({0, 0, c45}, id, zero, {1, 2, 3}), {-2, 1, 3});
    add("reference of a quarter turn about z", X, frame(zero, {c45, 0, 0, c45}, zero, {1, 2, 3}), {-2, 1, 3});
    // The reference is a half turn scaled by 1/4, giving (-0.25, -0.5, 0.75). The increment has
    // scalar part 0.8, so cosine 0.28 and sine 0.96, which gives (0.41, -0.38, 0.75) before t is
    // added.
    add("increment on a reference of length 1/2", X, frame({0, 0, 0.6}, {0, 0, 0, 0.5}, {1, 1, 1}, {1, 2, 3}),
        {1.41, 0.62, 1.75});
    exact("zero reference gives t", X, frame({0.1, 0.2, 0.3}, {0, 0, 0, 0}, {0.5, 0.6, 0.7}, {1, 2, 3}),
          {0.5, 0.6, 0.7});
    add("increment of 60 degrees about x", X, frame({0.5, 0, 0}, id, zero, {1, 2, 3}), {1, 1 - 1.5 * s3, 1.5 + s3});
    // The reference takes (1, 2, 3) to (-2, 1, 3), then the quarter turn about x gives (-2, -3,
    // 1). The next row swaps the two turns and ends elsewhere, which fixes the order of
    // composition.
    add("reference first, increment after", X, frame({c45, 0, 0}, {c45, 0, 0, c45}, zero, {1, 2, 3}), {-2, -3, 1});
    add("roles exchanged", X, frame({0, 0, c45}, {c45, c45, 0, 0}, zero, {1, 2, 3}), {3, 1, 2});
    // The scalar part is sqrt(0) = 0, so the value is still finite at the boundary; it is the
    // derivative by the increment that breaks down there.
    exact("|v| = 1 about x is a half turn", X, frame({1, 0, 0}, id, zero, {1, 2, 3}), {1, -2, -3});
    exact("|v| = 1 about z is a half turn", X, frame({0, 0, 1}, id, zero, {1, 2, 3}), {-1, -2, 3});
    refused("|v| = 2", X, frame({2, 0, 0}, {0.3, 0.1, 0.2, 0.9}, {1, 2, 3}, {1, 2, 3}), fill(nan_, 3));
    refused("|v| just above 1", X, frame({1.0000001, 0, 0}, id, zero, {1, 2, 3}), fill(nan_, 3));
    // A zero reference does not hide the bad increment, because zero times NaN is NaN.
    refused("|v| = 2 on a zero reference", X, frame({2, 0, 0}, {0, 0, 0, 0}, zero, {1, 2, 3}), fill(nan_, 3));
    exact("NaN in t_y reaches X_y only", X, frame(zero, id, {0, kNaN, 0}, {1, 2, 3}), {1, nan_, 3});
    exact("target at the origin gives t", X, frame({0.3, -0.4, 0.5}, {0.9, 0.1, -0.3, 0.2}, {0.5, -0.25, 2}, zero),
          {0.5, -0.25, 2});

    // Its Jacobian, columns v, t, P.
    const Fn JX = Fn::PointInCameraJacobian;
    // At v = 0 the column for axis k is twice the cross product of that axis with the turned
    // point. For x and (1, 2, 3) this is 2 * (0, -3, 2) = (0, -6, 4).
    exact("v = 0, identity", JX, frame(zero, id, {7, 8, 9}, {1, 2, 3}),
          join({{0, -6, 4, 6, 0, -2, -4, 2, 0}, I3, I3}));
    exact("v = 0, identity, another target", JX, frame(zero, id, zero, {0.3, -0.2, 1.5}),
          join({{0, -3, -0.4, 3, 0, -0.6, 0.4, 0.6, 0}, I3, I3}));
    exact("v = 0, half turn about z", JX, frame(zero, {0, 0, 0, 1}, zero, {1, 2, 3}),
          join({{0, -6, -4, 6, 0, 2, 4, -2, 0}, I3, {-1, 0, 0, 0, -1, 0, 0, 0, 1}}));
    // The cross products use the turned and scaled point (4, 8, 12), so the v block grows by 4
    // along with the P block.
    exact("v = 0, reference of length 2", JX, frame(zero, {2, 0, 0, 0}, zero, {1, 2, 3}),
          join({{0, -24, 16, 24, 0, -8, -16, 8, 0}, I3, {4, 0, 0, 0, 4, 0, 0, 0, 4}}));
    exact("zero reference", JX, frame({0.1, 0.2, 0.3}, {0, 0, 0, 0}, zero, {1, 2, 3}),
          join({fill(0, 9), I3, fill(0, 9)}));
    // The angle is 2 asin(v_x), with derivative 2 / sqrt(1 - 0.25) = 4 / s3. Multiplying (0, -z,
    // y) of the turned point (1, 1 - 1.5 s3, 1.5 + s3) by it gives the first column.
    add("increment of 60 degrees about x", JX, frame({0.5, 0, 0}, id, zero, {1, 2, 3}),
        join({{0, -4 - 2 * s3, 4 / s3 - 6, 2 + 3 * s3, 1, -s3, 3 - 2 * s3, s3, 1}, I3,
              {1, 0, 0, 0, 0.5, s3 / 2, 0, -s3 / 2, 0.5}}));
    // The scalar part w is 0 and its derivative is -v_k / w. For v_x that is -inf, multiplied by a
    // vector along (0, -3, 2), hence NaN, +inf, -inf. For the other two components 0/0 makes the
    // whole column NaN.
    add("|v| = 1 about x", JX, frame({1, 0, 0}, id, zero, {1, 2, 3}),
        join({{nan_, pinf, minf}, fill(nan_, 6), I3, {1, 0, 0, 0, -1, 0, 0, 0, -1}}));
    // Here v x P = (2.4, -1.8, 0.4), and both non-zero components multiply it by -inf, so the
    // first two columns have the same signs.
    add("|v| = 1 in the x-y plane", JX, frame({0.6, 0.8, 0}, id, zero, {1, 2, 3}),
        join({{minf, pinf, minf, minf, pinf, minf}, fill(nan_, 3), I3, {-0.28, 0.96, 0, 0.96, 0.28, 0, 0, 0, -1}}));
    // The t block is a constant identity, so it survives when everything else turns NaN.
    refused("|v| = 2", JX, frame({2, 0, 0}, id, zero, {1, 2, 3}), join({fill(nan_, 9), I3, fill(nan_, 9)}));
    add("target at the origin", JX, frame({0.6, 0, 0}, id, zero, zero),
        join({fill(0, 9), I3, {1, 0, 0, 0, 0.28, 0.96, 0, -0.96, 0.28}}));

    // The extended camera point, Rf (Re P) + te + tf.
    const Fn XE = Fn::PointInCameraExt;
    add("identity rotations add both translations", XE,
        extended(zero, id, {0.01, 0.02, 0.03}, zero, id, {-0.1, 0.2, 0.5}, {0.3, -0.2, 1.5}), {0.21, 0.02, 2.03});
    // Rotations of no special form, with a target at the origin: whatever they do, te + tf has to
    // come out. The translations are binary fractions, so the sums are exact.
    const Inputs turned = extended({0.3, 0.1, -0.2}, {0.9, 0.2, 0.1, -0.3}, {0.25, 0.5, 1}, {-0.1, 0.5, 0.2},
                                   {0.5, -0.5, 0.5, 0.5}, {1, 2, 4}, zero);
    exact("target at the origin gives te + tf", XE, turned, {1.25, 2.5, 5});
    Inputs noQe = turned, noQf = turned;
    noQe.P = noQf.P = {1, 2, 3};
    noQe.qe = {0, 0, 0, 0};
    noQf.qf = {0, 0, 0, 0};
    exact("zero extrinsic reference gives te + tf", XE, noQe, {1.25, 2.5, 5});
    exact("zero frame reference gives te + tf", XE, noQf, {1.25, 2.5, 5});
    // Each reference has squared length 2. The turn about z takes (1, 0, 0) to (0, 2, 0), and the
    // turn about x takes that to (0, 0, 4).
    exact("extrinsic quarter turn first, frame's second", XE,
          extended(zero, {1, 0, 0, 1}, zero, zero, {1, 1, 0, 0}, zero, {1, 0, 0}), {0, 0, 4});
    exact("references exchanged", XE, extended(zero, {1, 1, 0, 0}, zero, zero, {1, 0, 0, 1}, zero, {1, 0, 0}),
          {0, 4, 0});
    // The same turns as above give (0, 0, 4), and both translations are then added as they stand;
    // neither rotation touches them.
    add("translations unrotated", XE,
        extended(zero, {1, 0, 0, 1}, {0.01, -0.02, 0.5}, zero, {1, 1, 0, 0}, {-0.3, 0.25, 0.125}, {1, 0, 0}),
        {-0.29, 0.23, 4.625});
    exact("|ve| = 1 is a half turn", XE, extended({1, 0, 0}, id, zero, zero, id, zero, {1, 2, 3}), {1, -2, -3});
    exact("|vf| = 1 is a half turn", XE, extended(zero, id, zero, {0, 1, 0}, id, zero, {1, 2, 3}), {-1, 2, -3});
    refused("|ve| just above 1", XE, extended({1.0000001, 0, 0}, id, zero, zero, id, zero, {1, 2, 3}),
            fill(nan_, 3));
    refused("|vf| = 1.5 at the origin with zero references", XE,
            extended(zero, {0, 0, 0, 0}, {1, 2, 3}, {0, 0, 1.5}, {0, 0, 0, 0}, {1, 2, 3}, zero), fill(nan_, 3));
    exact("NaN in te_y reaches X_y only", XE, extended(zero, id, {0, kNaN, 0}, zero, id, zero, {1, 2, 3}),
          {1, nan_, 3});
    exact("NaN in tf_y reaches X_y only", XE, extended(zero, id, zero, zero, id, {0, kNaN, 0}, {1, 2, 3}),
          {1, nan_, 3});

    // The two extended models on one configuration each.
    const Inputs cameraTurned = extended(zero, {c45, 0, 0, c45}, zero, zero, id, {1, 0, 0}, {1, 0, 5});
    add("turned camera: the 3-D point", XE, cameraTurned, {1, 1, 5});
    add("turned camera: the imaged point is (0, 2, 5)", Fn::ImagePointExt, cameraTurned, {0, 40});
    // With no extrinsic rotation the order no longer matters, and both models reach (11, 23, 38).
    const Inputs frameTurned = extended(zero, id, {1, 2, 3}, zero, {c45, 0, 0, c45}, {10, 20, 30}, {1, 0, 5});
    add("turned frame: the 3-D point", XE, frameTurned, {11, 23, 38});
    add("turned frame: the imaged point is the same", Fn::ImagePointExt, frameTurned,
        {100.0 * 11 / 38, 100.0 * 23 / 38});

    // Its Jacobian, columns ve, te, vf, tf, P.
    const Fn JXE = Fn::PointInCameraExtJacobian;
    const Entries turns = {0, -6, 4, 6, 0, -2, -4, 2, 0};
    exact("identity poses", JXE, extended(zero, id, {5, 6, 7}, zero, id, {-1, 0.5, 2}, {1, 2, 3}),
          join({turns, I3, turns, I3, I3}));
    // Only the ve block divides by the vanishing scalar part. The vf and P columns use the
    // rotation itself, which stays finite.
    add("|ve| = 1", JXE, extended({1, 0, 0}, id, zero, zero, id, zero, {1, 2, 3}),
        join({fill(nonfinite, 9), I3, fill(finite, 9), I3, fill(finite, 9)}));
    refused("|ve| above 1", JXE, extended({0.8, 0.7, 0}, id, zero, zero, id, zero, {1, 2, 3}),
            join({fill(nan_, 9), I3, fill(nan_, 9), I3, fill(nan_, 9)}));

    // The single-pose image point.
    const Fn U = Fn::ImagePoint;
    add("identity pose", U, frame(zero, id, zero, {1, 2, 4}, K301), {345.25, 295});
    add("half turn about z", U, frame(zero, {0, 0, 0, 1}, zero, {1, 2, 4}, K301), {294.75, 185});
    add("|d| = 1 about z", U, frame({0, 0, 1}, id, zero, {1, 2, 4}, K301), {294.75, 185});
    add("increment of 0.6 about z", U, frame({0, 0, 0.6}, id, zero, {1, 2, 4}, K301), {279.19, 281.8});
    add("reference of length 2 scales before t", U, frame(zero, {2, 0, 0, 0}, {0, 0, 4}, {1, 2, 4}, K301),
        {340.2, 284});
    // A negative depth is accepted and divided by as it is: 100 * 1 / -4 = -25. Only zero depth is
    // refused.
    add("behind the camera", U, frame(zero, id, zero, {1, 2, -4}), {-25, -50});
    refused("|d| above 1", U, frame({0.8, 0.7, 0}, id, zero, {1, 2, 4}, K301), fill(nan_, 2));
    refused("depth zero", U, frame(zero, id, zero, {1, 2, 0}, K301), fill(nonfinite, 2));
    add("extended: frame first, then the camera", Fn::ImagePointExt,
        extended(zero, {c45, c45, 0, 0}, {0, 0, 5}, zero, id, {0, 1, 0}, {1, 2, 0}, K301), {332.5, 240});
    refused("extended: |ve| above 1", Fn::ImagePointExt,
            extended({0, 1.5, 0}, id, {0, 0, 5}, zero, id, zero, {1, 2, 0}, K301), fill(nan_, 2));
    refused("extended: depth zero", Fn::ImagePointExt, extended(zero, id, {0, 0, -4}, zero, id, zero, {1, 2, 4}, K301),
            fill(nonfinite, 2));

    // Its Jacobian, columns d, t, P (stored column by column).
    const Fn JU = Fn::ImagePointJacobian;
    // The t columns are (25, 0), (0.125, 27.5) and (-6.3125, -13.75). The first d column applies
    // them to 2 * (0, -4, 2), so u = -8 * 0.125 - 4 * 6.3125 = -26.25.
    add("d = 0", JU, frame(zero, id, zero, {1, 2, 4}, K301),
        {-26.25, -275, 212.625, 27.5, -99.75, 55, 25, 0, 0.125, 27.5, -6.3125, -13.75, 25, 0, 0.125, 27.5, -6.3125,
         -13.75});
    add("d = (0, 0, 0.6)", JU, frame({0, 0, 0.6}, id, zero, {1, 2, 4}, K301),
        {164.091, -221.98, 168.762, 123.64, -95.5125, -112.75, 25, 0, 0.125, 27.5, 10.2025, -10.45, 7.12, 26.4,
         -23.965, 7.7, 10.2025, -10.45},
        1e-9);
    add("|d| = 1", JU, frame({0, 0, 1}, id, zero, {1, 2, 4}, K301), join({fill(nonfinite, 6), fill(finite, 12)}));
    // Entry 7 is the v row of the t_x column. The image v does not depend on the camera point's x,
    // so this entry is a constant zero even when the rest is NaN.
    refused("|d| above 1", JU, frame({0, 0.8, 0.7}, id, zero, {1, 2, 4}, K301),
            join({fill(nan_, 7), {0}, fill(nan_, 10)}));
    refused("depth zero", JU, frame(zero, id, zero, {1, 2, 0}, K301),
            join({fill(nonfinite, 7), {0}, fill(nonfinite, 10)}));

    // The extended image Jacobian, columns ve, te, vf, tf, P.
    const Fn JUE = Fn::ImagePointExtJacobian;
    // The increment turns (1, 2, 3) to (1, -2.32, 2.76), and te moves it to (1, -2, 4), which
    // keeps the projection entries short.
    add("an extrinsic increment", JUE, extended({0.6, 0, 0}, id, {0, 0.32, 1.24}, zero, id, zero, {1, 2, 3}),
        {36.25, -245, 190, 10, 2.5, 55, 25, 0, 0, 25, -6.25, 12.5, 29, -196, 153.5, 41, -112, 38, 25, 0, -6, 19, -1.75,
         -20.5, 25, 0, -6, 19, -1.75, -20.5});
    // The frame pose gives (0.76, 0.25, 0.18). The extrinsic half turn, scaled by 4, makes it
    // (-3.04, -1, 0.72), and te brings it to (-3, -1, 1).
    add("a frame increment, a reference of length 2, skew and aspect", JUE,
        extended(zero, {0, 0, 0, 2}, {0.04, 0, 0.28}, {0, 0.6, 0}, id, {0, 0, 1}, {1, 0.25, 0.5}, {10, 7, 9, 2, 0.5}),
        {-61.72, -68.8, 199.84, 121.6, 16.96, -121.6, 10, 0, 0.5, 20, 30.5, 20, 36, 0, -149.8, -152, 48.2, -152, -40, 0,
         -2, -80, 122, 80, -128.32, -76.8, -2, -80, -4.24, 22.4});
    const Entries turnIdentity = {-16, -232, 208, 16, -80, 40};
    const Entries moveIdentity = {200, 0, 0, 200, -40, -80};
    // With both poses at identity, the two increments act on the same point and all three position
    // blocks see the same projection, so blocks repeat.
    add("identity poses", JUE, extended(zero, id, zero, zero, id, zero, {0.1, 0.2, 0.5}),
        join({turnIdentity, moveIdentity, turnIdentity, moveIdentity, moveIdentity}));
    const Entries turnSkew = {-17.16, -464, 208.08, 32, -79.8, 80};
    const Entries moveSkew = {200, 0, 1, 400, -40.4, -160};
    add("identity poses, skew and aspect", JUE,
        extended(zero, id, zero, zero, id, zero, {0.1, 0.2, 0.5}, {100, 7, 9, 2, 0.5}),
        join({turnSkew, moveSkew, turnSkew, moveSkew, moveSkew}));
    const Entries moveDepth = {100, 0, 0, 100, -10, -20};
    // ve turns the point after tf, at depth 1, while vf turns P alone, at depth 0.5. Hence -208
    // against -108 in the first columns, although the translation blocks agree.
    add("increments taken about their own points", JUE,
        extended(zero, id, zero, zero, id, {0, 0, 0.5}, {0.1, 0.2, 0.5}),
        join({{-4, -208, 202, 4, -40, 20}, moveDepth, {-4, -108, 102, 4, -40, 20}, moveDepth, moveDepth}));
    add("half turns", JUE, extended(zero, {0, 1, 0, 0}, {0, 0, 1}, zero, {0, 0, 1, 0}, {0, 0, 0.25}, {0.1, 0.2, 0.5}),
        {-2.56, -45.12, 41.28, 2.56, 32,  -16, 80, 0, 0,  80, 6.4, 12.8, -2.56, -85.12, -81.28,
         -2.56, -32,    16,    80,   0,   0,   -80, -6.4, -12.8, -80, 0, 0, -80,  6.4,  12.8});
    const std::array<double, 5> Kaxis = {100, 7, 9, 2, 0.5};
    const Entries axisTurn = {-1, -400, 200, 0, 0, 0};
    const Entries axisMove = {50, 0, 0.25, 100, 0, 0};
    const Entries axisMoveBack = {-50, 0, -0.25, -100, 0, 0};
    add("on the optical axis", JUE, extended(zero, id, zero, zero, id, {0, 0, 1.5}, {0, 0, 0.5}, Kaxis),
        join({axisTurn, axisMove, {-0.25, -100, 50, 0, 0, 0}, axisMove, axisMove}));
    // The half turn about z leaves the axis point where it is, so the ve block is unchanged, but
    // it reverses x and y for everything applied before it: vf, tf and P.
    add("on the optical axis, camera half turned about z", JUE,
        extended(zero, {0, 0, 0, 1}, zero, zero, id, {0, 0, 1.5}, {0, 0, 0.5}, Kaxis),
        join({axisTurn, axisMove, {0.25, 100, -50, 0, 0, 0}, axisMoveBack, axisMoveBack}));
    add("on the optical axis, frame half turned about z", JUE,
        extended(zero, id, zero, zero, {0, 0, 0, 1}, {0, 0, 1.5}, {0, 0, 0.5}, Kaxis),
        join({axisTurn, axisMove, {-0.25, -100, 50, 0, 0, 0}, axisMove, axisMoveBack}));
    // A zero extrinsic reference wipes out everything before te, so the camera point is te itself
    // and only the te block is non-zero.
    const Inputs zeroQe = extended({0.2, -0.1, 0.3}, {0, 0, 0, 0}, {0.1, 0.2, 0.5}, {-0.3, 0.2, 0.1},
                                   {0.8, 0.2, -0.4, 0.1}, {0.3, -0.2, 1}, {0.4, 0.5, -0.6});
    add("zero extrinsic reference", JUE, zeroQe, join({fill(0, 6), moveIdentity, fill(0, 18)}));
    Inputs zeroQeEdge = zeroQe;
    zeroQeEdge.ve = {1, 0, 0};
    // The infinite derivative of the scalar part meets the zero reference, and the product is NaN
    // rather than zero.
    add("zero extrinsic reference, |ve| = 1", JUE, zeroQeEdge, join({fill(nan_, 6), moveIdentity, fill(0, 18)}));
    zeroQeEdge = zeroQe;
    zeroQeEdge.vf = {0, 1, 0};
    add("zero extrinsic reference, |vf| = 1", JUE, zeroQeEdge,
        join({fill(0, 6), moveIdentity, fill(nan_, 6), fill(0, 12)}));
    Inputs atDepth = extended(zero, id, {0, 0, 1}, zero, id, zero, {0.1, 0.2, 0.5});
    // Expects exactly one of the two increments to be on the unit sphere. Its own block becomes
    // non-finite while the remaining blocks stay finite.
    const auto ballEdge = [&](std::string what, std::array<double, 3> ve, std::array<double, 3> vf) {
        Inputs in = atDepth;
        in.ve = ve;
        in.vf = vf;
        const bool e = ve != zero;
        add(std::move(what), JUE, in,
            join({fill(e ? nonfinite : finite, 6), fill(finite, 6), fill(e ? finite : nonfinite, 6), fill(finite, 12)}));
    };
    ballEdge("|ve|^2 evaluates to 1: (0.6, 0.8, 0)", {0.6, 0.8, 0}, zero);
    // 1 + 2^-60 rounds to 1, so this increment counts as on the boundary, although its exact
    // length is slightly above one.
    ballEdge("|ve|^2 evaluates to 1: (1, 2^-30, 0)", {1, std::ldexp(1.0, -30), 0}, zero);
    ballEdge("|vf|^2 evaluates to 1: (0, 1, 0)", zero, {0, 1, 0});
    ballEdge("|vf|^2 evaluates to 1: (0, -0.6, 0.8)", zero, {0, -0.6, 0.8});
    Inputs outside = atDepth;
    // 1 + 2^-52 is the next double after 1, so this is the smallest excess that the computed
    // squared length can show, and its square root is already NaN.
    outside.ve = {1, std::ldexp(1.0, -26), 0};
    refused("1 - |ve|^2 evaluates to -2^-52", JUE, outside, join({fill(nan_, 7), {0}, fill(nan_, 22)}));
    outside.ve = {1, 0.5, 0};
    refused("|ve| clearly above 1", JUE, outside, join({fill(nan_, 7), {0}, fill(nan_, 22)}));
    Inputs farAway = atDepth;
    farAway.te[2] = kInf;
    // The reciprocal depth is zero, and every entry carries it as a factor.
    exact("infinite te_z", JUE, farAway, fill(0, 30));
    refused("depth zero", JUE, extended(zero, id, {0, 0, -0.5}, zero, id, zero, {0.1, 0.2, 0.5}),
            join({fill(nonfinite, 7), {0}, fill(nonfinite, 22)}));
    return t;
}

} // namespace

TEST(ExtendedCameraModel, KnownAnswers)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(name(c.fn)) + ": " + c.what);
        // Guards the indexing of want below. A row of the wrong length ends the whole test here
        // instead of reading past the end.
        ASSERT_EQ(c.want.size(), static_cast<std::size_t>(outputSize(c.fn)));
#ifndef NDEBUG
        if (c.outsideDomain) {
            // The death check runs the call in a child process, so the loop goes on to the next
            // row. The pattern accepts either assertion's message without telling which of the two
            // fired.
            EXPECT_DEATH(evaluate(c.fn, c.in), "unit ball|depth zero");
            continue;
        }
#endif
        const std::vector<double> got = evaluate(c.fn, c.in);
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(matches(c.want[i], got[i], c.tol))
                << "entry " << i << ": " << got[i] << ", expected " << describe(c.want[i]);
    }
}
