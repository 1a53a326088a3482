// Small synthetic edge images with their exact edges, frames built on them,
// and the score of detected segments against known ones.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/Edges/LineSeg2d.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace EdgeTest {

// Filled polygons drawn at 8 times the size and averaged down, so each edge
// lies exactly on the polygon side (pixel centres at integer coordinates).
class PolygonImage {
public:
    PolygonImage(cv::Size size, int background) : m_size(size), m_big(size * kScale, CV_8UC1, cv::Scalar(background)) {}

    void fill(const std::vector<cv::Point2d>& corners, int value)
    {
        std::vector<cv::Point> big;
        for (const cv::Point2d& c : corners)
            big.emplace_back(cvRound((c.x + 0.5) * kScale * 16), cvRound((c.y + 0.5) * kScale * 16));
        cv::fillPoly(m_big, std::vector<std::vector<cv::Point>>{big}, cv::Scalar(value), cv::LINE_8, 4);
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const cv::Point2d a = corners[i], b = corners[(i + 1) % corners.size()];
            m_edges.push_back({a.x, a.y, b.x, b.y, 1});
        }
    }

    // The image with Gaussian noise of the given deviation.
    cv::Mat image(double noise = 0.0, int seed = 1) const
    {
        cv::Mat small;
        cv::resize(m_big, small, m_size, 0, 0, cv::INTER_AREA);
        if (noise <= 0.0) return small;
        cv::Mat n(m_size, CV_16SC1);
        cv::RNG rng(static_cast<std::uint64_t>(seed));
        rng.fill(n, cv::RNG::NORMAL, 0.0, noise);
        cv::Mat wide;
        small.convertTo(wide, CV_16S);
        cv::Mat out;
        cv::Mat(wide + n).convertTo(out, CV_8U);
        return out;
    }

    // Every polygon side drawn so far (sides hidden by later polygons included).
    const std::vector<Kyr::Edges::LineSeg2d>& edges() const { return m_edges; }

private:
    static constexpr int kScale = 8;
    cv::Size m_size;
    cv::Mat m_big;
    std::vector<Kyr::Edges::LineSeg2d> m_edges;
};

// Rotated rectangles of random size, angle and brightness, one per cell of a
// grid so that none hides another, on a background of `background`.
inline PolygonImage boxScene(cv::Size size, int seed, int background = 70)
{
    PolygonImage scene(size, background);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    const int cell = std::max(size.width, size.height) / 5;
    for (int cy = 0; cy + cell <= size.height; cy += cell) {
        for (int cx = 0; cx + cell <= size.width; cx += cell) {
            const double w = rng.uniform(0.35, 0.7) * cell, h = rng.uniform(0.35, 0.7) * cell;
            const double a = rng.uniform(0.0, 3.14159265358979323846);
            const cv::Point2d c(cx + cell / 2.0, cy + cell / 2.0);
            const cv::Point2d u(std::cos(a) / 2, std::sin(a) / 2), v(-std::sin(a) / 2, std::cos(a) / 2);
            int value = rng.uniform(0, 256);
            if (std::abs(value - background) < 50) value = background > 127 ? background - 60 : background + 60;
            scene.fill({c - w * u - h * v, c + w * u - h * v, c + w * u + h * v, c - w * u + h * v}, value);
        }
    }
    return scene;
}

inline Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame> frameOf(const cv::Mat& grey)
{
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame> f(new Tamv6m2p4i30t0::Frame());
    f->init();
    f->setUndistImage(grey);
    return f;
}

inline std::vector<cv::Point2d> rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// Whether `d` matches `truth`: both end points within `maxEnd` pixels (in
// either order) and directions within `maxAngleDeg` degrees.
inline bool matches(const Kyr::Edges::LineSeg2d& d, const Kyr::Edges::LineSeg2d& truth, double maxEnd = 2.0,
                    double maxAngleDeg = 1.0)
{
    const auto dist = [](double x1, double y1, double x2, double y2) { return std::hypot(x1 - x2, y1 - y2); };
    const bool same = dist(d.x1, d.y1, truth.x1, truth.y1) <= maxEnd && dist(d.x2, d.y2, truth.x2, truth.y2) <= maxEnd;
    const bool swapped =
        dist(d.x1, d.y1, truth.x2, truth.y2) <= maxEnd && dist(d.x2, d.y2, truth.x1, truth.y1) <= maxEnd;
    double a = std::abs(d.angle() - truth.angle());
    a = std::min(a, 3.14159265358979323846 - a);
    return (same || swapped) && a * 180.0 / 3.14159265358979323846 <= maxAngleDeg;
}

struct Score {
    int truths = 0, detections = 0, matched = 0;
    double recall() const { return truths ? static_cast<double>(matched) / truths : 0.0; }
    double precision() const { return detections ? static_cast<double>(matched) / detections : 0.0; }
};

// One-to-one matching of the detections to the truths, both taken from
// `minLength` pixels on.
inline Score score(const std::vector<Kyr::Edges::LineSeg2d>& detected, const std::vector<Kyr::Edges::LineSeg2d>& truth,
                   double minLength = 30.0, double maxEnd = 2.0, double maxAngleDeg = 1.0)
{
    Score s;
    std::vector<Kyr::Edges::LineSeg2d> d, t;
    for (const auto& x : detected)
        if (x.length() >= minLength) d.push_back(x);
    for (const auto& x : truth)
        if (x.length() >= minLength) t.push_back(x);
    s.truths = static_cast<int>(t.size());
    s.detections = static_cast<int>(d.size());
    std::vector<bool> used(d.size(), false);
    for (const auto& tr : t) {
        for (std::size_t i = 0; i < d.size(); ++i) {
            if (used[i] || !matches(d[i], tr, maxEnd, maxAngleDeg)) continue;
            used[i] = true;
            ++s.matched;
            break;
        }
    }
    return s;
}

// Length-based agreement, for detectors that return edges in pieces: the
// share of the truths' length (from `minLength` on) lying within `maxDist`
// pixels of a detection of nearly the same direction, and the share of the
// detections' length (from `minLength` on) lying that close to a truth.
struct Coverage {
    double truthLength = 0, coveredTruth = 0, detectedLength = 0, coveredDetected = 0;
    double recall() const { return truthLength > 0 ? coveredTruth / truthLength : 0.0; }
    double precision() const { return detectedLength > 0 ? coveredDetected / detectedLength : 0.0; }
    void add(const Coverage& o)
    {
        truthLength += o.truthLength;
        coveredTruth += o.coveredTruth;
        detectedLength += o.detectedLength;
        coveredDetected += o.coveredDetected;
    }
};

inline Coverage coverage(const std::vector<Kyr::Edges::LineSeg2d>& detected,
                         const std::vector<Kyr::Edges::LineSeg2d>& truth, double minLength = 30.0,
                         double maxDist = 1.5, double maxAngleDeg = 1.0)
{
    constexpr double kPi = 3.14159265358979323846;
    const auto near = [&](const cv::Point2d& q, const Kyr::Edges::LineSeg2d& s, const Kyr::Edges::LineSeg2d& other) {
        double a = std::abs(s.angle() - other.angle());
        a = std::min(a, kPi - a);
        if (a * 180.0 / kPi > maxAngleDeg) return false;
        const cv::Point2d p1(s.x1, s.y1), d(s.x2 - s.x1, s.y2 - s.y1);
        const double t = std::clamp((q - p1).dot(d) / d.dot(d), 0.0, 1.0);
        return cv::norm(q - (p1 + t * d)) <= maxDist;
    };
    // Length of `a` lying near some segment of `others`, sampled every pixel.
    const auto covered = [&](const Kyr::Edges::LineSeg2d& a, const std::vector<Kyr::Edges::LineSeg2d>& others) {
        const double len = a.length();
        const int n = std::max(1, static_cast<int>(len));
        int hits = 0;
        for (int i = 0; i < n; ++i) {
            const double t = (i + 0.5) / n;
            const cv::Point2d q(a.x1 + t * (a.x2 - a.x1), a.y1 + t * (a.y2 - a.y1));
            hits += std::any_of(others.begin(), others.end(), [&](const auto& o) { return near(q, o, a); });
        }
        return len * hits / n;
    };
    std::vector<Kyr::Edges::LineSeg2d> d, t;
    for (const auto& x : detected)
        if (x.length() >= minLength) d.push_back(x);
    for (const auto& x : truth)
        if (x.length() >= minLength) t.push_back(x);
    Coverage c;
    for (const auto& x : t) {
        c.truthLength += x.length();
        c.coveredTruth += covered(x, d);
    }
    for (const auto& x : d) {
        c.detectedLength += x.length();
        c.coveredDetected += covered(x, t);
    }
    return c;
}

} // namespace EdgeTest
