// The interactive calibration of one image channel of a capture device: the
// user holds a printed 5 x 3 asymmetric circle grid (3 circles per row, 5
// rows, 0.04 m) before the camera; the live image shows in the picture
// "Calibration" under the model root; a view is taken each time the board is
// held still (two detections less than "calib-maxPatternMovement" px apart)
// at a pose at least "calib-minPatternDistance" px from every view taken so
// far; after "calib-numCalibrationImages" views (default 30) OpenCV
// calibrates the camera. An RMS of at most 0.7 px is saved to the device's
// calibration file and handed to the device; a higher one is saved beside
// it as "<device ident>-rms.xml". Progress goes to the progress channel
// ("pie:" views of wanted, "message:", "error:", "clear" at the end) and
// the log. The run ends early on a stop request (progress status not 0),
// "calib-maxFrames" device frames, or a failed grab or retrieve.
//
// Threads: runs on the caller's thread until the run is over (at most one
// pass per 100 ms). Calibration::calibrationRuns() is true from the opened
// device to its release, also when the run ends by an exception.
// Errors: run returns 1 when the picture or the device cannot be had, else
// 0 (a run without result, a refused option or a rejected RMS included;
// the outcome is posted and logged).
#pragma once

#include "src/Devices/VgTickCount.h"
#include "src/Devices/VgVideoCapture.h"

#include "VekBase/String.h"

#include <functional>
#include <vector>

#include <opencv2/core.hpp>

class InteractiveCalibration {
public:
    struct Hooks {
        // Opens the capture for the device type; empty: VgVideoCapture::open(type).
        std::function<bool(VgVideoCapture& capture, int deviceType)> open;
        VgTickSource ticks;                   // milliseconds; empty: the steady clock
        std::function<void(unsigned ms)> sleep; // empty: the thread sleeps
    };

    // What the last run did.
    struct Outcome {
        int accepted = 0;       // views taken
        bool calibrated = false;
        double rms = -1.0;      // of the calibration, pixels
        cv::Mat cameraMatrix, distortion;
        Vek_1_1::String savedFile{L""}; // the file written, empty when none
        bool rmsAccepted = false;      // saved to the device and handed to it
    };

    static constexpr double kRmsLimit = 0.7;

    explicit InteractiveCalibration(Hooks hooks = {});

    int run(VgCaptureDevice::DeviceType deviceType, int channel);
    const Outcome& outcome() const { return m_outcome; }

    // The board's circles in the circle-grid finder's order (metres, z = 0).
    static std::vector<cv::Point3f> boardModel();
    // Mean point distance of two detections times the ratio of their spans
    // (first to last point), the larger way round; the largest double when
    // either is empty or their lengths differ.
    static double patternDistance(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b);
    // The smallest patternDistance of `d` to a view; the largest double for
    // no views, 0 for an empty detection.
    static double closestPatternDistance(const std::vector<std::vector<cv::Point2f>>& views,
                                         const std::vector<cv::Point2f>& d);

private:
    void calibrateViews(VgVideoCapture& capture, int channel, const std::vector<std::vector<cv::Point2f>>& views,
                        cv::Size imageSize);

    Hooks m_hooks;
    Outcome m_outcome;
};
