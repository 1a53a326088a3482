/*
 * Corrects the centres of fitted ellipses from the common tangents they share with their
 * neighbours. correctEllipseCenters turns each rectangle into a FittedEllipse, pairs it with the
 * nearest others, lets optimizeTangentPairs fill the pairs and then intersects the accepted chords
 * of each ellipse to average a centre. The stages run as separate loops because each relies on the
 * one before: pairs must be complete before pointers to them are taken, and the centre must exist
 * before distances to it are measured. The conic functions and the tangent solver below are the
 * numeric base and keep no state between calls.
 */
#include "src/FactoryCalibration/CommonTangentsOptimization.h"

#include "src/Base/LeastSquares.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <opencv2/imgproc.hpp>

KYR_DEFINE_PLUGIN_CLASS(FittedEllipse, L"FittedEllipse", Vek_1_1::BaseNode)
KYR_DEFINE_PLUGIN_CLASS(CommonTangentsOptimization, L"CommonTangentsOptimization", Vek_1_1::BaseNode)

namespace {

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;

// The class records, known from the start.
[[maybe_unused]] const bool g_registered = (FittedEllipse::Class(), CommonTangentsOptimization::Class(), true);

constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kTiny = 0.00001;

Vec3 normalised(const Vec3& v) { return v / v[2]; }

Vec3 point(const cv::Point2f& p) { return {p.x, p.y, 1.0}; }

double distance2d(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

bool finite(const Vec3& v) { return v.allFinite(); }

// The residuals l^T Q_i l of a line l = (u, v, 1) against each conic, Q_i
// the dual conic scaled to a (2, 2) element of 1: zero where l is tangent.
struct TangentResidual : LeastSquares::Problem {
    explicit TangentResidual(std::vector<Mat3> d) : duals(std::move(d)) {}

    std::vector<Mat3> duals;

    int parameters() const override { return 2; }
    int residuals() const override { return static_cast<int>(duals.size()); }
    bool evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& r) const override
    {
        const Vec3 l(x[0], x[1], 1.0);
        r.resize(residuals());
        // With the (2, 2) element at 1, a circle of centre c and radius r gives (l . c)^2 - r^2
        // (u^2 + v^2), whatever the scale of its conic. For centre (10, 0), radius 2 and the line
        // x = 8, that is u = -1/8, v = 0, this is 0.0625 - 0.0625 = 0.
        for (std::size_t i = 0; i < duals.size(); ++i)
            r[static_cast<Eigen::Index>(i)] = l.dot(duals[i] * l);
        return true;
    }
    // Gradient of residual i by (u, v): 2 (Q_i l) in its first two entries.
    Eigen::Vector2d gradient(std::size_t i, const Eigen::VectorXd& x) const
    {
        return 2.0 * (duals[i] * Vec3(x[0], x[1], 1.0)).head<2>();
    }
};

// Newton steps on the two tangency equations from the minimiser's point:
// its step tolerance leaves the line some 1e-5 px off the tangent, and the
// points of contact, where a line and an ellipse touch, move with the
// square root of that (a few hundredths of a pixel). Steps that do not
// lower the residual are not taken.
void polishTangent(const TangentResidual& residual, Eigen::VectorXd& x)
{
    Eigen::VectorXd r;
    if (!residual.evaluate(x, r))
        return;
    // The Jacobian is 2 x 2, so the steps apply to exactly two conics; four are the upper limit.
    for (int step = 0; step < 4 && r.size() == 2; ++step) {
        Eigen::Matrix2d J;
        J.row(0) = residual.gradient(0, x).transpose();
        J.row(1) = residual.gradient(1, x).transpose();
        const Eigen::VectorXd next = x - J.fullPivLu().solve(Eigen::Vector2d(r[0], r[1]));
        Eigen::VectorXd rn;
        // The comparison is negated so that a NaN residual also ends the loop. A (nearly) singular
        // Jacobian can give a wild step, and this test keeps the last good line in that case.
        if (!residual.evaluate(next, rn) || !next.allFinite() || !(rn.norm() < r.norm()))
            break;
        x = next;
        r = rn;
    }
}

Mat3 scaledDual(const Mat3& conic)
{
    // The conic must be that of a real ellipse, so that it is invertible and element (2, 2) of the
    // inverse is not zero. Dividing by that element cancels any common factor of the conic.
    const Mat3 inverse = conic.inverse();
    return inverse / inverse(2, 2);
}

// The tangent line the minimiser reaches from start; a line of NaN when the
// solve failed (a start or a cost that is not finite), so that it is never
// accepted.
Vec3 minimiseTangent(TangentResidual& residual, const Vec3& start)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Eigen::VectorXd x(2);
    x << start[0], start[1];
    if (!x.allFinite())
        return {nan, nan, 1.0};
    const LeastSquares::Summary summary = LeastSquares::solve(residual, x, LeastSquares::Options{});
    if (LeastSquares::failed(summary.termination))
        return {nan, nan, 1.0};
    polishTangent(residual, x);
    return {x[0], x[1], 1.0};
}

// The angle between two vectors; 0 when either is (nearly) zero.
double angleBetween(const Vec3& a, const Vec3& b)
{
    const double la = a.norm(), lb = b.norm();
    if (la <= kTiny || lb <= kTiny)
        return 0.0;
    // The clamp keeps a quotient that rounding pushed just past 1 from turning acos into NaN.
    // Callers pass lines (a, b, 1), so the angle is that of the 3-vectors: (0.01, 0, 1) and (0,
    // 0.01, 1) give about 0.0141 rad. As a weight only its ratio to the others counts.
    return std::acos(std::clamp(a.dot(b) / (la * lb), -1.0, 1.0));
}

} // namespace

// Expands the rotated ellipse into A x^2 + B x y + C y^2 + D x + E y + F; the halved mixed terms
// make p^T M p equal to it. For a = 2, b = 1, angle 0 and centre (0, 0) it is x^2 + 4 y^2 - 4:
// zero at (2, 0), negative inside.
Mat3 ellipseToConic(const cv::Point2d& c, double a, double b, double theta)
{
    const double s = std::sin(theta), co = std::cos(theta), a2 = a * a, b2 = b * b;
    const double A = a2 * s * s + b2 * co * co;
    const double B = -2.0 * (a2 - b2) * s * co;
    const double C = a2 * co * co + b2 * s * s;
    const double D = -2.0 * A * c.x - B * c.y;
    const double E = -2.0 * C * c.y - B * c.x;
    const double F = A * c.x * c.x + B * c.x * c.y + C * c.y * c.y - a2 * b2;
    Mat3 M;
    M << A, B / 2, D / 2, B / 2, C, E / 2, D / 2, E / 2, F;
    return M;
}

ConicEllipse conicToEllipse(const Mat3& M)
{
    const double A = M(0, 0), B = 2.0 * M(1, 0), C = M(1, 1), D = 2.0 * M(2, 0), E = 2.0 * M(2, 1);
    Eigen::Matrix2d Q;
    Q << A, B / 2, B / 2, C;
    // Q is symmetric, so its eigenvalues are real and taking the real parts loses nothing. They
    // come in no fixed order: semiAxis1 may be the shorter one, but it stays matched to the angle,
    // which is taken from the same eigenvector.
    const Eigen::EigenSolver<Eigen::Matrix2d> solver(Q, true);
    const Eigen::Vector2d lambda = solver.eigenvalues().real();
    const Eigen::Matrix2d vectors = solver.eigenvectors().real();
    ConicEllipse e;
    e.angle = std::atan2(vectors(1, 0), vectors(0, 0)) * kDegPerRad;
    // The ratio is the conic's constant term once it is moved to its centre. For x^2 + 4 y^2 - 4
    // it is -16 / 4 = -4, and the eigenvalues 1 and 4 give semi-axes 2 and 1. A common factor in M
    // cancels.
    const double ratio = M.determinant() / Q.determinant();
    e.semiAxis1 = std::sqrt(std::abs(ratio / lambda[0]));
    e.semiAxis2 = std::sqrt(std::abs(ratio / lambda[1]));
    // The centre is where both derivatives of the polynomial vanish; den is positive for an
    // ellipse. Moving the example to x = 3 gives D = -6, den = 16 and x = 48 / 16 = 3.
    const double den = 4.0 * A * C - B * B;
    e.centre = {(B * E - 2.0 * C * D) / den, (B * D - 2.0 * A * E) / den};
    return e;
}

std::array<Vec3, 2> computeCommonTangents(const Mat3& first, const Mat3& second, Vec3& start)
{
    const cv::Point2d c1 = conicToEllipse(first).centre, c2 = conicToEllipse(second).centre;
    const Vec3 h1(c1.x, c1.y, 1.0), h2(c2.x, c2.y, 1.0);
    // A norm below 0.000005 rounds to 0 and counts as no start given; the cross product of the two
    // centres is then the line through them.
    if (std::lround(start.norm() * 100000.0) == 0)
        start = h1.cross(h2);
    start = normalised(start);
    TangentResidual residual({scaledDual(first), scaledDual(second)});
    const Vec3 t1 = minimiseTangent(residual, start);
    const Vec3 p1 = normalised(residual.duals[0] * t1), p2 = normalised(residual.duals[1] * t1);
    // Each contact point is mirrored through its ellipse's centre, and the line through the
    // mirrored points starts the second search on the other side. For circles of radius 2 at (10,
    // 10) and (30, 10), a first tangent y = 8 touches at (10, 8) and (30, 8); the mirrored points
    // lie on y = 12, already the second tangent. If the first search failed, its NaN carries over
    // and the second fails too.
    const Vec3 q1 = 2.0 * h1 - p1, q2 = 2.0 * h2 - p2;
    const Vec3 t2 = minimiseTangent(residual, normalised(q2.cross(q1)));
    return {t1, t2};
}

FittedEllipse::FittedEllipse() = default;

FittedEllipse::FittedEllipse(const cv::RotatedRect& r) : rect(r)
{
    const double theta = static_cast<float>(static_cast<double>(r.angle) * kRadPerDeg);
    // The rectangle holds full axis lengths, the conic needs half of them.
    conic = ellipseToConic({r.center.x, r.center.y}, r.size.width / 2.0, r.size.height / 2.0, theta);
    dualConic = conic.inverse();
    correctedCenter = point(r.center);
}

void FittedEllipse::computeCorrectedCenter()
{
    Vec3 sum = Vec3::Zero();
    double weights = 0.0;
    for (const Eigen::Vector4d& x : chordIntersections) {
        sum += x[3] * x.head<3>();
        weights += x[3];
    }
    hasCorrectedCenter = weights > 0.0;
    correctedCenter = hasCorrectedCenter ? Vec3(sum / weights) : point(rect.center);
}

void optimizeTangentPairs(const Vek_1_1::SmartPtr<FittedEllipse>& ellipse)
{
    FittedEllipse& E = *ellipse;
    for (TangentPair& P : E.pairs) {
        const FittedEllipse& F = *P.second;
        const Vec3 cE = point(E.rect.center), cF = point(F.rect.center);
        const double d = distance2d(cE, cF);
        const Vec3 centreLine = cE.cross(cF);
        Vec3 start = Vec3::Zero();
        // The first pass starts from the line through the centres. Should it end on inner
        // tangents, which cross between the ellipses, the contact of one tangent on E and of the
        // other on F lie on the same side, so the line through them starts the second pass near an
        // outer tangent. If that fails too, the pair keeps its last values and stays unaccepted.
        for (int pass = 0; pass < 2; ++pass) {
            P.tangents = computeCommonTangents(E.conic, F.conic, start);
            for (int k = 0; k < 2; ++k) {
                // The dual conic maps a tangent line to its point of contact. Its scale does not
                // matter here, because the result is normalised.
                P.contactsFirst[k] = normalised(E.dualConic * P.tangents[k]);
                P.contactsSecond[k] = normalised(F.dualConic * P.tangents[k]);
            }
            // An inner tangent meets the centre line between the centres, nearer than d to both,
            // and is refused. Parallel outer tangents meet it at infinity and pass. For circles
            // the limit is a size ratio of 2: with d = 20, radii 3 and 2 meet 40 from the nearer
            // centre and pass, while radii 5 and 2 meet at 13.3 and do not.
            auto outer = [&](const Vec3& tangent) {
                const Vec3 X = normalised(tangent.cross(centreLine));
                return std::min(distance2d(X, cE), distance2d(X, cF)) > d;
            };
            P.accepted = outer(P.tangents[0]) && outer(P.tangents[1]);
            if (P.accepted)
                break;
            start = P.contactsFirst[0].cross(P.contactsSecond[1]);
        }
        P.chordFirst = normalised(P.contactsFirst[0].cross(P.contactsFirst[1]));
        P.chordSecond = normalised(P.contactsSecond[0].cross(P.contactsSecond[1]));
    }
}

std::vector<cv::RotatedRect> CommonTangentsOptimization::correctEllipseCenters(const std::vector<cv::RotatedRect>& rects)
{
    if (drawDebug)
        debugImage = cv::Mat::zeros(debugRows, debugCols, CV_8UC3);
    std::vector<Vek_1_1::SmartPtr<FittedEllipse>> ellipses;
    ellipses.reserve(rects.size());
    const cv::Point2f offset(static_cast<float>(drawOffsetX), static_cast<float>(drawOffsetY));
    for (const cv::RotatedRect& r : rects) {
        if (drawDebug)
            cv::ellipse(debugImage, cv::RotatedRect(r.center + offset, r.size, r.angle), {0, 255, 0}, 1, cv::LINE_8);
        ellipses.emplace_back(new FittedEllipse(r));
    }

    // Pairing with the nearest ellipses (ties in list order).
    for (const auto& E : ellipses) {
        std::vector<FittedEllipse*> byDistance;
        for (const auto& F : ellipses)
            byDistance.push_back(F.get());
        const cv::Point2f c = E->rect.center;
        std::stable_sort(byDistance.begin(), byDistance.end(), [&c](const FittedEllipse* a, const FittedEllipse* b) {
            return cv::norm(a->rect.center - c) < cv::norm(b->rect.center - c);
        });
        for (FittedEllipse* F : byDistance) {
            // The ellipse itself is in the list too. It is recognised by its address, not by
            // distance 0, since another ellipse may have the same centre.
            if (F != E.get()) {
                TangentPair pair;
                pair.first = E.get();
                pair.second = F;
                E->pairs.push_back(std::move(pair));
            }
            // Tested after the insertion, so a limit of 3 yields up to four partners and a limit
            // of 0 still yields one.
            if (E->pairs.size() > maxPartners)
                break;
        }
    }

    for (const auto& E : ellipses) {
        optimizeTangentPairs(E);
        if (drawDebug)
            for (const TangentPair& P : E->pairs)
                drawTangentPair(P);
    }

    for (const auto& E : ellipses) {
        // Holds pointers into E->pairs, so that vector must not grow or be reordered while they
        // are in use.
        std::vector<TangentPair*> accepted;
        for (TangentPair& P : E->pairs)
            if (P.accepted)
                accepted.push_back(&P);
        for (std::size_t i = 0; i < accepted.size(); ++i)
            for (std::size_t j = i + 1; j < accepted.size(); ++j) {
                const Vec3 &a = accepted[i]->chordFirst, &b = accepted[j]->chordFirst;
                const Vec3 X = normalised(a.cross(b));
                const double weight = angleBetween(a, b);
                // Parallel chords have no finite intersection; a single such point in the sum
                // would spoil the whole average.
                if (!finite(X) || !std::isfinite(weight))
                    continue;
                E->chordIntersections.emplace_back(X[0], X[1], X[2], weight);
                accepted[i]->intersections.push_back(X);
                accepted[j]->intersections.push_back(X);
            }
        E->computeCorrectedCenter();
        for (TangentPair* P : accepted) {
            Tamv6m2p4i30t0::StatisticVal<double> distances;
            for (const Vec3& Y : P->intersections)
                distances.add(distance2d(E->correctedCenter, Y));
            P->distanceStats = distances.set();
            // Entered at the partner, not at E: an ellipse collects here how well the chords
            // scatter less or more when others are paired with it, from accepted pairs only.
            P->second->partnerStats.add(P->distanceStats.mean);
        }
    }

    // The offsets are usually fractions of a pixel; drawn a hundredfold, 0.05 px becomes a line of
    // 5 px.
    for (const auto& E : ellipses)
        drawCenterOffset(E, 100.0);

    std::vector<cv::RotatedRect> result;
    result.reserve(ellipses.size());
    for (const auto& E : ellipses) {
        const cv::Point2f centre(static_cast<float>(E->correctedCenter[0]), static_cast<float>(E->correctedCenter[1]));
        result.emplace_back(centre, E->hasCorrectedCenter ? E->rect.size : cv::Size2f(0, 0), E->rect.angle);
    }
    return result;
}

void CommonTangentsOptimization::drawTangentPair(const TangentPair& P)
{
    if (debugImage.empty())
        return;
    auto draw = [this](const Vec3& a, const Vec3& b, const cv::Scalar& colour) {
        // Failed tangents leave NaN points, which cannot be rounded to pixel positions.
        if (!finite(a) || !finite(b))
            return;
        cv::line(debugImage, {cvRound(a[0] + drawOffsetX), cvRound(a[1] + drawOffsetY)},
                 {cvRound(b[0] + drawOffsetX), cvRound(b[1] + drawOffsetY)}, colour, 1, cv::LINE_8);
    };
    const cv::Scalar other(0, 255, 255);
    // In the image's BGR order an accepted pair has red tangents and blue chords, a refused one is
    // yellow throughout.
    const cv::Scalar tangent = P.accepted ? cv::Scalar(0, 0, 255) : other;
    const cv::Scalar chord = P.accepted ? cv::Scalar(255, 0, 0) : other;
    draw(P.contactsFirst[0], P.contactsSecond[0], tangent);
    draw(P.contactsFirst[1], P.contactsSecond[1], tangent);
    draw(P.contactsFirst[0], P.contactsFirst[1], chord);
    draw(P.contactsSecond[0], P.contactsSecond[1], chord);
}

void CommonTangentsOptimization::drawCenterOffset(const Vek_1_1::SmartPtr<FittedEllipse>& ellipse, double scale)
{
    const Vec3& c = ellipse->correctedCenter;
    if (debugImage.empty() || !finite(c))
        return;
    const cv::Point2d from(c[0] + drawOffsetX, c[1] + drawOffsetY);
    const cv::Point2d to = from + scale * cv::Point2d(ellipse->rect.center.x - c[0], ellipse->rect.center.y - c[1]);
    cv::line(debugImage, {cvRound(from.x), cvRound(from.y)}, {cvRound(to.x), cvRound(to.y)}, {255, 255, 255}, 1,
             cv::LINE_8);
}
