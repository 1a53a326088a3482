/*
 * Steers shutter time and gain so that the mean grey of an image area approaches a reference. Each
 * call of AutoBrightness::next measures one image and returns either the current settings or a
 * corrected pair, which the caller passes in again as the current one next time. The limits and
 * switches come from AutoParameters, and m_skip carries the number of images still to be ignored
 * from call to call.
 */
#include "platform/uEye/standin/AutoBrightness.h"

#include "sim/world/ColourRenderer.h"

#include <algorithm>
#include <cmath>

namespace uEye {

namespace {

constexpr double kMaxStep = 8.0; // a saturated or black image does not tell how far off it is
constexpr int kGrid = 8;

using sim::ColourExposure;

// The signal an exposure gives, relative: shutter time times gain factor.
double lightOf(const ShutterAndGain& s)
{
    return s.exposureMs * ColourExposure::gainFactor(s.gain);
}

// The master gain whose factor comes nearest `factor`, within 0..gainMax.
int gainFor(double factor, int gainMax)
{
    int best = 0;
    // Needs a strictly smaller difference, so the lower gain wins a tie.
    for (int g = 1; g <= gainMax; ++g)
        if (std::abs(ColourExposure::gainFactor(g) - factor) < std::abs(ColourExposure::gainFactor(best) - factor))
            best = g;
    return best;
}

} // namespace

double AutoParameters::get(int code) const
{
    // A query code is one above the code that stores the value, so both lead to the same entry.
    const int set = isQuery(code) ? code - 1 : code;
    if (const auto it = m_values.find(set); it != m_values.end())
        return it->second;
    switch (set) {
    case kAutoReference: return 128.0;
    case kAutoGainMax: return 100.0;
    case kAutoSpeed: return 50.0;
    case kAutoHysteresis: return 2.0;
    case kAutoSkipFrames: return 4.0;
    default: return 0.0; // controls off, shutter maximum: the longest frame
    }
}

ShutterAndGain AutoBrightness::next(const cv::Mat& image, const std::array<std::int32_t, 4>& area,
                                    const ShutterAndGain& now, const AutoParameters& p)
{
    const bool shutter = p.get(kAutoShutterOn) != 0.0;
    const bool gain = p.get(kAutoGainOn) != 0.0 || p.get(kAutoSensorGainOn) != 0.0;
    if (!shutter && !gain) {
        // Switching the controls off also ends the waiting, so they react at once when switched on
        // again.
        m_skip = 0;
        return now;
    }
    if (m_skip > 0) {
        --m_skip;
        return now;
    }
    const double mean = meanGrey(image, area);
    const double reference = std::clamp(p.get(kAutoReference), 1.0, 255.0);
    if (std::abs(mean - reference) <= std::max(0.0, p.get(kAutoHysteresis)))
        return now;

    const double measured = std::max(mean, 1.0); // a black image still asks for more light
    const double ratio = std::clamp(reference / measured, 1.0 / kMaxStep, kMaxStep);
    const double speed = std::clamp(p.get(kAutoSpeed), 1.0, 100.0) / 100.0;
    // Speed is an exponent on the correction: a mean of 32 against 128 gives ratio 4, and speed 50
    // makes it 4^0.5, twice the light.
    const double light = lightOf(now) * std::pow(ratio, speed);
    const double shutterMax =
        p.get(kAutoShutterMax) > 0.0 ? std::clamp(p.get(kAutoShutterMax), m_minMs, m_maxMs) : m_maxMs;
    const int gainMax = static_cast<int>(std::clamp(std::lround(p.get(kAutoGainMax)), 0L, 100L));

    ShutterAndGain out = now;
    // With both controls on, the shutter is computed for gain 0 and the gain supplies only what
    // the shutter limit leaves over.
    if (shutter)
        out.exposureMs = std::clamp(light / ColourExposure::gainFactor(gain ? 0 : now.gain), m_minMs, shutterMax);
    if (gain)
        out.gain = gainFor(light / out.exposureMs, gainMax);
    // A whole gain step may overshoot the reference by more than it is off now: then keep.
    const double expected = measured * lightOf(out) / lightOf(now);
    if (std::abs(expected - reference) >= std::abs(measured - reference))
        return now;
    m_skip = std::max(0, static_cast<int>(std::lround(p.get(kAutoSkipFrames))));
    return out;
}

// Averages a 2x2 block every 8 pixels each way. An area without size means the whole image; one
// outside the image, an empty image or another pixel type gives 0.
double meanGrey(const cv::Mat& image, const std::array<std::int32_t, 4>& area)
{
    if (image.empty() || image.type() != CV_8UC1)
        return 0.0;
    cv::Rect r(area[0], area[1], area[2], area[3]);
    if (r.area() <= 0)
        r = cv::Rect(0, 0, image.cols, image.rows);
    r &= cv::Rect(0, 0, image.cols, image.rows);
    double sum = 0.0;
    long count = 0;
    // The block's second row must lie inside the area too, hence y + 1.
    for (int y = r.y; y + 1 < r.y + r.height; y += kGrid) {
        const std::uint8_t* row0 = image.ptr<std::uint8_t>(y);
        const std::uint8_t* row1 = image.ptr<std::uint8_t>(y + 1);
        for (int x = r.x; x + 1 < r.x + r.width; x += kGrid) {
            sum += row0[x] + row0[x + 1] + row1[x] + row1[x + 1];
            count += 4;
        }
    }
    return count ? sum / static_cast<double>(count) : 0.0;
}

} // namespace uEye
