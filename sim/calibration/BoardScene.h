// Printed boards in front of the scanner, as its three cameras see them and
// its projector lights them: the frames of the board captures (Captures.h).
//
// Frames: world (metres); the rig pose is world to rig and each board's pose
// board to world (PlanarRenderer.h). Every board is opaque, 2 mm thick, its
// print at z = 0. Optional walls (planes) stand behind the boards; the
// cameras see them, and the background of the boards' renders, with the
// background reflectance.
//
// Images: the colour camera (BGR) and both infrared cameras see the boards
// through their true lens models (PlanarRenderer.h). With the laser on, the
// infrared images also show the laser dots of the true beam table
// (RigTruth.h) as the infrared renderer projects them (IrRenderer.h), dimmed
// by the print they fall on; the dots' brightness follows the distance
// `laserDistance` as an automatic exposure would (a dim dot on paper at that
// distance peaks near `dimPeak`).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/calibration/BoardLayout.h"
#include "sim/calibration/CaptureTruth.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/RigTruth.h"
#include "sim/world/IrRenderer.h"
#include "sim/world/Scene.h"

namespace sim {

struct BoardLight {
    double colourLevel = 200.0;                // grey of reflectance 1 in the colour image
    cv::Vec3d colourCast{0.92, 1.0, 0.86};     // blue, green, red
    double irLevel = 200.0;                    // infrared grey of reflectance 1, projector off
    double irLevelLaser = 60.0;                // ... projector on (short exposure)
    double dimPeak = 90.0;                     // grey a dim dot adds on paper (bright dots twice)
    double blurSigma = 0.7;                    // lens blur, pixels
    double readNoise = 2.0;                    // grey levels
    int averagedGrabs = 1;                     // grabs each image is the mean of (1 or more)
};

struct BoardFrame {
    cv::Mat colour, ir0, ir1;        // empty when no images were asked for
    std::vector<MarkTruth> marks;    // every mark centre a camera sees (channels 10, 20, 21)
    std::vector<DotPairTruth> dots;  // every dot either infrared camera sees
};

enum class Laser : int { Off = 0, Bright = 1, All = 2 };

// The dots of one frame from the infrared renderer's images of both cameras
// (rows of `lit`), by beam, with their projected positions under `pattern`.
std::vector<DotPairTruth> pairDots(const LitPattern& lit, const PatternState& pattern, const IrImage& ir0, const IrImage& ir1);

class BoardScene {
public:
    BoardScene(const RigTruth& truth, std::vector<BoardLayout> boards, std::vector<Scene::Plane> walls = {},
               double background = 0.25, int supersampling = 8);

    // `boardToWorld` holds one pose per board, in the order of boards().
    // `motionBlurPx` smears the infrared and colour images along the image x
    // axis by that many pixels (0: none).
    BoardFrame render(const Pose& worldToRig, const std::vector<Pose>& boardToWorld, Laser laser,
                      const PatternState& pattern, double laserDistance, std::uint64_t seed, bool images,
                      double motionBlurPx = 0.0) const;

    const std::vector<BoardLayout>& boards() const { return m_boards; }
    const RigTruth& truth() const { return m_truth; }
    BoardLight light;

private:
    Scene beamScene(const std::vector<Pose>& boardToWorld) const;
    std::vector<DotPairTruth> dots(const Scene& scene, const Pose& worldToRig, Laser laser, const PatternState& pattern,
                                   double laserDistance, cv::Mat& light0, cv::Mat& light1, bool images) const;

    RigTruth m_truth;
    std::vector<BoardLayout> m_boards;
    std::vector<Scene::Plane> m_walls;
    double m_background;
    PlanarRenderer m_colour, m_ir0, m_ir1;
    LitPattern m_all, m_bright;
    IrRenderer m_irAll, m_irBright;
};

} // namespace sim
