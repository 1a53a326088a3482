// The colouriser on the simulated textured scene: a short recording of the
// scanner (raw Bayer colour frames, noise) replayed through the sequence's
// own capture, frames posed by the recording's true trajectory and holding
// the true surface points they see. Every coloured point is scored against
// the scene's texture; points that no frame sees because something stands in
// front of them keep their colour. Figures: mean and 95th percentile of the
// absolute colour error per channel (grey levels), and the share coloured.
#include "tests/support/ColorizerFixture.h"

#include "src/DataStructures/RecordingFile.h"
#include "src/ScanPoints/ColorSmoothing.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "sim/scanner/SimRecorder.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/SceneFile.h"
#include "sim/world/TumTrajectory.h"


#include <algorithm>
#include <cstdio>

using namespace colorizer_test;
using Tam::ColorizerSingleSequenceSource;

namespace {

constexpr int kFrames = 16;
constexpr int kPointStep = 4;  // one true surface point per 4 x 4 colour pixels
const cv::Vec3b kUncoloured(1, 2, 3);

struct ChannelError {
    double mean = 0;
    double p95 = 0;
};

ChannelError stats(std::vector<double> errors)
{
    ChannelError e;
    if (errors.empty()) return e;
    for (double v : errors) e.mean += v;
    e.mean /= static_cast<double>(errors.size());
    const std::size_t k = static_cast<std::size_t>(0.95 * static_cast<double>(errors.size() - 1));
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(k), errors.end());
    e.p95 = errors[k];
    return e;
}

class ColorizerOnTheSimulatedScene : public ColorizerFixture {
protected:

    // Records the path with the rig, builds the sequence on the recording
    // and colours it with `colour` (the colouriser's run when empty).
    void colourRecording(const sim::RigConfig& rigConfig, const std::function<void()>& colour = {})
    {
        KyrSim::RecordingPlan plan;
        plan.path.frames = kFrames;
        plan.path.seed = 5;
        plan.path.swingDeg = 0.0;
        plan.rig = rigConfig;
        plan.colourExposureSwing = 0.0;  // one exposure: one true value per surface point
        const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, scratchDir() / "recording", "colour");
        scene = sim::readSceneFile(files.scene.string());
        const std::vector<sim::StampedPose> truth = sim::readTum(files.trajectory.string());
        rig = sim::makeScannerRig(rigConfig);
        sim::ColourExposure exposure;
        exposure.exposureMs = plan.colourExposureMs;
        exposure.gain = plan.colourGain;
        white = exposure.level();

        cv::Mat K, D;
        ASSERT_TRUE(rig.color->getBestFitCVModel(K, D));
        setSensor(cv::Matx33d(K), std::vector<double>(D.begin<double>(), D.end<double>()));
        VgCaptureDevice::setCalibrationFolder(Vek_1_1::String((scratchDir() / "recording").wstring()));
        sequence->inQUARN();
        const SmartPtr<Tam::RecordingFile> recording =
            Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence), String(L"Recording"), false);
        ASSERT_TRUE(recording);
        recording->setFilePath(String(files.recording.wstring()));

        // The frames: their index from the recording, their pose from the truth,
        // the surface points they see; their images stay in the recording.
        SequenceCapture* capture = sequence->getImageLoadCapture();
        ASSERT_TRUE(capture && capture->isOpened());
        const sim::ColourRenderer renderer(rig.color);
        const sim::Pose rigToColour{rig.color->rotation(), rig.color->translation()};
        ASSERT_EQ(truth.size(), static_cast<std::size_t>(kFrames));
        for (int k = 0; k < kFrames; ++k) {
            const sim::Pose worldToRig = truth[static_cast<std::size_t>(k)].worldToRig();
            const Pose pose{rigToColour.R * worldToRig.R, rigToColour.R * worldToRig.t + rigToColour.t};
            const sim::ViewTruth view = renderer.truth(scene, worldToRig);
            std::vector<cv::Vec3d> points;
            for (int v = kPointStep / 2; v < view.points.rows; v += kPointStep)
                for (int u = kPointStep / 2; u < view.points.cols; u += kPointStep) {
                    const cv::Vec3f& p = view.points.at<cv::Vec3f>(v, u);
                    if (std::isfinite(p[0])) points.emplace_back(p[0], p[1], p[2]);
                }
            const SmartPtr<Tam::Frame> frame = addFrame(pose, cv::Mat(), points, kUncoloured);
            ASSERT_TRUE(capture->grab(true));
            ASSERT_TRUE(capture->retrieve(frame, false, false, false));
            frame->colorData()->reset();
            frames.push_back(frame);
            poses.push_back(pose);
        }

        if (colour) {
            colour();
            return;
        }
        ColorizerSingleSequenceSource colorizer(sequence);
        colorizer.runColorizeSequence();
    }

    // The frames that see `world` (inside their image, nothing in front of it
    // nearer than `margin` along the optical axis), nearest first.
    std::vector<std::size_t> framesSeeing(const cv::Vec3d& world, double margin) const
    {
        std::vector<std::pair<double, std::size_t>> seeing;
        for (std::size_t f = 0; f < poses.size(); ++f) {
            const Pose& pose = poses[f];
            const cv::Vec3d c = pose.toCamera(world);
            std::vector<cv::Point2d> pixel;
            rig.color->projectPoints(std::vector<cv::Point3d>{cv::Point3d(c[0], c[1], c[2])}, pixel, true, true);
            const cv::Size size = rig.color->imageSize();
            if (c[2] <= 0 || pixel[0].x < -0.5 || pixel[0].y < -0.5 || pixel[0].x > size.width - 0.5 ||
                pixel[0].y > size.height - 0.5)
                continue;
            const cv::Vec3d centre = pose.centre();
            const double distance = cv::norm(world - centre);
            const sim::Hit hit = scene.intersect(centre, (world - centre) / distance);
            // Along the ray the camera's z grows with the distance in proportion.
            if (hit.valid() && (distance - hit.distance) * c[2] / distance > margin) continue;
            seeing.emplace_back(distance, f);
        }
        std::sort(seeing.begin(), seeing.end());
        std::vector<std::size_t> out;
        for (const auto& s : seeing) out.push_back(s.second);
        return out;
    }

    // Scores every scan point: its colour against the texture, filtered to
    // the colour pixel's footprint from the nearest frame that sees the point
    // (detail finer than a pixel no camera records), and against the full
    // detail of the texture.
    void score(const char* name)
    {
        cv::Mat K, D;
        rig.color->getBestFitCVModel(K, D);
        const double focal = K.at<double>(0, 0);
        std::vector<double> errors[3], fullDetail[3];
        std::size_t total = 0, coloured = 0;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const Pose& pose = poses[f];
            const std::vector<Tam::ScanPoint> points = records(*frames[f]);
            for (std::size_t i = 0; i < points.size(); i += 7) {  // every 7th point is enough for the statistics
                const Tam::ScanPoint& p = points[i];
                ++total;
                if (p.r == kUncoloured[0] && p.g == kUncoloured[1] && p.b == kUncoloured[2]) continue;
                ++coloured;
                const cv::Vec3d world = pose.R.t() * (cv::Vec3d(p.x, p.y, p.z) - pose.t);
                const std::vector<std::size_t> seeing = framesSeeing(world, 0.01);
                ASSERT_FALSE(seeing.empty()) << "a coloured point is seen by a frame";
                const cv::Vec3d centre = poses[seeing.front()].centre();
                const sim::Hit hit = scene.intersect(centre, cv::normalize(world - centre));
                const cv::Vec3f filtered = scene.colour(hit, hit.distance / focal);
                const std::optional<cv::Vec3f> detail = scene.colourAt(world, 1e-4);
                ASSERT_TRUE(detail) << "a scan point lies on the scene";
                const double got[3] = {static_cast<double>(p.b), static_cast<double>(p.g), static_cast<double>(p.r)};
                for (int ch = 0; ch < 3; ++ch) {
                    errors[ch].push_back(std::abs(got[ch] - std::min(255.0, filtered[ch] * white)));
                    fullDetail[ch].push_back(std::abs(got[ch] - std::min(255.0, (*detail)[ch] * white)));
                }
            }
        }
        const ChannelError blue = stats(errors[0]), green = stats(errors[1]), red = stats(errors[2]);
        const ChannelError b2 = stats(fullDetail[0]), g2 = stats(fullDetail[1]), r2 = stats(fullDetail[2]);
        const double share = static_cast<double>(coloured) / static_cast<double>(total);
        std::printf("%s: %.1f %% of %zu points coloured; absolute colour error, mean / p95 in grey levels, against "
                    "the texture at the pixel footprint: blue %.2f / %.1f, green %.2f / %.1f, red %.2f / %.1f; against "
                    "its full detail: blue %.2f / %.1f, green %.2f / %.1f, red %.2f / %.1f\n",
                    name, 100.0 * share, total, blue.mean, blue.p95, green.mean, green.p95, red.mean, red.p95, b2.mean,
                    b2.p95, g2.mean, g2.p95, r2.mean, r2.p95);
        RecordProperty("coloured_percent", std::to_string(100.0 * share));
        // The noise, the Bayer pattern and the resampling set the error; a
        // point given another point's colour would be off by tens of grey
        // levels (the texture's contrast).
        EXPECT_GT(share, 0.97);
        for (const ChannelError& e : {blue, green, red}) {
            EXPECT_LT(e.mean, 6.0);
            EXPECT_LT(e.p95, 18.0);
        }
    }

    // Points of the back wall that stand behind something in every frame that
    // has them in view: none of them may take a colour.
    void occludedKeepTheirColour()
    {
        const double wallZ = sim::TrackingSceneLayout::kWallZ;
        std::vector<cv::Vec3d> hidden;
        for (double x = -0.7; x <= 0.7; x += 0.005)
            for (double y = -0.3; y <= 0.34; y += 0.005) {
                // Hidden: in some frame's image, and in every such frame more
                // than twice the depth threshold behind what stands in front.
                const cv::Vec3d p(x, y, wallZ);
                if (framesSeeing(p, 1e9).empty() || !framesSeeing(p, 0.06).empty()) continue;
                hidden.push_back(p);
            }
        ASSERT_GT(hidden.size(), 50u) << "the boxes and the ball hide part of the wall";
        SmartPtr<Tam::PtSetObject> scan = render_test::scanObject(
            static_cast<int>(hidden.size()), 1, [&](int r, int) { return hidden[static_cast<std::size_t>(r)]; },
            [](int, int) { return kUncoloured; });
        folder->addChild(scan, Tam::ChildFlag::Quiet);
        ColorizerSingleSequenceSource colorizer(sequence);
        colorizer.runColorizePts(scan->getScanDataInterf());
        int kept = 0;
        for (const Tam::ScanPoint& p : records(*scan)) kept += p.r == kUncoloured[0] && p.g == kUncoloured[1] && p.b == kUncoloured[2];
        EXPECT_EQ(kept, static_cast<int>(hidden.size()));
        std::printf("%zu wall points hidden from every frame: %d kept their colour\n", hidden.size(), kept);
    }

    sim::Scene scene;
    sim::ScannerRig rig;
    double white = 0;
    std::vector<SmartPtr<Tam::Frame>> frames;
    std::vector<Pose> poses;
};

} // namespace

TEST_F(ColorizerOnTheSimulatedScene, ColoursMatchTheTextureAndHiddenPointsKeepTheirs)
{
    colourRecording(sim::RigConfig{});
    if (HasFatalFailure()) return;
    score("1280 x 1024 colour camera");
    occludedKeepTheirColour();
}

// A colour camera of another size: undistortion and projection share one principal point.
TEST_F(ColorizerOnTheSimulatedScene, AColourCameraOfAnotherSizeColoursAsWell)
{
    sim::RigConfig config;
    config.colorSize = cv::Size(640, 480);
    config.colorFocal = 525.0;
    colourRecording(config);
    if (HasFatalFailure()) return;
    score("640 x 480 colour camera");
}

// Colouring asked for by a list of frames colours every frame as the
// colouriser's own run does: here the list holds every other frame.
TEST_F(ColorizerOnTheSimulatedScene, ColouringByFramesColoursEveryFrame)
{
    colourRecording(sim::RigConfig{}, [this] {
        std::vector<SmartPtr<Tam::Object>> listed;
        for (std::size_t k = 0; k < frames.size(); k += 2) listed.emplace_back(frames[k].get());
        Tam::ColorSmoothing().doColorizeAllByFrames(sequence, listed);
    });
    if (HasFatalFailure()) return;
    EXPECT_EQ(logged(L" start colorization from 8 frames"), 1);
    score("colouring by frames");
}
