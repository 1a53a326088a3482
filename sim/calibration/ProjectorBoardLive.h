// The projector calibration's board before the live simulated scanner: the
// scene of the projector captures (Captures.h: the large coded board centred
// on the wall z = 0, a plane right behind it) drawn for every exposure the
// scanner makes, at the pose its path gives, and that path: the capture's
// views, one per frame period.
//
// Frames and units: world metres, y down, the board's print at z = 0 facing
// -z; poses world to rig (ScannerRig.h). Images: the three cameras through
// their true lens models (BoardScene.h), the colour camera as its raw Bayer
// mosaic; the laser dots of every true beam while the scanner's laser fires
// (the live scanner lights every beam in every capture mode), none otherwise.
//
// Threads: the scanner asks for a frame's images from its camera threads;
// the source renders a frame once and hands each camera its image.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/calibration/BoardScene.h"
#include "sim/calibration/Captures.h"
#include "sim/scanner/ImageSource.h"
#include "sim/scanner/SimScanner.h"
#include "sim/scanner/Trajectory.h"

namespace sim {

// One view of the projector capture: what the frame is, its capture mode and
// laser, the rig pose and the board's distance (metres).
struct ProjectorView {
    std::string label;
    int mode = 0;
    Laser laser = Laser::Off;
    Pose rig;
    double distance = 0.0;
};

// The views of a projector capture in recording order (bright frames, then
// the frames with every beam).
std::vector<ProjectorView> projectorViews(const ProjectorPlan& plan);
// Where the projector captures put their board (board to world) and the wall behind it.
Pose projectorBoardPose(const BoardLayout& board);
Scene::Plane projectorBoardWall();

class ProjectorBoardSource : public KyrSim::ImageSource {
public:
    ProjectorBoardSource(const RigTruth& truth, std::uint64_t seed);
    void render(const KyrSim::ExposureRequest& request, cv::Mat& image) override;

private:
    BoardScene m_scene;
    Pose m_boardPose;
    std::uint64_t m_seed;
    std::mutex m_mutex;
    int m_frame = -1;
    bool m_laser = false;
    BoardFrame m_rendered;
};

// The scanner's path through the views: view k from k frame periods after
// the start on, the last one held.
class ProjectorViewPath : public KyrSim::Trajectory {
public:
    ProjectorViewPath(const std::vector<ProjectorView>& views, double framePeriodMs);
    KyrSim::ScannerPose pose(double seconds) const override;

private:
    std::vector<KyrSim::ScannerPose> m_poses;
    double m_periodS;
};

// A frame-paced scanner (`clock` a ManualClock, SimScanner.h) of the plan's
// rig before the board, moving through the plan's views at 8 frames per
// second; its device memory holds the plan's calibration (the truth with
// the plan's perturbations) under the plan's serial. Plugged into the
// simulated USB bus. The board and DOE files the run reads are those of
// writeProjectorCapture's folder for the same plan.
std::shared_ptr<KyrSim::SimScanner> plugProjectorBoardScanner(const ProjectorPlan& plan,
                                                              std::shared_ptr<const KyrSim::SimClock> clock);

} // namespace sim
