// The simulated depth camera: its colour camera (channel 10) looks at the
// printed 5 x 3 asymmetric circle grid (0.04 m, circles of 10 mm radius, on an
// A4 sheet) pinned on the wall z = 1 m, held by hand along a StillPosePath.
// Frames come at `framesPerSecond` on the camera's clock from the moment it
// is built (powered on): frame n (from 1) is taken (n - 1) periods later.
// Each colour image is rendered through the true lens (PlanarRenderer: the
// ellipses' centre bias of a real image), with a lens blur and read and shot
// noise seeded by the frame number, so a frame's image is the same on every
// run.
//
// Truth, for tests and tools only (the device layer reads none of it): the
// true camera (intrinsics and five distortion coefficients, OpenCV's model),
// the pose of every frame and the exact images of the circle centres. What
// the device holds as its own calibration is the data sheet's: the nominal
// focal length, the image centre and no distortion.
//
// World frame: metres, y down; the board's frame as BoardLayout.h (x right,
// y down on the print, grid circle k = r * 3 + c at ((2 c + r mod 2) 0.04,
// r 0.04)). Poses world to camera.
// Thread safety: immutable after construction but for nextFrame's wait;
// calls may run on any thread.
#pragma once

#include "sim/calibration/BoardLayout.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/scanner/SimClock.h"
#include "sim/video/StillPosePath.h"

#include "KyrDevice/VgCaptureCalibration.h"
#include "VekCamCal/CameraSensor.h"

#include <memory>
#include <string>

namespace KyrSim {

struct DepthCameraConfig {
    int type = 602;               // the device family's id
    std::string serial = "0042";
    cv::Size size{640, 480};
    double framesPerSecond = 30.0;
    // The true lens (px; k1 k2 p1 p2 k3).
    cv::Matx33d K{612.4, 0, 324.6, 0, 609.8, 235.1, 0, 0, 1};
    cv::Vec<double, 5> distortion{0.112, -0.241, 0.0011, -0.0007, 0.093};
    double nominalFocal = 600.0;  // the data sheet's, px
    BoardViewPlan views;
    double holdS = 0.9;           // each pose held this long, s
    double moveS = 0.5;           // then moved to the next over this, s
    // Paper at grey level about 190, a 0.8 px lens blur, read noise of 2 grey levels and shot noise.
    sim::GreyExposure exposure{190.0, 0.8, 2.0, 0.02, 1};
    int supersampling = 4;
};

class SimDepthCamera {
public:
    using Clock = std::shared_ptr<const SimClock>;

    SimDepthCamera(DepthCameraConfig config, Clock clock);

    int type() const { return m_config.type; }
    const std::string& serial() const { return m_config.serial; }
    // The camera's connection as the device library's bus search reports it.
    std::string devicePath() const;
    cv::Size size() const { return m_config.size; }

    // The frame taken last at clock time `ms` (0 before the first).
    unsigned long frameAt(double ms) const;
    // The camera's time of frame n, milliseconds since power-on.
    double frameTimeMs(unsigned long n) const;
    // Waits on the clock until a frame later than `after` is taken and
    // returns the newest: a ManualClock is moved to that frame's time, any
    // other clock is waited for.
    unsigned long nextFrame(unsigned long after) const;
    // The colour image of frame n (CV_8UC3, BGR); n from 1.
    cv::Mat colourImage(unsigned long n) const;
    // The calibration the camera holds itself (the data sheet's, channel 10).
    VgCaptureCalibration ownCalibration() const;

    // ---- truth ----
    const Tamv6m2p4i30t0::CameraSensorSimpleCV& trueCamera() const { return *m_camera; }
    // The true camera as a device calibration (channel 10).
    VgCaptureCalibration trueCalibration() const;
    sim::Pose worldToCamera(unsigned long n) const;
    // Exact images of the 15 grid circles' centres in frame n, in grid order.
    std::vector<cv::Point2d> circleCentres(unsigned long n) const;
    // Whether the camera is held still in frame n, and at which pose (-1: moving).
    int heldPose(unsigned long n) const;
    const StillPosePath& path() const { return m_path; }
    const sim::BoardLayout& board() const { return m_board; }

private:
    DepthCameraConfig m_config;
    Clock m_clock;
    double m_powerOnMs;
    std::shared_ptr<const Tamv6m2p4i30t0::CameraSensorSimpleCV> m_camera;
    sim::BoardLayout m_board;
    sim::Pose m_boardToWorld;
    StillPosePath m_path;
    sim::PlanarRenderer m_renderer;
};

// The printed pattern: 5 rows of 3 circles, 0.04 m apart, 10 mm radius.
sim::BoardLayout printedCirclePattern();

} // namespace KyrSim
