/*
 * Computes line geometry, draws diagnostic marks and compares or samples image patches. The
 * correlation entry points check the images and place or trim the two windows; correlate then does
 * the arithmetic and relies on those checks. The sub-pixel drawing calls convert their coordinates
 * through one fixed-point helper, while clipping works on region codes that are recomputed after
 * each move of an end point.
 */
#include "src/Edges/CvHelper.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Kyr::Edges {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Folds the direction of the normal into [0, pi], because opposite normals describe the same line:
// (0, -1) gives -pi/2 + pi = pi/2, the same as (0, 1).
double normalAngle(const cv::Vec3d& line)
{
    const double a = std::atan2(line[1], line[0]);
    return a < 0.0 ? a + kPi : a;
}

// One bit per side that p lies beyond; 0 means inside. The comparisons are strict, so a point
// exactly on a bound is inside, which lets a clipped end point settle there.
int regionCode(const cv::Point2d& p, double x0, double x1, double y0, double y1)
{
    int code = 0;
    if (p.x < x0) code |= 1;
    if (p.x > x1) code |= 2;
    if (p.y < y0) code |= 4;
    if (p.y > y1) code |= 8;
    return code;
}

// OpenCV reads drawing coordinates as fixed-point numbers with shift fractional bits: with shift
// 4, 10.3 becomes 164.8 and is rounded to 165. The same shift must be passed on to cv::line.
cv::Point scaled(cv::Point2d p, int shift)
{
    const double f = static_cast<double>(1 << shift);
    return {cvRound(p.x * f), cvRound(p.y * f)};
}

} // namespace

double CvHelper::absLineAngle(const cv::Vec3d& first, const cv::Vec3d& second)
{
    // Normals at 170 and 10 degrees differ by 160, and the smaller of 160 and 180 - 160 gives 20.
    // fmod keeps the sign of its first argument, so a negative difference is lifted by pi before
    // that choice.
    double d = std::fmod(normalAngle(first) - normalAngle(second), kPi);
    if (d < 0.0) d += kPi;
    return std::min(d, kPi - d);
}

cv::Vec3d CvHelper::lineDirPosToHessianNF(const cv::Vec4f& line)
{
    const double vx = line[0], vy = line[1], x0 = line[2], y0 = line[3];
    // The last term makes the point satisfy the equation: direction (1, 0) through (3, 5) gives
    // (0, 1, -5), that is y = 5.
    return {-vy, vx, -(-vy * x0 + vx * y0)};
}

// Scales c along with a and b, so the line itself stays the same: (3, 4, 10) becomes (0.6, 0.8,
// 2). a and b must not both be zero.
void CvHelper::normalizeLine(cv::Vec3d& line)
{
    const double n = std::sqrt(line[0] * line[0] + line[1] * line[1]);
    line /= n;
}

bool CvHelper::clipLineDouble(const cv::Rect2d& r, cv::Point2d& p1, cv::Point2d& p2)
{
    if (r.width <= 0.0 || r.height <= 0.0) return false;
    const double x0 = r.x, x1 = r.x + r.width, y0 = r.y, y1 = r.y + r.height;
    // Works on copies, so that p1 and p2 change only once the whole clipping has succeeded.
    cv::Point2d a = p1, b = p2;
    int ca = regionCode(a, x0, x1, y0, y1);
    int cb = regionCode(b, x0, x1, y0, y1);
    while (ca != 0 || cb != 0) {
        // A shared bit means both ends lie beyond the same side, so nothing of the segment can be
        // inside. It also protects the divisions below: past this test the ends lie on different
        // sides of the bound in use, so their difference is not zero.
        if ((ca & cb) != 0) return false;
        const bool moveA = ca != 0;
        const int code = moveA ? ca : cb;
        cv::Point2d q;
        // One side is handled per pass. With y1 = 10, a = (0, 20) and b = (10, 0), a moves to (0 +
        // 10 * (-10) / (-20), 10) = (5, 10). The bound is assigned exactly, so that bit is clear
        // when the code is recomputed.
        if (code & 8) {
            q = {a.x + (b.x - a.x) * (y1 - a.y) / (b.y - a.y), y1};
        } else if (code & 4) {
            q = {a.x + (b.x - a.x) * (y0 - a.y) / (b.y - a.y), y0};
        } else if (code & 2) {
            q = {x1, a.y + (b.y - a.y) * (x1 - a.x) / (b.x - a.x)};
        } else {
            q = {x0, a.y + (b.y - a.y) * (x0 - a.x) / (b.x - a.x)};
        }
        if (moveA) {
            a = q;
            ca = regionCode(a, x0, x1, y0, y1);
        } else {
            b = q;
            cb = regionCode(b, x0, x1, y0, y1);
        }
    }
    p1 = a;
    p2 = b;
    return true;
}

void CvHelper::fitLine2D(const std::vector<cv::Point2f>& points, cv::Vec4f& line, int distType, double param,
                         double reps, double aeps)
{
    if (points.size() < 2) {
        const cv::Point2f p = points.empty() ? cv::Point2f() : points.front();
        line = {0.f, 0.f, p.x, p.y};
        return;
    }
    if (points.size() == 2) {
        cv::Point2f d = points[1] - points[0];
        const float n = std::sqrt(d.dot(d));
        // Equal points keep the zero difference instead of dividing by zero; (0, 0) and (3, 4)
        // give the direction (0.6, 0.8).
        if (n > 0.f) d *= 1.f / n;
        line = {d.x, d.y, points[0].x, points[0].y};
        return;
    }
    if (points.size() == 3) {
        // Each point is repeated equally often, so none gains weight over the others.
        std::vector<cv::Point2f> doubled(points);
        doubled.insert(doubled.end(), points.begin(), points.end());
        cv::fitLine(doubled, line, distType, param, reps, aeps);
        return;
    }
    cv::fitLine(points, line, distType, param, reps, aeps);
}

void CvHelper::displayCross(cv::Mat& img, cv::Point c, cv::Scalar colour, int s)
{
    cv::line(img, {c.x, c.y - s}, {c.x, c.y + s}, colour, 1, cv::LINE_8);
    cv::line(img, {c.x - s, c.y}, {c.x + s, c.y}, colour, 1, cv::LINE_8);
}

void CvHelper::displayCrossSubpix(cv::Mat& img, cv::Point2d c, const cv::Scalar& colour, int s, int thickness,
                                  int lineType, int shift)
{
    cv::line(img, scaled({c.x, c.y - s}, shift), scaled({c.x, c.y + s}, shift), colour, thickness, lineType, shift);
    cv::line(img, scaled({c.x - s, c.y}, shift), scaled({c.x + s, c.y}, shift), colour, thickness, lineType, shift);
}

void CvHelper::displayLinesegSubpix(cv::Mat& img, cv::Point2d p1, cv::Point2d p2, const cv::Scalar& colour,
                                    int thickness, int lineType, int shift)
{
    cv::line(img, scaled(p1, shift), scaled(p2, shift), colour, thickness, lineType, shift);
}

void CvHelper::displayLine(cv::Mat& img, cv::Vec3d line, const cv::Scalar& colour, int thickness, int lineType)
{
    const double a = line[0], b = line[1], c = line[2];
    if (a == 0.0 && b == 0.0) return;
    // Solves for the coordinate with the larger coefficient, so the divisor is never the zero one
    // and steep lines run from top to bottom, flat ones from side to side. (0, 1, -5) is drawn at
    // y = 5 across the full width.
    if (std::abs(b) > std::abs(a)) {
        const double x1 = img.cols - 1;
        cv::line(img, {0, cvRound(-c / b)}, {img.cols - 1, cvRound(-(a * x1 + c) / b)}, colour, thickness, lineType);
    } else {
        const double y1 = img.rows - 1;
        cv::line(img, {cvRound(-c / a), 0}, {cvRound(-(b * y1 + c) / a), img.rows - 1}, colour, thickness, lineType);
    }
}

void CvHelper::displayArrow(cv::Mat& img, cv::Point from, cv::Point to, cv::Scalar colour, double headLength)
{
    cv::line(img, from, to, colour, 1, cv::LINE_8);
    const cv::Point2d shaft(to - from);
    const double length = std::sqrt(shaft.dot(shaft));
    if (length <= 0.0) return;
    const cv::Point2d u = shaft * (1.0 / length);
    const cv::Point2d n(-u.y, u.x);
    // The head strokes are never longer than the shaft.
    const double head = std::min(headLength, length);
    // The two directions point back from the tip, one to each side. For an arrow from (0, 0) to
    // (10, 0) with head 5, the first stroke is offset by (-3.54, 3.54) and ends at (6, 4).
    for (const cv::Point2d& dir : {-u + n, -u - n}) {
        const cv::Point2d d = dir * (head / std::sqrt(dir.dot(dir)));
        cv::line(img, to, {cvRound(to.x + d.x), cvRound(to.y + d.y)}, colour, 1, cv::LINE_8);
    }
}

void CvHelper::stippledLineseg(cv::Mat& img, cv::Point p1, cv::Point p2, const cv::Scalar& colour,
                               int connectivity)
{
    const int type = img.type();
    if (type != CV_8UC1 && type != CV_8UC3) return;
    const auto byte = [](double v) { return static_cast<uchar>(static_cast<int>(v)); };
    const uchar c0 = byte(colour[0]), c1 = byte(colour[1]), c2 = byte(colour[2]);
    cv::LineIterator it(img, p1, p2, connectivity);
    // The iterator advances on skipped pixels too, so i counts positions along the line: 0 and 1
    // are drawn, 2 and 3 left, 4 and 5 drawn.
    for (int i = 0; i < it.count; ++i, ++it) {
        if (i % 4 > 1) continue;
        uchar* px = *it;
        px[0] = c0;
        if (type == CV_8UC3) {
            px[1] = c1;
            px[2] = c2;
        }
    }
}

cv::Mat CvHelper::desaturate(const cv::Mat& img)
{
    cv::Mat out;
    if (img.channels() == 1) {
        cv::cvtColor(img, out, cv::COLOR_GRAY2BGR);
    } else if (img.channels() == 3) {
        cv::Mat grey;
        cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    }
    return out;
}

// Expects windows of equal, non-zero size inside their images, and 8-bit images of one type with
// at most three channels, since the sums live in fixed arrays. A first pass finds the means, a
// second the variances and the cross sums.
float CvHelper::correlate(const cv::Mat& a, const cv::Mat& b, cv::Rect wa, cv::Rect wb)
{
    constexpr int kMaxChannels = 3;
    const int c = a.channels();
    const int n = wa.width * wa.height;
    const cv::Mat A = a(wa), B = b(wb);
    long long sumA[kMaxChannels] = {}, sumB[kMaxChannels] = {};
    for (int y = 0; y < wa.height; ++y) {
        const uchar* pa = A.ptr<uchar>(y);
        const uchar* pb = B.ptr<uchar>(y);
        for (int i = 0; i < wa.width * c; ++i) {
            // Channels are interleaved within a row, so i % c is the channel of element i.
            sumA[i % c] += pa[i];
            sumB[i % c] += pb[i];
        }
    }
    int mA[kMaxChannels], mB[kMaxChannels];
    for (int k = 0; k < c; ++k) {
        // Integer division drops the fraction: a sum of 14 over 9 pixels gives the mean 1.
        mA[k] = static_cast<int>(sumA[k] / n);
        mB[k] = static_cast<int>(sumB[k] / n);
    }
    float vA[kMaxChannels] = {}, vB[kMaxChannels] = {};
    long long cross[kMaxChannels] = {};
    for (int y = 0; y < wa.height; ++y) {
        const uchar* pa = A.ptr<uchar>(y);
        const uchar* pb = B.ptr<uchar>(y);
        for (int i = 0; i < wa.width * c; ++i) {
            const int k = i % c;
            const int da = pa[i] - mA[k], db = pb[i] - mB[k];
            vA[k] += static_cast<float>(da * da);
            vB[k] += static_cast<float>(db * db);
            cross[k] += static_cast<long long>(da) * db;
        }
    }
    float sum = 0.f;
    for (int k = 0; k < c; ++k) {
        const float sA = std::sqrt(vA[k] / static_cast<float>(n));
        const float sB = std::sqrt(vB[k] / static_cast<float>(n));
        // A flat channel would divide by zero, so it adds nothing but still counts in the final
        // divisor: identical colour windows with one flat channel score about 2/3, not 1.
        if (sA * sB != 0.f) sum += static_cast<float>(cross[k]) / (sA * sB);
    }
    return sum / static_cast<float>(c * n);
}

namespace {

bool correlatable(const cv::Mat& a, const cv::Mat& b)
{
    return !a.empty() && !b.empty() && a.depth() == CV_8U && a.type() == b.type() && a.channels() <= 3;
}

bool inside(const cv::Mat& img, const cv::Rect& r)
{
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= img.cols && r.y + r.height <= img.rows;
}

} // namespace

float CvHelper::normalizedCrossCorr(const cv::Mat& a, const cv::Mat& b, int xA, int yA, int xB, int yB, int r)
{
    const int n = 2 * r + 1;
    const cv::Rect wa(xA - r, yA - r, n, n), wb(xB - r, yB - r, n, n);
    // The order matters: correlatable rejects empty or unsuitable images before the windows are
    // compared with their sizes.
    if (r < 0 || !correlatable(a, b) || !inside(a, wa) || !inside(b, wb)) return kNoCorrelation;
    return correlate(a, b, wa, wb);
}

float CvHelper::normalizedCrossCorr(const cv::Mat& a, const cv::Mat& b, const cv::Point& pA, const cv::Point& pB,
                                    int r)
{
    return normalizedCrossCorr(a, b, pA.x, pA.y, pB.x, pB.y, r);
}

float CvHelper::normalizedCrossCorrWithClipping(const cv::Mat& a, const cv::Mat& b, int xA, int yA, int xB, int yB,
                                                int r)
{
    if (r < 0 || !correlatable(a, b)) return kNoCorrelation;
    const int n = 2 * r + 1;
    int ax = xA - r, ay = yA - r, bx = xB - r, by = yB - r;
    // Both windows lose the same columns and rows, so pixels stay paired. With r = 2, xA = 1 and
    // xB = 5, the starts are -1 and 3; cx = 1 moves them to 0 and 4 and leaves a width of 4.
    const int cx = std::max({0, -ax, -bx});
    const int cy = std::max({0, -ay, -by});
    ax += cx;
    bx += cx;
    ay += cy;
    by += cy;
    int w = n - cx, h = n - cy;
    if (w <= 0 || h <= 0) return kNoCorrelation;
    // The larger overhang on the right trims both: width 4 from column 4 of a 7-column image
    // overhangs by 1, leaving 3.
    w -= std::max({0, w + ax - a.cols, w + bx - b.cols});
    h -= std::max({0, h + ay - a.rows, h + by - b.rows});
    if (w <= 0 || h <= 0) return kNoCorrelation;
    return correlate(a, b, {ax, ay, w, h}, {bx, by, w, h});
}

float CvHelper::normalizedCrossCorrWithClipping(const cv::Mat& a, const cv::Mat& b, const cv::Point& pA,
                                                const cv::Point& pB, int r)
{
    return normalizedCrossCorrWithClipping(a, b, pA.x, pA.y, pB.x, pB.y, r);
}

bool CvHelper::getSubpix_16SC2(const cv::Mat& img, int stride, cv::Point2d p, double& gx, double& gy)
{
    const double fx0 = std::floor(p.x), fy0 = std::floor(p.y);
    // The neighbours at x + 1 and y + 1 are read even for whole coordinates, so the last column
    // and row are excluded. A NaN coordinate fails these comparisons as well.
    const bool inside = fx0 >= 0.0 && fx0 <= img.cols - 2.0 && fy0 >= 0.0 && fy0 <= img.rows - 2.0;
    if (img.type() != CV_16SC2 || stride != static_cast<int>(img.step1()) || !inside) {
        gx = gy = 0.0;
        return false;
    }
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    const double fx = p.x - fx0, fy = p.y - fy0;
    // For fractions 0.25 and 0.5 the weights are 0.375, 0.125, 0.375 and 0.125; taking the last as
    // the remainder keeps their sum at 1.
    const double w00 = (1.0 - fx) * (1.0 - fy), w10 = fx * (1.0 - fy), w01 = (1.0 - fx) * fy;
    const double w11 = 1.0 - w00 - w10 - w01;
    // Offsets count shorts, not pixels: two per pixel, so q[2] is the right neighbour's first
    // channel and q[stride] the one below.
    const short* q = img.ptr<short>() + static_cast<std::ptrdiff_t>(y0) * stride + 2 * x0;
    gx = w00 * q[0] + w10 * q[2] + w01 * q[stride] + w11 * q[stride + 2];
    gy = w00 * q[1] + w10 * q[3] + w01 * q[stride + 1] + w11 * q[stride + 3];
    return true;
}

} // namespace Kyr::Edges
