/*
 * Turns a frame's enhanced image into straight segments: masked edges are traced as contours,
 * split into straight pieces with fitted lines, grown along the gradient, merged, and finally
 * selected by length and by edges on the coarser pyramid levels. globalLineDetect drives this and
 * levelZeroPieces runs the middle stages, leaving its result in m_work.pieces. The buffers in
 * m_work, the edge images and the limits minContourPoints and minSegmentLength2 are members reused
 * from call to call, so one object can serve only one detection at a time. The splitting code
 * relies on both limits, and on m_work.contourF holding the very contour it is given. In a
 * segment's scaleMask, bit L stands for level L.
 */
#include "src/Edges/LineDetection.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/RenderTools2d.h"
#include "src/Edges/CvHelper.h"
#include "src/Edges/EdgeOptions.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

namespace Kyr::Edges {

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// The default constructor reads the edge options, so a preset reflects them at the moment it is
// made; presets differ only in these three switches.
LineDetection::Parameters withSwitches(bool approx, bool breakStrips, bool fit)
{
    LineDetection::Parameters p;
    p.approxPolygons = approx;
    p.breakEdgestrips = breakStrips;
    p.lineFit = fit;
    return p;
}

// The least-squares line (L2, accuracies 0.01) of c[first] .. c[last], given
// in single precision (which the fit would convert whole pixels to anyway).
cv::Vec4f fitRange(const std::vector<cv::Point2f>& c, int first, int last)
{
    // A header over the vector's own storage, not a copy, hence the const_cast; the fit only reads
    // it. Both ends are inclusive: first = 3 and last = 7 give five points.
    const cv::Mat points(last - first + 1, 1, CV_32FC2, const_cast<cv::Point2f*>(&c[static_cast<std::size_t>(first)]));
    cv::Vec4f line;
    cv::fitLine(points, line, cv::DIST_L2, 0.0, 0.01, 0.01);
    return line;
}

// Bilinear value of a CV_16SC1 image; false outside the image's inner pixels.
bool sample16S(const cv::Mat& img, cv::Point2d p, double& v)
{
    const double fx0 = std::floor(p.x), fy0 = std::floor(p.y);
    // Written as a negated test so that NaN coordinates fail too. The limit of cols - 2 leaves
    // room for the right neighbour: at width 10 the largest x is 8, and columns 8 and 9 are read.
    // On failure v is left untouched.
    if (!(fx0 >= 0.0 && fx0 <= img.cols - 2.0 && fy0 >= 0.0 && fy0 <= img.rows - 2.0)) return false;
    const int x = static_cast<int>(fx0), y = static_cast<int>(fy0);
    const double fx = p.x - fx0, fy = p.y - fy0;
    const short* r0 = img.ptr<short>(y) + x;
    const short* r1 = img.ptr<short>(y + 1) + x;
    v = (1 - fx) * (1 - fy) * r0[0] + fx * (1 - fy) * r0[1] + (1 - fx) * fy * r1[0] + fx * fy * r1[1];
    return true;
}

// The mean of |g . v| over n + 1 samples from p1 to p2 (0 when none lies inside).
double meanNormalGradient(const cv::Mat& g1, const cv::Mat& g2, cv::Point2d p1, cv::Point2d p2, int n, cv::Vec2d v)
{
    // A two-channel g1 carries both components and g2 is then not read; otherwise g1 and g2 hold
    // one component each.
    const bool twoChannel = g1.type() == CV_16SC2;
    double sum = 0.0;
    int counted = 0;
    for (int i = 0; i <= n; ++i) {
        const cv::Point2d q = p1 + (p2 - p1) * (static_cast<double>(i) / n);
        double gx = 0.0, gy = 0.0;
        const bool inside = twoChannel ? CvHelper::getSubpix_16SC2(g1, static_cast<int>(g1.step1()), q, gx, gy)
                                       : sample16S(g1, q, gx) && sample16S(g2, q, gy);
        // Samples outside are left out of the count as well as the sum, so a segment reaching over
        // the border is not scored lower for it.
        if (!inside) continue;
        // The absolute value is taken per sample, so the direction of the light-dark change does
        // not matter, even if it flips along the segment.
        sum += std::abs(gx * v[0] + gy * v[1]);
        ++counted;
    }
    return counted ? sum / counted : 0.0;
}

bool isEdgeNear(const cv::Mat& edges, cv::Point p)
{
    // p itself is read without a range check and must lie inside the image; only the neighbours
    // are tested.
    if (edges.at<uchar>(p) != 0) return true;
    const cv::Point around[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
    for (const cv::Point& q : around)
        if (q.x >= 0 && q.y >= 0 && q.x < edges.cols && q.y < edges.rows && edges.at<uchar>(q) != 0) return true;
    return false;
}

// Whether at least 7/8 (in integer division) of the 4-connected walk from a
// to b lies on an edge pixel or next to one.
bool confirmedOn(const cv::Mat& edges, cv::Point a, cv::Point b)
{
    // The iterator clips the segment to the image, so it.count covers only the part inside and
    // every visited position can be read.
    cv::LineIterator it(edges, a, b, 4);
    // One pixel smaller than the image on each side. Ends inside it allow the faster loop without
    // range checks; the other loop gives the same answer at the border.
    const cv::Rect inner(1, 1, edges.cols - 2, edges.rows - 2);
    int counted = 0;
    if (inner.contains(a) && inner.contains(b)) {
        // The walk stays in the ends' box: every pixel has its four neighbours.
        const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(edges.step);
        for (int i = 0; i < it.count; ++i, ++it) {
            const uchar* p = *it;
            counted += (p[0] | p[-1] | p[1] | p[-step] | p[step]) != 0;
        }
    } else {
        for (int i = 0; i < it.count; ++i, ++it)
            if (isEdgeNear(edges, it.pos())) ++counted;
    }
    // With 20 pixels the limit is 140 / 8 = 17, so three of them may miss an edge.
    return counted >= (7 * it.count) / 8;
}

// Sets every pixel outside r to 0.
void clearOutside(cv::Mat& image, cv::Rect r)
{
    // Clipping first keeps all the bands below inside the image; a rectangle that misses the image
    // blanks it entirely.
    r &= cv::Rect(0, 0, image.cols, image.rows);
    if (r.area() <= 0) {
        image.setTo(0);
        return;
    }
    // Full rows above and below, then the left and right remainder of the rows between. For a 100
    // x 80 image and r = (10, 5, 60, 40) these are rows 0-4 and 45-79, then columns 0-9 and 70-99
    // of rows 5-44.
    image.rowRange(0, r.y).setTo(0);
    image.rowRange(r.y + r.height, image.rows).setTo(0);
    image(cv::Rect(0, r.y, r.x, r.height)).setTo(0);
    image(cv::Rect(r.x + r.width, r.y, image.cols - r.x - r.width, r.height)).setTo(0);
}

// A Mat that is empty or wraps foreign memory has no u and is reported as not shared.
bool isShared(const cv::Mat& m) { return m.u && m.u->refcount > 1; }

// Lets m be written without changing an image another Mat shares with it.
void ownBuffer(cv::Mat& m)
{
    // Only this reference is dropped; the other holder keeps its pixels. The content is gone for
    // m, so this suits only images about to be rewritten in full.
    if (isShared(m)) m.release();
}

// Flags the 2w - 2 inner points of each window c[i - 1] .. c[i - 1 + 2w]
// (i = 1, 2, ... while i + 2w - 1 < n) whose inner points all lie closer
// than maxDist to the chord. Two straight windows at most 2w - 2 apart flag
// every point that the windows between them would, so windows are tested
// 2w - 2 apart, and between two of them, unless both are straight, only up
// to the first straight one after a bent one and down to the last straight
// one before a bent one.
void markStraightWindows(const LineDetection::Contour& c, int w, double maxDist, std::vector<char>& straight)
{
    // With w = 5 a window flags 8 points, and with n = 30 the last window start is 20. For w = 1
    // nothing is left to flag.
    const int inner = 2 * w - 2;
    const int last = static_cast<int>(c.size()) - 2 * w;
    if (inner <= 0 || last < 1 || !(maxDist > 0.0)) return;
    const auto isStraight = [&](int i) {
        const cv::Point A = c[static_cast<std::size_t>(i - 1)], B = c[static_cast<std::size_t>(i - 1 + 2 * w)];
        // Equal ends, as on a contour that returns to its start, give a chord without direction.
        if (A == B) return false;
        // distance < limit as cross^2 < limit^2 * chord^2 (exact on the
        // contour's whole pixels); the first point at the limit or beyond decides.
        const double dx = B.x - A.x, dy = B.y - A.y;
        // For a chord of (10, 0) and maxDist = 1.5 this is 2.25 * 100 = 225: a point one pixel off
        // has cross^2 = 100 and passes, one two pixels off has 400 and fails.
        const double limit2 = maxDist * maxDist * (dx * dx + dy * dy);
        for (int j = i; j < i + inner; ++j) {
            const cv::Point q = c[static_cast<std::size_t>(j)];
            const double cross = dx * (q.y - A.y) - dy * (q.x - A.x);
            if (!(cross * cross < limit2)) return false;
        }
        return true;
    };
    const auto flag = [&](int i) { std::fill(straight.begin() + i, straight.begin() + i + inner, char(1)); };
    int a = 1;
    bool aStraight = isStraight(a);
    if (aStraight) flag(a);
    while (a < last) {
        // Clamping to the last start makes sure the contour's tail is tested: for w = 5 and n = 30
        // the starts are 1, 9, 17 and 20.
        const int b = std::min(a + inner, last);
        const bool bStraight = isStraight(b);
        if (bStraight) flag(b);
        int lo = a + 1, hi = b - 1;
        if (!aStraight) {
            while (lo <= hi && !isStraight(lo)) ++lo;
            // If b is straight as well, lo and b are close enough together to cover every straight
            // window between them, and no downward search is needed.
            if (lo <= hi) flag(lo);
        }
        if (!bStraight) {
            // Everything up to the straight window a or lo is already settled, so the downward
            // search ends there. When the upward search found nothing, lo has passed hi and this
            // search does not run at all.
            const int stop = aStraight ? a : lo;
            while (hi > stop && !isStraight(hi)) --hi;
            if (hi > stop) flag(hi);
        }
        a = b;
        aStraight = bStraight;
    }
}

// Under the default rounding mode ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
cv::Point roundedHalfEven(double x, double y) { return {static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y))}; }

} // namespace

// --- parameters -----------------------------------------------------------------

LineDetection::Parameters::Parameters()
    : cannyLow(EdgeOptions::readDouble(L"edgesCannyLow")),
      cannyRatio(EdgeOptions::readDouble(L"edgesCannyRatio")),
      growMinMagnitude(4.0 * EdgeOptions::verifMinMagnitudeSobel()),
      growMaxAngle(EdgeOptions::verifMaxAngleDevDeg() * kDegToRad)
{
}

LineDetection::Parameters LineDetection::Parameters::default_douglasP() { return withSwitches(false, false, false); }
LineDetection::Parameters LineDetection::Parameters::default_approx_douglasP() { return withSwitches(true, false, false); }
LineDetection::Parameters LineDetection::Parameters::default_break_douglasP() { return withSwitches(false, true, false); }
LineDetection::Parameters LineDetection::Parameters::default_break_douglasPLineFit()
{
    return withSwitches(false, true, true);
}
LineDetection::Parameters LineDetection::Parameters::default_approx_break_douglasP()
{
    return withSwitches(true, true, false);
}
LineDetection::Parameters LineDetection::Parameters::default_approx_break_douglasPLineFit()
{
    return withSwitches(true, true, true);
}

LineDetection::LineDetection() : edgeDetection(nullptr) {}
LineDetection::~LineDetection() = default;

void LineDetection::debugShowAll()
{
    displayCanny = displayContours = displayDouglasP = displayGrownMerged = displayFinal = true;
}

// --- detection ------------------------------------------------------------------

void LineDetection::globalLineDetect(Tamv6m2p4i30t0::Frame* frame, const KyrCamera* camera,
                                     std::vector<LineSeg2d>& out, const cv::Mat& mask)
{
    // Without a camera the empty rectangle is passed on, which the other overload takes as the
    // whole image.
    globalLineDetect(frame, out, mask, camera ? camera->getValidPixelRoi() : cv::Rect());
}

// New segments are appended to out. Refinement, merging and the level selection then work on the
// whole vector, so entries it held before the call are changed or removed like the new ones.
void LineDetection::globalLineDetect(Tamv6m2p4i30t0::Frame* frame, std::vector<LineSeg2d>& out, const cv::Mat& mask,
                                     cv::Rect roi)
{
    if (!frame) return;
    const cv::Mat enhanced = frame->undistEnhancedImg();
    if (enhanced.empty()) return;
    if (roi.area() <= 0) roi = cv::Rect(0, 0, enhanced.cols, enhanced.rows);

    // Stage 1: edges inside the mask and the region of interest, written
    // into a buffer that no other image (cannyImgLevel0, a caller's copy)
    // shares: the last one or the spare.
    if (isShared(cannyImg)) std::swap(cannyImg, m_work.spareEdges);
    // The swapped-in spare may itself be held elsewhere; it is then let go and Canny allocates.
    // When cannyImgLevel0 merely shares the last edge image, the two buffers take turns from frame
    // to frame without new allocations.
    ownBuffer(cannyImg);
    // The upper threshold is a multiple of the lower one: 50 with a ratio of 3 gives 150. The
    // final false selects |gx| + |gy| as gradient magnitude.
    cv::Canny(enhanced, cannyImg, params.cannyLow, params.cannyLow * params.cannyRatio, params.cannyAperture, false);
    if (!applyMaskToCannyImg(cannyImg, mask, roi)) return;
    if (displayCanny) showEdgeImg(enhanced, cannyImg, "Canny (1)");
    // Has to come before the closing, because the level confirmation is meant to see the edges as
    // detected, not the filled gaps.
    if (params.scaleSpace) keepLevelZeroEdges();
    closing(cannyImg, params.closingIterations);

    // Stages 2 to 6, beside the edges of the coarser levels that only the
    // scale-space analysis reads; those go first so that a worker takes them
    // while this thread runs the level-0 stages. The diagnostic windows stay
    // on this thread.
    const cv::Mat gradient = frame->undistEnhancedGradient();
    // Pyramid and gradient are fetched before the work is divided, so neither of the two parallel
    // tasks calls into the frame. They write to separate members: one to edgesPerLevel, the other
    // to the contour and piece buffers.
    const std::vector<cv::Mat>* pyramid = params.scaleSpace ? &frame->undistTrackingPyramid() : nullptr;
    const bool displays = displayContours || displayDouglasP || displayGrownMerged;
    // Two entries belong to a level, so fewer than four mean that there is no coarser level to
    // compute.
    const bool beside = pyramid && pyramid->size() >= 4 && !displays;
    if (beside)
        Kyr::Tools::invokeBoth([&] { levelEdges(*pyramid, 1, m_work.edgesPerLevel); },
                               [&] { levelZeroPieces(enhanced, gradient); });
    else
        levelZeroPieces(enhanced, gradient);

    // Stage 7: long enough, optionally refined, confirmed on every level.
    const double minLength2 = static_cast<double>(params.minLineLength) * params.minLineLength;
    for (const LineSeg2d& s : m_work.pieces)
        if (s.squaredLength() >= minLength2) out.push_back(s);
    if (params.subpixRefine) {
        cv::Mat gx, gy;
        const cv::Mat grey = frame->undistGreyImg();
        // The refinement measures on the grey image, not on the enhanced one the edges came from,
        // and gets its two derivatives as separate one-channel images.
        cv::Scharr(grey, gx, CV_16S, 1, 0, 1.0, 0.0, cv::BORDER_REFLECT_101);
        cv::Scharr(grey, gy, CV_16S, 0, 1, 1.0, 0.0, cv::BORDER_REFLECT_101);
        for (LineSeg2d& s : out) refineLinesegSubpix(gx, gy, s, 1.0, 2, 4);
        // Refinement shifts the ends, so segments that were too far apart to join in stage 6 may
        // fit together now.
        mergeLines(out, out);
    }
    if (pyramid) {
        if (!beside) levelEdges(*pyramid, 1, m_work.edgesPerLevel);
        // The splitting stage sets bit 0 in advance, while the confirmation only adds bits;
        // without this reset level 0 would count as confirmed unseen.
        for (LineSeg2d& s : out) s.scaleMask = 0;
        confirmOnLevels(cannyImgLevel0, m_work.edgesPerLevel, out);
    }
    if (displayFinal) {
        showStage(enhanced, nullptr, &out, "Final Line segments (7)");
        KYR_LOG(1000, "#Final lines (7): %d", static_cast<int>(out.size()));
    }
}

void LineDetection::levelZeroPieces(const cv::Mat& enhanced, const cv::Mat& gradient)
{
    // Stage 2: contours with every boundary pixel.
    Contours& contours = m_work.contours;
    // Every boundary pixel is needed because the later limits treat the number of points as a
    // measure of length.
    cv::findContours(cannyImg, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    if (displayContours) {
        showStage(enhanced, &contours, nullptr, "Contours before cleaning (2)");
        KYR_LOG(1000, "#Contours before cleaning (2): %d", static_cast<int>(contours.size()));
    }
    // A diagonal step between neighbouring pixels is sqrt(2) long, so a segment of length 20 may
    // consist of only 14 points. A stricter limit would lose diagonal lines.
    minContourPoints =
        std::max(static_cast<std::int32_t>(params.minSegmentLength * std::sqrt(0.5)), CONTOUR_MIN_LENGTH_MIN);

    // Stage 3: optional cleaning.
    if (params.approxPolygons) {
        Contours filtered;
        polygonFiltering(contours, filtered, !params.breakEdgestrips);
        if (displayContours) {
            showStage(enhanced, &filtered, nullptr, "Clean contours (3)");
            KYR_LOG(1000, "#Clean contours (3): %d", static_cast<int>(filtered.size()));
        }
        contours.swap(filtered);
        // Cleaned and smoothed chains may have far fewer points than pixels, so their point count
        // says little about length and only the lowest limit applies. The length test on the
        // finished piece still holds.
        if (!params.breakEdgestrips) minContourPoints = CONTOUR_MIN_LENGTH_MIN;
    }
    // Must be set before stage 4, which compares squared lengths against it.
    minSegmentLength2 = params.minSegmentLength * params.minSegmentLength;

    // Stage 4: straight pieces.
    std::vector<LineSeg2d>& pieces = m_work.pieces;
    pieces.clear();
    for (const Contour& c : contours) {
        if (static_cast<std::int32_t>(c.size()) < minContourPoints) continue;
        if (params.breakEdgestrips)
            breakEdgestripThenLineFitDouglasP(c, pieces);
        else
            douglasPeuckerWithLineFit(c, pieces);
    }
    if (displayDouglasP) {
        showStage(enhanced, nullptr, &pieces, "Douglas Peucker result (4)");
        KYR_LOG(1000, "#Lines after DouglasP (4): %d", static_cast<int>(pieces.size()));
    }

    // Stages 5 and 6: grown along the gradient, then merged.
    for (LineSeg2d& s : pieces) growLineAtEndpoints(s, gradient);
    if (displayGrownMerged) {
        showStage(enhanced, nullptr, &pieces, "Grown lines (5)");
        KYR_LOG(1000, "#Grown lines(5): %d", static_cast<int>(pieces.size()));
    }
    mergeLines(pieces, pieces);
    if (displayGrownMerged) {
        showStage(enhanced, nullptr, &pieces, "Merged lines (6)");
        KYR_LOG(1000, "#Merged lines (6): %d", static_cast<int>(pieces.size()));
    }
}

// Returns false only for a mask of the wrong size or type. The edges are blanked then, so that
// cannyImg does not keep unmasked edges.
bool LineDetection::applyMaskToCannyImg(cv::Mat& edges, const cv::Mat& mask, cv::Rect roi) const
{
    if (!mask.empty()) {
        if (mask.size() != edges.size() || mask.type() != CV_8UC1) {
            KYR_LOG(1, "Line detection skipped: the mask (%dx%d, type %d) does not fit the %dx%d image", mask.cols,
                    mask.rows, mask.type(), edges.cols, edges.rows);
            edges.setTo(0);
            return false;
        }
        // Canny marks edges with 255, so the result takes the mask's value there. Any nonzero mask
        // value keeps the edge, since the later steps test only for nonzero.
        cv::bitwise_and(edges, mask, edges);
    }
    clearOutside(edges, roi);
    return true;
}

// The edges before closing; without closing, cannyImg's own buffer.
void LineDetection::keepLevelZeroEdges()
{
    if (params.closingIterations <= 0) {
        // Shares the pixels instead of copying them; the next detection sees the shared buffer and
        // writes to another one.
        cannyImgLevel0 = cannyImg;
        return;
    }
    // copyTo would write into an existing buffer of the right size, and so into an image that
    // someone else still holds.
    ownBuffer(cannyImgLevel0);
    cannyImg.copyTo(cannyImgLevel0);
}

void LineDetection::closing(cv::Mat& image, int iterations)
{
    if (iterations <= 0) return;
    cv::Mat dilated;
    // The empty kernel means 3 x 3, so each iteration grows edges by one pixel on every side: one
    // iteration bridges gaps of up to two pixels. The default border value keeps the outside of
    // the image from influencing the result.
    cv::dilate(image, dilated, cv::Mat(), cv::Point(-1, -1), iterations, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    cv::erode(dilated, image, cv::Mat(), cv::Point(-1, -1), iterations, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
}

void LineDetection::polygonFiltering(const Contours& in, Contours& out, bool smooth) const
{
    for (const Contour& contour : in) {
        // Contours of fewer than five points are dropped even when no cleaning is asked for.
        if (contour.size() < 5) continue;
        if (!params.approxPolygons) {
            out.push_back(contour);
            continue;
        }
        EdgeDetection::Chain chain(contour.begin(), contour.end());
        // Three passes with their own settings, each working on the result of the one before. A
        // pass can shorten the chain, hence the size check after each.
        edgeDetection.clean2D(chain, params.cleanArg1, 0.0, false, false);
        if (chain.size() < 3) continue;
        edgeDetection.clean2D(chain, params.cleanArg2, 3.0, true, false);
        if (chain.size() < 3) continue;
        edgeDetection.clean2D(chain, params.cleanArg3, 5.0, false, true);
        if (chain.size() < 3) continue;
        if (smooth) edgeDetection.lineSmooth2D(chain, params.smoothArg);
        if (chain.size() <= 2) continue;
        Contour cleaned;
        cleaned.reserve(chain.size());
        // Back to whole pixels, so neighbouring points may coincide; the splitting therefore has
        // to cope with range ends that are equal.
        for (const cv::Point2f& p : chain) cleaned.emplace_back(cvRound(p.x), cvRound(p.y));
        out.push_back(std::move(cleaned));
    }
}

void LineDetection::douglasPeuckerWithLineFit(const Contour& c, std::vector<LineSeg2d>& out)
{
    // The fits read this single-precision copy by the same indices that the distance loop uses on
    // c, so both must hold the same contour.
    m_work.contourF.assign(c.begin(), c.end());
    douglasPeuckerWithLineFitRec(c, 0, static_cast<int>(c.size()) - 1, out);
}

// Splits at the farthest point while it lies beyond dpMaxDist, depth first
// (the earlier part first), without recursion so long contours cannot
// exhaust the stack.
void LineDetection::douglasPeuckerWithLineFitRec(const Contour& c, int first, int last, std::vector<LineSeg2d>& out)
{
    const std::vector<cv::Point2f>& cf = m_work.contourF;
    std::vector<std::pair<int, int>>& todo = m_work.ranges;
    todo.assign(1, {first, last});
    while (!todo.empty()) {
        auto [f, l] = todo.back();
        todo.pop_back();
        int n = l - f + 1;
        // Ranges that have become too short through splitting vanish here without producing a
        // segment.
        if (n < minContourPoints || f < 0 || l >= static_cast<int>(c.size())) continue;
        const auto at = [&c](int i) { return c[static_cast<std::size_t>(i)]; };

        double a = 0.0, b = 0.0, c0 = 0.0;
        bool fitted = false;
        cv::Vec4f line;
        // Without lineFit, and for fewer than four points, distances are measured from the chord
        // between the range's ends; otherwise from the least-squares line, which a single stray
        // end point tilts less.
        if (!params.lineFit || n < 4) {
            bool tooShort = false;
            // Equal ends define no chord, so the range is trimmed alternately at its start and end
            // until they differ: 0..4 becomes 1..4, then 1..3. If one step or less remains and the
            // ends still agree, the range is given up.
            while (at(f) == at(l)) {
                if (l - f < 2) {
                    tooShort = true;
                    break;
                }
                if ((l - f) % 2 == 0)
                    ++f;
                else
                    --l;
                --n;
            }
            if (tooShort) continue;
            const cv::Point pf = at(f), pl = at(l);
            const double len = std::hypot(pl.x - pf.x, pl.y - pf.y);
            // Unit normal form, so that a * x + b * y + c0 is the signed distance. For the ends
            // (0, 3) and (4, 0) the length is 5 and the result 0.6, 0.8, -2.4, which puts the
            // origin 2.4 away.
            a = (pf.y - pl.y) / len;
            b = (pl.x - pf.x) / len;
            c0 = (static_cast<double>(pf.x) * pl.y - static_cast<double>(pl.x) * pf.y) / len;
            // Two or three points get their chord as the final line. Longer ranges measured from a
            // chord are fitted only after they have passed the distance test, which saves fits for
            // ranges that are split again.
            if (n < 4) {
                line = {static_cast<float>((pl.x - pf.x) / len), static_cast<float>((pl.y - pf.y) / len),
                        static_cast<float>(pf.x), static_cast<float>(pf.y)};
                fitted = true;
            }
        } else {
            line = fitRange(cf, f, l);
            fitted = true;
            const cv::Vec3d nf = CvHelper::lineDirPosToHessianNF(line);
            a = nf[0];
            b = nf[1];
            c0 = nf[2];
        }

        // Stays -1 when every point lies exactly on the line; among equally distant points the
        // first is taken.
        int k = -1;
        double farthest = 0.0;
        for (int i = f; i <= l; ++i) {
            const double d = std::abs(a * at(i).x + b * at(i).y + c0);
            if (d > farthest) {
                farthest = d;
                k = i;
            }
        }
        if (k >= 0 && farthest > params.dpMaxDist) {
            // A stub of fewer than three points before or after k is discarded together with k.
            // For the range 0..40, k = 1 leaves 2..40, while k = 25 gives 0..24 and 25..40. Each
            // new range is shorter than its parent, so the loop ends.
            if (k - f < 3) {
                todo.emplace_back(k + 1, l);
            } else if (l - k < 3) {
                todo.emplace_back(f, k - 1);
            } else {
                todo.emplace_back(k, l); // after the earlier part
                todo.emplace_back(f, k - 1);
            }
            continue;
        }

        if (!fitted) line = fitRange(cf, f, l);
        const double vx = line[0], vy = line[1], x0 = line[2], y0 = line[3];
        const double v2 = vx * vx + vy * vy;
        double tmin = 0.0, tmax = 0.0;
        for (int i = f; i <= l; ++i) {
            // Position along the line relative to (x0, y0); dividing by v2 allows for a direction
            // that is not exactly of unit length.
            const double t = ((at(i).x - x0) * vx + (at(i).y - y0) * vy) / v2;
            tmin = i == f ? t : std::min(tmin, t);
            tmax = i == f ? t : std::max(tmax, t);
        }
        LineSeg2d s;
        // The ends are the outermost projections onto the line, not contour points, and so fall
        // between pixels. For a horizontal line through (5, 2.5) and points with x from 0 to 10, t
        // runs from -5 to 5 and the ends are (0, 2.5) and (10, 2.5).
        s.x1 = x0 + vx * tmin;
        s.y1 = y0 + vy * tmin;
        s.x2 = x0 + vx * tmax;
        s.y2 = y0 + vy * tmax;
        s.scaleMask = 1;
        // The squared length is cut to a whole number first: against a limit of 400, a value of
        // 399.9 counts as 399 and is dropped.
        if (static_cast<long long>(s.squaredLength()) >= minSegmentLength2) out.push_back(s);
    }
}

void LineDetection::breakEdgestripThenLineFitDouglasP(const Contour& c, std::vector<LineSeg2d>& out)
{
    const int n = static_cast<int>(c.size());
    const int w = params.breakHalfWindow;
    const int m = minContourPoints;
    if (n < w || w < 1) return;
    std::vector<char>& straight = m_work.straight;
    straight.assign(static_cast<std::size_t>(n), 0);
    // A window spans 2w + 1 points; shorter contours keep all flags at 0.
    if (2 * w < n) markStraightWindows(c, w, params.breakMaxDist, straight);
    m_work.contourF.assign(c.begin(), c.end());
    // Walks over the runs of flagged points. With n = 50, m = 14 and flags on 10..30, the run
    // 10..30 is split and fitted; the next search stops at 36, the last start that leaves room for
    // m points, and the loop ends. Since e is at least s + 1, every round advances.
    for (int pos = 0; pos <= n - m;) {
        int s = pos;
        while (s < n - m && !straight[static_cast<std::size_t>(s)]) ++s;
        int e = s + 1;
        while (e < n && straight[static_cast<std::size_t>(e)]) ++e;
        if (e - s >= m) douglasPeuckerWithLineFitRec(c, s, e - 1, out);
        pos = e;
    }
}

// --- growing, refinement ----------------------------------------------------------

void LineDetection::growLineAtEndpoint(cv::Point2d& p, cv::Vec2d u, const cv::Mat& gradient) const
{
    const double norm = cv::norm(u);
    // A segment without a usable direction, or a gradient image of another type, leaves the end
    // point where it is.
    if (!(norm > 0.0) || !std::isfinite(norm) || gradient.type() != CV_16SC2) return;
    u /= norm;
    const double cf = std::cos(params.growMaxAngle), ch = std::cos(params.growMaxAngle / 2);
    const int stride = static_cast<int>(gradient.step1());
    // The first sample lies one pixel beyond the end. p moves only after a sample has passed, so
    // it stops on the last accepted position, at the latest at the image border.
    cv::Point2d q = p + cv::Point2d(u[0], u[1]);
    for (;;) {
        double gx, gy;
        if (!CvHelper::getSubpix_16SC2(gradient, stride, q, gx, gy)) return;
        const double m = std::hypot(gx, gy);
        if (!(m >= 0.75 * params.growMinMagnitude) || !(m > 0.0)) return;
        // The sine of the angle between line and gradient, which equals the cosine of the
        // gradient's deviation from the line's normal; 1 means a perfect edge along u.
        const double a = std::abs(u[0] * gy - u[1] * gx) / m;
        // A well-aligned gradient may be weaker. With a maximum angle of 20 degrees and a minimum
        // magnitude of 100, a deviation of 8 degrees passes from 75 upwards, one of 15 degrees
        // needs the full 100, and one beyond 20 degrees ends the growth.
        if (!(a > ch || (a > cf && m >= params.growMinMagnitude))) return;
        p = q;
        q += cv::Point2d(u[0], u[1]);
    }
}

void LineDetection::growLineAtEndpoints(LineSeg2d& s, const cv::Mat& gradient) const
{
    const double len2 = s.squaredLength();
    // Below 10 pixels the direction is too uncertain to extrapolate, so the segment stays as it
    // is.
    if (len2 < 100.0) return;
    const double len = std::sqrt(len2);
    // Taken once from the original ends, so growing lengthens the segment in both directions
    // without turning it.
    const cv::Vec2d u((s.x2 - s.x1) / len, (s.y2 - s.y1) / len);
    cv::Point2d p1(s.x1, s.y1), p2(s.x2, s.y2);
    growLineAtEndpoint(p1, -u, gradient);
    growLineAtEndpoint(p2, u, gradient);
    s.x1 = p1.x;
    s.y1 = p1.y;
    s.x2 = p2.x;
    s.y2 = p2.y;
}

void LineDetection::growLines(const cv::Mat& gradient, std::vector<LineSeg2d>& lines) const
{
    for (LineSeg2d& s : lines) growLineAtEndpoints(s, gradient);
}

void LineDetection::refineLinesegSubpix(const cv::Mat& g1, const cv::Mat& g2, LineSeg2d& s, double step,
                                        int halfRange, int iterations)
{
    const bool twoChannel = g1.type() == CV_16SC2;
    if (!twoChannel && (g1.type() != CV_16SC1 || g2.type() != CV_16SC1 || g1.size() != g2.size())) return;
    const cv::Point2d d(s.x2 - s.x1, s.y2 - s.y1);
    const double len = std::hypot(d.x, d.y);
    const int n = static_cast<int>(std::ceil(len));
    // Also guarantees a nonzero divisor for the sampling along the segment.
    if (n < 5) return;
    // The same sideways shift turns a short segment more than a long one, so short ones are
    // searched in finer steps: with step = 1 a segment of 8 pixels starts at 0.25.
    double r = n < 10 ? step * 0.25 : n < 20 ? step * 0.5 : step;
    const cv::Vec2d v(-d.y / len, d.x / len);
    const cv::Point2d vp(v[0], v[1]);
    cv::Point2d p1(s.x1, s.y1), p2(s.x2, s.y2);
    double best = 0.0;
    const int h = std::max(halfRange, 0);
    for (int it = 0; it < iterations; ++it) {
        int bestA = 0, bestB = 0;
        bool improved = false;
        // Both ends move independently across the line, so the segment can shift and turn. For h =
        // 2 these are 25 combinations.
        for (int a = -h; a <= h; ++a) {
            for (int b = -h; b <= h; ++b) {
                // After the first pass the unshifted position is the best one found so far and its
                // score is already in best.
                if (it > 0 && a == 0 && b == 0) continue;
                const double score = meanNormalGradient(g1, g2, p1 + a * r * vp, p2 + b * r * vp, n, v);
                if (score > best) {
                    best = score;
                    bestA = a;
                    bestB = b;
                    improved = true;
                }
            }
        }
        // No position scored above zero, so there is no gradient to follow and the segment is left
        // unchanged. In later passes a lack of improvement merely means zero shifts.
        if (it == 0 && !improved) return;
        p1 += bestA * r * vp;
        p2 += bestB * r * vp;
        if (h == 0) break; // no further shifts to try
        // The next pass covers half the old spacing on either side: for h = 2 the steps are 1,
        // 0.25, 0.0625 and 0.015625.
        r /= 2.0 * h;
    }
    s.x1 = p1.x;
    s.y1 = p1.y;
    s.x2 = p2.x;
    s.y2 = p2.y;
}

// The gradient header is taken by value because its view is widened below; the caller's view keeps
// its size. Points without a clear peak are dropped, so the result may be shorter than the input
// and its indices no longer match.
void LineDetection::refineEdgePointsParabolic(cv::Mat gradient, std::vector<cv::Point2f>& points, cv::Vec2d v,
                                              int maxShift)
{
    if (gradient.type() != CV_16SC2) {
        points.clear();
        return;
    }
    constexpr int kReach = 9;
    // Taken before the widening, because the distance checks on the points refer to the caller's
    // view.
    const int W = gradient.cols, H = gradient.rows;
    cv::Size whole;
    cv::Point ofs;
    gradient.locateROI(whole, ofs);
    // The view grows only as far as the underlying image allows, and left and top become the
    // offset for reading. For a view starting at (4, 20) they are 4 and 9, so point (2, 3) is read
    // at (6, 12).
    const int left = std::min(kReach, ofs.x), top = std::min(kReach, ofs.y);
    gradient.adjustROI(top, std::min(kReach, whole.height - ofs.y - H), left, std::min(kReach, whole.width - ofs.x - W));
    const int stride = static_cast<int>(gradient.step1());
    const cv::Point2d dir(v[0], v[1]);

    std::vector<cv::Point2f> kept;
    kept.reserve(points.size());
    for (const cv::Point2f& p : points) {
        const cv::Point r = roundedHalfEven(p.x, p.y);
        const auto within = [&r, W, H](int b) { return r.x >= b && r.x < W - b && r.y >= b && r.y < H - b; };
        if (!within(1)) continue;
        // |v . g| at p + k v, read in the widened view; false outside its buffer.
        const auto value = [&](int k, double& out) {
            double gx, gy;
            const cv::Point2d q = cv::Point2d(p.x + left, p.y + top) + k * dir;
            if (!CvHelper::getSubpix_16SC2(gradient, stride, q, gx, gy)) return false;
            out = std::abs(v[0] * gx + v[1] * gy);
            return true;
        };
        double val[7];
        double* at = val + 3; // at[k] for k = -3 .. 3
        if (!value(-1, at[-1]) || !value(0, at[0]) || !value(1, at[1])) continue;
        int peak = 0;
        // The centre has to exceed both neighbours strictly; otherwise the peak is looked for one
        // and then two steps away, as far as maxShift permits. Each step needs one more sample on
        // both sides and a point correspondingly farther from the border.
        if (!(at[0] > at[-1] && at[0] > at[1])) {
            if (maxShift < 1 || !within(2) || !value(-2, at[-2]) || !value(2, at[2])) continue;
            const bool left1 = at[-1] > at[-2] && at[-1] > at[0], right1 = at[1] > at[2] && at[1] > at[0];
            if (left1 && right1) {
                // With a peak on both sides the stronger one wins, and a tie goes to the negative
                // side.
                peak = at[1] > at[-1] ? 1 : -1;
            } else if (left1 || right1) {
                peak = left1 ? -1 : 1;
            } else {
                if (maxShift < 2 || !within(3) || !value(-3, at[-3]) || !value(3, at[3])) continue;
                const bool left2 = at[-2] > at[-3] && at[-2] > at[-1], right2 = at[2] > at[3] && at[2] > at[1];
                if (left2 && right2)
                    peak = at[2] > at[-2] ? 2 : -2;
                else if (left2 || right2)
                    peak = left2 ? -2 : 2;
                else
                    continue;
            }
        }
        // Both neighbours of the peak have been read by now: a peak at 2 is accepted only after
        // at[3] was sampled.
        const double below = at[peak - 1], centre = at[peak], above = at[peak + 1];
        // Vertex of the parabola through the three values. For 60, 100 and 80 the offset is 20 /
        // (400 - 280) = 0.17. As the centre is strictly larger than both, the divisor is positive
        // and the offset stays within half a step.
        const double shift = peak + (above - below) / (4.0 * centre - 2.0 * (below + above));
        kept.emplace_back(static_cast<float>(p.x + shift * v[0]), static_cast<float>(p.y + shift * v[1]));
    }
    points.swap(kept);
}

// --- levels and selection ---------------------------------------------------------

void LineDetection::scaleSpaceAnalysis(Tamv6m2p4i30t0::Frame* frame, std::vector<LineSeg2d>& lines,
                                       const cv::Mat& levelZeroEdges) const
{
    // Done before the frame is checked, so without a frame every segment ends up unconfirmed
    // rather than with an old mask.
    for (LineSeg2d& s : lines) s.scaleMask = 0;
    if (!frame) return;
    std::vector<cv::Mat> edges;
    // Given level-0 edges replace the detection on that level; its entry in edges is then skipped
    // and confirmOnLevels uses the given image.
    levelEdges(frame->undistTrackingPyramid(), levelZeroEdges.empty() ? 0 : 1, edges);
    confirmOnLevels(levelZeroEdges, edges, lines);
}

void LineDetection::levelEdges(const std::vector<cv::Mat>& pyramid, int from, std::vector<cv::Mat>& edges) const
{
    // The image of level L is at index 2L, so eight entries make four levels.
    edges.resize(pyramid.size() / 2);
    for (std::size_t L = static_cast<std::size_t>(from); L < edges.size(); ++L)
        cv::Canny(pyramid[2 * L], edges[L], params.cannyLow, params.cannyLow * params.cannyRatio, params.cannyAperture,
                  false);
}

void LineDetection::confirmOnLevels(const cv::Mat& levelZeroEdges, const std::vector<cv::Mat>& edges,
                                    std::vector<LineSeg2d>& lines) const
{
    const int levels = static_cast<int>(edges.size());
    for (int L = 0; L < levels; ++L) {
        const cv::Mat& e = L == 0 && !levelZeroEdges.empty() ? levelZeroEdges : edges[static_cast<std::size_t>(L)];
        // Each level halves the coordinates: the point (101, 50) becomes (25.25, 12.5) on level 2
        // and is rounded to (25, 12).
        const double f = 1.0 / static_cast<double>(1 << L);
        for (LineSeg2d& s : lines)
            if (confirmedOn(e, roundedHalfEven(f * s.x1, f * s.y1), roundedHalfEven(f * s.x2, f * s.y2)))
                s.scaleMask |= 1 << L;
    }
    // With neither condition set the masks are filled in but no segment is removed.
    if (params.requiredScaleMask <= 0 && params.minScaleCount <= 0) return;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; three levels give
    // binary 111.
    const unsigned levelBits = levels >= 32 ? ~0u : (1u << levels) - 1u;
    std::erase_if(lines, [&](const LineSeg2d& s) {
        const unsigned mask = static_cast<unsigned>(s.scaleMask);
        const unsigned required = static_cast<unsigned>(std::max(params.requiredScaleMask, 0));
        // A required mask of 5 demands levels 0 and 2, whatever the others say. A required level
        // that the pyramid does not have removes every segment.
        if ((mask & required) != required) return true;
        return params.minScaleCount > 0 && std::popcount(mask & levelBits) < params.minScaleCount;
    });
}

void LineDetection::keepNBestLines(std::vector<LineSeg2d>& lines, int n)
{
    // A list that is already short enough is returned untouched, in its old order.
    if (static_cast<long long>(lines.size()) <= n) return;
    if (n <= 0) {
        lines.clear();
        return;
    }
    // All levels from 0 to k: k = 2 gives 7.
    const auto levelMask = [](int k) { return (std::int64_t{1} << (k + 1)) - 1; };
    int k = 0;
    // Looks for the largest k for which at least n segments are confirmed on all levels 0..k. With
    // n = 10 and counts of 40, 25 and 7, the loop stops at k = 2 and the step back below gives 1;
    // 25 segments remain and the 10 longest are kept.
    for (;;) {
        if (k > 31) break;
        const std::int64_t M = levelMask(k);
        long long confirmed = 0;
        bool higher = false;
        for (const LineSeg2d& s : lines) {
            if ((static_cast<std::int64_t>(static_cast<std::uint32_t>(s.scaleMask)) & M) == M) ++confirmed;
            // Notes whether any segment has a bit beyond level k; if none has, a larger k could
            // not be met.
            higher = higher || s.scaleMask > M;
        }
        if (confirmed < n) break;
        ++k;
        if (!higher) break;
    }
    // The loop leaves k one past the last level that sufficed. At 0 there is nothing to go back
    // to, and fewer than n segments may survive.
    if (k > 0) --k;
    const std::int64_t M = levelMask(k);
    std::erase_if(lines, [M](const LineSeg2d& s) {
        return (static_cast<std::int64_t>(static_cast<std::uint32_t>(s.scaleMask)) & M) != M;
    });
    if (static_cast<long long>(lines.size()) <= n) return;
    // Only this path reorders the list, by falling length; stable sorting keeps equally long
    // segments in their previous order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LineSeg2d& a, const LineSeg2d& b) { return a.squaredLength() > b.squaredLength(); });
    lines.resize(static_cast<std::size_t>(n));
}

// --- drawing --------------------------------------------------------------------------

cv::Mat LineDetection::showEdgeImg(const cv::Mat& grey, const cv::Mat& edges, const std::string& title) const
{
    cv::Mat out(grey.size(), CV_8UC3);
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const uchar* e = edges.ptr<uchar>(y);
        cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
        // Colours are in BGR order, so edge pixels appear blue over the grey image.
        for (int x = 0; x < grey.cols; ++x) o[x] = e[x] ? cv::Vec3b(e[x], 0, 0) : cv::Vec3b(g[x], g[x], g[x]);
    }
    RenderTools::showDebugImage(title, out, -1);
    return out;
}

void LineDetection::showContours(cv::Mat& image, const Contours& contours) const
{
    const int thickness = EdgeOptions::lineWidthCV();
    for (std::size_t i = 0; i < contours.size(); ++i)
        cv::drawContours(image, contours, static_cast<int>(i), RenderTools::randomColor(static_cast<int>(i)),
                         thickness, cv::LINE_8);
}

void LineDetection::showLineSegs(cv::Mat& image, const std::vector<LineSeg2d>& lines) const
{
    const int thickness = EdgeOptions::lineWidthCV();
    // The number drawn at a segment's middle is its index in the list of that stage, so it can
    // change from one stage's window to the next.
    const bool numbers = EdgeOptions::showTargetNumbers();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineSeg2d& s = lines[i];
        const cv::Scalar colour = RenderTools::randomColor(static_cast<int>(i));
        cv::line(image, {cvRound(s.x1), cvRound(s.y1)}, {cvRound(s.x2), cvRound(s.y2)}, colour, thickness, cv::LINE_8);
        if (numbers)
            RenderTools::drawText(image, Vek_1_1::String(std::to_wstring(i)),
                                  {cvRound((s.x1 + s.x2) / 2), cvRound((s.y1 + s.y2) / 2)}, colour, 0.5, 1);
    }
}

void LineDetection::showStage(const cv::Mat& enhanced, const Contours* contours, const std::vector<LineSeg2d>* lines,
                              const char* title) const
{
    cv::Mat image;
    // Drawing goes to a colour copy, which leaves the image the detection works on unchanged.
    cv::cvtColor(enhanced, image, cv::COLOR_GRAY2BGR);
    if (contours) showContours(image, *contours);
    if (lines) showLineSegs(image, *lines);
    RenderTools::showDebugImage(title, image, -1);
}

} // namespace Kyr::Edges
