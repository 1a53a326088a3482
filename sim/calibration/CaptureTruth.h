// The truth file beside every capture of the calibration world:
// "<recording>.truth.yml.gz", an OpenCV file storage (YAML, gzip).
//
// Top level:
//   kind, seed          the capture kind (Captures.h) and its seed
//   serial              the scanner's serial text ("02123456")
//   recording           file name of the recording ("" when no images were made)
//   deviceCalibration   file name of the calibration the scanner holds
//   trueCalibration     file name of the calibration that holds the truth
//   perturbations       the named perturbations (Perturbation.h) that turn the
//                       truth into the device's calibration, in text form
//   boardFiles, files   file names of the board files and of the other inputs
//   scene               file name of the scene description (scene captures)
//   frames              one entry per recorded frame, in recording order
// A frame:
//   index, time         recording frame number (from 0) and its time stamp (s)
//   captureMode         the scanner's capture mode of the frame
//   snapshot            1 when the frame carries the snapshot flag
//   laser               0 off, 1 bright beams only, 2 every beam
//   pattern             [scale, shift x, shift y, rotation]: the projected
//                       pattern's state against the true beam table
//   label               what the frame is (per capture kind, Captures.h)
//   worldToRig          {R, t}: X_rig = R X_world + t (metres)
//   boards              [{id, R, t}]: board to world
//   marks               N x 6 float: channel, board id, role (0 grid,
//                       1 additional, 2 coded, 3 plain, 4 frame), id, u, v: the exact
//                       image of every mark centre a camera sees (distorted
//                       pixels, centres at integer coordinates)
//   dots                M x 10 float: beam (row of the beam table), u, v in
//                       channel 20, u, v in channel 21 (NaN where that camera
//                       does not see the dot), X, Y, Z (world), x, y in the
//                       projector image (the projected position)
//   tags                name: value pairs of the capture kind
// Lengths in metres, angles in radians. The same capture gives the same
// bytes (no dates, no host names).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/calibration/Perturbation.h"
#include "sim/world/DotPattern.h"
#include "sim/world/ScannerRig.h"

namespace sim {

struct MarkTruth {
    int channel = 0;
    int board = 0;
    int role = 0;
    int id = 0;
    cv::Point2f pixel;
};

struct DotPairTruth {
    int beam = -1;
    static constexpr float kUnseen = std::numeric_limits<float>::quiet_NaN();
    cv::Point2f ir0{kUnseen, kUnseen}, ir1{kUnseen, kUnseen}; // channels 20 and 21
    cv::Point3f world;
    cv::Point2f projector;
    bool seenBy(int channel) const;
};

struct FrameTruth {
    int index = 0;
    double time = 0.0;
    int captureMode = 0;
    bool snapshot = false;
    int laser = 0;
    PatternState pattern;
    std::string label;
    Pose worldToRig;
    std::vector<std::pair<int, Pose>> boards;
    std::vector<MarkTruth> marks;
    std::vector<DotPairTruth> dots;
    std::vector<std::pair<std::string, double>> tags;

    // A tag's value; throws std::out_of_range when the frame has none of that name.
    double tag(const std::string& name) const;
};

struct CaptureTruth {
    std::string kind;
    std::uint64_t seed = 0;
    std::string serial;
    std::string recording;
    std::string deviceCalibration;
    std::string trueCalibration;
    std::vector<Perturbation> perturbations;
    std::vector<std::string> boardFiles;
    std::vector<std::string> files;
    std::string scene;
    std::vector<FrameTruth> frames;
};

// Throws std::runtime_error when the file cannot be written or read, or
// does not hold a truth file of this form.
void writeCaptureTruth(const std::string& path, const CaptureTruth& truth);
CaptureTruth readCaptureTruth(const std::string& path);

} // namespace sim
