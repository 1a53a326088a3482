// The captures with the laser on a board: the in-field board sequence and
// the projector calibration sequence (Captures.h).
#include "sim/calibration/Captures.h"

#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/BoardScene.h"
#include "sim/calibration/PoseTools.h"
#include "sim/calibration/ProjectorBoardLive.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sim {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The board centred on the world origin, print towards -z (board z along +z).
Pose centredOnWall(const BoardLayout& board)
{
    // Subtracts the middle of the outline: an outline from x = 0 to 0.4 gets a shift of -0.2, so
    // its middle falls on the origin.
    return {cv::Matx33d::eye(), {-(board.outline.x + board.outline.width / 2), -(board.outline.y + board.outline.height / 2), 0}};
}

// A plane right behind the board's back.
Scene::Plane wallBehind() { return {{0, 0, 0.0025}, {0, 0, -1}, 1.0}; }

// Takes marks and dots out of `rendered` and leaves its images there for the recorder. Unlike the
// factory captures' frames, `snapshot` keeps its default here.
FrameTruth laserFrame(const std::string& label, int mode, Laser laser, const Pose& rig, const BoardLayout& board,
                      const Pose& boardPose, BoardFrame& rendered)
{
    FrameTruth t;
    t.label = label;
    t.captureMode = mode;
    t.laser = static_cast<int>(laser);
    t.worldToRig = rig;
    t.boards.emplace_back(board.id, boardPose);
    t.marks = std::move(rendered.marks);
    t.dots = std::move(rendered.dots);
    return t;
}

// The colour camera `planeDistance` in front of the board plane z = 0 at the
// lateral offset (x, y), its optical axis `tilt` off the board normal
// (towards `azimuth`) and turned by `roll` about itself.
Pose colourView(double planeDistance, double x, double y, double tilt, double azimuth, double roll)
{
    // The sideways length tan(tilt) against 1 in depth puts the axis exactly `tilt` off the
    // normal: 45 degrees at azimuth 0 gives (1, 0, 1). The tilt must stay below 90 degrees.
    const cv::Vec3d axis(std::tan(tilt) * std::cos(azimuth), std::tan(tilt) * std::sin(azimuth), 1.0);
    // planeDistance is measured along the board's normal; along a tilted axis the board is farther
    // by 1 / cos(tilt).
    const cv::Vec3d eye(x, y, -planeDistance);
    const Pose look = lookAt(eye, eye + axis);
    const cv::Matx33d turn = axisAngle({0, 0, 1}, roll);
    return {turn * look.R, turn * look.t};
}

// A small random turn and shift of a view (the hand's jitter).
Pose jittered(const Pose& view, double mm, double deg, std::uint64_t seed, std::int64_t key)
{
    const cv::Vec3d axis(uniformIn(-1, 1, seed, key, 1), uniformIn(-1, 1, seed, key, 2), uniformIn(-1, 1, seed, key, 3));
    const cv::Vec3d shift(uniformIn(-1, 1, seed, key, 4), uniformIn(-1, 1, seed, key, 5), uniformIn(-1, 1, seed, key, 6));
    // Three draws near zero give no usable direction for an axis, so the turn is then left out.
    // `deg` bounds the angle, while `mm` bounds the shift on each axis by itself.
    const cv::Matx33d turn = cv::norm(axis) > 1e-6 ? axisAngle(axis, uniformIn(-deg, deg, seed, key, 7) * kDeg) : cv::Matx33d::eye();
    // Turning R and t together keeps the eye in place; the shift, converted to metres, is then
    // added in the view's own axes.
    return {turn * view.R, turn * view.t + shift * (mm * 1e-3)};
}

} // namespace

// Set in the constructor, so that a default plan and full() both start from this preset.
InfieldPlan::InfieldPlan() { settings.perturbations = perturbationPreset("infield"); }

InfieldPlan InfieldPlan::full()
{
    // 10 targets of 2 transit and 6 steady frames, with one blurred frame at each of the last 2,
    // make 82 frames.
    InfieldPlan plan;
    plan.targets = 10;
    plan.transitFrames = 2;
    plan.steadyFrames = 6;
    plan.blurredFrames = 2;
    return plan;
}

ProjectorPlan::ProjectorPlan() { settings.rig.doe.size = DoeConfig::Size::Reduced; }

ProjectorPlan ProjectorPlan::full()
{
    ProjectorPlan plan;
    plan.brightFrames = 40;
    plan.allFrames = 30;
    plan.settings.rig.doe.size = DoeConfig::Size::Full;
    return plan;
}

// Hands out the pose and wall that writeProjectorCapture itself renders with, so a caller that
// needs the same scene does not repeat the numbers.
Pose projectorBoardPose(const BoardLayout& board) { return centredOnWall(board); }
Scene::Plane projectorBoardWall() { return wallBehind(); }

// Builds the path of the scanner in front of the board, which lies in z = 0 with the scanner at
// negative z: first the bright frames, then the frames with every beam. The order matters, as a
// view's roll is keyed by its place in the list; a view added in the middle changes the rolls
// after it.
std::vector<ProjectorView> projectorViews(const ProjectorPlan& plan)
{
    std::vector<ProjectorView> views;
    const std::uint64_t seed = plan.settings.seed;
    const auto add = [&](const char* label, int mode, Laser laser, const cv::Vec3d& eye, const cv::Vec3d& target) {
        const double roll = uniformIn(-4, 4, seed, static_cast<std::int64_t>(views.size()), 1) * kDeg;
        const Pose look = lookAt(eye, target);
        const Pose rig{axisAngle({0, 0, 1}, roll) * look.R, axisAngle({0, 0, 1}, roll) * look.t};
        // The distance is the eye's height above the board plane, not the length of the line to
        // the target.
        views.push_back({label, mode, laser, rig, -eye[2]});
    };
    // Bright beams only: in and out in depth, moving sideways on a figure of eight.
    for (int k = 0; k < plan.brightFrames; ++k) {
        // Needs two frames or more, as the division is by one less than their number;
        // writeProjectorCapture checks this before it calls.
        const double s = static_cast<double>(k) / (plan.brightFrames - 1);
        // A triangle wave: nearest at s = 0, farthest at 0.5 and nearest again at 1.
        const double d = plan.nearest + (plan.farthest - plan.nearest) * (1.0 - std::abs(2.0 * s - 1.0));
        // The sideways offset grows with d, so the swing covers the same angle near and far. At s
        // = 0.25 the eye is at about (0.156 d, 0.12 d).
        const cv::Vec3d eye(0.22 * std::sin(3 * std::numbers::pi * s) * d, 0.12 * std::sin(2 * std::numbers::pi * s) * d, -d);
        // Aiming at half the eye's offset turns the view inwards, but not all the way to the
        // board's middle.
        add("bright", 4, Laser::Bright, eye, {0.5 * eye[0], 0.5 * eye[1], 0});
    }
    // Every beam: a sideways sweep at 0.6 to 0.9 m.
    for (int k = 0; k < plan.allFrames; ++k) {
        // A single frame is taken from the middle of the sweep, at x = 0 and d = 0.9, which avoids
        // dividing by zero.
        const double s = plan.allFrames > 1 ? static_cast<double>(k) / (plan.allFrames - 1) : 0.5;
        const double d = 0.6 + 0.3 * std::sin(std::numbers::pi * s);
        const cv::Vec3d eye(-0.35 + 0.7 * s, 0.08 * std::cos(4 * std::numbers::pi * s), -d);
        add("all", 2, Laser::All, eye, {0.4 * eye[0], 0, 0});
    }
    return views;
}

// Walks through the targets at growing distances. For each one it renders the approach, then the
// steady frames, and for the last few targets a blurred frame. Views are planned for the colour
// camera and turned into rig poses just before rendering.
CaptureFiles writeInfieldCapture(const InfieldPlan& plan, const std::filesystem::path& folder)
{
    if (plan.targets < 1 || plan.targets > 100 || plan.transitFrames < 0 || plan.steadyFrames < 1 ||
        plan.blurredFrames < 0 || plan.blurredFrames > plan.targets || !(plan.firstDistance >= 0.15) || !(plan.step >= 0) ||
        !(plan.maxTiltDeg >= 0 && plan.maxTiltDeg < 45) || !(plan.jitterMm >= 0) || !(plan.jitterDeg >= 0))
        throw std::invalid_argument("an in-field plan takes 1 to 100 targets from 0.15 m on, at least one steady frame each "
                                    "and at most one blurred frame per target");
    const RigTruth truth = makeRigTruth(plan.settings.rig);
    const BoardLayout board = infieldBoard(1);
    const Pose boardPose = centredOnWall(board);
    CaptureRecorder recorder(folder, "InfieldCalib", "infield", plan.settings, truth);
    const std::filesystem::path boardFile = folder / "InfieldBoard.cpd";
    writeBoardFile(boardFile.string(), board);
    recorder.files().boardFiles.push_back(boardFile);

    const BoardScene scene(truth, {board}, {wallBehind()}, 0.35);
    const std::uint64_t seed = plan.settings.seed;
    const bool images = plan.settings.images;
    std::int64_t key = 0;
    const auto add = [&](const std::string& label, int target, double distance, const Pose& colour, double blur) {
        // The plan describes where the colour camera stands, while the scene and the truth take
        // the pose of the rig.
        const Pose rig = rigForColourView(truth, colour);
        BoardFrame f = scene.render(rig, {boardPose}, Laser::All, {}, distance, hashKey(seed, key, 0), images, blur);
        FrameTruth t = laserFrame(label, 7, Laser::All, rig, board, boardPose, f);
        // The inverse's translation is the camera's position in the world, so its z is the
        // distance to the board plane after jitter; `distance` stays the nominal one.
        const double plane = std::abs(colour.inverse().t[2]);
        t.tags = {{"target", static_cast<double>(target)}, {"distance", distance}, {"planeDistance", plane}};
        FrameRecord record;
        // The exposure follows the square of the distance, as light from a source near the camera
        // falls off: 0.225 ms at 0.3 m and 2.5 ms at 1 m.
        record.irExposureMs = 2.5 * distance * distance;
        recorder.add(t, record, f.colour, f.ir0, f.ir1);
        // Counts frames over all targets, so each render has a key of its own.
        ++key;
    };
    for (int i = 0; i < plan.targets; ++i) {
        const double d = plan.firstDistance + i * plan.step;
        // Starts at 0.3 of the largest tilt, so a plan with a tilt above zero has no target seen
        // head-on.
        const double tilt = uniformIn(0.3, 1.0, seed, i, 100) * plan.maxTiltDeg * kDeg;
        const double azimuth = uniformIn(0, 2 * std::numbers::pi, seed, i, 101);
        const double x = uniformIn(-0.01, 0.01, seed, i, 102), y = uniformIn(-0.01, 0.01, seed, i, 103);
        const double roll = uniformIn(-5, 5, seed, i, 104) * kDeg;
        // Moving in: from farther out and askew towards the target's view.
        for (int k = 0; k < plan.transitFrames; ++k) {
            // Stays strictly between 0 and 1: two transit frames get 1/3 and 2/3 and stand about
            // 53 and 27 mm beyond the target's distance.
            const double s = (k + 1.0) / (plan.transitFrames + 1.0);
            const double far = d + 0.08 * (1 - s);
            add("transit", i, far,
                colourView(far, x + 0.04 * (1 - s), y - 0.03 * (1 - s), tilt + 12 * kDeg * (1 - s), azimuth, roll), 0.0);
        }
        const Pose steady = colourView(d, x, y, tilt, azimuth, roll);
        // Each frame jitters around the same steady view, so the errors do not add up from frame
        // to frame.
        for (int k = 0; k < plan.steadyFrames; ++k)
            add("steady", i, d, jittered(steady, plan.jitterMm, plan.jitterDeg, seed, hashKey(seed, i, k)), 0.0);
        // With 10 targets and 2 blurred frames this holds for i = 8 and 9. The key 1000 stands in
        // for k and gives the frame its own jitter.
        if (i >= plan.targets - plan.blurredFrames)
            add("blurred", i, d, jittered(steady, plan.jitterMm, plan.jitterDeg, seed, hashKey(seed, i, 1000)), 6.0);
    }
    return recorder.finish();
}

CaptureFiles writeProjectorCapture(const ProjectorPlan& plan, const std::filesystem::path& folder)
{
    // Two bright frames are the least that projectorViews can spread over its path.
    if (plan.brightFrames < 2 || plan.allFrames < 0 || plan.brightFrames + plan.allFrames > 10000 ||
        !(plan.nearest >= 0.2) || !(plan.farthest > plan.nearest))
        throw std::invalid_argument("a projector plan takes at least 2 bright frames and distances from 0.2 m on");
    const RigTruth truth = makeRigTruth(plan.settings.rig);
    const BoardLayout board = projectorBoard(1);
    const Pose boardPose = centredOnWall(board);
    CaptureRecorder recorder(folder, "projCalib", "projector", plan.settings, truth);
    const std::filesystem::path boardFile = folder / "calibParams.yml", doeFile = folder / "doe.yml";
    writeBoardFile(boardFile.string(), board, {boardDate(plan.settings.date)});
    truth.doe.writeDoeFile(doeFile.string());
    recorder.files().boardFiles.push_back(boardFile);
    recorder.files().otherFiles.push_back(doeFile);

    const BoardScene scene(truth, {board}, {wallBehind()}, 0.5);
    const std::uint64_t seed = plan.settings.seed;
    int key = 0;
    for (const ProjectorView& v : projectorViews(plan)) {
        BoardFrame f = scene.render(v.rig, {boardPose}, v.laser, {}, v.distance, hashKey(seed, key, 0), plan.settings.images);
        FrameTruth t = laserFrame(v.label, v.mode, v.laser, v.rig, board, boardPose, f);
        t.tags = {{"distance", v.distance}};
        FrameRecord record;
        // Grows with the square of the distance, 0.36 ms at 0.6 m and 0.81 ms at 0.9 m.
        record.irExposureMs = v.distance * v.distance;
        recorder.add(t, record, f.colour, f.ir0, f.ir1);
        ++key;
    }
    return recorder.finish();
}

CaptureFiles writeRigFiles(const CaptureSettings& settings, const std::filesystem::path& folder)
{
    const RigTruth truth = makeRigTruth(settings.rig);
    // No frame is added here, so images are switched off in a copy and the caller's settings stay
    // as they are.
    CaptureSettings noImages = settings;
    noImages.images = false;
    CaptureRecorder recorder(folder, "rig", "rig", noImages, truth);
    const std::filesystem::path doeFile = folder / "doe.yml";
    truth.doe.writeDoeFile(doeFile.string());
    recorder.files().otherFiles.push_back(doeFile);
    return recorder.finish();
}

} // namespace sim
