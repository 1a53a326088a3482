// The projector's dot pattern: a table of beams in projector coordinates (a
// virtual camera with focal length 1000 and centre (0, 0)), the central beam
// first, then a bright cross through the centre, then pseudo-random beams with
// a minimum spacing (some of them bright).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace sim {

struct DotPatternConfig {
    int approximateBeamCount = 13000; // fewer only when the area cannot hold them at minSpacing
    double pitch = 8.5;               // mean spacing (area per beam pitch^2) and the cross's step, projector units
    double minSpacing = 6.8;          // no two beams closer (about 7.5 px at 1 m)
    double aspect = 1.25;             // width / height of the pattern
    double crossRotation = 0.15;      // radians; keeps the cross's beams off one row of the camera baseline
    double crossClearance = 17.0;     // no scattered bright beam this close to a cross line
    double brightFraction = 0.045;    // share of the scattered beams that are bright
    double normalBrightness = 0.15;
    double brightBrightness = 0.6;    // bright beams: above 0.5, four times the others
    std::uint64_t seed = 1;
};

// How the projected pattern differs from the calibrated one: the wavelength
// scale s acts on the sine of each beam's angle around the centre, then the
// pattern turns by `rotation` (radians) and shifts by `shift`.
struct PatternState {
    double scale = 1.0;
    cv::Vec2d shift{0, 0};
    double rotation = 0.0;

    // Wavelength scale at a laser temperature: s0 * (810 + 0.3 (T - T0)) / 810.
    static double wavelengthScale(double temperature, double s0 = 1.0, double t0 = 25.0);
};

struct DotPattern {
    static constexpr double kBrightThreshold = 0.5;

    cv::Mat beams; // N x 3, CV_64F: brightness, x, y

    int size() const { return beams.rows; }
    double brightness(int i) const { return beams.at<double>(i, 0); }
    bool isBright(int i) const { return brightness(i) > kBrightThreshold; }
    cv::Point2d coordinate(int i) const { return {beams.at<double>(i, 1), beams.at<double>(i, 2)}; }

    // Beam coordinates in effect under `state` (centre = beam 0).
    std::vector<cv::Point2d> effectiveCoordinates(const PatternState& state) const;

    // The design file: node "doe", N x 4 [bright flag, X, Y, W] with
    // (x, y) = (1000 X / W, -1000 Y / W).
    bool writeDoe(const std::string& path) const;
};

DotPattern makeDotPattern(const DotPatternConfig& config = {});

} // namespace sim
