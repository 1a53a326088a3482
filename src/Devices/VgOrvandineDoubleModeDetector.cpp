/*
 * Scans infrared frames for stretched laser dots and lowers the laser power step by step while
 * they persist. Each scan cuts the frame into a grid of patches, correlates every patch with its
 * own middle, and keeps the elongated correlation peaks as ellipses. The ellipses' axes are
 * intersected pairwise, and many crossings inside the image that lie near its centre on average
 * count as a hit. Three hits in a row move the power to the next of three levels. The time of the
 * last scan, the hit count and the level index carry over between frames, while the power step is
 * shared by all detectors in the process.
 */
#include "src/Devices/VgOrvandineDoubleModeDetector.h"

#include "src/Base/VgLogging.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cmath>
#include <iostream>
#include <numbers>

namespace {

// The template is the patch without this border, so it can shift by 0 to 14 pixels each way. The
// score map is therefore 15 x 15 for every patch size, with the unshifted position at (7, 7).
constexpr int kTemplateBorder = 7;
// On the 0 to 255 scale of the score map: a correlation above about 0.47 counts as part of a peak.
constexpr int kPeakThreshold = 120;
constexpr double kCentreContourDistanceSq = 1000.0;
constexpr double kMaxSpread = 1200.0;
constexpr double kMinProbability = 0.02;

// In milliseconds of the tick source, like the two intervals below.
constexpr std::uint64_t kScanInterval = 5000;
constexpr std::uint64_t kSingleImageScanInterval = 1000;
constexpr std::uint64_t kSingleImagePause = 10000;

std::atomic<std::uint8_t> g_powerStep{4};

// Works in int so that the difference can go negative before it is cut off: power 6, two steps of
// 4 gives -2 and so 0, where byte arithmetic would wrap to 254.
std::uint8_t loweredPower(std::uint8_t power, int steps, std::uint8_t step)
{
    const int lowered = int(power) - steps * int(step);
    return static_cast<std::uint8_t>(lowered > 0 ? lowered : 0);
}

} // namespace

const int VgOrvandineDoubleModeDetector::m_MatchMethod = cv::TM_CCOEFF_NORMED;

std::uint8_t VgOrvandineDoubleModeDetector::powerStep()
{
    return g_powerStep.load();
}

void VgOrvandineDoubleModeDetector::resetPowerStep()
{
    g_powerStep = 4;
}

VgOrvandineDoubleModeDetector::VgOrvandineDoubleModeDetector(int patchSize, int gridCount)
    : m_patchSize(patchSize), m_gridCount(gridCount), m_tickCount(vgTickCount)
{
    // At 15 pixels the template left inside the two borders is a single pixel; anything smaller
    // would leave none.
    if (patchSize < 2 * kTemplateBorder + 1) {
        throw std::invalid_argument("double-mode detector: patch size must be at least 15 pixels");
    }
    if (gridCount < 1) {
        throw std::invalid_argument("double-mode detector: grid count must be at least 1");
    }
}

VgOrvandineDoubleModeDetector::VgOrvandineDoubleModeDetector(VgOrvandinePowerAccess* sensors, int patchSize,
                                                             int gridCount, VgTickSource tickCount)
    : VgOrvandineDoubleModeDetector(patchSize, gridCount)
{
    m_tickCount = std::move(tickCount);
    if (!sensors) {
        throw DoubleModeSensorError(kI2CFailed, "double-mode detector: no sensor set");
    }
    m_sensors = sensors;
    std::uint8_t power = 0;
    if (m_sensors->GetDefaultPowerParam(power) != VgIo::IOResult::Ok) {
        KYR_LOG(1000, L"DoubleMode controller power levels %d, %d, %d", 0, 0, 0);
        KYR_LOG(1000, L"Could not access laser power");
        throw DoubleModeSensorError(kI2CFailed, "double-mode detector: could not access laser power");
    }
    // Must run before the step is read below. A default of 220 gives the levels 220, 210, 200, and
    // a later detector with default 100 then also steps by 10, while a default of exactly 200 does
    // not raise the step.
    if (power > 200) {
        g_powerStep = 10;
    }
    const std::uint8_t step = powerStep();
    // The levels never exceed the default power: a step below 0 stops at 0.
    m_levels = {power, loweredPower(power, 1, step), loweredPower(power, 2, step)};
    KYR_LOG(1000, L"DoubleMode controller power levels %d, %d, %d", int(m_levels[0]), int(m_levels[1]),
            int(m_levels[2]));
}

VgIo::IOResult VgOrvandineDoubleModeDetector::update(const cv::Mat& ir, bool& powerChanged)
{
    powerChanged = false;
    if (ir.empty() || ir.total() == 0) {
        return VgIo::IOResult::Ok;
    }
    // The last scan starts at 0, so the first frame sees the whole tick count as elapsed.
    m_elapsed = m_tickCount() - m_lastScan;
    // After a hit, frames are scanned when 1 to 10 seconds have passed since the last scan. A
    // longer gap only ends this mode: the frame itself is not scanned, but the last scan time
    // stays, so the next frame passes the ordinary 5 second test.
    if (m_singleImage) {
        if (m_elapsed > kSingleImagePause) {
            m_singleImage = false;
            return VgIo::IOResult::Ok;
        }
        if (m_elapsed < kSingleImageScanInterval) {
            return VgIo::IOResult::Ok;
        }
    } else if (m_elapsed <= kScanInterval) {
        return VgIo::IOResult::Ok;
    }

    KYR_LOG(1000, L"DblMode: Scanning for double mode..");
    const ScanVerdict verdict = isDoubleModeInMultipleImages(ir);
    if (verdict.singleImage) {
        std::uint8_t wiper = 0;
        // A failed read returns before the scan time is stored, so the next frame is not held back
        // by this scan.
        const VgIo::IOResult rc = m_sensors ? m_sensors->GetLaserPowerParam(wiper) : VgIo::IOResult::I2cFailed;
        if (rc != VgIo::IOResult::Ok) {
            return rc;
        }
        KYR_LOG(1000, L"DblMode: SingleImageDoubleMode. PowerLvl=%d", int(wiper));
        m_singleImage = true;
    }
    // The clock is read again here so that the interval runs from the end of the scan, not from
    // its start.
    m_lastScan = m_tickCount();
    return powerLevelControlCycle(verdict.detected, powerChanged);
}

// Moves to the next level in a ring on every detected scan: with default 100 and step 4 the writes
// are 96, 92, 100, 96 and so on. The index advances before the write, so after a failed transfer
// the next detection tries the level after it.
VgIo::IOResult VgOrvandineDoubleModeDetector::powerLevelControlCycle(bool detected, bool& powerChanged)
{
    powerChanged = false;
    if (!detected) {
        return VgIo::IOResult::Ok;
    }
    m_levelIndex = (m_levelIndex + 1) % 3;
    const VgIo::IOResult rc =
        m_sensors ? m_sensors->SetLaserPowerParam(m_levels[m_levelIndex]) : VgIo::IOResult::I2cFailed;
    if (rc != VgIo::IOResult::Ok) {
        return rc;
    }
    KYR_LOG(1000, L"DblMode: Changed power level to %d", int(m_levels[m_levelIndex]));
    powerChanged = true;
    logDetection();
    return VgIo::IOResult::Ok;
}

// Goes to the host log as it is set up; the user's log settings stay as they are.
void VgOrvandineDoubleModeDetector::logDetection() const
{
    KYR_LOG(5, L"Double mode detected!");
}

VgOrvandineDoubleModeDetector::ScanVerdict VgOrvandineDoubleModeDetector::isDoubleModeInMultipleImages(const cv::Mat& ir)
{
    std::vector<cv::RotatedRect> ellipses;
    autoCorrelateAndFindEllipses(ir, ellipses);
    cv::Point2d centre;
    ScanVerdict verdict;
    verdict.singleImage = isDoubleModeInSingleImage(ellipses, ir, centre);
    // A single scan without a hit starts the count again; the third hit in a row is the first to
    // count as detected, and further hits keep it so.
    m_consecutivePositives = verdict.singleImage ? m_consecutivePositives + 1 : 0;
    verdict.detected = m_consecutivePositives > 2;
    return verdict;
}

// Returns either the caller's image or the member buffer, so the reference lasts only as long as
// ir and until the next conversion. Values are not rescaled: anything above 255 in a deeper image
// saturates to 255.
const cv::Mat& VgOrvandineDoubleModeDetector::grey8(const cv::Mat& ir)
{
    if (ir.type() == CV_8UC1) {
        return ir;
    }
    cv::Mat grey = ir;
    if (ir.channels() > 1) {
        cv::cvtColor(ir, grey, ir.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    }
    grey.convertTo(m_workImage, CV_8U);
    return m_workImage;
}

int VgOrvandineDoubleModeDetector::autoCorrelateAndFindEllipses(const cv::Mat& ir,
                                                                std::vector<cv::RotatedRect>& ellipses)
{
    const cv::Mat& image = grey8(ir);
    const int s = m_patchSize;
    const int n = m_gridCount;
    // Patches are spaced with equal gaps, also at the edges. For 1280 columns and three patches of
    // 200 the gap is (1280 - 600) / 4 = 170 and the patches start at 170, 540 and 910.
    const int gapX = (image.cols - n * s) / (n + 1);
    const int gapY = (image.rows - n * s) / (n + 1);
    // Catches every grid that does not fit, so the patch rectangles below stay inside the image.
    // With 500 columns and three patches of 200 the gap is -25, and 175 x 3 = 525 exceeds 500. The
    // list of ellipses is then left empty, which counts as no hit.
    if ((gapX + s) * n > image.cols || (gapY + s) * n > image.rows) {
        std::cout << "Too many patches or patches too large" << std::endl;
        return 2;
    }
    const int x0 = gapX < 1 ? 0 : gapX;
    const int y0 = gapY < 1 ? 0 : gapY;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const cv::Point origin(x0 + i * (gapX + s), y0 + j * (gapY + s));
            if (!doAutoCorrelation(image(cv::Rect(origin.x, origin.y, s, s)), m_correlation)) {
                continue;
            }
            cv::threshold(m_correlation, m_peakMap, kPeakThreshold, 255, cv::THRESH_BINARY);
            cv::RotatedRect ellipse;
            if (findCenterEllipse(m_peakMap, ellipse) == 0 && isStretchedPeak(ellipse)) {
                // Centres found in different patches need a common frame before their axes can be
                // intersected, hence the patch's origin is added.
                ellipse.center += cv::Point2f(origin);
                ellipses.push_back(ellipse);
            }
        }
    }
    return 0;
}

bool VgOrvandineDoubleModeDetector::doAutoCorrelation(const cv::Mat& patch, cv::Mat& correlation)
{
    const int inner = m_patchSize - 2 * kTemplateBorder;
    const cv::Mat templ = patch(cv::Rect(kTemplateBorder, kTemplateBorder, inner, inner));
    cv::Mat scores;
    cv::matchTemplate(patch, templ, scores, m_MatchMethod);
    // Scores run from -1 to 1; the conversion saturates, so negative correlation becomes 0 and a
    // perfect match 255.
    scores.convertTo(correlation, CV_8U, 255.0);
    return !correlation.empty();
}

int VgOrvandineDoubleModeDetector::findCenterEllipse(const cv::Mat& blackWhite, cv::RotatedRect& ellipse) const
{
    std::vector<std::vector<cv::Point>> contours;
    // Every boundary pixel is kept, because a peak only a few pixels wide must still supply the
    // five points that fitEllipse needs.
    cv::findContours(blackWhite, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    if (contours.empty()) {
        return 1;
    }
    const cv::Point2d centre(blackWhite.cols / 2, blackWhite.rows / 2);
    std::size_t chosen = 0;
    for (std::size_t k = 0; k < contours.size(); ++k) {
        const cv::Point2d d = cv::Point2d(contours[k].front()) - centre;
        // Only the contour's first point is measured. When several contours qualify, the last one
        // in the list is taken; when none does, the first stays chosen.
        if (d.dot(d) < kCentreContourDistanceSq) {
            chosen = k;
        }
    }
    if (contours[chosen].size() < 5) {
        return 1;
    }
    ellipse = cv::fitEllipse(contours[chosen]);
    return 0;
}

bool VgOrvandineDoubleModeDetector::isStretchedPeak(const cv::RotatedRect& ellipse)
{
    const double w = ellipse.size.width;
    const double h = ellipse.size.height;
    const auto inRange = [](double v) { return v >= 1.0 && v <= 14.0; };
    // A 9 x 5 peak is just stretched enough, since 1.8 x 5 = 9, while 8 x 5 is dropped as too
    // round.
    return inRange(w) && inRange(h) && (w >= 1.8 * h || h >= 1.8 * w);
}

// Writes both axes as y = s * x + b and solves for the common point. Slopes 1 and -1 with offsets
// 0 and 10 give x = -10 / -2 = 5 and y = -10 / -2 = 5.
bool VgOrvandineDoubleModeDetector::intersectAxes(const cv::RotatedRect& a, const cv::RotatedRect& b,
                                                  cv::Point2d& intersection)
{
    if (std::abs(double(a.angle) - double(b.angle)) < 0.1) {
        return false;
    }
    const auto slope = [](const cv::RotatedRect& e) {
        return std::tan(e.angle * std::numbers::pi / 180.0 + std::numbers::pi / 2.0);
    };
    const double si = slope(a);
    const double sj = slope(b);
    // Axes half a turn apart pass the angle test above yet have the same slope; this check keeps
    // the divisor below away from zero.
    if (!std::isfinite(si) || !std::isfinite(sj) || std::abs(si - sj) < 0.0001) {
        return false;
    }
    const double bi = a.center.y - si * a.center.x;
    const double bj = b.center.y - sj * b.center.x;
    intersection.x = (bi - bj) / (sj - si);
    intersection.y = (bi * sj - bj * si) / (sj - si);
    return true;
}

bool VgOrvandineDoubleModeDetector::isDoubleModeInSingleImage(const std::vector<cv::RotatedRect>& ellipses,
                                                              const cv::Mat& ir, cv::Point2d& centre)
{
    const SingleImageVerdict verdict = singleImageVerdict(ellipses, ir.size(), m_gridCount);
    centre = verdict.centre;
    m_probability = verdict.probability;
    return verdict.doubleMode;
}

VgOrvandineDoubleModeDetector::SingleImageVerdict
VgOrvandineDoubleModeDetector::singleImageVerdict(const std::vector<cv::RotatedRect>& ellipses, const cv::Size& image,
                                                  int gridCount)
{
    std::vector<cv::Point2d> intersections;
    int inImage = 0;
    for (std::size_t i = 0; i < ellipses.size(); ++i) {
        for (std::size_t j = i + 1; j < ellipses.size(); ++j) {
            cv::Point2d p;
            if (!intersectAxes(ellipses[i], ellipses[j], p)) {
                continue;
            }
            intersections.push_back(p);
            if (p.x > 0 && p.x < image.width && p.y > 0 && p.y < image.height) {
                ++inImage;
            }
        }
    }
    const cv::Point2d imageCentre(image.width / 2.0, image.height / 2.0);
    cv::Point2d sum(0, 0);
    double distance = 0.0;
    for (const cv::Point2d& p : intersections) {
        sum += p;
        distance += cv::norm(p - imageCentre);
    }
    const double count = double(intersections.size());
    SingleImageVerdict verdict;
    // Without crossings the mean and the spread are NaN. Any comparison with NaN is false, so the
    // verdict is then no double mode without a separate case.
    verdict.centre = count > 0 ? sum / count : cv::Point2d(std::nan(""), std::nan(""));
    const double spread = count > 0 ? distance / count : std::nan("");
    const double n = gridCount;
    // The divisor is the square of the number of patches, whereas n * n ellipses form fewer than
    // half that many pairs, so the value stays below 0.5. For a 5 x 5 grid it is 625, and
    // exceeding 0.02 takes at least 13 crossings inside the image.
    verdict.probability = inImage / (n * n * n * n);
    verdict.doubleMode = spread < kMaxSpread && verdict.probability > kMinProbability;
    return verdict;
}
