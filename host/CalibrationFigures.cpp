/*
 * Measures how far a made calibration lies from the true one and formats such figures as text. The
 * projection and stereo figures rest on the same kind of test points: pixels of a grid over the
 * true camera's image are carried out along its true rays to several depths, and the made
 * calibration must then find them again by projection or by triangulation. Distances and angles
 * are computed in metres and radians and scaled by 1e3 for the results. A missing sensor or table
 * leads to a skipped channel or an empty optional, not to an error figure.
 */
#include "CalibrationFigures.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace KyrHost {

namespace {

using Sensor = VgCaptureCalibration::SensorPtr;

}  // namespace

// The angle from the rotation's antisymmetric part (2 sin) and its trace
// (1 + 2 cos): exact down to the smallest turns, where OpenCV's Rodrigues
// answers 0 below 1e-5 rad.
double turnBetween(const cv::Matx33d& a, const cv::Matx33d& b)
{
    // The rotation left over between the two orientations, the identity when they agree. For a
    // quarter turn about z, twoSin is 2 and twoCos is 0, so atan2 gives pi/2. The common factor 2
    // cancels, and since hypot is never negative the angle stays within 0 to pi.
    const cv::Matx33d r = a * b.t();
    const double twoSin = std::hypot(r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1));
    const double twoCos = r(0, 0) + r(1, 1) + r(2, 2) - 1.0;
    return std::atan2(twoSin, twoCos);
}

namespace {

void poseErrors(const Tamv6m2p4i30t0::CameraSensor& made, const Tamv6m2p4i30t0::CameraSensor& truth, CameraErrors& e)
{
    e.centreMm = cv::norm(made.center() - truth.center()) * 1e3;
    e.turnMrad = turnBetween(made.rotation(), truth.rotation()) * 1e3;
}

// The whole image: a grid from the first to the last pixel of each axis,
// edges and corners included, about every 40 pixels.
std::vector<cv::Point2d> imageGrid(cv::Size size)
{
    // A width of 640 gives 679 / 40 + 1 = 17 columns, 639 / 16 = 39.9 pixels apart. At least two
    // are kept because the spacing divides by columns - 1.
    const int columns = std::max(2, (size.width + 39) / 40 + 1), rows = std::max(2, (size.height + 39) / 40 + 1);
    std::vector<cv::Point2d> pixels;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            pixels.emplace_back((size.width - 1.0) * i / (columns - 1), (size.height - 1.0) * j / (rows - 1));
    return pixels;
}

// Device-frame points on the true viewing rays of the grid pixels, at the
// working depths 0.3 to 1.2 m; `expected` receives each point's grid pixel.
std::vector<cv::Point3d> pointsSeenBy(const Tamv6m2p4i30t0::CameraSensor& truth, std::vector<cv::Point2d>& expected)
{
    const std::vector<cv::Point2d> pixels = imageGrid(truth.imageSize());
    std::vector<cv::Point2d> normalised;
    truth.undistortPoints(pixels, normalised);
    const cv::Matx33d Rt = truth.rotation().t();
    const cv::Vec3d centre = truth.center();
    std::vector<cv::Point3d> points;
    expected.clear();
    // Seven depths, 0.15 m apart; the extra 0.0001 keeps the 1.2 m step in spite of rounding in
    // the repeated addition.
    for (double depth = 0.3; depth <= 1.2001; depth += 0.15)
        for (std::size_t k = 0; k < pixels.size() && k < normalised.size(); ++k) {
            // A pixel whose undistortion has no finite result is left out of both lists, so that
            // points and `expected` stay matched by index.
            if (!std::isfinite(normalised[k].x) || !std::isfinite(normalised[k].y)) continue;
            // The normalised ray has z = 1, so `depth` is measured along the camera's axis, not
            // along the ray. The transposed rotation and the centre then take the point from the
            // camera into the device frame.
            const cv::Vec3d p = Rt * (cv::Vec3d(normalised[k].x, normalised[k].y, 1.0) * depth) + centre;
            points.emplace_back(p[0], p[1], p[2]);
            expected.push_back(pixels[k]);
        }
    return points;
}

void projectionErrors(const Tamv6m2p4i30t0::CameraSensor& made, const Tamv6m2p4i30t0::CameraSensor& truth,
                      CameraErrors& e)
{
    if (truth.imageSize().area() <= 0) return;
    std::vector<cv::Point2d> expected, projected;
    const std::vector<cv::Point3d> points = pointsSeenBy(truth, expected);
    // The truth maps each point to its grid pixel by construction, so the distance from that pixel
    // is the made camera's error alone.
    made.projectPoints(points, projected);
    double sum = 0.0;
    int n = 0;
    for (std::size_t i = 0; i < projected.size() && i < expected.size(); ++i) {
        const double d = cv::norm(projected[i] - expected[i]);
        sum += d * d;
        e.projectionMax = std::max(e.projectionMax, d);
        ++n;
    }
    e.projectionRms = n ? std::sqrt(sum / n) : 0.0;
}

} // namespace

std::vector<CameraErrors> cameraErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth)
{
    std::vector<CameraErrors> all;
    for (const int channel : {VgCaptureCalibration::kColor, VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1}) {
        const Sensor m = made.calibration(channel), t = truth.calibration(channel);
        if (!m || !t) continue;
        cv::Mat Km, Dm, Kt, Dt;
        // A channel that either side lacks or cannot fit is skipped, so the list can be shorter
        // than three; identify entries by `channel`, not by position.
        if (!m->getBestFitCVModel(Km, Dm) || !t->getBestFitCVModel(Kt, Dt)) continue;
        CameraErrors e;
        e.channel = channel;
        e.fx = Km.at<double>(0, 0) - Kt.at<double>(0, 0);
        e.fy = Km.at<double>(1, 1) - Kt.at<double>(1, 1);
        e.cx = Km.at<double>(0, 2) - Kt.at<double>(0, 2);
        e.cy = Km.at<double>(1, 2) - Kt.at<double>(1, 2);
        poseErrors(*m, *t, e);
        projectionErrors(*m, *t, e);
        all.push_back(e);
    }
    return all;
}

std::optional<BeamErrors> beamErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth)
{
    const Vek_1_1::String key(L"laser_beams");
    const cv::Mat a = made.getCustomMatrix(key), b = truth.getCustomMatrix(key);
    // Rows are compared by index, so the counts must agree. Columns 1 and 2 are read as doubles,
    // hence the minimum of three columns; the empty check also keeps the divisions and e.back()
    // below valid.
    if (a.empty() || b.empty() || a.rows != b.rows || a.cols < 3 || b.cols < 3) return std::nullopt;
    std::vector<double> e;
    for (int k = 0; k < a.rows; ++k)
        e.push_back(std::hypot(a.at<double>(k, 1) - b.at<double>(k, 1), a.at<double>(k, 2) - b.at<double>(k, 2)));
    BeamErrors r;
    r.rows = a.rows;
    double sum = 0.0;
    for (const double v : e) sum += v * v;
    r.rms = std::sqrt(sum / static_cast<double>(e.size()));
    std::sort(e.begin(), e.end());
    // The index stays below the size for any non-empty list: 8000 beams give 7600, a single beam
    // gives 0.
    r.p95 = e[e.size() * 95 / 100];
    r.max = e.back();
    return r;
}

std::optional<CameraErrors> projectorErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth)
{
    const Sensor m = made.calibration(VgCaptureCalibration::kProjector);
    const Sensor t = truth.calibration(VgCaptureCalibration::kProjector);
    if (!m || !t) return std::nullopt;
    CameraErrors e;
    e.channel = VgCaptureCalibration::kProjector;
    // Only the pose is compared; the intrinsics and projection fields keep their 0 and are not
    // measurements here.
    poseErrors(*m, *t, e);
    return e;
}

namespace {

using Ray = std::pair<cv::Vec3d, cv::Point3d>; // a camera's centre and a viewing direction

// The midpoint of the shortest segment between two rays; nothing for parallel ones.
std::optional<cv::Vec3d> midpoint(const Ray& a, const Ray& b)
{
    const cv::Vec3d da(a.second), db(b.second);
    const cv::Vec3d w = a.first - b.first;
    const double aa = da.dot(da), ab = da.dot(db), bb = db.dot(db);
    const double denominator = aa * bb - ab * ab;
    // The denominator is aa * bb times the squared sine of the angle between the rays, so the
    // limit is relative and does not depend on the directions' lengths. It rejects angles below
    // about 1e-6 rad, and the negated comparison also rejects NaN.
    if (!(std::abs(denominator) > 1e-12 * aa * bb)) return std::nullopt;
    // s and t are the positions along the two rays where they come closest; the result lies
    // halfway between those two points.
    const double s = (ab * db.dot(w) - bb * da.dot(w)) / denominator;
    const double t = (aa * db.dot(w) - ab * da.dot(w)) / denominator;
    return 0.5 * ((a.first + s * da) + (b.first + t * db));
}

} // namespace

std::optional<StereoErrors> stereoErrors(const VgCaptureCalibration& made, const VgCaptureCalibration& truth)
{
    const Sensor m0 = made.calibration(VgCaptureCalibration::kIr0), m1 = made.calibration(VgCaptureCalibration::kIr1);
    const Sensor t0 = truth.calibration(VgCaptureCalibration::kIr0), t1 = truth.calibration(VgCaptureCalibration::kIr1);
    if (!m0 || !m1 || !t0 || !t1 || t1->imageSize().area() <= 0) return std::nullopt;
    std::vector<cv::Point2d> pixels0, pixels1;
    const std::vector<cv::Point3d> points = pointsSeenBy(*t0, pixels0);
    t1->projectPoints(points, pixels1);
    std::vector<cv::Point3d> rays0, rays1;
    // The pixels come from the true cameras but the rays from the made ones, so any disagreement
    // between the calibrations shows up as a displaced point.
    m0->rayReconstruction(pixels0, rays0);
    m1->rayReconstruction(pixels1, rays1);
    const cv::Rect inside(0, 0, t1->imageSize().width, t1->imageSize().height);
    const cv::Vec3d axis = t0->rotation().t() * cv::Vec3d(0, 0, 1), origin = t0->center();
    StereoErrors e;
    double sum = 0.0, madeTrue = 0.0, trueTrue = 0.0;
    for (std::size_t k = 0; k < points.size() && k < rays0.size() && k < rays1.size(); ++k) {
        // The points were chosen from the first camera's image, so those that fall outside the
        // second one's are dropped.
        if (!inside.contains(cv::Point(static_cast<int>(pixels1[k].x), static_cast<int>(pixels1[k].y)))) continue;
        const auto p = midpoint({m0->center(), rays0[k]}, {m1->center(), rays1[k]});
        if (!p) continue;
        const cv::Vec3d q(points[k].x, points[k].y, points[k].z);
        sum += (*p - q).dot(*p - q);
        // Both depths are measured from the true first camera along its true axis, so a shift of
        // the made camera counts as depth error too.
        const double dm = (*p - origin).dot(axis), dt = (q - origin).dot(axis);
        madeTrue += dm * dt;
        trueTrue += dt * dt;
        ++e.points;
    }
    if (e.points == 0) return std::nullopt;
    e.rmsMm = std::sqrt(sum / e.points) * 1e3;
    // The s that minimises the sum of (dm - s * dt) squared; made depths all 0.1 % too long give
    // 1.001.
    e.depthScale = madeTrue / trueTrue;
    return e;
}

std::optional<double> infraredBaselineMm(const VgCaptureCalibration& calibration)
{
    const Sensor a = calibration.calibration(VgCaptureCalibration::kIr0);
    const Sensor b = calibration.calibration(VgCaptureCalibration::kIr1);
    if (!a || !b) return std::nullopt;
    return cv::norm(a->center() - b->center()) * 1e3;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    // snprintf cuts off text longer than 63 characters instead of writing past the buffer.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string significant(double value, int digits)
{
    if (!std::isfinite(value) || value == 0.0) return fixed(value, 0);
    // The power of ten of the leading digit: 0.0531 gives -2, hence 3 - 1 + 2 = 4 decimals for
    // three digits. The clamp means 12345 keeps all its integer digits, and no value gets more
    // than 12 decimals.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(value))));
    std::string text = fixed(value, std::clamp(digits - 1 - magnitude, 0, 12));
    // Rounding up to the next power of ten leaves one digit too many.
    if (std::abs(std::stod(text)) >= std::pow(10.0, magnitude + 1) && digits - 2 - magnitude >= 0)
        text = fixed(value, std::clamp(digits - 2 - magnitude, 0, 12));
    // For example, 9.996 to three digits first becomes 10.00, which reaches 10, and is formatted
    // again as 10.0. 999.6 becomes 1000 and stays so, as there is no decimal left to drop.
    return text;
}

} // namespace KyrHost
