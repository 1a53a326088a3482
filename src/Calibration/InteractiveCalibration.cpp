/*
 * Runs a live camera calibration: it grabs frames from a capture device, collects distinct, steady
 * views of an asymmetric circle grid, computes the camera model from them and saves it.
 * Calibration::calibrate enters through run, which shows each frame in a video object and hands
 * the collected views to calibrateViews. That step judges the RMS error and decides which file is
 * written and whether the device takes the new values. Results gather in m_outcome, reset at the
 * start of a run, while a scope object holds the shared run flag and releases the device at the
 * end.
 */
#include "src/Calibration/InteractiveCalibration.h"
#include "src/Calibration/Calibration.h"

#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "TamLib/Models.h"
#include "VekBase/File.h"
#include "VekCamCal/SingleCameraCalibration.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdarg>
#include <cmath>
#include <limits>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Three columns by five rows, 15 circles. The search, the drawing and boardModel share it, so
// model and detections have equal point counts.
const cv::Size kPatternSize(3, 5);
// The shortest time for one pass of the capture loop, and the step in which the rest of that time
// is slept away.
constexpr unsigned kPassMs = 100;
constexpr unsigned kSleepMs = 10;

// These values have to match the plug-in's string table, and the arguments given to post have to
// fit the placeholders of the string chosen.
enum Text : unsigned {
    kPatterns = 53066,          // "%d of %d patterns"
    kCalculating = 53067,       // "Calculate calibration"
    kRmsAccepted = 53068,       // "Calibration RMS %.3f"
    kRmsRejected = 53069,       // "Calibration failed RMS %.3f > %.3f"
    kStoppedWithoutResult = 53070,
};

enum Beep : unsigned { kSimpleBeep = 0, kErrorBeep = 16 };

// Posts string `id` of the plug-in's table, formatted with the values, and
// logs what was posted.
void post(const wchar_t* prefix, unsigned id, ...)
{
    const String format = String::loadFromResource(id, &PluginServices::resourceModule());
    if (format.isEmpty())
        return;
    va_list values;
    va_start(values, id);
    const String text = String::vformat(format.c_str(), values);
    va_end(values);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again.
    postProgressMessage(prefix, L"%s", text.c_str());
    KYR_LOG(1000, L"Calibration::calibrate: %s %s", prefix, text.c_str());
}

void beep(unsigned type)
{
    progressBeep(type);
    KYR_LOG(1000, L"Calibration::calibrate: beep %u", type);
}

// The run flag and the device for the run: set on construction, and on any
// way out the progress display is cleared, the device released and the flag
// cleared.
class RunScope {
public:
    RunScope(VgVideoCapture& capture, std::atomic<bool>& flag) : m_capture(capture), m_flag(flag) { m_flag = true; }
    ~RunScope()
    {
        clearProgressMessage(L"clear");
        KYR_LOG(1000, L"Calibration::calibrate: clear");
        m_capture.release();
        // Cleared last: once the flag reads false, the device has already been released.
        m_flag = false;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    VgVideoCapture& m_capture;
    std::atomic<bool>& m_flag;
};

// Distance between the first and last point, used as the pattern's size in the image. The list
// must not be empty; patternDistance checks that before calling.
double span(const std::vector<cv::Point2f>& p)
{
    const double dx = static_cast<double>(p.front().x) - p.back().x;
    const double dy = static_cast<double>(p.front().y) - p.back().y;
    return std::sqrt(dx * dx + dy * dy);
}

cv::Mat grey(const cv::Mat& image)
{
    // The clone gives the result its own pixels, as the conversion below does.
    if (image.channels() != 3)
        return image.clone();
    cv::Mat out;
    cv::cvtColor(image, out, cv::COLOR_BGR2GRAY);
    return out;
}

} // namespace

// Fills in only the hooks left empty, so a caller can replace the device opening, the clock or the
// sleep singly.
InteractiveCalibration::InteractiveCalibration(Hooks hooks) : m_hooks(std::move(hooks))
{
    if (!m_hooks.open)
        m_hooks.open = [](VgVideoCapture& capture, int type) { return capture.open(type); };
    if (!m_hooks.ticks)
        m_hooks.ticks = vgTickCount;
    if (!m_hooks.sleep)
        m_hooks.sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// Odd rows are shifted by one spacing. Row 1, column 2 gives x = (2*2 + 1) * 0.04 = 0.20 and y =
// 0.04. The order, row by row, has to match that of findCirclesGrid, since the calibration pairs
// points by index.
std::vector<cv::Point3f> InteractiveCalibration::boardModel()
{
    std::vector<cv::Point3f> points;
    const float spacing = 0.04f;
    for (int r = 0; r < kPatternSize.height; ++r)
        for (int c = 0; c < kPatternSize.width; ++c)
            points.emplace_back(static_cast<float>(2 * c + r % 2) * spacing, static_cast<float>(r) * spacing, 0.f);
    return points;
}

// Mean distance between matching points, enlarged by the ratio of the two spans so that a change
// of size counts as well. A mean of 10 pixels with spans of 200 and 250 gives 10 * 1.25 = 12.5.
// Empty or unequal lists count as infinitely far apart.
double InteractiveCalibration::patternDistance(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b)
{
    if (a.empty() || b.empty() || a.size() != b.size())
        return std::numeric_limits<double>::max();
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float dx = a[i].x - b[i].x, dy = a[i].y - b[i].y;
        sum += std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    }
    const double mean = sum / static_cast<double>(a.size());
    const double spanA = span(a), spanB = span(b);
    const double factor = std::max(spanB / spanA, spanA / spanB);
    return mean * factor;
}

double InteractiveCalibration::closestPatternDistance(const std::vector<std::vector<cv::Point2f>>& views,
                                                      const std::vector<cv::Point2f>& d)
{
    // With nothing stored yet, the largest double lets the first pattern pass the minimum-distance
    // test.
    if (views.empty())
        return std::numeric_limits<double>::max();
    // An empty detection counts as already covered, so it cannot pass as a new view.
    if (d.empty())
        return 0.0;
    double closest = std::numeric_limits<double>::max();
    for (const std::vector<cv::Point2f>& v : views)
        closest = std::min(closest, patternDistance(v, d));
    return closest;
}

// Returns 1 when there is no video object or the device does not open, and 0 otherwise, also for a
// run stopped early or a rejected calibration; m_outcome tells those apart.
int InteractiveCalibration::run(VgCaptureDevice::DeviceType deviceType, int channel)
{
    m_outcome = Outcome();
    Tam::Models& models = Tam::Models::instance();
    SmartPtr<Tam::Video> video;
    {
        // The lock ends with this block, so it is not held while the device opens or during the
        // capture loop.
        const Tam::AllocMain lock(models.context(-1));
        if (Tam::RootObject* root = models.theRoot(-1))
            video = Tam::Videogrammetry::getFolder<Tam::Video>(SmartPtr<Tam::Object>(root), String(L"Calibration"), true);
        if (!video)
            return 1;
        video->setForwardToPicture(true);
    }

    VgVideoCapture capture;
    if (!m_hooks.open(capture, deviceType) || !capture.isOpened()) {
        KYR_LOG(1, L"Calibration::calibrate: device type %d cannot be opened", deviceType);
        return 1;
    }
    // Declared after the capture and therefore destroyed before it, while its reference is still
    // valid. From here on, each return also clears the display and the flag.
    const RunScope scope(capture, Calibration::m_calibrationRuns);

    const int maxFrames = pluginOption<int>(L"calib-maxFrames");
    const double minPatternDistance = pluginOption<double>(L"calib-minPatternDistance");
    const double maxPatternMovement = pluginOption<double>(L"calib-maxPatternMovement");
    const int wanted = pluginOption<int>(L"calib-numCalibrationImages");
    // Zero would skip the loop and calibrate without views; a negative number would turn into a
    // huge count in the cast to size_t.
    if (wanted < 1) {
        KYR_LOG(1, L"Calibration::calibrate: \"calib-numCalibrationImages\" is %d; at least 1 view is needed", wanted);
        post(L"error:", kStoppedWithoutResult);
        beep(kErrorBeep);
        return 0;
    }
    post(L"pie:", kPatterns, 0, wanted);

    std::vector<std::vector<cv::Point2f>> views;
    std::vector<cv::Point2f> previous;
    cv::Size imageSize;
    std::uint64_t last = m_hooks.ticks();
    while (views.size() < static_cast<std::size_t>(wanted)) {
        // A negative frame limit is raised to 0, which stops before the first grab; cast directly,
        // it would become a very large limit.
        if (capture.frame() >= static_cast<unsigned long>(std::max(maxFrames, 0)) || getProgressStatus() != 0)
            break;
        cv::Mat image;
        if (!capture.grab(true) || !capture.retrieve(image, channel) || image.empty())
            break;
        imageSize = image.size();
        std::vector<cv::Point2f> detection;
        const bool found = cv::findCirclesGrid(image, kPatternSize, detection, cv::CALIB_CB_ASYMMETRIC_GRID,
                                               cv::SimpleBlobDetector::create());
        cv::Mat shown;
        if (!found) {
            shown = grey(image);
        } else {
            // Draws into the frame itself, which is possible because the detection is already
            // done.
            cv::drawChessboardCorners(image, kPatternSize, detection, true);
            shown = image;
            // A pattern too close to a stored view is shown in grey. Otherwise it is stored only
            // if it hardly moved since the last detection. With a minimum distance of 50 and a
            // maximum movement of 2, a pattern 80 from the nearest view and 1 from the previous
            // one is stored; held still, it then turns grey, being close to the view just added.
            if (closestPatternDistance(views, detection) < minPatternDistance) {
                shown = grey(image);
            } else if (patternDistance(previous, detection) < maxPatternMovement) {
                views.push_back(detection);
                beep(kSimpleBeep);
                post(L"pie:", kPatterns, static_cast<int>(views.size()), wanted);
            }
            // Updated whether or not the view was stored; a frame without a pattern keeps the
            // older one. It starts empty, so the first detection has infinite movement and is not
            // stored.
            previous = detection;
        }
        video->updatePicture(shown, true);
        // Waits until 100 ms have passed since the last pass ended. A replacement clock has to
        // advance, or this loop does not finish.
        while (m_hooks.ticks() - last < kPassMs)
            m_hooks.sleep(kSleepMs);
        last = m_hooks.ticks();
    }
    m_outcome.accepted = static_cast<int>(views.size());

    // A non-zero progress status discards the run even if all wanted views were collected.
    if (views.size() < static_cast<std::size_t>(wanted) || getProgressStatus() != 0) {
        post(L"error:", kStoppedWithoutResult);
        beep(kErrorBeep);
        return 0;
    }
    calibrateViews(capture, channel, views, imageSize);
    return 0;
}

void InteractiveCalibration::calibrateViews(VgVideoCapture& capture, int channel,
                                            const std::vector<std::vector<cv::Point2f>>& views, cv::Size imageSize)
{
    post(L"message:", kCalculating);
    // The board does not change, so each view is paired with a copy of the same model points.
    const std::vector<std::vector<cv::Point3f>> objectPoints(views.size(), boardModel());
    cv::Mat K, D = cv::Mat::zeros(5, 1, CV_64F);
    std::vector<cv::Mat> rvecs, tvecs;
    double rms = 0.0;
    try {
        // With flags 0, OpenCV estimates the starting camera matrix from the views, so K may be
        // empty here.
        rms = cv::calibrateCamera(objectPoints, views, imageSize, K, D, rvecs, tvecs, 0,
                                  cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 60, DBL_EPSILON));
    } catch (const cv::Exception& e) {
        KYR_LOG(1, L"Calibration::calibrate: the calibration failed: %hs", e.what());
        post(L"error:", kStoppedWithoutResult);
        beep(kErrorBeep);
        return;
    }
    // Filled before the RMS is judged, so a rejected calibration can still be read from the
    // outcome.
    m_outcome.calibrated = true;
    m_outcome.rms = rms;
    m_outcome.cameraMatrix = K.clone();
    m_outcome.distortion = D.clone();

    // The device's calibration with this channel replaced: its other channels are kept.
    VgCaptureCalibration record;
    capture.getCalibration(record);
    record.setCameraCalibration(channel, std::make_shared<Tam::SingleCameraCalibration>(K, D, cv::noArray(),
                                                                                       cv::noArray(), imageSize));
    KYR_LOG(1000, L"patterns   %d", static_cast<int>(views.size()));
    KYR_LOG(1000, L"RMS        %.4f", rms);
    for (int r = 0; r < 3; ++r)
        KYR_LOG(1000, L"camera     %12.4f  %12.4f  %12.4f", K.at<double>(r, 0), K.at<double>(r, 1), K.at<double>(r, 2));
    const double* d = D.ptr<double>();
    KYR_LOG(1000, L"distortion %12.8f  %12.8f  %12.8f  %12.8f  %12.8f", d[0], d[1], d[2], d[3], d[4]);

    VgCaptureDevice* device = capture.getDevice();
    const Vek_1_1::File deviceFile = Vek_1_1::File::fromString(device->getCaptureDeviceFile());
    // An RMS exactly at the limit is accepted.
    if (rms > kRmsLimit) {
        post(L"error:", kRmsRejected, rms, kRmsLimit);
        beep(kErrorBeep);
        // Beside the device's file, under the ident; an ident that is no plain file name writes nothing.
        const Vek_1_1::File rejected =
            deviceFile.getDirectory().file(capture.getCaptureDeviceIdent() + String(L"-rms.xml"));
        if (rejected.isEmpty()) {
            KYR_LOG(1, L"Calibration::calibrate: the device ident '%s' is no file name; the rejected calibration is "
                       L"not saved",
                    capture.getCaptureDeviceIdent().c_str());
            return;
        }
        if (record.save(rejected.getFullPath(), String(L"")))
            m_outcome.savedFile = rejected.getFullPath();
        // Leaves before setCalibration: the device keeps its present calibration and rmsAccepted
        // stays false.
        return;
    }
    post(L"message:", kRmsAccepted, rms);
    beep(kSimpleBeep);
    if (record.save(deviceFile.getFullPath(), String(L"")))
        m_outcome.savedFile = deviceFile.getFullPath();
    else
        KYR_LOG(1, L"Calibration::calibrate: the calibration cannot be saved to '%s'", deviceFile.getFullPath().c_str());
    // Reached even when saving failed: the device still takes the new values, and an empty
    // savedFile shows that no file was written.
    capture.setCalibration(record);
    m_outcome.rmsAccepted = true;
}

// Uses a temporary object with the default hooks, so the caller gets the return code and not the
// outcome.
int Calibration::calibrate(VgCaptureDevice::DeviceType deviceType, VgCaptureDevice::Channel channel)
{
    return InteractiveCalibration().run(deviceType, channel);
}
