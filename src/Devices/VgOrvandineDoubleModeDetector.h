// Watches infrared frames for the laser's double mode (stretched dots whose
// elongation axes meet near the image centre) and, while it persists, steps
// the laser power through three levels.
#pragma once

#include "src/Base/PluginError.h"
#include "src/Devices/VgIoResult.h"
#include "src/Devices/VgOrvandinePowerAccess.h"
#include "src/Devices/VgTickCount.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

// Raised when the detector cannot reach the laser power potentiometer. Opening
// the device catches it and carries on without double-mode detection.
class DoubleModeSensorError : public std::runtime_error {
public:
    DoubleModeSensorError(int code, const char* what) : std::runtime_error(what), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

class VgOrvandineDoubleModeDetector : public Vek_1_1::RefCounted {
public:
    static constexpr int kI2CFailed = errorCode(PluginError::I2cFailed);
    // Template-matching method of the autocorrelation (normalised correlation coefficient).
    static const int m_MatchMethod;

    // Reads the default laser power p; levels p, p - step, p - 2 x step, never
    // below 0. Throws DoubleModeSensorError (code 0x980D) for a missing sensor
    // set or an unreadable potentiometer, std::invalid_argument for a patch
    // size below 15 or a grid count below 1.
    VgOrvandineDoubleModeDetector(VgOrvandinePowerAccess* sensors, int patchSize, int gridCount,
                                  VgTickSource tickCount = vgTickCount);

    // Per-frame entry, rate limited to one scan per 5 s (per 1 s after a
    // single-image detection, until a pause of more than 10 s). Ok unless a
    // potentiometer transfer failed.
    VgIo::IOResult update(const cv::Mat& ir, bool& powerChanged);

    double doubleModeProbability() const { return m_probability; }
    const std::array<std::uint8_t, 3>& powerLevels() const { return m_levels; }
    int levelIndex() const { return m_levelIndex; }
    int consecutivePositives() const { return m_consecutivePositives; }
    std::uint64_t elapsed() const { return m_elapsed; }

    // Process-wide power step: 4, and 10 for the rest of the run once a
    // detector was built for a default power above 200.
    static std::uint8_t powerStep();
    // Back to 4, as at load (for a new test).
    static void resetPowerStep();

    // Intersection of the axes of two ellipses (lines through their centres
    // at angle + 90 degrees); false for parallel or near-equal axes.
    static bool intersectAxes(const cv::RotatedRect& a, const cv::RotatedRect& b, cv::Point2d& intersection);
    // An autocorrelation peak kept as a stretched dot: both sides in [1, 14]
    // and one at least 1.8 times the other.
    static bool isStretchedPeak(const cv::RotatedRect& ellipse);

private:
    friend struct DoubleModeDetectorProbe;

    // Detector for the image tests alone, without a sensor set.
    VgOrvandineDoubleModeDetector(int patchSize, int gridCount);

    // One scan's verdict: a double mode in this image alone, and in more
    // than two images in a row.
    struct ScanVerdict {
        bool singleImage = false;
        bool detected = false;
    };
    ScanVerdict isDoubleModeInMultipleImages(const cv::Mat& ir);
    // The axes of the stretched dots meet near the image centre: their
    // intersections' mean, the share of them inside the image among the
    // grid's pairs, and the verdict on their spread and that share.
    struct SingleImageVerdict {
        bool doubleMode = false;
        cv::Point2d centre;
        double probability = 0.0;
    };
    static SingleImageVerdict singleImageVerdict(const std::vector<cv::RotatedRect>& ellipses, const cv::Size& image,
                                                 int gridCount);
    // The verdict, its probability kept for doubleModeProbability.
    bool isDoubleModeInSingleImage(const std::vector<cv::RotatedRect>& ellipses, const cv::Mat& ir,
                                   cv::Point2d& centre);
    int autoCorrelateAndFindEllipses(const cv::Mat& ir, std::vector<cv::RotatedRect>& ellipses);
    bool doAutoCorrelation(const cv::Mat& patch, cv::Mat& correlation);
    int findCenterEllipse(const cv::Mat& blackWhite, cv::RotatedRect& ellipse) const;
    VgIo::IOResult powerLevelControlCycle(bool detected, bool& powerChanged);
    void logDetection() const;
    const cv::Mat& grey8(const cv::Mat& ir);

    cv::Mat m_workImage;
    std::int32_t m_consecutivePositives = 0;
    std::int32_t m_patchSize;
    std::int32_t m_gridCount;
    double m_probability = 0.0;
    VgOrvandinePowerAccess* m_sensors = nullptr;
    std::array<std::uint8_t, 3> m_levels{0, 0, 0};
    std::int32_t m_levelIndex = 0;
    std::uint64_t m_elapsed = 0;
    std::uint64_t m_lastScan = 0;
    bool m_singleImage = false;
    VgTickSource m_tickCount;
    cv::Mat m_correlation;
    cv::Mat m_peakMap;
};
