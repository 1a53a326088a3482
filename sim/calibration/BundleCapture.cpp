/*
 * Builds synthetic board observations from known true poses and writes them as text for a bundle
 * adjustment. makeBundleCapture first derives the camera poses, then searches by trial for one
 * board pose per frame that passes seesAll in each camera, and last projects the grid and adds
 * noise. The later steps index the vectors filled by the earlier ones: extrinsics, sensors and
 * focal share the camera index, boardPoses follows the frame index. Random numbers are looked up
 * by seed, purpose and position instead of coming from a running generator, so they do not depend
 * on the order of evaluation.
 */
#include "sim/calibration/BundleCapture.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "sim/calibration/PoseTools.h"
#include "sim/calibration/RigTruth.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// A standard normal number from two hashed uniforms (Box-Muller).
double gaussian(std::uint64_t seed, std::int64_t a, std::int64_t b, std::int64_t c)
{
    // The lower bound keeps the logarithm finite. Keys 2c and 2c + 1 keep the two uniforms apart:
    // c = 0 uses 0 and 1, c = 1 uses 2 and 3.
    const double u1 = uniformIn(1e-12, 1.0, seed, a, b, 2 * c);
    const double u2 = uniformIn(0.0, 1.0, seed, a, b, 2 * c + 1);
    // The magnitude is at most sqrt(-2 ln 1e-12), about 7.4, so noise of 0.05 px stays below 0.38
    // px per axis.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

// Keys of the random draws.
enum Draw : std::int64_t { PoseDraw = 1, NoiseDraw = 2, OutlierDraw = 3 };

bool seesAll(const Tamv6m2p4i30t0::CameraSensorSimpleCV& camera, const std::vector<cv::Point3d>& world, double margin)
{
    std::vector<cv::Point2d> px;
    camera.projectPoints(world, px, true, false);
    const cv::Size size = camera.imageSize();
    for (std::size_t i = 0; i < world.size(); ++i) {
        const cv::Vec3d X = camera.rotation() * cv::Vec3d(world[i]) + camera.translation();
        // A point behind the camera can still project to a pixel inside the image, so the pixel
        // test alone would not reject it.
        if (X[2] <= 0.05) return false;
        if (px[i].x < margin || px[i].y < margin || px[i].x > size.width - 1 - margin ||
            px[i].y > size.height - 1 - margin)
            return false;
    }
    return true;
}

} // namespace

// The rotation multiplies R but not t, so the origin of the pose's source frame maps to t + shift
// whatever the angle.
Pose perturbPose(const Pose& pose, const cv::Vec3d& axis, double angleRad, const cv::Vec3d& shift)
{
    return {axisAngle(axis, angleRad) * pose.R, pose.t + shift};
}

BundleCapture makeBundleCapture(const BundlePlan& plan)
{
    if (plan.frames < 1 || plan.columns < 2 || plan.rows < 2)
        throw std::invalid_argument("bundle capture: needs frames and a grid of at least 2 x 2 targets");
    BundleCapture capture;
    for (int r = 0; r < plan.rows; ++r)
        for (int c = 0; c < plan.columns; ++c) capture.targets.emplace_back(c * plan.pitch, r * plan.pitch, 0.0);
    // Targets are stored row by row, (r, c) at r * columns + c, so the default 11 x 8 grid gives
    // 0, 10 and 77. The 2 x 2 minimum keeps the three corners distinct.
    capture.anchorTargets = {0, plan.columns - 1, (plan.rows - 1) * plan.columns};

    // The rig's cameras relative to the colour camera.
    const RigTruth truth = makeRigTruth();
    const Pose colourToRig = truth.rig.colourToRig();
    const std::shared_ptr<const Tamv6m2p4i30t0::CameraSensorSimpleCV> rigCameras[3] = {truth.rig.color, truth.rig.ir0,
                                                                                         truth.rig.ir1};
    for (const auto& cam : rigCameras) {
        const Pose extrinsic = compose(Pose{cam->rotation(), cam->translation()}, colourToRig);
        capture.extrinsics.push_back(extrinsic);
        capture.focal.push_back(cam->cameraMatrix()(0, 0));
        capture.sensors.push_back(std::make_shared<Tamv6m2p4i30t0::CameraSensorSimpleCV>(
            cam->cameraMatrix(), cam->distortion(), cv::Mat(extrinsic.R), cv::Mat(extrinsic.t), cam->imageSize()));
    }
    // Camera 0 gets an exact identity, free of rounding. Sensor and extrinsics change together
    // because pixel positions come from the former and normalised positions from the latter.
    capture.sensors[0]->setExtrinsicParameters(cv::Mat::eye(3, 3, CV_64F), cv::Mat::zeros(3, 1, CV_64F));
    capture.extrinsics[0] = Pose{};

    // The rig's middle (between the infrared cameras) in the device frame:
    // the boards are held in front of it.
    const cv::Vec3d middle = colourToRig.inverse().apply({0, 0, 0});
    const cv::Vec3d centre((plan.columns - 1) * plan.pitch / 2.0, (plan.rows - 1) * plan.pitch / 2.0, 0.0);
    for (int f = 0; f < plan.frames; ++f) {
        bool found = false;
        for (int attempt = 0; attempt < 2000 && !found; ++attempt) {
            const auto draw = [&](int which, double lo, double hi) {
                // Each attempt owns eight keys and uses 0 to 5 of them: attempt 1 draws from 8 to
                // 13. A `which` of 8 or more would repeat a draw of the next attempt.
                return uniformIn(lo, hi, plan.seed, PoseDraw, f, attempt * 8 + which);
            };
            // Spread the distances evenly over the frames, the angles at random.
            const double depth = plan.nearest + (plan.farthest - plan.nearest) * (f + draw(0, 0.0, 1.0)) / plan.frames;
            const cv::Matx33d R = axisAngle({0, 0, 1}, draw(1, -plan.spinDeg, plan.spinDeg) * kDeg) *
                                  axisAngle({0, 1, 0}, draw(2, -plan.tiltDeg, plan.tiltDeg) * kDeg) *
                                  axisAngle({1, 0, 0}, draw(3, -plan.tiltDeg, plan.tiltDeg) * kDeg);
            // The sideways offset scales with depth, at most 0.06 of it per axis: 3 cm at 0.5 m.
            const cv::Vec3d at = middle + cv::Vec3d(draw(4, -0.3, 0.3) * depth * 0.2, draw(5, -0.3, 0.3) * depth * 0.2, depth);
            // The board rotates about its first target, so R * centre is taken off to put the
            // grid's middle at `at`.
            const Pose board{R, at - R * centre};
            std::vector<cv::Point3d> world;
            for (const cv::Vec3d& P : capture.targets) world.emplace_back(board.apply(P));
            found = true;
            for (const auto& cam : capture.sensors) found = found && seesAll(*cam, world, plan.marginPx);
            // Exactly one pose is stored per frame, or the function throws, which keeps
            // boardPoses[f] valid below.
            if (found) capture.boardPoses.push_back(board);
        }
        if (!found) throw std::runtime_error("bundle capture: no pose where all cameras see the board");
    }

    // Counts observations over the whole capture and keys their noise. It advances for outliers
    // too, and these draw under their own key, so changing outlierShare leaves the Gaussian noise
    // as it was.
    std::int64_t index = 0;
    for (int f = 0; f < plan.frames; ++f)
        for (int k = 0; k < 3; ++k) {
            const auto& cam = *capture.sensors[k];
            std::vector<cv::Point3d> world;
            for (const cv::Vec3d& P : capture.targets) world.emplace_back(capture.boardPoses[f].apply(P));
            std::vector<cv::Point2d> px;
            cam.projectPoints(world, px, true, false);
            for (int j = 0; j < static_cast<int>(world.size()); ++j, ++index) {
                BundleObservation o;
                o.camera = k;
                o.frame = f;
                o.target = j;
                const cv::Vec3d X = capture.extrinsics[k].apply(cv::Vec3d(world[j]));
                cv::Point2d noise(plan.noisePx * gaussian(plan.seed, NoiseDraw, index, 0),
                                  plan.noisePx * gaussian(plan.seed, NoiseDraw, index, 1));
                if (uniformIn(0.0, 1.0, plan.seed, OutlierDraw, index, 0) < plan.outlierShare) {
                    const double size = uniformIn(plan.outlierMinPx, plan.outlierMaxPx, plan.seed, OutlierDraw, index, 1);
                    const double angle = uniformIn(0.0, 2.0 * kPi, plan.seed, OutlierDraw, index, 2);
                    noise += cv::Point2d(size * std::cos(angle), size * std::sin(angle));
                    o.outlier = true;
                }
                // Both positions carry the same error, here in units of the focal length: 0.05 px
                // at a focal length of 1000 px is 0.00005.
                o.normalised = cv::Point2d(X[0] / X[2], X[1] / X[2]) + noise * (1.0 / capture.focal[k]);
                o.pixel = px[j] + noise;
                capture.observations.push_back(o);
            }
        }
    return capture;
}

void writeBundleTestFile(const BundleCapture& capture, const std::vector<Pose>& cameraPoses,
                         const std::filesystem::path& file)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.string().c_str(), "w"), &std::fclose);
    if (!out) throw std::runtime_error("bundle test file: cannot write " + file.string());
    std::fprintf(out.get(), "# bundle test file: %zu cameras, %zu targets, %zu frames\n", cameraPoses.size(),
                 capture.targets.size(), capture.boardPoses.size());
    for (std::size_t k = 0; k < cameraPoses.size(); ++k) {
        const Pose& p = cameraPoses[k];
        std::fprintf(out.get(), " frm%zu loc %.12g %.12g %.12g rot", k, -p.t[0], -p.t[1], p.t[2]);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) std::fprintf(out.get(), " %.12g", p.R(r, c));
        std::fprintf(out.get(), "\n");
    }
    for (std::size_t j = 0; j < capture.targets.size(); ++j) {
        const cv::Vec3d& P = capture.targets[j];
        std::fprintf(out.get(), "3d_trg id %zu xyz %.12g %.12g %.12g ctrl 1\n", j, P[0], P[1], P[2]);
    }
    // The outlier flag is not written; a check of outlier rejection has to take it from the
    // capture.
    for (const BundleObservation& o : capture.observations)
        std::fprintf(out.get(), "2d_fea cam %d fr %d trg_id %d xy_px %.4f %.4f xy_lin %.12g %.12g\n", o.camera, o.frame,
                     o.target, o.pixel.x, o.pixel.y, -o.normalised.x, -o.normalised.y);
    // Flushing brings out write errors still held in the buffer; the fclose run by the unique_ptr
    // has its result ignored.
    if (std::fflush(out.get()) != 0) throw std::runtime_error("bundle test file: cannot write " + file.string());
}

} // namespace sim
