/*
 * Draws the projector calibration's board for a live simulated scanner and plugs that scanner into
 * the simulated USB bus. One rig truth serves both sides: the images are drawn from it, and the
 * stored calibration is made from it with perturbations added. The path turns a time into one of
 * the plan's view poses, and the source renders the scene from the pose that an exposure request
 * carries. The latest rendered frame is kept under a mutex and shared by the cameras' requests.
 */
#include "sim/calibration/ProjectorBoardLive.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "sim/calibration/Perturbation.h"
#include "sim/world/Random.h"
#include "sim/scanner/SimUsb.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ColourRenderer.h"

namespace sim {

// m_boardPose reads m_scene, so m_scene must stay declared before it.
ProjectorBoardSource::ProjectorBoardSource(const RigTruth& truth, std::uint64_t seed)
    : m_scene(truth, {projectorBoard(1)}, {projectorBoardWall()}, 0.5),
      m_boardPose(projectorBoardPose(m_scene.boards().front())), m_seed(seed)
{
}

void ProjectorBoardSource::render(const KyrSim::ExposureRequest& request, cv::Mat& image)
{
    const bool colour = request.cameraIndex == KyrSim::kColour && !request.infrared;
    // Requests that are neither colour nor infrared with an index up to kLeftIr get a black image
    // and leave the kept frame alone.
    if (!colour && (!request.infrared || request.cameraIndex > KyrSim::kLeftIr)) {
        image.setTo(0);
        return;
    }
    const bool laser = request.laserPower > 0.0 && request.laserPulseMs > 0.0;
    // Held until the copy at the end: `rendered` refers into m_rendered, which another camera's
    // request could otherwise replace meanwhile.
    const std::lock_guard lock(m_mutex);
    // The colour camera's exposure has the laser off; the frame's infrared
    // images are rendered again when theirs has it on.
    if (request.frameIndex != m_frame || (!colour && laser != m_laser)) {
        const Pose rig = KyrSim::WorldImageSource::rigPose(request.pose);
        // The inverse pose's t is the rig's origin in the world; the board lies at z = 0, so |z|
        // is its distance, taken as 0.2 m at least.
        const cv::Vec3d centre = rig.inverse().t;
        const double distance = std::max(0.2, std::abs(centre[2]));
        m_rendered = m_scene.render(rig, {m_boardPose}, laser ? Laser::All : Laser::Off, {}, distance,
                                    hashKey(m_seed, request.frameIndex, 0), true);
        m_frame = request.frameIndex;
        m_laser = laser;
    }
    const cv::Mat& rendered = colour                                       ? m_rendered.colour
                              : request.cameraIndex == KyrSim::kRightIr ? m_rendered.ir0
                                                                          : m_rendered.ir1;
    const cv::Mat out = colour ? mosaicBayer(rendered) : rendered;
    if (out.size() != image.size() || out.type() != image.type())
        throw std::runtime_error("the board's image does not fit the sensor");
    out.copyTo(image);
}

ProjectorViewPath::ProjectorViewPath(const std::vector<ProjectorView>& views, double framePeriodMs)
    : m_periodS(framePeriodMs * 1e-3)
{
    if (views.empty() || !(framePeriodMs > 0.0))
        throw std::invalid_argument("a view path takes views and a frame period");
    for (const ProjectorView& v : views) {
        KyrSim::ScannerPose p;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                p.rotation(r, c) = v.rig.R(r, c);
            p.translation[r] = v.rig.t[r];
        }
        m_poses.push_back(p);
    }
}

KyrSim::ScannerPose ProjectorViewPath::pose(double seconds) const
{
    // The 1e-6 keeps a time on a frame boundary in its own view: a quotient of 2.9999999 becomes
    // 3.0000009 and gives view 3, not 2.
    const double k = std::floor(seconds / m_periodS + 1e-6);
    // Clamped as a double, before the cast: a negative time gives view 0, a late one the last
    // view. The constructor refuses an empty list, so size() - 1 cannot wrap.
    const auto index = static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(m_poses.size() - 1)));
    return m_poses[index];
}

std::shared_ptr<KyrSim::SimScanner> plugProjectorBoardScanner(const ProjectorPlan& plan,
                                                              std::shared_ptr<const KyrSim::SimClock> clock)
{
    constexpr double kFramePeriodMs = 125.0;
    const RigTruth truth = makeRigTruth(plan.settings.rig);
    KyrSim::ScannerConfig config;
    config.model = plan.settings.model;
    config.serial = plan.settings.serial;
    config.framePeriodMs = kFramePeriodMs;
    config.trajectory = std::make_shared<ProjectorViewPath>(projectorViews(plan), kFramePeriodMs);
    // Only the stored calibration is perturbed; the image source below gets the unperturbed truth.
    const VgCaptureCalibration held =
        perturbCalibration(truth.calibration(plan.settings.serialText()), plan.settings.perturbations);
    if (!held.toBinary(config.factoryCalibration))
        throw std::runtime_error("the scanner's calibration cannot be stored");
    auto scanner = std::make_shared<KyrSim::SimScanner>(
        config, std::move(clock), std::make_shared<ProjectorBoardSource>(truth, plan.settings.seed));
    KyrSim::SimUsb::instance().plug(scanner);
    return scanner;
}

} // namespace sim
