// Automatic exposure of the scanner's two infrared cameras. The device takes
// the next entry of a short list of exposure times before each grab and hands
// the controller the dot statistics, mean grey value and motion speed of each
// retrieved frame; the controller searches, optimises the dot brightness,
// optionally switches to a fixed multi-exposure list while the scanner stands
// still, or keeps a constant time set from outside. Times are milliseconds.
#pragma once

#include "TamLib/StatisticVal.h"
#include "VekBase/BaseNode.h"
#include "VekBase/SmartPtr.h"
#include "src/Base/PluginClass.h"
#include "src/Devices/VgTickCount.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

enum AutoIRExposureMode : std::int32_t {
    PointBrightnessOptimized = 0,
    FixedHdr = 1,
    Constant = 2,
    Search = 3,
};

// What the controller reads of the scanner device for the frame just retrieved.
class AutoIRExposureDevice {
public:
    virtual ~AutoIRExposureDevice() = default;
    // Exposure time (ms) and gain of the infrared cameras; a null pointer is skipped.
    virtual bool getIrExposureInfo(double* exposure, double* gain) const = 0;
    // Peaks of bright-beam and of other triangulated dots, backgrounds of all
    // dots, for infrared camera 0 (true) or 1 (false).
    virtual bool getStatsOfTraingulatedPoints(Tamv6m2p4i30t0::StatisticValSet<double>& bright,
                                              Tamv6m2p4i30t0::StatisticValSet<double>& normal,
                                              Tamv6m2p4i30t0::StatisticValSet<double>& background,
                                              bool firstCamera) const = 0;
    // Mean grey value of the current infrared 0 image.
    virtual double currentIrMeanGreyValue() const = 0;
};

// Option values the controller reads once, at construction.
struct AutoIRExposureSettings {
    double maxExposureTime = 9.5;         // "MaxIRExposureTime"
    double minExposureTime = 0.01;        // "MinIRExposureTime"
    int targetPtIntensity = 130;          // "TargetPtIntensity"
    double maxGreyImageIntensity = 20.0;  // "MaxGreyImageIntensity"
    bool simpleAutoIR = true;             // "SimpleAutoIR"
    double maxNoMovementSpeed = 0.03;     // "maxNoMovementSpeedToFixMode"
    double hdrMaxExposureTime = 9.5;      // "HDRMaxExposureTime"
    double hdrMinExposureTime = 0.01;     // "HDRMinExposureTime"
    int hdrSteps = 4;                     // "HDRSteps"
    bool useFixMode = false;              // "autoIRExposureUseFixMode"
};

struct AutoIRExposureFrameStats {
    Tamv6m2p4i30t0::StatisticValSet<double> bright0, bright1;
    Tamv6m2p4i30t0::StatisticValSet<double> normal0, normal1;
    Tamv6m2p4i30t0::StatisticValSet<double> background0, background1;
    double exposureTime = 0.0;
};

class AutoIRExposureCtrl;

// Brightness model: a short history of frame statistics and the factor by
// which the exposure times should be scaled.
class AutoIRExposurePtBrightnessOptimizedMode {
public:
    AutoIRExposurePtBrightnessOptimizedMode(const AutoIRExposureCtrl* owner, const AutoIRExposureSettings& settings);

    // Appends the frame's statistics; true once the history is full or the
    // image is brighter than the grey limit. False (history unchanged) when a
    // device read fails.
    bool addFrame(const AutoIRExposureDevice* device);
    double getCurrentOptimumExpTimeScaleFactor(double meanExposureTime);
    bool isRatioOk() const { return m_ratioOk; }

    void clearHistory() { m_history.clear(); }
    std::size_t historySize() const { return m_history.size(); }
    double lastGreyValue() const { return m_lastGreyValue; }

private:
    std::uint32_t m_targetPtIntensity;
    std::deque<AutoIRExposureFrameStats> m_history;
    const AutoIRExposureCtrl* m_owner;
    std::size_t m_maxFrames = 5;
    double m_minBrightRatio = 3.0;
    double m_maxBrightRatio = 15.0;
    double m_maxGreyImageIntensity;
    bool m_simpleAutoIR;
    bool m_ratioOk = false;
    double m_lastGreyValue = 0.0;
};

class AutoIRExposureCtrl : public Vek_1_1::BaseNode {
    KYR_DECLARE_PLUGIN_CLASS()

public:
    // With the default settings (what the class registry creates).
    AutoIRExposureCtrl() : AutoIRExposureCtrl(std::vector<double>{}) {}
    // The initial list is replaced at once by the search list. Throws
    // std::invalid_argument for settings that give no usable list: "HDRSteps"
    // below 1, non-positive HDR bounds, or a minimum above the maximum.
    explicit AutoIRExposureCtrl(const std::vector<double>& initialExposureTimes,
                                const AutoIRExposureSettings& settings = {},
                                VgTickSource tickCount = vgTickCount);

    // The per-frame step; a null device changes nothing.
    void addData(const AutoIRExposureDevice* device, double speed);
    // Moves to the next entry (wrapping) and returns it.
    double nextExposureTime();
    // The entry in use.
    double currentExposureTime() const { return m_exposureTimes[m_cursor]; }
    void getStatus(int& mode, double& greyValue, bool& ratioOk, double& firstExposureTime) const;

    void setConstantExposureTime(double exposureTime);
    void restartSearch() { m_mode = Search; }
    void setSuspended(bool suspended) { m_suspended = suspended; }
    bool isSuspended() const { return m_suspended; }

    AutoIRExposureMode mode() const { return m_mode; }
    const std::vector<double>& exposureTimes() const { return m_exposureTimes; }
    std::size_t cursor() const { return m_cursor; }
    double maxExposureTime() const { return m_maxExposureTime; }
    double lastGreyValue() const { return m_lastGreyValue; }
    std::uint32_t lowPointFrames() const { return m_lowPointFrames; }
    bool searchStarted() const { return m_searchStarted; }
    std::uint32_t lastMovementTick() const { return m_lastMovementTick; }
    const AutoIRExposurePtBrightnessOptimizedMode& optimizedMode() const { return m_optimizedMode; }

    // Geometrically spaced list of n times from min(a, b) to max(a, b); [a]
    // for equal bounds or n = 1.
    static std::vector<double> hdrExposureTimes(double a, double b, int n);
    static const std::vector<double>& searchExposureTimes();

private:
    void stepSearch(const AutoIRExposureDevice* device);
    void stepOptimize(const AutoIRExposureDevice* device, double speed);
    void stepFixedHdr(const AutoIRExposureDevice* device, double speed);
    // Counts a frame with too few dots; true when that ends the mode.
    bool countLowPointFrame(const AutoIRExposureDevice* device);
    void replaceExposureTimes(std::vector<double> times);
    std::uint32_t now() const { return static_cast<std::uint32_t>(m_tickCount()); }

    double m_maxExposureTime;
    double m_minExposureTime;
    AutoIRExposureMode m_mode = Search;
    std::vector<std::int32_t> m_indexPattern;
    std::vector<double> m_exposureTimes;
    std::size_t m_cursor = 0;
    AutoIRExposurePtBrightnessOptimizedMode m_optimizedMode;
    bool m_searchStarted = false;
    std::int32_t m_minPointCount = 100;
    std::int32_t m_fixModeDelaySeconds = 2;
    std::uint32_t m_lowPointFrames = 0;
    std::uint32_t m_maxLowPointFrames = 10;
    double m_maxNoMovementSpeed;
    std::uint32_t m_lastMovementTick = 0;
    double m_hdrMaxExposureTime;
    double m_hdrMinExposureTime;
    std::int32_t m_hdrSteps;
    bool m_useFixMode;
    std::vector<double> m_savedExposureTimes;
    std::int32_t m_fixedModeFrames = 0;
    double m_lastGreyValue = 0.0;
    bool m_suspended = false;
    VgTickSource m_tickCount;
};

// Exposure correction from a list of 3-D points (three floats each):
// 0.2 x the mean third coordinate, at most 1.0; 0.0 for an empty list.
class IrExposureControl {
public:
    explicit IrExposureControl(const std::vector<float>& points) : m_points(points) {}
    double getCorrection() const;

private:
    const std::vector<float>& m_points;
};
