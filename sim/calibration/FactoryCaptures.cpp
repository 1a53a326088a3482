// The factory captures: one circle-grid board shown in many poses, and five
// coded boards seen from many scanner positions (Captures.h).
#include "sim/calibration/Captures.h"

#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/BoardScene.h"
#include "sim/calibration/PoseTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace sim {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr int kCameras[3] = {VgCaptureCalibration::kColor, VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1};

// Pairs boards[b] with poses[b] by index, so poses needs an entry for each board. The marks and
// dots are moved out of `rendered`, which keeps its images for the recorder.add call that follows;
// read the marks from the returned truth after this.
FrameTruth frameOf(const std::string& label, int mode, Laser laser, const Pose& worldToRig, const std::vector<BoardLayout>& boards,
                   const std::vector<Pose>& poses, BoardFrame& rendered)
{
    FrameTruth t;
    t.label = label;
    t.captureMode = mode;
    t.snapshot = true;
    t.laser = static_cast<int>(laser);
    t.worldToRig = worldToRig;
    for (std::size_t b = 0; b < boards.size(); ++b)
        t.boards.emplace_back(boards[b].id, poses[b]);
    t.marks = std::move(rendered.marks);
    t.dots = std::move(rendered.dots);
    return t;
}

// The smallest step from `step` up that visits every one of `count` strata
// once when taken `count` times modulo `count`.
int strideThrough(int count, int step)
{
    while (std::gcd(step, count) != 1) ++step;
    // A step coprime to count reaches each stratum once: for count 14 and step 7, 7 and 8 share a
    // factor with 14, so 9 comes back. The count must be positive, since gcd(step, 0) is step
    // itself and the search would not end for 7 or 11.
    return step;
}

void checkSettings(const CaptureSettings& s)
{
    if (s.model.size() != 2 || s.serial < 0 || s.serial > 999999)
        throw std::invalid_argument("a scanner's model has two letters and its serial six digits");
}

} // namespace

// Raises the number of views alone. Both strides of singleBoardPoses, 7 and 11, are coprime to 32
// and so are used unchanged.
SingleBoardPlan SingleBoardPlan::full()
{
    SingleBoardPlan plan;
    plan.views = 32;
    return plan;
}

// Each position gives one frame with the laser off and one with it on, so 32 positions make 64
// frames.
MultiBoardPlan MultiBoardPlan::full()
{
    MultiBoardPlan plan;
    plan.positions = 32;
    return plan;
}

// Draws poses by rejection: each view has its own stratum of distance and of tilt, and tries
// random poses there until every mark of the board is seen by all three cameras. The world is the
// rig's frame here, so a pose maps the board straight into the rig. Every draw is keyed by seed,
// view, attempt and a number of its own; a new draw needs an unused number, or it repeats the
// value of another one with the same range.
std::vector<Pose> singleBoardPoses(const SingleBoardPlan& plan, const RigTruth& truth, const BoardLayout& board)
{
    // The negated comparisons also refuse NaN, which would pass a plain `nearest <= 0.1`.
    if (plan.views < 1 || plan.views > 1000 || !(plan.nearest > 0.1) || !(plan.farthest >= plan.nearest) ||
        !(plan.maxTiltDeg >= 0 && plan.maxTiltDeg < 70))
        throw std::invalid_argument("a single-board plan takes 1 to 1000 views, distances beyond 0.1 m and tilts below 70 degrees");
    const std::uint64_t seed = plan.settings.seed;
    const cv::Vec3d centre(board.outline.x + board.outline.width / 2, board.outline.y + board.outline.height / 2, 0);
    // With 32 views the distance strata run 0, 7, 14, 21, 28, 3 and the tilt strata, shifted by 3,
    // run 3, 14, 25, 4, so that near views are not all flat or all steep.
    const int distanceStep = strideThrough(plan.views, 7), tiltStep = strideThrough(plan.views, 11);
    std::vector<Pose> poses;
    for (int v = 0; v < plan.views; ++v) {
        // The last view repeats the first pose exactly. A plan of one view has nothing to repeat
        // and gets a normal pose.
        if (plan.duplicatePose && v > 0 && v == plan.views - 1) {
            poses.push_back(poses.front());
            break;
        }
        // Distance and tilt each stratified over the views, in different orders.
        const double distanceStratum = ((v * distanceStep) % plan.views + 0.5) / plan.views;
        const double tiltStratum = ((v * tiltStep + 3) % plan.views + 0.5) / plan.views;
        bool placed = false;
        for (int attempt = 0; attempt < 800 && !placed; ++attempt) {
            // A stratum where no pose shows the board whole to all three cameras
            // (near and steep) gives way after 400 attempts: farther and flatter.
            const double relax = std::max(0, attempt - 400) / 400.0;
            // The jitter of half a stratum either way fills the stratum without leaving it:
            // stratum 7 of 32 covers the shares 0.21875 to 0.25. The clamp keeps rounding at the
            // ends from passing nearest or farthest.
            const double d0 = plan.nearest + (plan.farthest - plan.nearest) *
                                                 std::clamp(distanceStratum + uniformIn(-0.5, 0.5, seed, v, attempt, 1) / plan.views, 0.0, 1.0);
            // At attempt 600 relax is 0.5: the distance lies halfway between d0 and farthest, and
            // the tilt is scaled by 0.75.
            const double d = d0 + relax * (plan.farthest - d0);
            const double tilt = (1.0 - 0.5 * relax) * plan.maxTiltDeg * kDeg *
                                std::clamp(tiltStratum + uniformIn(-0.5, 0.5, seed, v, attempt, 2) / plan.views, 0.0, 1.0);
            const double phi = uniformIn(0, 2 * std::numbers::pi, seed, v, attempt, 3);
            const double roll = uniformIn(-25, 25, seed, v, attempt, 4) * kDeg;
            // Anywhere in the view, out to its corners (views that leave it are refused below).
            const cv::Vec3d at(uniformIn(-0.45, 0.45, seed, v, attempt, 5) * d, uniformIn(-0.35, 0.35, seed, v, attempt, 6) * d, d);
            // Tilts first about an axis in the board's plane, at angle phi, then rolls about the
            // camera's z axis. Swapping the factors would turn the board in its own plane before
            // the tilt.
            const cv::Matx33d R = axisAngle({0, 0, 1}, roll) * axisAngle({std::cos(phi), std::sin(phi), 0}, tilt);
            // Solves R * centre + t = at, so the middle of the outline lands on `at` wherever the
            // board has its origin.
            const Pose pose{R, at - R * centre};
            placed = true;
            // One unseen mark in one camera refuses the pose.
            for (int channel : kCameras)
                for (const MarkImage& m : observeMarks(*truth.rig.sensor(channel), {&board, pose}, Pose{}))
                    placed = placed && m.seen;
            if (placed)
                poses.push_back(pose);
        }
        // Throwing here keeps the result at exactly plan.views poses; a view is not skipped
        // silently.
        if (!placed)
            throw std::runtime_error("no pose of view " + std::to_string(v) + " lets all three cameras see the board");
    }
    return poses;
}

// The rig stays at the world origin and the board moves. Each pose is rendered twice, with the
// laser off and then with all beams, and both frames carry the same tags, so they can be paired by
// view. The poses are found before the recorder is made, so a plan that cannot be met throws
// before any recording starts.
CaptureFiles writeSingleBoardCapture(const SingleBoardPlan& plan, const std::filesystem::path& folder)
{
    checkSettings(plan.settings);
    const RigTruth truth = makeRigTruth(plan.settings.rig);
    BoardLayout board = circleGridBoard(plan.board);
    const std::vector<Pose> poses = singleBoardPoses(plan, truth, board);
    CaptureRecorder recorder(folder, "camCalib", "single-board", plan.settings, truth);
    const std::filesystem::path boardFile = folder / "calibParams.yml";
    writeBoardFile(boardFile.string(), board, {boardDate(plan.settings.date)});
    recorder.files().boardFiles.push_back(boardFile);

    const BoardScene scene(truth, {board});
    const bool images = plan.settings.images;
    for (std::size_t v = 0; v < poses.size(); ++v) {
        const std::vector<Pose> placed{poses[v]};
        // Measured to the origin of the board's coordinates; the middle of the outline lies R *
        // centre away from there.
        const double distance = cv::norm(poses[v].t);
        const auto key = static_cast<std::int64_t>(v);
        FrameRecord record;
        // The last key, 0 here and 1 for the laser frame, gives the two renders of a view
        // different seeds.
        BoardFrame off = scene.render(Pose{}, placed, Laser::Off, {}, distance, hashKey(plan.settings.seed, key, 0), images);
        FrameTruth view = frameOf("view", 3, Laser::Off, Pose{}, scene.boards(), placed, off);
        view.tags = {{"view", static_cast<double>(v)}, {"distance", distance}};
        recorder.add(view, record, off.colour, off.ir0, off.ir1);
        BoardFrame on = scene.render(Pose{}, placed, Laser::All, {}, distance, hashKey(plan.settings.seed, key, 1), images);
        FrameTruth laser = frameOf("laser", 0, Laser::All, Pose{}, scene.boards(), placed, on);
        laser.tags = view.tags;
        recorder.add(laser, record, on.colour, on.ir0, on.ir1);
        recorder.pause(1.0); // the operator moves the board
    }
    return recorder.finish();
}

std::vector<BoardLayout> multiBoardLayouts()
{
    std::vector<BoardLayout> boards;
    for (int id = 1; id <= 5; ++id) {
        CodedBoardConfig c;
        c.id = id;
        // Boards 1 to 5 start at codes 0, 24, 48, 72 and 96, which leaves 24 codes to each before
        // the next board's begin.
        c.firstCode = (id - 1) * 24;
        c.circleGrid = id == 2;
        c.plainCircles = c.circleGrid ? 12 : 15; // every inner crossing clear of the grid
        boards.push_back(codedBoard(c));
    }
    return boards;
}

// The order must match multiBoardLayouts, as the capture pairs the two lists by index.
std::vector<Pose> multiBoardPlacement()
{
    // Boards 1 to 3 upright on the wall z = 1 (print towards -z), 0.05 m apart;
    // boards 4 and 5 on the wall x = 0.7 (print towards -x), one above the other.
    std::vector<Pose> poses;
    for (double x : {-0.65, -0.2, 0.25})
        poses.push_back({cv::Matx33d::eye(), {x, -0.15, 1.0}});
    // A point 0.1 m along x on board 4 lands at (0.7, -0.32, 0.85). The determinant is +1;
    // changing a single sign would mirror the print.
    const cv::Matx33d side(0, 0, 1, 0, 1, 0, -1, 0, 0); // board x to world -z, board z to world +x
    poses.push_back({side, {0.7, -0.32, 0.95}});
    poses.push_back({side, {0.7, 0.02, 0.95}});
    return poses;
}

CaptureFiles writeMultiBoardCapture(const MultiBoardPlan& plan, const std::filesystem::path& folder)
{
    checkSettings(plan.settings);
    if (plan.positions < 1 || plan.positions > 1000 || plan.averagedGrabs < 1 || plan.averagedGrabs > 100)
        throw std::invalid_argument("a multi-board plan takes 1 to 1000 positions of 1 to 100 averaged grabs");
    const RigTruth truth = makeRigTruth(plan.settings.rig);
    const std::vector<BoardLayout> boards = multiBoardLayouts();
    const std::vector<Pose> placement = multiBoardPlacement();
    CaptureRecorder recorder(folder, "camCalib", "multi-board", plan.settings, truth);
    std::filesystem::create_directories(folder / "Boards");
    for (const BoardLayout& b : boards) {
        char name[32];
        std::snprintf(name, sizeof name, "board_%02d.cpd", b.id);
        const std::filesystem::path file = folder / "Boards" / name;
        writeBoardFile(file.string(), b);
        recorder.files().boardFiles.push_back(file);
    }
    // Both walls lie 2.5 mm behind the printed faces at z = 1 and x = 0.7, so wall and board do
    // not share a plane.
    BoardScene scene(truth, boards, {{{0, 0, 1.0025}, {0, 0, -1}, 1.0}, {{0.7025, 0, 0}, {-1, 0, 0}, 1.0}});
    // Set before the first render, so that it holds for all frames.
    scene.light.averagedGrabs = plan.averagedGrabs;

    const std::uint64_t seed = plan.settings.seed;
    for (int k = 0; k < plan.positions; ++k) {
        // A scanner position 0.8 to 1.2 m before the boards where every camera sees two boards or more.
        // Aimed above and below the boards' strip and rolled, the boards reach the images' corners.
        Pose rig;
        double distance = 0;
        bool found = false;
        for (int attempt = 0; attempt < 2000 && !found; ++attempt) {
            const cv::Vec3d eye(uniformIn(-0.3, 0.45, seed, k, attempt, 1), uniformIn(-0.3, 0.3, seed, k, attempt, 2),
                                uniformIn(-0.2, 0.2, seed, k, attempt, 3));
            const cv::Vec3d target(uniformIn(-0.35, 0.65, seed, k, attempt, 4), uniformIn(-0.2, 0.2, seed, k, attempt, 5),
                                   uniformIn(0.75, 1.0, seed, k, attempt, 6));
            distance = cv::norm(target - eye);
            // Checked before any marks are projected, as it is the cheap test. An eye at z = 0.2
            // aiming straight ahead at z = 0.75 is 0.55 m away and uses up one attempt.
            if (distance < 0.8 || distance > 1.2)
                continue;
            const double roll = uniformIn(-25, 25, seed, k, attempt, 7) * kDeg;
            const Pose look = lookAt(eye, target);
            // The roll multiplies both R and t, which turns the view about its own axis and leaves
            // the eye where it was.
            rig = {axisAngle({0, 0, 1}, roll) * look.R, axisAngle({0, 0, 1}, roll) * look.t};
            found = true;
            for (int channel : kCameras) {
                int boardsSeen = 0;
                for (std::size_t b = 0; b < boards.size(); ++b) {
                    int seen = 0;
                    for (const MarkImage& m : observeMarks(*truth.rig.sensor(channel), {&boards[b], placement[b]}, rig))
                        seen += m.seen ? 1 : 0;
                    // A board counts for a camera from six seen marks on. Each camera needs two
                    // such boards, but they need not be the same two for all cameras.
                    boardsSeen += seen >= 6 ? 1 : 0;
                }
                found = found && boardsSeen >= 2;
            }
        }
        if (!found)
            throw std::runtime_error("no scanner position " + std::to_string(k) + " shows two boards to every camera");
        FrameRecord record;
        BoardFrame off = scene.render(rig, placement, Laser::Off, {}, distance, hashKey(seed, k, 0), plan.settings.images);
        FrameTruth first = frameOf("off", 3, Laser::Off, rig, boards, placement, off);
        first.tags = {{"position", static_cast<double>(k)}};
        recorder.add(first, record, off.colour, off.ir0, off.ir1);
        BoardFrame on = scene.render(rig, placement, Laser::All, {}, distance, hashKey(seed, k, 1), plan.settings.images);
        FrameTruth second = frameOf("on", 8, Laser::All, rig, boards, placement, on);
        second.tags = first.tags;
        recorder.add(second, record, on.colour, on.ir0, on.ir1);
        recorder.pause(1.0);
    }
    return recorder.finish();
}

} // namespace sim
