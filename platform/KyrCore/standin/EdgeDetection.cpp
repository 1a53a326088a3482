/*
 * Evens out the contrast of grey images and tidies chains of 2-D points in place. Cleaning runs
 * its passes in a fixed order: repeats and spurs go first, then loops, and the length test comes
 * last, so it judges what the earlier passes left. Smoothing is a separate moving average. The
 * passes that rewrite a chain build a second one and swap it in at the end.
 */
#include "KyrCore/EdgeDetection.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

void EdgeDetection::clahe(const cv::Mat& src, cv::Mat& dst)
{
    // A CLAHE object keeps working buffers between calls, so each thread has one of its own and
    // parallel callers do not share them.
    thread_local const cv::Ptr<cv::CLAHE> equaliser = cv::createCLAHE(2.0, cv::Size(8, 8));
    equaliser->apply(src, dst);
}

namespace {

void dropRepeatsAndSpurs(EdgeDetection::Chain& chain)
{
    EdgeDetection::Chain out;
    out.reserve(chain.size());
    for (const cv::Point2f& p : chain) {
        if (!out.empty() && out.back() == p) continue;
        // Nested spurs unwind step by step: for A B C B A the second B removes C, then the last A
        // removes B, which leaves A.
        if (out.size() >= 2 && out[out.size() - 2] == p) {
            out.pop_back(); // p -> q -> p: the step to q was a spur
            continue;
        }
        out.push_back(p);
    }
    chain.swap(out);
}

double dist2(const cv::Point2f& a, const cv::Point2f& b)
{
    const cv::Point2f d = a - b;
    return static_cast<double>(d.dot(d));
}

// A loop: the chain leaves a point by more than the tolerance and comes back
// to within it no more than `span` places later.
void cutLoops(EdgeDetection::Chain& chain, int span, double tolerance)
{
    const double tol2 = tolerance * tolerance;
    EdgeDetection::Chain out;
    out.reserve(chain.size());
    for (const cv::Point2f& p : chain) {
        // At most `span` kept points are searched, oldest first, so the longest loop within reach
        // is the one cut.
        const std::size_t back = std::min<std::size_t>(out.size(), static_cast<std::size_t>(std::max(span, 0)));
        for (std::size_t k = out.size() - back; k < out.size(); ++k) {
            if (dist2(out[k], p) > tol2) continue;
            // Without this test, a point merely close to its predecessor would count as a loop.
            const bool left = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(k) + 1, out.end(),
                                          [&](const cv::Point2f& q) { return dist2(out[k], q) > tol2; });
            if (left) {
                out.resize(k + 1);
                break;
            }
        }
        if (out.empty() || out.back() != p) out.push_back(p);
    }
    chain.swap(out);
}

bool isShort(const EdgeDetection::Chain& chain, int span, double tolerance)
{
    if (chain.size() < static_cast<std::size_t>(std::max(span, 0))) return true;
    const double tol2 = tolerance * tolerance;
    return std::all_of(chain.begin(), chain.end(),
                       [&](const cv::Point2f& p) { return dist2(p, chain.front()) <= tol2; });
}

} // namespace

void EdgeDetection::clean2D(Chain& chain, int span, double tolerance, bool removeLoops, bool removeShort) const
{
    dropRepeatsAndSpurs(chain);
    if (removeLoops) cutLoops(chain, span, tolerance);
    if (removeShort && isShort(chain, span, tolerance)) chain.clear();
}

void EdgeDetection::lineSmooth2D(Chain& chain, int halfWindow) const
{
    const int n = static_cast<int>(chain.size());
    if (n < 3 || halfWindow < 1) return;
    Chain out(chain);
    for (int i = 1; i < n - 1; ++i) {
        // The window shrinks near the ends to stay symmetric: with halfWindow 3, point 1 averages
        // points 0 to 2. The end points keep their place.
        const int h = std::min({halfWindow, i, n - 1 - i});
        cv::Point2f sum(0.f, 0.f);
        for (int k = i - h; k <= i + h; ++k) sum += chain[static_cast<std::size_t>(k)];
        out[static_cast<std::size_t>(i)] = sum * (1.0f / static_cast<float>(2 * h + 1));
    }
    chain.swap(out);
}
