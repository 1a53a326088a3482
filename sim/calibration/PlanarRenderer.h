// Images of printed boards (BoardLayout.h) as a camera of the rig sees them,
// rendered through the camera's true model (lens distortion included), and
// the exact images of the marks' centres.
//
// Conventions: world frame in metres; a board's pose is board to world
// (X_world = R X_board + t); the rig pose is world to rig (ScannerRig.h) and
// the camera's extrinsics rig to camera. Pixels have their centres at
// integer coordinates (OpenCV's).
//
// Rendering: every pixel is the mean reflectance over its area. Where every
// point of a pixel shows the same print (well inside a mark, on bare paper
// or the background) one sample decides; a pixel that an edge may cross
// (a mark's outline, a code sector, a board's border) takes the mean of
// `supersampling` x `supersampling` samples spread over it, each on its own
// ray through the true lens model. So the ellipse of a tilted circle has the
// perspective and distortion of the lens, and the bias of its centre is that
// of a real image. Boards are opaque; the nearest board along a ray wins;
// their back sides show `back`. The background (no board) shows
// `background`.
//
// Thread safety: a renderer is immutable after construction; calls may run
// concurrently. They use the project's parallel loops.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "VekCamCal/CameraSensor.h"
#include "sim/calibration/BoardLayout.h"
#include "sim/world/ScannerRig.h"

namespace sim {

struct PlacedBoard {
    const BoardLayout* layout = nullptr; // not owned; outlives the call
    Pose boardToWorld;
};

class PlanarRenderer {
public:
    using Camera = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>;

    // Throws std::invalid_argument for a null camera, an empty image size or
    // a supersampling outside 1 to 16.
    explicit PlanarRenderer(Camera camera, int supersampling = 8);

    // Reflectance (0..1) per pixel, CV_32F.
    cv::Mat render(const std::vector<PlacedBoard>& boards, const Pose& worldToRig, float background = 0.25f,
                   float back = 0.5f) const;

    const Tamv6m2p4i30t0::CameraSensor& camera() const { return *m_camera; }
    cv::Size size() const { return m_size; }

private:
    Camera m_camera;
    cv::Size m_size;
    int m_samples;
    std::vector<cv::Vec2d> m_corners; // normalised ray (x/z, y/z) of every pixel corner, (w + 1) x (h + 1)
};

// Where the centre of a mark appears in a camera.
struct MarkImage {
    int board = 0;      // the layout's id
    BoardMark::Role role = BoardMark::Role::Grid;
    int id = 0;
    cv::Point2d pixel;  // distorted pixel of the mark's centre
    bool seen = false;  // in front of the camera, printed side towards it, the printed mark inside the image
};
std::vector<MarkImage> observeMarks(const Tamv6m2p4i30t0::CameraSensor& camera, const PlacedBoard& board,
                                    const Pose& worldToRig);

// Grey levels of a reflectance image: level x reflectance x (1 + light), a
// Gaussian lens blur, then read and shot noise from a seeded stream per row
// (the same seed gives the same image on any thread count), saturated to
// 0..255. `light` (CV_32F, may be empty) is extra light relative to `level`.
struct GreyExposure {
    double level = 200.0;      // grey level of reflectance 1
    double blurSigma = 0.7;    // pixels; 0 for none
    double readNoise = 2.0;    // grey levels, standard deviation
    double shotNoise = 0.02;   // noise variance per grey level of signal
    std::uint64_t seed = 1;
};
cv::Mat exposeGrey(const cv::Mat& reflectance, const GreyExposure& exposure, const cv::Mat& light = cv::Mat());

// A colour image (BGR) of a reflectance image under light of the given
// colour (per channel factors of `level`).
cv::Mat exposeColour(const cv::Mat& reflectance, const GreyExposure& exposure, const cv::Vec3d& colour);

} // namespace sim
