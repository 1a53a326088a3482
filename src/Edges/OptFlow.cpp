/*
 * Follows points from one image to the next by several methods: the library's Lucas-Kanade tracker
 * run forwards and back, a tracker steered by epipolar lines, a descent that trades patch
 * similarity against edge strength, and a lookup in a dense flow field. The pyramid trackers take
 * guesses in nextPts in level-0 pixels and overwrite them; the refinement also reads status, and
 * skips points already lost. A pyramid may hold plain images or image and derivative by turns,
 * which hasDerivatives tells apart. The refinement needs the pyramid made by
 * buildGradientMagnitudePyramid. Input that does not fit is logged and loses all its points, so a
 * position counts only where status is non-zero.
 */
#include "src/Edges/OptFlow.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"
#include "src/Edges/EdgeOptions.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

namespace Kyr::Edges::OptFlow {

// Given as alongWeight, this selects the one-dimensional solve of trackEpipolar. It is recognised
// by exact equality and never enters the arithmetic as a weight, so pass the constant itself.
const double PLAIN_1D = 99.0;

namespace {

constexpr double kScale10 = 1.0 / (1 << 10);
constexpr double kScale15 = 1.0 / (1 << 15);
constexpr double kScale20 = 1.0 / (1 << 20);

// Points per run of the forward-backward tracker on lines: enough that the
// library's set-up per call stays small beside the tracking, few enough that
// the runs share out evenly.
constexpr std::size_t kLineFlowRun = 16;

// With derivatives, level l has its image at index 2l and its derivatives at 2l + 1; without them
// its image is at l. The callers' factor k or step is this 2 or 1.
bool hasDerivatives(const Pyramid& p) { return p.size() > 1 && p[1].depth() == CV_16S; }

// A level image widened by up to a margin on each side, as far as its buffer reaches.
struct View {
    // Shares the level's pixels; its own (0, 0) is the level's (-left, -top). The margins are what
    // the buffer really offers, which may be less than was asked for, and cols and rows stay those
    // of the level itself.
    cv::Mat m;
    int left = 0, top = 0, right = 0, bottom = 0;
    int cols = 0, rows = 0;

    // Whether the window of w x h pixels at origin o (level pixels) can be read
    // bilinearly: within one window of the level and inside the buffer.
    bool fits(cv::Point o, int w, int h) const
    {
        // Bilinear reading touches one column and one row past the window, hence the limits of
        // cols - 1 and rows - 1. With 100 columns, no right margin and w = 21, the last origin
        // allowed is 78, which reads columns 78 to 99.
        return o.x >= -w && o.x < cols - 1 && o.y >= -h && o.y < rows - 1 && o.x >= -left &&
               o.x + w <= cols - 1 + right && o.y >= -top && o.y + h <= rows - 1 + bottom;
    }

    template <class T>
    const T* at(int x, int y) const
    {
        // Takes level coordinates, so x and y may be negative down to -left and -top. Nothing is
        // checked here; fits has to be asked first.
        return m.ptr<T>(y + top) + static_cast<std::ptrdiff_t>(x + left) * m.channels();
    }
};

View widen(const cv::Mat& level, cv::Size margin)
{
    View v;
    v.cols = level.cols;
    v.rows = level.rows;
    cv::Size whole;
    cv::Point ofs;
    // Finds where the level sits in its underlying buffer. The margins are cut to the room found
    // there, so that adjustROI opens up pixels that exist. Only the header v.m grows; no pixel is
    // copied and the caller's level keeps its size.
    level.locateROI(whole, ofs);
    v.left = std::min(margin.width, ofs.x);
    v.top = std::min(margin.height, ofs.y);
    v.right = std::min(margin.width, whole.width - ofs.x - level.cols);
    v.bottom = std::min(margin.height, whole.height - ofs.y - level.rows);
    v.m = level;
    v.m.adjustROI(v.top, v.bottom, v.left, v.right);
    return v;
}

// The bilinearly interpolated h x w window (all channels, row by row) whose
// top-left sample lies at o + (fx, fy).
template <class T>
void samplePatch(const View& v, cv::Point o, float fx, float fy, int w, int h, float* out)
{
    const int cn = v.m.channels();
    // Elements per row, not bytes, because it is added to a typed pointer: s[c + step] is the same
    // channel one row down, and s[c + cn] the same channel one pixel to the right.
    const std::size_t step = v.m.step1();
    // The four weights sum to 1. An offset of (0.25, 0.5) gives 0.375, 0.125, 0.375 and 0.125. The
    // right and lower neighbours are read even where their weight is 0, so fits must have passed
    // for a whole offset too.
    const float w00 = (1.f - fx) * (1.f - fy), w01 = fx * (1.f - fy), w10 = (1.f - fx) * fy, w11 = fx * fy;
    const int n = w * cn;
    for (int r = 0; r < h; ++r) {
        const T* s = v.at<T>(o.x, o.y + r);
        for (int c = 0; c < n; ++c)
            out[c] = w00 * static_cast<float>(s[c]) + w01 * static_cast<float>(s[c + cn]) +
                     w10 * static_cast<float>(s[c + step]) + w11 * static_cast<float>(s[c + step + cn]);
        out += n;
    }
}

// Window origin of a window of size s centred (with integer halves) on p, and the fractional offset.
cv::Point origin(cv::Point2d p, cv::Size s, float& fx, float& fy)
{
    // The halves are integer divisions, so a width of 21 puts sample 10 on p. For p.x = 50.3 that
    // gives x = 40.3, origin 40 and fx = 0.3.
    const double x = p.x - s.width / 2, y = p.y - s.height / 2;
    // Rounds down rather than towards zero, which keeps the fraction in [0, 1) left of the image
    // as well: -4.7 becomes origin -5 with fx = 0.3.
    const double ox = std::floor(x), oy = std::floor(y);
    fx = static_cast<float>(x - ox);
    fy = static_cast<float>(y - oy);
    return {static_cast<int>(ox), static_cast<int>(oy)};
}

bool finite(cv::Point2d p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The window of the image and of its derivatives around the previous point
// scaled to the level; false when it does not fit the level's views.
bool sampleTemplate(const View& img, const View& der, const cv::Point2f& prevPt, double scale, cv::Size win,
                    float* patch, float* derivatives)
{
    float fx, fy;
    const cv::Point2d P(prevPt.x * scale, prevPt.y * scale);
    const cv::Point o = origin(P, win, fx, fy);
    // The image and its derivatives are separate buffers that may have different margins, so each
    // view is asked on its own before either is read.
    if (!finite(P) || !img.fits(o, win.width, win.height) || !der.fits(o, win.width, win.height)) return false;
    samplePatch<uchar>(img, o, fx, fy, win.width, win.height, patch);
    samplePatch<short>(der, o, fx, fy, win.width, win.height, derivatives);
    return true;
}

// Loses every point after input that cannot be tracked.
void rejectAll(std::size_t n, std::vector<cv::Point2f>& nextPts, std::vector<unsigned char>& status, const char* why)
{
    KYR_LOG(1, "Optical flow refused: %hs", why);
    // Positions already in the list stay as they are, possibly half tracked or scaled to a coarser
    // level. The zero status is what tells the caller not to use them.
    nextPts.resize(n);
    status.assign(n, 0);
}

// Whether every image of levels 0 to top of a pyramid reaches `margin` beyond
// its area within its buffer (as the library's tracker requires).
bool bordersReach(const Pyramid& pyr, int top, cv::Size margin)
{
    // Where derivatives are interleaved, their images must have the margin too: top = 3 then
    // checks the first 8 images instead of 4.
    const std::size_t step = hasDerivatives(pyr) ? 2 : 1;
    for (std::size_t i = 0; i < pyr.size() && i < step * static_cast<std::size_t>(top + 1); ++i) {
        cv::Size whole;
        cv::Point ofs;
        pyr[i].locateROI(whole, ofs);
        if (ofs.x < margin.width || ofs.y < margin.height || whole.width - ofs.x - pyr[i].cols < margin.width ||
            whole.height - ofs.y - pyr[i].rows < margin.height)
            return false;
    }
    return true;
}

std::size_t levels(const Pyramid& pyr) { return hasDerivatives(pyr) ? pyr.size() / 2 : pyr.size(); }

int criteriaCount(const cv::TermCriteria& c, int fallback)
{
    // Without the COUNT bit maxCount is not meaningful, so the fallback is taken. A count of 0 is
    // allowed and leaves the guess unrefined, since the iteration loops then never run.
    return (c.type & cv::TermCriteria::COUNT) ? std::clamp(c.maxCount, 0, 100) : fallback;
}

double criteriaEpsilon(const cv::TermCriteria& c, double fallback)
{
    return (c.type & cv::TermCriteria::EPS) ? std::clamp(c.epsilon, 0.0, 10.0) : fallback;
}

// The top level the library's tracker can use on both pyramids with this
// window, or -1 when it would refuse them.
int trackableTop(const Pyramid& from, const Pyramid& toPyr, int topLevel, cv::Size winSize)
{
    // The shallower pyramid sets the limit: 4 and 3 levels with topLevel = 5 give 2. An empty
    // pyramid gives -1, which the next line turns into a refusal.
    const int top = std::min<int>(topLevel, static_cast<int>(std::min(levels(from), levels(toPyr))) - 1);
    if (top < 0 || !bordersReach(from, top, winSize) || !bordersReach(toPyr, top, winSize)) return -1;
    return top;
}

// The library's pyramidal Lucas-Kanade tracker from levels `top` to 0,
// starting from `to` and reporting minimum eigenvalues; false when it throws.
bool lucasKanadeFrom(const Pyramid& from, const Pyramid& toPyr, const std::vector<cv::Point2f>& fromPts,
                     std::vector<cv::Point2f>& to, std::vector<unsigned char>& status, std::vector<float>& eig,
                     cv::Size winSize, int top, const cv::TermCriteria& criteria, double minEig)
{
    // Turning the library's exception into false lets callers reject their lists in the usual way,
    // and keeps it from leaving the body of a parallel loop.
    try {
        cv::calcOpticalFlowPyrLK(from, toPyr, fromPts, to, status, eig, winSize, top, criteria,
                                 cv::OPTFLOW_USE_INITIAL_FLOW | cv::OPTFLOW_LK_GET_MIN_EIGENVALS, minEig);
    } catch (const cv::Exception& e) {
        KYR_LOG(1, "Lucas-Kanade tracking failed: %hs", e.what());
        return false;
    }
    return true;
}

// The same after checking the pyramids; false (and nothing tracked) when the
// library would refuse them.
bool lucasKanade(const Pyramid& from, const Pyramid& toPyr, const std::vector<cv::Point2f>& fromPts,
                 std::vector<cv::Point2f>& to, std::vector<unsigned char>& status, std::vector<float>& eig,
                 cv::Size winSize, int topLevel, const cv::TermCriteria& criteria, double minEig)
{
    const int top = trackableTop(from, toPyr, topLevel, winSize);
    return top >= 0 && lucasKanadeFrom(from, toPyr, fromPts, to, status, eig, winSize, top, criteria, minEig);
}

// f(begin, end) for consecutive runs of `run` indices covering [0, n), in the
// library's own parallel loop: the library's functions called inside it run
// serially on each thread, as they do in any nested loop of the library. In
// the project's pool instead, one run's tracker would fan out over the
// library's threads while the other runs waited for it. (The thread build
// runs the library's loops serially.)
template <class F>
void forEachRunInLibraryLoop(std::size_t n, std::size_t run, const F& f)
{
    // Rounds up so that the remainder gets a run of its own: 40 points in runs of 16 make 3 runs,
    // the last covering 32 to 39.
    const int runs = static_cast<int>((n + run - 1) / run);
    cv::parallel_for_(cv::Range(0, runs), [&](const cv::Range& r) {
        for (int k = r.start; k < r.end; ++k) {
            const std::size_t begin = static_cast<std::size_t>(k) * run;
            f(begin, std::min(n, begin + run));
        }
    });
}

bool insideImage(const cv::Point2f& p, const cv::Mat& img)
{
    // Both limits are included, so x equal to cols still counts as inside. A NaN coordinate fails
    // the comparisons and counts as outside.
    return p.x >= 0.f && p.x <= static_cast<float>(img.cols) && p.y >= 0.f && p.y <= static_cast<float>(img.rows);
}

bool sameLengths(std::size_t n, const std::vector<cv::Point2f>& nextPts) { return nextPts.size() == n; }

// Forward-backward on lines over the points [begin, end) of the lists, with a
// forward and a backward tracker of the same form: nextPts there take the
// forward positions and status there the verdict. Each point is tracked on its
// own, so only the points the forward pass kept inside the image go back.
// 0; 1 or 2 when the forward or the backward tracker refused its input.
template <class Track>
int fwdBwdRunOnLines(const Pyramid& next, const std::vector<cv::Point2f>& prevPts, std::vector<cv::Point2f>& nextPts,
                     const std::vector<cv::Vec2f>& lineDirs, std::vector<unsigned char>& status, std::size_t begin,
                     std::size_t end, const Track& track)
{
    const auto at = [](const auto& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
    const std::vector<cv::Point2f> from(at(prevPts, begin), at(prevPts, end));
    std::vector<cv::Point2f> to(at(nextPts, begin), at(nextPts, end));
    std::vector<cv::Point2f> offsets(to.size());
    // Must be taken before the forward pass, which overwrites the guesses in `to`. The offset
    // later carries each tracked position back by the motion that was guessed.
    for (std::size_t i = 0; i < to.size(); ++i) offsets[i] = from[i] - to[i];
    std::vector<unsigned char> forwardStatus, backwardStatus;
    if (!track(true, from, to, forwardStatus)) return 1;
    std::vector<std::size_t> kept;
    std::vector<cv::Point2f> there, back;
    for (std::size_t i = 0; i < to.size(); ++i) {
        // Writes stay within [begin, end), which lets several runs share these lists without a
        // lock, provided that both were sized beforehand. A point dropped on the next lines keeps
        // its forward position with status 0.
        nextPts[begin + i] = to[i];
        status[begin + i] = 0;
        if (forwardStatus[i] != 1 || !insideImage(to[i], next[0])) continue;
        kept.push_back(i);
        there.push_back(to[i]);
        back.push_back(to[i] + offsets[i]);
    }
    if (kept.empty()) return 0;
    if (!track(false, there, back, backwardStatus)) return 2;
    for (std::size_t j = 0; j < kept.size(); ++j) {
        // The backward lists hold only the kept points, so j has to be mapped back to the place in
        // the run before the original point and its direction are looked up.
        const std::size_t i = kept[j];
        status[begin + i] = backwardStatus[j] == 1 && roundTripOnLine(from[i], back[j], lineDirs[begin + i]);
    }
    return 0;
}

const char* refusal(int code) { return code == 1 ? "forward tracking refused" : "backward tracking refused"; }

bool listsAgree(const Pyramid& next, const std::vector<cv::Point2f>& prevPts, const std::vector<cv::Point2f>& nextPts,
                const std::vector<cv::Vec2f>& lineDirs)
{
    // The pyramid must not be empty because next[0] supplies the image size for the inside test.
    return sameLengths(prevPts.size(), nextPts) && lineDirs.size() == prevPts.size() && !next.empty();
}

// The same over the whole lists at once.
template <class Track>
void fwdBwdOnLines(const Pyramid& next, const std::vector<cv::Point2f>& prevPts, std::vector<cv::Point2f>& nextPts,
                   const std::vector<cv::Vec2f>& lineDirs, std::vector<unsigned char>& status, const Track& track)
{
    const std::size_t n = prevPts.size();
    if (!listsAgree(next, prevPts, nextPts, lineDirs))
        return rejectAll(n, nextPts, status, "point, guess and direction lists differ in length");
    status.assign(n, 0);
    if (const int code = fwdBwdRunOnLines(next, prevPts, nextPts, lineDirs, status, 0, n, track))
        rejectAll(n, nextPts, status, refusal(code));
}

} // namespace

// --- gradient-magnitude pyramid ---------------------------------------------

void buildGradientMagnitudePyramid(const Pyramid& pyr, Pyramid& out, cv::Size border, int top)
{
    // Cleared before the checks, so a refusal leaves an empty pyramid, which
    // maximizeSimilarityAndGradient then rejects by its size.
    out.clear();
    const std::size_t k = hasDerivatives(pyr) ? 2 : 1;
    // The derivatives of the top level are not needed, hence the + 1: top = 3 of an interleaved
    // pyramid asks for 7 images, not 8.
    if (top < 0 || border.width < 0 || border.height < 0 || pyr.size() < k * static_cast<std::size_t>(top) + 1) {
        KYR_LOG(1, "Gradient-magnitude pyramid refused: top level %d of a pyramid of %d images", top,
                static_cast<int>(pyr.size()));
        return;
    }
    out.resize(2 * static_cast<std::size_t>(top) + 2);
    for (int level = 0; level <= top; ++level) {
        cv::Mat g = pyr[k * static_cast<std::size_t>(level)];
        // g is a second header on the pyramid's image. The change of channel count makes the
        // conversion allocate a new buffer, so the pyramid itself is not overwritten.
        if (g.channels() > 1) cv::cvtColor(g, g, g.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        cv::Mat d[5];
        // Orders in x and y of the five derivatives: the two first ones for the magnitude, and the
        // three second ones for the gradient of that magnitude.
        const int orders[5][2] = {{1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}};
        Kyr::Tools::forEachIndex(5, [&](std::size_t s) {
            cv::Mat kx, ky;
            // Normalised kernels give derivatives in grey levels per pixel: a ramp rising by 3 per
            // pixel yields 3. BORDER_ISOLATED below makes the filter mirror the image at its edge
            // instead of reading the pixels of the surrounding buffer.
            cv::getDerivKernels(kx, ky, orders[s][0], orders[s][1], 3, true, CV_32F);
            cv::sepFilter2D(g, d[s], CV_32F, kx, ky, cv::Point(-1, -1), 0.0,
                            cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
        }, 1);
        const cv::Mat &ix = d[0], &iy = d[1], &ixx = d[2], &ixy = d[3], &iyy = d[4];
        cv::Mat magnitude;
        // The added 1 keeps the magnitude at 1 or more, so the divisions by pm[x] below cannot
        // meet a zero in flat areas. A ramp of 3 gives sqrt(9 + 1) = 3.16.
        cv::sqrt(ix.mul(ix) + iy.mul(iy) + 1.0, magnitude);
        double maxM = 0.0;
        cv::minMaxLoc(magnitude, nullptr, &maxM);
        maxM = std::max(maxM, 0.0);
        const cv::Size full(g.cols + 2 * border.width, g.rows + 2 * border.height);
        // The frame around the level holds the largest magnitude, which is more than any inner
        // pixel can have after inversion, since each magnitude is at least 1. A window reaching
        // over the edge therefore scores worse there, while the zero gradient adds no pull.
        cv::Mat inverted(full, CV_32FC1, cv::Scalar(maxM)), gradient(full, CV_32FC2, cv::Scalar::all(0));
        const cv::Rect inner(border.width, border.height, g.cols, g.rows);
        // Views into the framed buffers. These views are what goes into the output: they keep the
        // buffers alive, and widen can reach the frame through them. Storing copies of the inner
        // area would lose the frame.
        cv::Mat inv = inverted(inner), grad = gradient(inner);
        const float maxMf = static_cast<float>(maxM);
        Kyr::Tools::forEachIndex(static_cast<std::size_t>(g.rows), [&](std::size_t row) {
            const int y = static_cast<int>(row);
            const float *px = ix.ptr<float>(y), *py = iy.ptr<float>(y), *pxx = ixx.ptr<float>(y),
                        *pxy = ixy.ptr<float>(y), *pyy = iyy.ptr<float>(y), *pm = magnitude.ptr<float>(y);
            float* pi = inv.ptr<float>(y);
            cv::Vec2f* pg = grad.ptr<cv::Vec2f>(y);
            for (int x = 0; x < g.cols; ++x) {
                pi[x] = maxMf - pm[x];
                // The chain rule applied to maxM - sqrt(Ix^2 + Iy^2 + 1), hence the minus signs.
                // With Ix = 3, Iy = 0 and Ixx = 1 the x part is -3 / 3.16 = -0.95: the inverted
                // value falls towards the stronger edge.
                pg[x] = cv::Vec2f(-(px[x] * pxx[x] + py[x] * pxy[x]) / pm[x], -(px[x] * pxy[x] + py[x] * pyy[x]) / pm[x]);
            }
        }, 16);
        out[2 * static_cast<std::size_t>(level)] = inv;
        out[2 * static_cast<std::size_t>(level) + 1] = grad;
    }
}

// --- similarity-and-gradient refinement -------------------------------------

void maximizeSimilarityAndGradient(const Pyramid& prev, const Pyramid& next, const Pyramid& gradient,
                                   const std::vector<cv::Point2f>& prevPts, std::vector<cv::Point2f>& nextPts,
                                   std::vector<unsigned char>& status, cv::Size winSize, cv::Size gradWinSize,
                                   int topLevel, double gradientWeight, cv::TermCriteria criteria)
{
    // Minimises, per point and level, the squared patch difference plus a weighted sum of squared
    // inverted gradient magnitudes. A low score thus means a window that looks like the previous
    // one and lies on a strong edge.
    const std::size_t n = prevPts.size();
    const std::size_t k = hasDerivatives(next) ? 2 : 1;
    const std::size_t top = static_cast<std::size_t>(std::max(topLevel, 0));
    if (!sameLengths(n, nextPts) || status.size() != n)
        return rejectAll(n, nextPts, status, "point, guess and status lists differ in length");
    if (topLevel < 0 || !hasDerivatives(prev) || prev.size() < 2 * top + 2 || next.size() < k * top + 1 ||
        gradient.size() < 2 * top + 2 || winSize.width < 1 || winSize.height < 1 || gradWinSize.width < 1 ||
        gradWinSize.height < 1)
        return rejectAll(n, nextPts, status, "pyramids, windows or top level do not fit");

    const int maxCount = criteriaCount(criteria, 30);
    const double epsilon = criteriaEpsilon(criteria, 1e-6);
    const int w = winSize.width, h = winSize.height, gw = gradWinSize.width, gh = gradWinSize.height;
    // Standard deviation of the Gaussian, from the shorter side with an integer half: a 5 x 7
    // window gives 0.3 * (2 - 1) + 0.8 = 1.1.
    const double sigma = 0.3 * (std::min(gw, gh) / 2 - 1) + 0.8;
    // Each kernel sums to 1, so the weights sum to w * h * gradientWeight. That puts the edge term
    // on the footing of the similarity term, which adds up w * h pixels: a 21 x 21 window with
    // gradientWeight 1 gives a total of 441.
    const cv::Mat weights = (static_cast<double>(w) * h * gradientWeight) *
                            (cv::getGaussianKernel(gh, sigma, CV_64F) * cv::getGaussianKernel(gw, sigma, CV_64F).t());
    const bool parallel = EdgeOptions::parallelization();

    for (int level = static_cast<int>(top); level >= 0; --level) {
        const std::size_t l = static_cast<std::size_t>(level);
        const View prevImg = widen(prev[2 * l], winSize), prevDer = widen(prev[2 * l + 1], winSize);
        const View nextImg = widen(next[k * l], winSize);
        const View mag = widen(gradient[2 * l], gradWinSize), magGrad = widen(gradient[2 * l + 1], gradWinSize);
        const int cn = prevImg.m.channels();
        if (nextImg.m.channels() != cn || prevDer.m.channels() != 2 * cn || nextImg.cols != prevImg.cols ||
            nextImg.rows != prevImg.rows)
            return rejectAll(n, nextPts, status, "previous and next pyramid levels differ");
        const float s = 1.f / static_cast<float>(1 << level);

        const auto body = [&](std::size_t begin, std::size_t end) {
            // Allocated inside the body so that ranges running at the same time do not share
            // scratch memory.
            std::vector<float> I(static_cast<std::size_t>(w * h * cn)), D(I.size() * 2), J(I.size());
            std::vector<float> N(static_cast<std::size_t>(gw * gh)), NG(N.size() * 2);
            for (std::size_t i = begin; i < end; ++i) {
                // Guesses come in level-0 pixels and are scaled once, at the top level; later
                // levels inherit them doubled. This stands before the status test, so lost points
                // are scaled down as well and are not scaled back up.
                if (level == static_cast<int>(top)) nextPts[i] *= s;
                if (status[i] == 0) continue;
                if (!sampleTemplate(prevImg, prevDer, prevPts[i], s, winSize, I.data(), D.data())) {
                    status[i] = 0;
                    continue;
                }
                double gxSum = 0.0, gySum = 0.0;
                for (std::size_t c = 0; c < D.size(); c += 2) {
                    gxSum += D[c];
                    gySum += D[c + 1];
                }
                const double Gx = gxSum * kScale10, Gy = gySum * kScale10;

                cv::Point2f cur = nextPts[i];
                float fx, fy;
                double step = 0.5, best = 0.0, R = 0.0, S = 0.0, Tx = 0.0, Ty = 0.0;
                for (int j = 0; j < maxCount; ++j) {
                    // The first round has no move: it scores the starting position and collects
                    // the sums from which the first direction is made.
                    cv::Point2d d(0.0, 0.0);
                    if (j > 0) {
                        // The direction comes from window totals: the summed residuals times the
                        // summed gradients, not a sum of products per pixel. Its length is then
                        // replaced by step, so only the direction counts.
                        d = -(R + S) * cv::Point2d(Gx + Tx, Gy + Ty);
                        const double len2 = d.dot(d);
                        // Written as a negation so that a NaN ends the search too, as does a
                        // vanishing direction, which could not be normalised.
                        if (!(len2 >= DBL_EPSILON)) break;
                        d *= step / std::sqrt(len2);
                    }
                    const cv::Point2d q = cv::Point2d(cur) + d;
                    const cv::Point oq = origin(q, winSize, fx, fy);
                    if (!nextImg.fits(oq, w, h)) {
                        status[i] = 0;
                        break;
                    }
                    samplePatch<uchar>(nextImg, oq, fx, fy, w, h, J.data());
                    double E = 0.0, Rs = 0.0;
                    for (std::size_t c = 0; c < I.size(); ++c) {
                        const double diff = static_cast<double>(I[c]) - J[c];
                        E += diff * diff;
                        Rs -= diff;
                    }
                    const cv::Point og = origin(q, gradWinSize, fx, fy);
                    if (!mag.fits(og, gw, gh) || !magGrad.fits(og, gw, gh)) {
                        status[i] = 0;
                        break;
                    }
                    samplePatch<float>(mag, og, fx, fy, gw, gh, N.data());
                    samplePatch<float>(magGrad, og, fx, fy, gw, gh, NG.data());
                    double A = 0.0, Ss = 0.0, Txs = 0.0, Tys = 0.0;
                    for (int r = 0; r < gh; ++r) {
                        const double* wr = weights.ptr<double>(r);
                        for (int c = 0; c < gw; ++c) {
                            const std::size_t idx = static_cast<std::size_t>(r * gw + c);
                            const double nv = N[idx];
                            A += wr[c] * nv * nv;
                            Ss += wr[c] * nv;
                            Txs += wr[c] * NG[2 * idx];
                            Tys += wr[c] * NG[2 * idx + 1];
                        }
                    }
                    const double score = E * kScale20 + A * kScale20;
                    // Only an improvement moves the point. It also refreshes the sums and lets the
                    // step grow fourfold, up to half a pixel. A failure keeps point and direction
                    // and quarters the step: 0.5, 0.125, 0.03125 and so on. With the fallback
                    // epsilon of 1e-6, ten failures in a row from 0.5 end the search.
                    if (j == 0 || score < best) {
                        if (j > 0) {
                            cur += cv::Point2f(static_cast<float>(d.x), static_cast<float>(d.y));
                            step = std::min(4.0 * step, 0.5);
                        }
                        best = score;
                        R = Rs * kScale10;
                        S = Ss * kScale10;
                        Tx = Txs * kScale10;
                        Ty = Tys * kScale10;
                    } else {
                        step /= 4.0;
                    }
                    if (step <= epsilon) break;
                }
                nextPts[i] = cur;
                // One pixel here is two on the next finer level. At level 0 the position is
                // already in the caller's units.
                if (status[i] != 0 && level > 0) nextPts[i] *= 2.f;
            }
        };
        // Either way gives the same result, because the body touches only the entries of its own
        // points and the levels still follow one another.
        if (parallel)
            Kyr::Tools::forEachRange(n, body, 1);
        else
            body(0, n);
    }
}

// --- forward-backward Lucas-Kanade ------------------------------------------

void trackFwdBwd(const Pyramid& prev, const Pyramid& next, const std::vector<cv::Point2f>& prevPts,
                 std::vector<cv::Point2f>& nextPts, std::vector<unsigned char>& status, cv::Size winSize,
                 int topLevel, double maxRoundTrip)
{
    const std::size_t n = prevPts.size();
    if (!sameLengths(n, nextPts) || next.empty())
        return rejectAll(n, nextPts, status, "point and guess lists differ in length");
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.001);
    std::vector<cv::Point2f> offsets(n);
    // Starts the way back one guessed motion away from the tracked point rather than on the known
    // answer. With previous x = 100, guess 110 and tracked 112, the offset is -10 and the backward
    // search starts at 102, so it has to find 100 by itself.
    for (std::size_t i = 0; i < n; ++i) offsets[i] = prevPts[i] - nextPts[i];
    std::vector<float> eig;
    if (!lucasKanade(prev, next, prevPts, nextPts, status, eig, winSize, topLevel, criteria, 1e-4))
        return rejectAll(n, nextPts, status, "forward tracking refused");
    std::vector<cv::Point2f> back(n);
    for (std::size_t i = 0; i < n; ++i) back[i] = nextPts[i] + offsets[i];
    std::vector<unsigned char> status2;
    if (!lucasKanade(next, prev, nextPts, back, status2, eig, winSize, topLevel, criteria, 1e-4))
        return rejectAll(n, nextPts, status, "backward tracking refused");
    // The minimum eigenvalues only say how strongly textured a point is; the
    // library's threshold has already dropped the weak ones, and strong
    // texture is no reason to lose a point.
    const double r2 = maxRoundTrip * maxRoundTrip;
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point2f e = prevPts[i] - back[i];
        // A point survives when both passes kept it, it lies in the next image and its round trip
        // closes within maxRoundTrip. Squared lengths are compared, which saves the root, and a
        // NaN error fails.
        status[i] = status[i] == 1 && status2[i] == 1 && insideImage(nextPts[i], next[0]) &&
                    static_cast<double>(e.dot(e)) <= r2;
    }
}

void trackFwdBwdOnLines(const Pyramid& prev, const Pyramid& next, const std::vector<cv::Point2f>& prevPts,
                        std::vector<cv::Point2f>& nextPts, const std::vector<cv::Vec2f>& lineDirs,
                        std::vector<unsigned char>& status, cv::Size winSize, int topLevel,
                        cv::TermCriteria criteria, double minEigThreshold)
{
    const std::size_t n = prevPts.size();
    if (!listsAgree(next, prevPts, nextPts, lineDirs))
        return rejectAll(n, nextPts, status, "point, guess and direction lists differ in length");
    // The check is symmetric: what the forward pass accepts, the backward one does.
    const int top = trackableTop(prev, next, topLevel, winSize);
    if (top < 0) return rejectAll(n, nextPts, status, refusal(1));

    // Runs of points go forwards and back together: one parallel loop instead
    // of one per pass and level.
    status.assign(n, 0);
    // Shared by the runs. Once one has failed, runs that start later do nothing, and the whole
    // list is rejected after the loop, because it then mixes tracked points with untouched
    // guesses. If several runs fail, whichever code was stored last is the one logged.
    std::atomic<int> failed{0};
    forEachRunInLibraryLoop(n, kLineFlowRun, [&](std::size_t begin, std::size_t end) {
        if (failed.load() != 0) return;
        std::vector<float> eig;
        const int code = fwdBwdRunOnLines(
            next, prevPts, nextPts, lineDirs, status, begin, end,
            [&](bool forward, const std::vector<cv::Point2f>& from, std::vector<cv::Point2f>& to,
                std::vector<unsigned char>& st) {
                return lucasKanadeFrom(forward ? prev : next, forward ? next : prev, from, to, st, eig, winSize, top,
                                       criteria, minEigThreshold);
            });
        if (code != 0) failed.store(code);
    });
    if (failed.load() != 0) rejectAll(n, nextPts, status, refusal(failed.load()));
}

// --- epipolar Lucas-Kanade ---------------------------------------------------

void trackEpipolar(const Pyramid& prev, const Pyramid& next, const std::vector<cv::Point2f>& prevPts,
                   std::vector<cv::Point2f>& nextPts, const Eigen::Matrix3d& F, double alongWeight,
                   std::vector<unsigned char>& status, std::vector<float>* errors, cv::Size winSize, int topLevel,
                   cv::TermCriteria criteria, int flags, double minEigThreshold)
{
    const std::size_t n = prevPts.size();
    const std::size_t k = hasDerivatives(next) ? 2 : 1;
    const std::size_t top = static_cast<std::size_t>(std::max(topLevel, 0));
    if (!sameLengths(n, nextPts)) return rejectAll(n, nextPts, status, "point and guess lists differ in length");
    if (topLevel < 0 || !hasDerivatives(prev) || prev.size() < 2 * top + 2 || next.size() < k * top + 1 ||
        winSize.width < 1 || winSize.height < 1)
        return rejectAll(n, nextPts, status, "pyramids, window or top level do not fit");

    const bool oneD = alongWeight == PLAIN_1D;
    const int maxCount = criteriaCount(criteria, 30);
    const double eps = criteriaEpsilon(criteria, 0.01);
    const double eps2 = eps * eps;
    const int w = winSize.width, h = winSize.height;

    status.assign(n, 1);
    if (errors) errors->assign(n, 0.f);
    // Unit directions of the epipolar lines. Scaling an image does not turn a line, so one
    // direction per point serves every level.
    std::vector<cv::Point2d> dirs(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The line l.x * x + l.y * y + l.z = 0 in the image being searched, in level-0 pixels.
        const Eigen::Vector3d l = F * Eigen::Vector3d(prevPts[i].x, prevPts[i].y, 1.0);
        const double a = l.x(), b = l.y(), c = l.z();
        if (!(std::abs(a) > 0.0 || std::abs(b) > 0.0) || !std::isfinite(c)) {
            status[i] = 0; // no line through the next image
            continue;
        }
        // A point on the line, taken where it cuts one axis; dividing by the larger coefficient
        // avoids a near-zero divisor. The line (0, 2, -100) gives q = (0, 50) and u = (-1, 0).
        const cv::Point2d q = std::abs(a) > std::abs(b) ? cv::Point2d(-c / a, 0.0) : cv::Point2d(0.0, -c / b);
        const cv::Point2d u = cv::Point2d(-b, a) * (1.0 / std::hypot(a, b));
        dirs[i] = u;
        // Bit 1 drops the guess perpendicularly onto the line: with q = (0, 50) and u = (-1, 0),
        // the guess (30, 53) has t = -30 and becomes (30, 50). Bit 2 is used further down and
        // makes `errors` report the minimum eigenvalue instead of the patch difference.
        if (flags & 1) {
            const cv::Point2d p(nextPts[i]);
            const double t = u.dot(p - q) / u.dot(u);
            const cv::Point2d on = q + t * u;
            nextPts[i] = cv::Point2f(static_cast<float>(on.x), static_cast<float>(on.y));
        }
    }
    const float toTop = 1.f / static_cast<float>(1 << top);
    for (cv::Point2f& p : nextPts) p *= toTop;

    std::vector<float> I(static_cast<std::size_t>(w * h)), D, J, along, across;
    for (int level = static_cast<int>(top); level >= 0; --level) {
        const std::size_t l = static_cast<std::size_t>(level);
        const View prevImg = widen(prev[2 * l], winSize), prevDer = widen(prev[2 * l + 1], winSize);
        const View nextImg = widen(next[k * l], winSize);
        const int cn = prevImg.m.channels();
        if (nextImg.m.channels() != cn || prevDer.m.channels() != 2 * cn)
            return rejectAll(n, nextPts, status, "previous and next pyramid levels differ");
        const std::size_t m = static_cast<std::size_t>(w * h * cn);
        I.resize(m);
        J.resize(m);
        D.resize(2 * m);
        along.resize(m);
        across.resize(m);
        const double toLevel = 1.0 / static_cast<double>(1 << level);
        for (std::size_t i = 0; i < n; ++i) {
            if (status[i] != 1) continue;
            const cv::Point2d u = dirs[i];
            if (!sampleTemplate(prevImg, prevDer, prevPts[i], toLevel, winSize, I.data(), D.data())) {
                status[i] = 0;
                continue;
            }
            float fx, fy;
            double A11 = 0.0, A12 = 0.0, A22 = 0.0;
            for (std::size_t c = 0; c < m; ++c) {
                const double ix = D[2 * c], iy = D[2 * c + 1];
                // Turns the derivative into the frame of the line: a along u, b along (u.y, -u.x).
                // The step below is put together from the same two axes, so the signs here and
                // there must change together.
                const double a = ix * u.x + iy * u.y, b = ix * u.y - iy * u.x;
                along[c] = static_cast<float>(a);
                across[c] = static_cast<float>(b);
                A11 += a * a;
                A12 += a * b;
                A22 += b * b;
            }
            A11 *= kScale20;
            A12 *= kScale20;
            A22 *= kScale20;
            const double det = A11 * A22 - A12 * A12;
            double minEig;
            bool usable;
            if (oneD) {
                // With a single unknown, the mean squared derivative along the line takes the
                // place of the smaller eigenvalue. An edge parallel to the line has almost none
                // and is refused.
                minEig = A11 / (w * h);
                usable = minEig >= minEigThreshold && A11 > 0.0;
            } else {
                const double trace = A11 + A22;
                // Smaller eigenvalue of the symmetric 2 x 2 matrix, per pixel. A11 = 5, A22 = 2,
                // A12 = 2 give trace 7, det 6 and (7 - sqrt(49 - 24)) / 2 = 1 before the division
                // by w * h. The max keeps rounding from putting a negative number under the root.
                minEig = (trace - std::sqrt(std::max(trace * trace - 4.0 * det, 0.0))) / (2.0 * w * h);
                usable = minEig >= minEigThreshold && std::abs(det) >= FLT_EPSILON;
            }
            if (!usable) {
                // Too little texture on a coarse level is no reason to lose the point: its guess
                // passes on unrefined, doubled for the next level. Only level 0 decides.
                if (level == 0)
                    status[i] = 0;
                else
                    nextPts[i] *= 2.f;
                continue;
            }
            // Written again on each usable level, so a point that survives ends with its level-0
            // value.
            if (errors && (flags & 2)) (*errors)[i] = static_cast<float>(minEig);

            cv::Point2d prevDelta(0.0, 0.0);
            for (int it = 0; it < maxCount; ++it) {
                const cv::Point oq = origin(cv::Point2d(nextPts[i]), winSize, fx, fy);
                if (!nextImg.fits(oq, w, h)) {
                    status[i] = 0;
                    break;
                }
                samplePatch<uchar>(nextImg, oq, fx, fy, w, h, J.data());
                double b1 = 0.0, b2 = 0.0;
                for (std::size_t c = 0; c < m; ++c) {
                    const double r = static_cast<double>(I[c]) - J[c];
                    b1 += r * along[c];
                    b2 += r * across[c];
                }
                // The scales cancel the gain of the derivatives. Scharr values are 32 times the
                // slope, so b carries 32 / 2^15 and A carries 32^2 / 2^20, both 1 / 1024, and
                // their quotient is a step in pixels. Changing one scale alone would stretch or
                // shrink each step.
                b1 *= kScale15;
                b2 *= kScale15;
                double da, db;
                if (oneD) {
                    da = b1 / A11;
                    db = 0.0;
                } else {
                    // Solves the 2 x 2 system by Cramer's rule, then damps its parts in every
                    // iteration: 0.9 takes 90 percent of the step along the line and 10 percent of
                    // the one across. With 1 the point moves only along the line.
                    da = (A22 * b1 - A12 * b2) / det * alongWeight;
                    db = (A11 * b2 - A12 * b1) / det * (1.0 - alongWeight);
                }
                const cv::Point2d delta = da * u + db * cv::Point2d(u.y, -u.x);
                nextPts[i] += cv::Point2f(static_cast<float>(delta.x), static_cast<float>(delta.y));
                if (delta.dot(delta) < eps2) break;
                // Catches a point that jumps to and fro between two places: steps of (0.2, -0.1)
                // and (-0.195, 0.104) nearly cancel. Taking back half of the last step leaves it
                // midway between them.
                if (it > 0 && (delta.x > 0) != (prevDelta.x > 0) && (delta.y > 0) != (prevDelta.y > 0) &&
                    std::abs(delta.x + prevDelta.x) < 0.01 && std::abs(delta.y + prevDelta.y) < 0.01) {
                    nextPts[i] -= cv::Point2f(static_cast<float>(delta.x * 0.5), static_cast<float>(delta.y * 0.5));
                    break;
                }
                prevDelta = delta;
            }
            if (status[i] != 1) continue;
            if (level > 0) {
                nextPts[i] *= 2.f;
                continue;
            }
            if (errors && !(flags & 2)) {
                // The last step moved the point after its window was last checked, so the window
                // has to be tested and sampled anew. The error is the mean absolute grey
                // difference per value, at level 0 only.
                const cv::Point oq = origin(cv::Point2d(nextPts[i]), winSize, fx, fy);
                if (!nextImg.fits(oq, w, h)) {
                    status[i] = 0;
                    continue;
                }
                samplePatch<uchar>(nextImg, oq, fx, fy, w, h, J.data());
                double sum = 0.0;
                for (std::size_t c = 0; c < m; ++c) sum += std::abs(static_cast<double>(I[c]) - J[c]);
                (*errors)[i] = static_cast<float>(sum / static_cast<double>(m));
            }
        }
    }
}

void trackFwdBwdEpipolarOnLines(const Pyramid& prev, const Pyramid& next, const std::vector<cv::Point2f>& prevPts,
                                std::vector<cv::Point2f>& nextPts, const std::vector<cv::Vec2f>& lineDirs,
                                const Eigen::Matrix3d& F, double alongWeight, std::vector<unsigned char>& status,
                                cv::Size winSize, int topLevel, cv::TermCriteria criteria, double minEigThreshold)
{
    // F gives lines in the next image for points of the previous one; its transpose gives lines in
    // the previous image for points of the next, which is what the way back needs.
    const Eigen::Matrix3d Ft = F.transpose();
    fwdBwdOnLines(next, prevPts, nextPts, lineDirs, status,
                  [&](bool forward, const std::vector<cv::Point2f>& from, std::vector<cv::Point2f>& to,
                      std::vector<unsigned char>& st) {
                      // Flags 3 has bit 1 set, so the starting points of both directions are first
                      // put on their lines; bit 2 has no effect without an error list. A refusal
                      // in there shows as zero statuses of full length, which lose the points one
                      // by one.
                      trackEpipolar(forward ? prev : next, forward ? next : prev, from, to, forward ? F : Ft,
                                    alongWeight, st, nullptr, winSize, topLevel, criteria, 3, minEigThreshold);
                      return st.size() == from.size();
                  });
}

// Splits the round-trip error into parts along and across the line direction u, which must have
// unit length for the limits to be pixels. Position along an edge is poorly determined, so 20
// pixels are allowed there but only 1 across: for u = (1, 0) an error of (15, 0.5) passes and
// (0.5, 1.5) fails.
bool roundTripOnLine(const cv::Point2f& prev, const cv::Point2f& back, const cv::Vec2f& u)
{
    const cv::Point2f e = prev - back;
    return std::abs(e.x * u[0] + e.y * u[1]) <= 20.0f && std::abs(e.y * u[0] - e.x * u[1]) <= 1.0f;
}

// --- dense flow ----------------------------------------------------------------

void trackFromDenseFlow(const cv::Mat& flow, const std::vector<cv::Point2f>& points,
                        std::vector<cv::Point2f>& nextPts, std::vector<unsigned char>& status)
{
    const std::size_t n = points.size();
    status.assign(n, 1);
    nextPts.resize(n);
    if (flow.type() != CV_32FC2) {
        rejectAll(n, nextPts, status, "the flow field is not two float channels");
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point2f p = points[i];
        const float x0 = std::floor(p.x), y0 = std::floor(p.y);
        // The interpolation also reads column x0 + 1 and row y0 + 1, so p.x must lie below cols -
        // 1: under 639 in a field 640 wide. The negated form rejects NaN as well. A point lost
        // here leaves its nextPts entry as it was.
        if (!(x0 >= 0.f && x0 < static_cast<float>(flow.cols - 1) && y0 >= 0.f &&
              y0 < static_cast<float>(flow.rows - 1))) {
            status[i] = 0;
            continue;
        }
        const int x = static_cast<int>(x0), y = static_cast<int>(y0);
        const float ax = p.x - x0, ay = p.y - y0;
        // Bilinear mean of the four surrounding flow vectors, added to the point as its motion.
        // With ax = 0.25, ay = 0 and horizontal flows of 4 and 8, the point moves by 0.75 * 4 +
        // 0.25 * 8 = 5 pixels.
        const cv::Vec2f f = (1.f - ax) * (1.f - ay) * flow.at<cv::Vec2f>(y, x) + ax * (1.f - ay) * flow.at<cv::Vec2f>(y, x + 1) +
                            (1.f - ax) * ay * flow.at<cv::Vec2f>(y + 1, x) + ax * ay * flow.at<cv::Vec2f>(y + 1, x + 1);
        nextPts[i] = p + cv::Point2f(f[0], f[1]);
    }
}

} // namespace Kyr::Edges::OptFlow
