// Levenberg-Marquardt over eight unknowns: the centre, the three entries of
// the ellipse's matrix M ((p - c)^T M (p - c) = 1), the two grey levels and
// the blur. Coordinates are taken relative to the start's centre and in
// units of its mean semi-axis, which keeps the normal equations well scaled.
#include "VgOrvandineBlobDetectorEdgeModel.h"

#include <opencv2/core/hal/hal.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0::blobdetail {

namespace {

constexpr double kBand = 2.5;              // pixels either side of the outline
constexpr double kInnerReach = 0.3;        // of the radius: the band's inner limit
constexpr double kOuterReach = 1.3;        // of the radius: clear of a ring marker's code ring at 1.6
constexpr double kStartSigma = 0.7;        // pixels
constexpr std::size_t kMinPixels = 24;
constexpr int kMaxIterations = 12;
constexpr double kSettledStep = 1e-4;      // pixels of the centre

using Vec8 = cv::Vec<double, 8>;
using Mat8 = cv::Matx<double, 8, 8>;
using Row = std::array<double, 9>; // a pixel's derivatives by the unknowns, then its residual

// Row I of the lower half of the sum of J^T J over the rows, each entry
// summed in row order (the accumulators stay in registers).
template <int I>
void accumulateRow(const std::vector<Row>& rows, Mat8& H)
{
    std::array<double, I + 1> sum{};
    for (const Row& w : rows) {
        const double factor = w[I];
        for (int j = 0; j <= I; ++j)
            sum[static_cast<std::size_t>(j)] += factor * w[static_cast<std::size_t>(j)];
    }
    for (int j = 0; j <= I; ++j)
        H(I, j) = sum[static_cast<std::size_t>(j)];
}

template <int... I>
void accumulateRows(const std::vector<Row>& rows, Mat8& H, std::integer_sequence<int, I...>)
{
    (accumulateRow<I>(rows, H), ...);
}

// Two doubles in one register (GCC's vector extension; element-wise IEEE operations).
using Pair = double __attribute__((vector_size(16)));

struct Pixel {
    cv::Vec2d q; // relative to the start centre, in units of the scale
    double grey;
};

// x = (cx, cy, m11, m12, m22, inner, contrast, sigma); lengths in units of the scale.
struct Model {
    Vec8 x;

    // Grey at q and its derivatives by the unknowns; false where the distance is undefined.
    bool at(const cv::Vec2d& q, double& value, Vec8& grad) const
    {
        const double u1 = q[0] - x[0], u2 = q[1] - x[1];
        const double m11 = x[2], m12 = x[3], m22 = x[4];
        const double v1 = m11 * u1 + m12 * u2, v2 = m12 * u1 + m22 * u2;
        const double F = u1 * v1 + u2 * v2 - 1.0;
        const double G = 2.0 * std::hypot(v1, v2);
        if (!(G > 1e-12))
            return false;
        const double d = F / G;
        // d(F) and d(v) by centre and matrix entries, two unknowns a lane
        // (the sixth lane is padding): the lanes' divisions go in pairs, each
        // lane the same operations as one unknown's own.
        const Pair dF[3] = {{-2.0 * v1, -2.0 * v2}, {u1 * u1, 2.0 * u1 * u2}, {u2 * u2, 0.0}};
        const Pair dv1[3] = {{-m11, -m12}, {u1, u2}, {0.0, 0.0}};
        const Pair dv2[3] = {{-m12, -m22}, {0.0, u1}, {u2, 0.0}};
        const double s = x[7], z = d / s;
        const double Phi = 0.5 * std::erfc(-z / std::numbers::sqrt2);
        const double phi = std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi);
        const double byD = x[6] * phi / s;
        for (int k = 0; k < 3; ++k) {
            const Pair dG = 4.0 * (v1 * dv1[k] + v2 * dv2[k]) / G;
            const Pair gk = byD * (dF[k] / G - F * dG / (G * G));
            grad[2 * k] = gk[0];
            if (k < 2)
                grad[2 * k + 1] = gk[1];
        }
        value = x[5] + x[6] * Phi;
        grad[5] = 1.0;
        grad[6] = Phi;
        grad[7] = -byD * z;
        return true;
    }

    // The sum of squared residuals over the pixels, each pixel's derivatives
    // and residual in `rows`; infinite where undefined. Stops with a partial
    // sum once that exceeds `limit` (the terms are not negative and rounding
    // is monotonic, so the whole sum would exceed it too); `rows` is then
    // incomplete.
    double residuals(const std::vector<Pixel>& pixels, std::vector<Row>& rows, double limit = HUGE_VAL) const
    {
        if (!(x[7] > 0.0))
            return HUGE_VAL;
        rows.resize(pixels.size());
        double sum = 0.0;
        for (std::size_t n = 0; n < pixels.size(); ++n) {
            double v = 0.0;
            Vec8 J;
            if (!at(pixels[n].q, v, J))
                return HUGE_VAL;
            const double r = v - pixels[n].grey;
            sum += r * r;
            if (sum > limit)
                return sum;
            Row& row = rows[n];
            std::copy(J.val, J.val + 8, row.begin());
            row[8] = r;
        }
        return sum;
    }
};

// The gradient and the Gauss-Newton matrix (lower half) of the rows' sum of
// squares, each entry summed in row order.
void normalEquations(const std::vector<Row>& rows, Mat8& H, Vec8& g)
{
    H = Mat8::zeros();
    std::array<double, 8> gradient{};
    for (const Row& w : rows)
        for (std::size_t i = 0; i < 8; ++i)
            gradient[i] += w[i] * w[8];
    std::copy(gradient.begin(), gradient.end(), g.val);
    accumulateRows(rows, H, std::make_integer_sequence<int, 8>{});
}

// The start's matrix in scaled coordinates.
cv::Matx22d matrixOf(const cv::RotatedRect& e, double scale)
{
    const double t = e.angle * std::numbers::pi / 180.0, c = std::cos(t), s = std::sin(t);
    const double a = 0.5 * e.size.width / scale, b = 0.5 * e.size.height / scale;
    const cv::Matx22d R(c, -s, s, c);
    return R * cv::Matx22d(1.0 / (a * a), 0.0, 0.0, 1.0 / (b * b)) * R.t();
}

std::vector<Pixel> bandPixels(const cv::Mat& grey, const cv::RotatedRect& e, double scale, const cv::Matx22d& M)
{
    const cv::Point2d c(e.center);
    const double reach = kOuterReach * 0.5 * std::max(e.size.width, e.size.height);
    const int x0 = std::max(0, static_cast<int>(std::floor(c.x - reach)));
    const int x1 = std::min(grey.cols - 1, static_cast<int>(std::ceil(c.x + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(c.y - reach)));
    const int y1 = std::min(grey.rows - 1, static_cast<int>(std::ceil(c.y + reach)));
    std::vector<Pixel> pixels;
    for (int y = y0; y <= y1; ++y) {
        const std::uint8_t* row = grey.ptr<std::uint8_t>(y);
        for (int x = x0; x <= x1; ++x) {
            const cv::Vec2d q((x - c.x) / scale, (y - c.y) / scale);
            const cv::Vec2d v = M * q;
            const double rho2 = q.dot(v);
            if (rho2 < kInnerReach * kInnerReach || rho2 > kOuterReach * kOuterReach)
                continue;
            const double distance = scale * (rho2 - 1.0) / (2.0 * cv::norm(v));
            if (std::abs(distance) <= kBand)
                pixels.push_back({q, static_cast<double>(row[x])});
        }
    }
    return pixels;
}

std::optional<cv::RotatedRect> ellipseOf(const Model& m, const cv::RotatedRect& start, double scale)
{
    const double m11 = m.x[2], m12 = m.x[3], m22 = m.x[4];
    const double mean = 0.5 * (m11 + m22), half = std::hypot(0.5 * (m11 - m22), m12);
    const double small = mean - half, large = mean + half; // eigenvalues: the major axis has the small one
    if (!(small > 0.0))
        return std::nullopt;
    const double angle = 0.5 * std::atan2(-2.0 * m12, m22 - m11); // direction of the small eigenvalue
    const double major = 2.0 * scale / std::sqrt(small), minor = 2.0 * scale / std::sqrt(large);
    const cv::Point2f centre(static_cast<float>(start.center.x + scale * m.x[0]),
                             static_cast<float>(start.center.y + scale * m.x[1]));
    return cv::RotatedRect(centre, cv::Size2f(static_cast<float>(major), static_cast<float>(minor)),
                           static_cast<float>(angle * 180.0 / std::numbers::pi));
}

bool nearStart(const cv::RotatedRect& fit, const cv::RotatedRect& start)
{
    const double startMajor = std::max(start.size.width, start.size.height);
    const double startMinor = std::min(start.size.width, start.size.height);
    const double major = std::max(fit.size.width, fit.size.height), minor = std::min(fit.size.width, fit.size.height);
    return cv::norm(fit.center - start.center) <= 0.5 && std::abs(major / startMajor - 1.0) <= 0.1 &&
           std::abs(minor / startMinor - 1.0) <= 0.1;
}

} // namespace

std::optional<cv::RotatedRect> fitBlurredEllipse(const cv::Mat& grey, const EdgeModelStart& start)
{
    const cv::RotatedRect& e = start.ellipse;
    const double scale = 0.25 * (e.size.width + e.size.height);
    if (!(scale > 1.0) || grey.type() != CV_8UC1)
        return std::nullopt;
    const cv::Matx22d M0 = matrixOf(e, scale);
    const std::vector<Pixel> pixels = bandPixels(grey, e, scale, M0);
    if (pixels.size() < kMinPixels)
        return std::nullopt;

    Model model{Vec8(0.0, 0.0, M0(0, 0), M0(0, 1), M0(1, 1), start.inner, start.outer - start.inner,
                     kStartSigma / scale)};
    Mat8 H;
    Vec8 g;
    std::vector<Row> rows, trialRows;
    double cost = model.residuals(pixels, rows), damping = 1e-3;
    if (!std::isfinite(cost))
        return std::nullopt;
    normalEquations(rows, H, g);
    bool settled = false;
    for (int iteration = 0; iteration < kMaxIterations && !settled;) {
        Mat8 A = H;
        for (int i = 0; i < 8; ++i) {
            A(i, i) *= 1.0 + damping;
            for (int j = 0; j < i; ++j)
                A(j, i) = A(i, j);
        }
        // Cholesky in place on A, as cv::solve runs it for DECOMP_CHOLESKY, without its wrapping.
        Vec8 step = -g;
        if (!cv::hal::Cholesky64f(A.val, sizeof(A.val[0]) * 8, 8, step.val, sizeof(step.val[0]), 1))
            return std::nullopt;
        const Model trial{model.x + step};
        const double trialCost = trial.residuals(pixels, trialRows, cost);
        if (trialCost <= cost) {
            settled = scale * std::hypot(step[0], step[1]) < kSettledStep;
            model = trial;
            cost = trialCost;
            damping = std::max(1e-6, 0.1 * damping);
            ++iteration;
            // A rejected trial leaves the equations as they were; the last accepted one needs none.
            if (iteration < kMaxIterations && !settled) {
                std::swap(rows, trialRows);
                normalEquations(rows, H, g);
            }
        } else if ((damping *= 10.0) > 1e6) {
            settled = true; // no step lowers the cost: at the minimum to working precision
        }
    }
    const double startContrast = start.outer - start.inner;
    if (!settled || model.x[6] * startContrast <= 0.0 || std::abs(model.x[6]) < 0.3 * std::abs(startContrast))
        return std::nullopt;
    const std::optional<cv::RotatedRect> fit = ellipseOf(model, e, scale);
    if (!fit || !nearStart(*fit, e))
        return std::nullopt;
    return fit;
}

} // namespace Tamv6m2p4i30t0::blobdetail
