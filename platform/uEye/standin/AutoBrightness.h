// The camera driver's automatic brightness control: after every image it
// measures the mean grey level and sets the shutter and the master gain of
// the next images so that the mean reaches the brightness reference, within
// the shutter and gain maxima. The shutter goes first (less noise), the gain
// takes what the longest shutter cannot give; going darker, the gain is
// given back first.
//
// Units: exposure in milliseconds, master gain 0..100 (the sensor's gain
// curve, sim::ColourExposure::gainFactor), grey levels 0..255.
// Not thread safe; the SDK calls it under the scanner's lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include <opencv2/core.hpp>

namespace uEye {

// Automatic-control parameter codes. A set code's query is the code + 1.
enum AutoCode : int {
    kAutoReference = 0x8000,     // mean grey aimed at, 0..255
    kAutoGainMax = 0x8002,       // master gain 0..100
    kAutoShutterMax = 0x8004,    // ms; 0: the longest frame
    kAutoSpeed = 0x8006,         // 1..100: the share (percent, on a log scale) of a step taken at once
    kAutoHysteresis = 0x8012,    // grey levels around the reference that count as reached
    kAutoSkipFrames = 0x8018,    // images left out after a change, while it takes effect
    kAutoGainOn = 0x8800,
    kAutoShutterOn = 0x8802,
    kAutoWhiteBalanceOn = 0x8804,
    kAutoSensorGainOn = 0x8808,
};

// The parameter store of one open camera, with a fresh camera's defaults.
class AutoParameters {
public:
    // A set code stores the value; its query code (code + 1) reads it back.
    void set(int code, double value) { m_values[code] = value; }
    double get(int code) const;
    static bool isQuery(int code) { return (code & 1) != 0; }

private:
    std::map<int, double> m_values;
};

struct ShutterAndGain {
    double exposureMs = 0.0;
    int gain = 0;
};

class AutoBrightness {
public:
    // Limits of the sensor: the shortest and the longest exposure.
    AutoBrightness(double minExposureMs, double maxExposureMs) : m_minMs(minExposureMs), m_maxMs(maxExposureMs) {}

    // After an image taken with `now`, measured inside `area` (meanGrey):
    // the shutter and gain for the next image. Unchanged when neither
    // control is on, while images are skipped, or inside the hysteresis.
    ShutterAndGain next(const cv::Mat& image, const std::array<std::int32_t, 4>& area, const ShutterAndGain& now,
                        const AutoParameters& p);

private:
    double m_minMs, m_maxMs;
    int m_skip = 0;
};

// Mean grey of an 8-bit image inside `area` (x, y, width, height; all zero:
// the whole image), from 2 x 2 blocks on an 8-pixel grid so that every
// colour of a Bayer mosaic counts alike. 0 for an empty image or area.
double meanGrey(const cv::Mat& image, const std::array<std::int32_t, 4>& area);

} // namespace uEye
