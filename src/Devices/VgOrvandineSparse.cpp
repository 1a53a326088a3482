// The scanner's sparse 3-D channel: laser dots found in both infrared images,
// triangulated against the projector's beams, checked for unsafe points and
// placed in the colour image; the per-dot intensities for the exposure control.
#include "src/Devices/VgOrvandine.h"

#include "src/Base/OptionAccess.h"
#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"
#include "src/Reconstruction/laserdot_detector_2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

using Tamv6m2p4i30t0::AttrContainer;
using Tamv6m2p4i30t0::StatisticVal;
using Tamv6m2p4i30t0::StatisticValSet;
using Vek_1_1::String;

namespace {

constexpr int kMinPoints = 10; // fewer triangulated points fall back to stereo

// Null options leave the defaults of LaserDotDetectorSettings in place. Nothing is range-checked
// here; findDots catches what the detector throws on bad values.
laserdot_detector_2d::Params detectorParams(AttrContainer* options, bool splitRingTest)
{
    LaserDotDetectorSettings s;
    if (options) {
        AttrContainer& o = *options;
        using S = LaserDotDetectorSettings;
        s.minPeak = getOptionValue<int>(o, S::kMinPeak);
        s.ringContrastFactor = getOptionValue<double>(o, S::kRingContrast);
        s.neighbourFactor = getOptionValue<double>(o, S::kNeighbour);
        s.subpixelPatchSize = getOptionValue<int>(o, S::kPatchSize);
        s.blurSize = getOptionValue<int>(o, S::kBlurSize);
        s.blurSigma = getOptionValue<double>(o, S::kBlurSigma);
        s.ringInner = getOptionValue<int>(o, S::kRingInner);
        s.ringOuter = getOptionValue<int>(o, S::kRingOuter);
    }
    return s.params(splitRingTest);
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain cast would cut them to
// 2 and -2.
std::int32_t roundedValue(float v)
{
    return static_cast<std::int32_t>(std::lround(v));
}

// The bright flag of a sparse row: an integer in the float cell's bits.
std::int32_t cellBits(float cell)
{
    std::int32_t bits = 0;
    // Copying the bytes keeps the exact pattern that bitsCell stored. A cast would convert the
    // number instead, and a stored 1 would read back as 0.
    std::memcpy(&bits, &cell, sizeof bits);
    return bits;
}

// Inverse of cellBits. The integer 1 becomes a tiny float of about 1.4e-45, not 1.0f, so a reader
// has to look at the bits and not at the number.
float bitsCell(std::int32_t bits)
{
    float cell = 0.0f;
    std::memcpy(&cell, &bits, sizeof cell);
    return cell;
}

} // namespace

// True only if both images gave at least one dot, because a point needs a dot from each. A caught
// exception clears the dot lists but not values0 and values1, so the values mean nothing after a
// false return.
bool VgOrvandine::findDots(const cv::Mat& ir0, const cv::Mat& ir1, std::vector<cv::Point2f>& dots0,
                           std::vector<cv::Point2f>& dots1, bool splitRingTest, std::vector<cv::Vec6f>* values0,
                           std::vector<cv::Vec6f>* values1, AttrContainer* options)
{
    const laserdot_detector_2d::Params params = detectorParams(options, splitRingTest);
    try {
        // One index per image, so the two searches can run side by side. Each index builds its own
        // detector and writes only its own outputs; the parameters are shared but constant.
        Kyr::Tools::forEachRange(2, [&](std::size_t begin, std::size_t end) {
            for (int i = static_cast<int>(begin); i != static_cast<int>(end); ++i) {
                laserdot_detector_2d detector(i == 0 ? ir0 : ir1, params);
                detector.find_dots(i == 0 ? dots0 : dots1, i == 0 ? values0 : values1);
            }
        }, 1);
    } catch (const std::exception& e) {
        // Bad dot options (an even blur size, a ring that is no ring).
        KYR_LOG(1, L"Laser-dot detection refused its options: %hs", e.what());
        // One list may already be filled when the search in the other image throws, so both are
        // emptied.
        dots0.clear();
        dots1.clear();
        return false;
    }
    return !dots0.empty() && !dots1.empty();
}

// A missing Laserdots object, a projector that is switched off, an image without dots or fewer
// than ten points all lead to retrieveSparse3DStereo. A failed replay scale check does not: it
// returns false with an empty out.
bool VgOrvandine::retrieveSparse3D(cv::Mat& ir0, cv::Mat& ir1, cv::Mat& colour, cv::Mat& out,
                                   std::vector<DotInfo>* info0, std::vector<DotInfo>* info1, std::vector<DotInfo>*)
{
    VgOrvandineReconstruction::Laserdots* r = reconstructor->laserdots();
    if (!r || !optionBool(L"IRProjector"))
        return retrieveSparse3DStereo(ir0, ir1, colour, out);

    const bool replay = !isLiveStream();
    std::vector<cv::Point2f> dots0, dots1;
    std::vector<cv::Vec6f> values0, values1;
    if (!findDots(ir0, ir1, dots0, dots1, replay, &values0, &values1, &options()))
        return retrieveSparse3DStereo(ir0, ir1, colour, out);

    std::vector<cv::Point3f> points;
    std::vector<std::int32_t> flags;
    if (r->triangulatePoints(dots0, dots1, points, flags, false) == 0 || points.size() < kMinPoints)
        return retrieveSparse3DStereo(ir0, ir1, colour, out);

    // This has to come before the points are marked and reported, because its retry passes points
    // and flags to a second triangulation. Marks set earlier would not belong to the new points.
    if (replay && !replayScaleChecked && !checkReplayScale(*r, dots0, dots1, points, flags)) {
        out.release();
        return false;
    }

    if (r->hasGoodWavelengthScale()) {
        const float t = retrievedFrameLaserTemperature();
        const double s = reconstructor->wavelengthScale();
        // All limits are exclusive, and the two values are updated together or not at all. A
        // temperature of 0 or 40, or a scale of 1.02, leaves the previous pair for
        // setWavelengthAndTemperatureInfoToDevice.
        if (t > 0.0f && t < 40.0f && s > 0.98 && s < 1.02) {
            lastTemperature = t;
            lastWavelengthScale = static_cast<float>(s);
        }
    }

    // Marking works on the flags alone. The points keep their indices, which fillDotInfo still
    // needs, and colorizePoints does the dropping.
    r->markUnsafePoints(unsafeChecks(), ir0, ir1, values0, values1, flags);
    if (info0 && info1)
        fillDotInfo(*r, values0, values1, flags, *info0, *info1);
    colorizePoints(colour, points, flags, out);
    return true;
}

// Runs for each replayed frame until one has enough points, which sets replayScaleChecked. It
// returns false only if the retry finds nothing. A retry with some points but too few is accepted
// for this frame, and the next frame is checked again.
bool VgOrvandine::checkReplayScale(VgOrvandineReconstruction::Laserdots& r, const std::vector<cv::Point2f>& dots0,
                                   const std::vector<cv::Point2f>& dots1, std::vector<cv::Point3f>& points,
                                   std::vector<std::int32_t>& flags)
{
    const int n = static_cast<int>(std::min(dots0.size(), dots1.size()));
    const int minPts = optionInt(L"WaveLengthCompensationMinPts");
    // Takes 30 percent of the larger of the dot count and the option. With 150 and 200 dots and an
    // option of 100, n is 150 and 45 points are needed; with bright beams only, 4.5 is cut to 4.
    double threshold = (minPts <= n ? n : minPts) * 0.3;
    if (r.brightOnly())
        threshold /= 10.0;
    const auto needed = static_cast<std::size_t>(threshold);
    if (points.size() >= needed) {
        replayScaleChecked = true;
        return true;
    }
    // Too few points for the scale: search the wavelength in depth.
    if (r.triangulatePoints(dots0, dots1, points, flags, true) == 0)
        return false;
    replayScaleChecked = points.size() > needed;
    return true;
}

VgOrvandineReconstruction::UnsafeChecks VgOrvandine::unsafeChecks() const
{
    // The options are read on each call, so a changed option takes effect with the next frame.
    VgOrvandineReconstruction::UnsafeChecks checks;
    checks.peak = optionBool(L"MarkUnsafePeak");
    checks.radius = optionBool(L"MarkUnsafeRadius");
    checks.credibility = optionBool(L"MarkUnsafeCredibility");
    checks.aggressiveBrightOnly = optionBool(L"MarkUnsafeBright");
    checks.patch = optionBool(L"MarkUnsafePatch");
    checks.projectionError = optionBool(L"MarkUnsafeProjectionError");
    checks.noNeighbour = optionBool(L"MarkNoNeighborPoints");
    return checks;
}

// Both lists get their entry for a point together, so info0[k] and info1[k] describe the same
// point. Points with a dot index outside the values are skipped, so k is not the point's index.
void VgOrvandine::fillDotInfo(const VgOrvandineReconstruction::Laserdots& r, const std::vector<cv::Vec6f>& values0,
                              const std::vector<cv::Vec6f>& values1, const std::vector<std::int32_t>& flags,
                              std::vector<DotInfo>& info0, std::vector<DotInfo>& info1)
{
    info0.clear();
    info1.clear();
    for (const VgOrvandineReconstruction::PointDots& p : r.pointDots()) {
        if (p.dot0 < 0 || p.dot0 >= static_cast<int>(values0.size()) || p.dot1 < 0 ||
            p.dot1 >= static_cast<int>(values1.size()))
            continue;
        // A point index beyond the end of flags counts as not bright, which avoids reading past
        // the list.
        const bool bright =
            p.point < static_cast<int>(flags.size()) && (flags[p.point] & VgOrvandineReconstruction::kBrightBeam);
        const cv::Vec6f& v0 = values0[p.dot0];
        const cv::Vec6f& v1 = values1[p.dot1];
        info0.push_back({roundedValue(v0[0]), roundedValue(v0[4]), bright});
        info1.push_back({roundedValue(v1[0]), roundedValue(v1[4]), bright});
    }
}

// Projects the points into the colour camera and writes one row of nine floats per accepted point:
// image position in cells 0 and 1, the 3-D point in 2 to 4, zeros in 5 to 7 and the bright flag's
// bits in 8. Only the size of the colour image is used.
void VgOrvandine::colorizePoints(cv::Mat& colour, std::vector<cv::Point3f>& points, std::vector<std::int32_t>& flags,
                                 cv::Mat& out)
{
    const auto sensor = deviceCalibration.calibration(VgCaptureCalibration::kColor);
    if (!sensor) {
        KYR_LOG(1, L"The calibration has no colour camera: no sparse points.");
        out.create(0, 9, CV_32F);
        return;
    }
    std::vector<cv::Point2f> image;
    sensor->projectPoints(points, image, true, false);

    // Flags count only if there is one for each point. Otherwise no point is dropped for its flags
    // and each row is written as not bright.
    const bool haveFlags = flags.size() == points.size();
    const int useBright = haveFlags ? optionInt(L"UseBrightBeams") : 1;
    double minDist = getAttrValue<double>(deviceParameters.get(), String(L"OrvandineMinDist"), 0.5);
    // Only a forced distance above zero replaces the device's value, or the 0.5 used when the
    // device has none.
    if (const double forced = optionDouble(L"ForceOrvandineMinDist"); forced > 0.0)
        minDist = forced;
    // Keeps the rounded position inside the image: with 640 columns the limit is 639.49, which
    // still rounds to the last column, 639.
    const float maxX = static_cast<float>(colour.cols - 0.51), maxY = static_cast<float>(colour.rows - 0.51);

    std::vector<int> accepted;
    accepted.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Point2f& p = image[i];
        // The negated test also rejects a NaN position, since each comparison with NaN is false.
        if (!(p.x >= 0.0f && p.y >= 0.0f && p.x <= maxX && p.y <= maxY) || points[i].z < minDist)
            continue;
        if (haveFlags) {
            const std::int32_t f = flags[i];
            // Bright points are dropped only if UseBrightBeams is 0; unsafe points and those
            // without a neighbour are dropped whatever the option says.
            if ((useBright == 0 && (f & VgOrvandineReconstruction::kBrightBeam)) ||
                (f & (VgOrvandineReconstruction::kUnsafe | VgOrvandineReconstruction::kNoNeighbour)))
                continue;
        }
        accepted.push_back(static_cast<int>(i));
    }

    out.create(static_cast<int>(accepted.size()), 9, CV_32F);
    for (int row = 0; row < out.rows; ++row) {
        const int i = accepted[row];
        float* cell = out.ptr<float>(row);
        const bool bright = haveFlags && (flags[i] & VgOrvandineReconstruction::kBrightBeam);
        cell[0] = image[i].x;
        cell[1] = image[i].y;
        cell[2] = points[i].x;
        cell[3] = points[i].y;
        cell[4] = points[i].z;
        cell[5] = cell[6] = cell[7] = 0.0f;
        cell[8] = bitsCell(bright ? 1 : 0);
    }
}

// Leaves out empty and returns false for each method, so a caller of retrieveSparse3D sees a
// fallback as a frame without points. The value -1 only silences the log line.
bool VgOrvandine::retrieveSparse3DStereo(cv::Mat&, cv::Mat&, cv::Mat&, cv::Mat& out)
{
    const int method = optionInt(L"IRStereoMethod");
    out.release();
    if (method != -1)
        KYR_LOG(1, L"Depth from the infrared pair (IRStereoMethod %d) is not available.", method);
    return false;
}

bool VgOrvandine::getTriangulatedPointIntensities(std::vector<DotInfo>& out, bool firstCamera) const
{
    out = firstCamera ? dotInfo0 : dotInfo1;
    return true;
}

// A dot's peak goes into the bright or the normal set by its flag, while the background set
// collects the dots of both kinds.
bool VgOrvandine::getStatsOfTraingulatedPoints(StatisticValSet<double>& bright, StatisticValSet<double>& normal,
                                               StatisticValSet<double>& background, bool firstCamera) const
{
    std::vector<DotInfo> dots;
    if (!getTriangulatedPointIntensities(dots, firstCamera))
        return false;
    StatisticVal<double> b, n, g;
    for (const DotInfo& d : dots) {
        (d.bright ? b : n).add(d.peak);
        g.add(d.background);
    }
    bright = b.set();
    normal = n.set();
    background = g.set();
    return true;
}

// Reads rows in the layout written by colorizePoints and samples the given channel's image at each
// projected point. Points outside the image are left out, so an index in the result need not match
// the row.
bool VgOrvandine::getTriangulatedPointIntensitiesFromImage(cv::Mat& image, int channel, const cv::Mat& sparse,
                                                           std::vector<std::pair<bool, int>>& out) const
{
    out.clear();
    const auto sensor = deviceCalibration.calibration(channel);
    // An empty sparse matrix is no error, since colorizePoints creates one with zero rows when no
    // point is accepted.
    if (!sensor || image.type() != CV_8UC1 || (!sparse.empty() && (sparse.type() != CV_32F || sparse.cols < 9)))
        return false;
    std::vector<cv::Point3f> points;
    std::vector<bool> bright;
    points.reserve(sparse.rows);
    for (int row = 0; row < sparse.rows; ++row) {
        const float* cell = sparse.ptr<float>(row);
        points.emplace_back(cell[2], cell[3], cell[4]);
        bright.push_back(cellBits(cell[8]) & 1);
    }
    std::vector<cv::Point2f> projected;
    sensor->projectPoints(points, projected, true, false);
    out.reserve(points.size());
    for (std::size_t i = 0; i < projected.size(); ++i) {
        // Rounding comes before the bounds test, so -0.4 still counts as column 0, while 639.6
        // becomes 640 and is dropped from an image 640 wide.
        const int x = static_cast<int>(std::lround(projected[i].x));
        const int y = static_cast<int>(std::lround(projected[i].y));
        // Points that fall outside the image have no intensity.
        if (x < 0 || y < 0 || x >= image.cols || y >= image.rows)
            continue;
        out.emplace_back(bright[i], image.at<std::uint8_t>(y, x));
    }
    return true;
}

// The point is used as (x, y, 1) in the camera's own frame with no camera matrix applied, so it
// must be in normalised coordinates, not pixels. Without a calibration both results stay zero, and
// a zero direction tells the caller that there is no ray.
void VgOrvandine::getRay(cv::Vec2f point, int channel, Eigen::Vector3d& origin, Eigen::Vector3d& direction) const
{
    origin.setZero();
    direction.setZero();
    const auto sensor = deviceCalibration.calibration(channel);
    if (!sensor)
        return;
    const cv::Matx33d& r = sensor->rotation();
    const cv::Vec3d& t = sensor->translation();
    Eigen::Matrix3d R;
    R << r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2);
    // Inverts x' = R x + t for the camera centre x' = 0. With R the identity and t = (-50, 0, 0),
    // the origin is (50, 0, 0). The direction is only rotated, as a shift does not change it.
    origin = -R.transpose() * Eigen::Vector3d(t[0], t[1], t[2]);
    direction = (R.transpose() * Eigen::Vector3d(point[0], point[1], 1.0)).normalized();
}
