/*
 * Supplies the geometry, selection and drawing steps that the frame processing chains together,
 * plus the callbacks for transfer progress and device commands. Dots become viewing rays, the rays
 * are cut with the board plane, and the resulting points are projected into another camera, either
 * to look up the brightness there or to predict where the partner dot lies. Results refer to dots
 * by index, so the point lists keep one entry per dot even where no intersection exists. Apart
 * from the two command handlers, which set a request on the device, the routines keep no state
 * between calls; DotMarks holds only its rendered shape.
 */
#include "src/Projector/PatternCalibrationTools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nanoflann.hpp>
#include <opencv2/imgproc.hpp>

#include "src/Base/ParallelLoop.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Devices/VgOrvandine.h"

namespace Kyr::Projector {

namespace {

constexpr unsigned kWriteCalibToDevice = 53048; // IDS_PROGRESS_WRITE_CALIB_TO_DEVICE

// The predicted left positions as nanoflann's point cloud.
struct PointCloud2d {
    // Only a reference: the vector, and this object for the tree built on it, must outlive the
    // searches.
    const std::vector<cv::Point2f>& pts;
    std::size_t kdtree_get_point_count() const { return pts.size(); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return dim == 0 ? pts[i].x : pts[i].y; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        // False makes nanoflann compute the bounding box from the points itself.
        return false;
    }
};
using KdTree2d = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PointCloud2d>, PointCloud2d, 2,
                                                     unsigned>;

// Stops the radius search at the second hit: a right dot with two
// candidates is dropped whatever else lies in the circle.
class AtMostTwo {
public:
    explicit AtMostTwo(float radius2) : m_radius2(radius2) {}
    bool full() const { return m_count >= 2; }
    std::size_t size() const { return m_count; }
    // Stays at the full radius instead of shrinking to the nearest hit, because the number of hits
    // decides, not the closest one. The value is squared, as are the distances of the L2 adaptor.
    float worstDist() const { return m_radius2; }
    void init() { m_count = 0; }
    bool addPoint(float dist, unsigned index)
    {
        // Strictly smaller, so a point exactly on the circle is no hit.
        if (dist < m_radius2) {
            if (m_count == 0)
                m_first = index;
            ++m_count;
        }
        // Returning false ends the tree search.
        return m_count < 2;
    }
    unsigned first() const { return m_first; }

private:
    float m_radius2;
    std::size_t m_count = 0;
    unsigned m_first = 0;
};

} // namespace

void eepromAccessCb(VgOrvandineBaseMemory::EepromAccessCallbackData& data)
{
    const int done = data.transferred, total = data.requested;
    // Whole kB by integer division: 204800 of 300000 bytes is posted as 200 of 292, and a transfer
    // below 1024 bytes as 0 of 0.
    if (done == total || done % 100 == 0)
        postProgressMessageRes(L"pie:", kWriteCalibToDevice, done / 1024, total / 1024);
    if (done == total)
        KYR_LOG(5, L"Transferred %d of %d bytes to/from device memory.", done, total);
}

void nextFrameCB(int, void* device)
{
    KYR_LOG(5, L" Button clicked - skip frame");
    static_cast<VgOrvandine*>(device)->tryNextFrame(true);
}

void useFrameCB(int, void* device)
{
    KYR_LOG(5, L" Button pressed - use frame");
    static_cast<VgOrvandine*>(device)->useFrame(true);
}

std::vector<cv::Point3f> planeIntersections(const Tamv6m2p4i30t0::CameraSensor& camera,
                                            const std::vector<cv::Point2f>& dots, const cv::Vec3d& p,
                                            const cv::Vec3d& n)
{
    std::vector<cv::Point3f> dirs;
    std::vector<cv::Point3f> out;
    out.reserve(dots.size());
    if (dots.empty())
        return out;
    Tools::mapInChunks(dots, dirs, [&](const auto& chunk, auto& rays) { camera.rayReconstruction(chunk, rays, true); });
    const cv::Vec3d c = camera.center();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const cv::Point3f& d : dirs) {
        const cv::Vec3d dir(d.x, d.y, d.z);
        const double nd = n.dot(dir);
        // A nearly parallel ray would divide by almost zero. The NaN entry keeps out[i] belonging
        // to dots[i], which the callers rely on.
        if (std::abs(nd) < 5e-9) {
            out.emplace_back(nan, nan, nan);
            continue;
        }
        // Solves n.(c + t dir) = n.p for t. With c = (0,0,0), n = (0,0,1), p = (0,0,2) and dir =
        // (0.1,0,1), t is 2 and the point (0.2,0,2). The length of dir cancels out.
        const cv::Vec3d x = c + (n.dot(p) - n.dot(c)) / nd * dir;
        out.emplace_back(static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]));
    }
    return out;
}

bool getPointsOnWhiteAreas(const VgCaptureCalibration& calibration, const cv::Mat& image,
                           std::vector<cv::Point2f> dots0, const cv::Vec3d& p, const cv::Vec3d& n,
                           std::vector<cv::Point2f> dots1, std::vector<int>& onWhite0, std::vector<int>& onWhite1,
                           const std::vector<std::vector<cv::Point>>& contours)
{
    const auto colour = calibration.calibration(VgCaptureCalibration::kColor);
    const auto cam0 = calibration.calibration(VgCaptureCalibration::kIr0);
    const auto cam1 = calibration.calibration(VgCaptureCalibration::kIr1);
    // With an input missing nothing is selected: the lists stay as they were and the result is
    // still true.
    if (image.empty() || contours.empty() || !colour || !cam0 || !cam1)
        return true;
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    cv::drawContours(mask, contours, 0, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    cv::Mat grey, bright;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else
        grey = image.clone();
    // Stretches the grey values inside the outline to 0..255, so the threshold of 90 is relative
    // to the board's own contrast. With board values from 20 to 220, grey 90 becomes 89 and stays
    // dark, while 91 becomes 91 and counts as bright.
    cv::normalize(grey, grey, 0, 255, cv::NORM_MINMAX, -1, mask);
    cv::threshold(grey, bright, 90, 255, cv::THRESH_BINARY);
    // Takes 3 pixels off the rim of every bright area, so dots close to a dark print are left out.
    cv::erode(bright, bright, cv::getStructuringElement(cv::MORPH_RECT, {7, 7}), {-1, -1}, 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    // Pixels outside the outline were not normalised and may have passed the threshold; the
    // minimum removes them.
    cv::min(mask, bright, mask);

    const auto select = [&](const Tamv6m2p4i30t0::CameraSensor& cam, const std::vector<cv::Point2f>& dots,
                            std::vector<int>& out) {
        const std::vector<cv::Point3f> points = planeIntersections(cam, dots, p, n);
        std::vector<cv::Point2f> projected;
        if (points.empty())
            return;
        Tools::mapInChunks(points, projected,
                           [&](const auto& chunk, auto& pixels) { colour->projectPoints(chunk, pixels, true, false); });
        for (std::size_t i = 0; i < projected.size(); ++i) {
            // Dots without a plane point arrive as NaN and must be skipped before the conversion
            // to int.
            if (!std::isfinite(projected[i].x) || !std::isfinite(projected[i].y))
                continue;
            const int x = static_cast<int>(projected[i].x), y = static_cast<int>(projected[i].y);
            if (x >= 0 && x < image.cols && y >= 0 && y < image.rows && mask.at<std::uint8_t>(y, x) != 0)
                out.push_back(static_cast<int>(i));
        }
    };
    // The two selections only read the mask and write to separate lists, so they can run side by
    // side.
    Tools::invokeBoth([&] { select(*cam0, dots0, onWhite0); }, [&] { select(*cam1, dots1, onWhite1); });
    return true;
}

std::vector<DotPair> pairDots(const std::vector<cv::Point2f>& predictedLeft, const std::vector<cv::Point2f>& right,
                              double radius)
{
    std::vector<DotPair> pairs;
    if (predictedLeft.empty() || right.empty())
        return pairs;
    const PointCloud2d cloud{predictedLeft};
    KdTree2d tree(2, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    // Squared to match the tree's distances. For radius 2 the limit is 4: one prediction 1.5 px
    // away (2.25) gives a pair, a second one at 1.9 px (3.61) makes the dot ambiguous.
    const float r2 = static_cast<float>(radius * radius);
    for (std::size_t j = 0; j < right.size(); ++j) {
        const float q[2] = {right[j].x, right[j].y};
        AtMostTwo hits(r2);
        tree.findNeighbors(hits, q, nanoflann::SearchParams(32, 0.0f, false));
        if (hits.size() == 1)
            pairs.push_back({static_cast<int>(hits.first()), static_cast<int>(j)});
    }
    return pairs;
}

// The margin leaves room for line width and smoothing: radius 3 with thickness 1 gives m_half 6
// and a 13 x 13 raster. cv::FILLED is negative and counts as thickness 1.
DotMarks::DotMarks(int radius, int thickness, int lineType)
    : m_radius(radius), m_thickness(thickness), m_lineType(lineType), m_half(radius + std::max(thickness, 1) + 2)
{
    cv::Mat coverage = cv::Mat::zeros(2 * m_half + 1, 2 * m_half + 1, CV_8UC1);
    cv::circle(coverage, {m_half, m_half}, radius, cv::Scalar(255), thickness, lineType);
    for (int y = 0; y < coverage.rows; ++y)
        for (int x = 0; x < coverage.cols; ++x)
            if (const int c = coverage.at<std::uint8_t>(y, x); c > 0)
                m_taps.push_back({x - m_half, y - m_half, c});
}

void DotMarks::draw(cv::Mat& image, const cv::Point2f& centre, const cv::Scalar& colour) const
{
    if (image.type() != CV_8UC3 || !std::isfinite(centre.x) || !std::isfinite(centre.y))
        return;
    const cv::Point c(cvRound(centre.x), cvRound(centre.y));
    // Sends marks near the border to cv::circle, which clips; the loop below has no bounds check.
    // With m_half 6 and 640 columns, x from 6 to 633 takes the fast way.
    if (c.x < m_half || c.y < m_half || c.x + m_half >= image.cols || c.y + m_half >= image.rows) {
        cv::circle(image, c, m_radius, colour, m_thickness, m_lineType);
        return;
    }
    const int bgr[3] = {cv::saturate_cast<std::uint8_t>(colour[0]), cv::saturate_cast<std::uint8_t>(colour[1]),
                        cv::saturate_cast<std::uint8_t>(colour[2])};
    for (const Tap& t : m_taps) {
        std::uint8_t* px = image.ptr<std::uint8_t>(c.y + t.dy) + 3 * (c.x + t.dx);
        const int keep = 255 - t.coverage;
        // Weighted mean with rounding: old value 100, colour 255 and coverage 128 give 178.
        for (int k = 0; k < 3; ++k)
            px[k] = static_cast<std::uint8_t>((px[k] * keep + bgr[k] * t.coverage + 127) / 255);
    }
}

void DotMarks::draw(cv::Mat& image, const std::vector<cv::Point2f>& centres, const cv::Scalar& colour) const
{
    for (const cv::Point2f& c : centres)
        draw(image, c, colour);
}

bool nearBoardPlane(const cv::Point3f& point, const cv::Vec3d& n, double d)
{
    // The absolute value makes the direction of the normal irrelevant. At d = 0.8 the limit is
    // 0.01 m, at d = 2 it is 0.04 m. A NaN point fails the comparison and is rejected.
    const double distance = std::abs(n.dot(cv::Vec3d(point.x, point.y, point.z)));
    return std::abs(distance - d) < std::max(0.01, 0.01 * d * d);
}

} // namespace Kyr::Projector
