/*
 * Turns a frame number into everything known about that frame: its time since power-on, the
 * camera's pose on the path at that time, and from the pose the image and the circle centres.
 * Nothing is stored per frame, so frames can be asked for in any order and repeatedly. Only
 * frameAt and nextFrame relate these numbers to the clock.
 */
#include "sim/video/SimDepthCamera.h"

#include "sim/world/Random.h"

#include "VekCamCal/SingleCameraCalibration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace KyrSim {

namespace {

namespace Tam = Tamv6m2p4i30t0;

// The wall: the pattern's middle on the camera's start axis, 1 m away.
sim::Pose boardOnWall(const sim::BoardLayout& board)
{
    const cv::Rect2d& o = board.outline;
    // The shift by minus the outline's middle puts that middle at x = y = 0, whatever the board's
    // own origin.
    return {cv::Matx33d::eye(), {-(o.x + o.width / 2), -(o.y + o.height / 2), 1.0}};
}

std::shared_ptr<const Tam::CameraSensorSimpleCV> trueCameraOf(const DepthCameraConfig& c)
{
    return std::make_shared<Tam::CameraSensorSimpleCV>(cv::Mat(c.K), cv::Mat(c.distortion), cv::noArray(),
                                                       cv::noArray(), c.size);
}

StillPosePath pathOf(const DepthCameraConfig& c, const sim::BoardLayout& board, const Tam::CameraSensor& camera)
{
    return StillPosePath(boardViewPoses(c.views, boardOnWall(board), board.outline, camera), c.holdS, c.moveS);
}

} // namespace

sim::BoardLayout printedCirclePattern()
{
    sim::GridBoardConfig config;
    config.size = {3, 5};
    config.scale = 0.04;
    config.radius = 0.01;
    config.additional = 0;
    return sim::circleGridBoard(config);
}

// The members build on one another in the order the class declares them: the path needs the board
// and the true camera, and these need the stored configuration. The clock is read here, so it must
// not be null.
SimDepthCamera::SimDepthCamera(DepthCameraConfig config, Clock clock)
    : m_config(std::move(config)), m_clock(std::move(clock)), m_powerOnMs(m_clock->nowMs()),
      m_camera(trueCameraOf(m_config)), m_board(printedCirclePattern()), m_boardToWorld(boardOnWall(m_board)),
      m_path(pathOf(m_config, m_board, *m_camera)), m_renderer(m_camera, m_config.supersampling)
{
}

std::string SimDepthCamera::devicePath() const
{
    char path[96];
    std::snprintf(path, sizeof path, "\\\\?\\USB#VID_0DC0&PID_%04d#%s", m_config.type, m_config.serial.c_str());
    return path;
}

unsigned long SimDepthCamera::frameAt(double ms) const
{
    const double since = ms - m_powerOnMs;
    // Frame 1 is taken at power-on itself, hence the + 1. At 30 frames per second, 50 ms gives
    // floor(1.5) + 1 = 2.
    return since < 0 ? 0 : static_cast<unsigned long>(std::floor(since * m_config.framesPerSecond / 1000.0)) + 1;
}

double SimDepthCamera::frameTimeMs(unsigned long n) const
{
    return n == 0 ? 0.0 : static_cast<double>(n - 1) * 1000.0 / m_config.framesPerSecond;
}

unsigned long SimDepthCamera::nextFrame(unsigned long after) const
{
    const double due = m_powerOnMs + frameTimeMs(after + 1);
    if (auto manual = std::dynamic_pointer_cast<const ManualClock>(m_clock))
        const_cast<ManualClock&>(*manual).advanceTo(due);
    // The clock is read again after each sleep, since a sleep may end before this clock has
    // reached the due time.
    for (double now = m_clock->nowMs(); now < due; now = m_clock->nowMs())
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(due - now));
    // A slow caller skips frames: with `after` 3 and 210 ms gone at 30 frames per second, it gets
    // 7. The max guarantees progress when rounding puts frameAt one frame short exactly at the due
    // time.
    return std::max(after + 1, frameAt(m_clock->nowMs()));
}

sim::Pose SimDepthCamera::worldToCamera(unsigned long n) const { return m_path.at(frameTimeMs(n) / 1000.0); }

int SimDepthCamera::heldPose(unsigned long n) const { return m_path.heldPose(frameTimeMs(n) / 1000.0); }

cv::Mat SimDepthCamera::colourImage(unsigned long n) const
{
    const cv::Mat reflectance = m_renderer.render({{&m_board, m_boardToWorld}}, worldToCamera(n), 0.35f, 0.5f);
    sim::GreyExposure exposure = m_config.exposure;
    // Mixing the frame number into the configured seed gives each frame its own noise, yet the
    // same on every call.
    exposure.seed = sim::hashKey(m_config.exposure.seed, static_cast<std::int64_t>(n));
    return sim::exposeColour(reflectance, exposure, {0.92, 1.0, 0.97});
}

std::vector<cv::Point2d> SimDepthCamera::circleCentres(unsigned long n) const
{
    std::vector<cv::Point2d> centres;
    for (const sim::MarkImage& m : sim::observeMarks(*m_camera, {&m_board, m_boardToWorld}, worldToCamera(n)))
        if (m.role == sim::BoardMark::Role::Grid)
            centres.push_back(m.pixel);
    return centres;
}

VgCaptureCalibration SimDepthCamera::trueCalibration() const
{
    VgCaptureCalibration calibration;
    calibration.setCameraCalibration(VgCaptureCalibration::kColor, m_camera->duplicate());
    return calibration;
}

VgCaptureCalibration SimDepthCamera::ownCalibration() const
{
    const cv::Size s = m_config.size;
    // With pixel centres at whole coordinates, the middle of 640 x 480 is (319.5, 239.5), which
    // differs from the true principal point.
    const cv::Matx33d K(m_config.nominalFocal, 0, (s.width - 1) / 2.0, 0, m_config.nominalFocal, (s.height - 1) / 2.0,
                        0, 0, 1);
    VgCaptureCalibration calibration;
    calibration.setCameraCalibration(VgCaptureCalibration::kColor,
                                     std::make_shared<Tam::SingleCameraCalibration>(cv::Mat(K), cv::Mat::zeros(5, 1, CV_64F),
                                                                                    cv::noArray(), cv::noArray(), s));
    return calibration;
}

} // namespace KyrSim
