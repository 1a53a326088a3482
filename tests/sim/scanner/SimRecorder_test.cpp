// Recordings made by the simulator replay through the scanner device into
// frames that match the ground truth written beside them.
#include "sim/scanner/SimRecordCommand.h"
#include "sim/scanner/SimRecorder.h"

#include "KyrFile/KyrQvr.h"
#include "src/Devices/VgCaptureDemo.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/SceneFile.h"
#include "sim/world/Scoring.h"
#include "sim/world/TrackingScene.h"
#include "sim/world/TumTrajectory.h"
#include "tests/support/SimWorldFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Normalised cross-correlation of two single-channel images.
double correlation(const cv::Mat& a, const cv::Mat& b)
{
    // Images of equal size give a single value, as the template fits in just one place. Mean and
    // scale are taken out, so 1 means the same pattern even at another brightness.
    cv::Mat r;
    cv::matchTemplate(a, b, r, cv::TM_CCOEFF_NORMED);
    return r.at<float>(0, 0);
}

// A folder of this test program's own, with HOME and the XDG folders inside it.
class ScratchFolder {
public:
    // The process id keeps test programs that run side by side apart. Two instances in one process
    // share the path, and the second would wipe the first one's files, so they must not overlap in
    // time.
    ScratchFolder() : m_path(fs::path(::testing::TempDir()) / ("simrecorder_" + std::to_string(::getpid())))
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            // The old value is copied into a string before setenv runs, since setenv may
            // invalidate the pointer from getenv. An unset variable is kept as nullopt, so that
            // the destructor removes it again rather than leaving it empty.
            const char* old = std::getenv(v);
            m_saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(v, m_path.c_str(), 1);
        }
    }
    ~ScratchFolder()
    {
        for (const auto& [name, value] : m_saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Makes one recording before the suite's first test. Both tests read the files and neither changes
// them, so they can run in either order.
class SimRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        scratch = new ScratchFolder;
        KyrSim::RecordingPlan plan;
        plan.path.frames = 12;
        plan.path.seed = 4;
        plan.path.swingDeg = 0.0;
        // Frames count from 0, so the dropped span is 5, 6 and 7: frames 0 to 4 and 8 to 11
        // remain.
        plan.dropFirst = 5;
        plan.dropCount = 3;
        files = KyrSim::writeRecording(plan, scratch->path() / "rec", "walk");
    }
    static void TearDownTestSuite()
    {
        delete scratch;
        scratch = nullptr;
    }

    static ScratchFolder* scratch;
    static KyrSim::RecordingFiles files;
};

ScratchFolder* SimRecording::scratch = nullptr;
KyrSim::RecordingFiles SimRecording::files;

} // namespace

TEST_F(SimRecording, FilesHoldTheFramesTheirTruthAndTheScene)
{
    EXPECT_EQ(files.frames, 9); // 12 less the dropped span of 3
    for (const fs::path& p : {files.recording, files.trajectory, files.scene, files.calibration})
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(files.calibration.filename(), "ORVANDINE_02123456.xml");

    KyrQvr reader;
    ASSERT_TRUE(reader.open(files.recording.string()));
    EXPECT_EQ(reader.deviceType(), "ORVANDINE");
    EXPECT_EQ(reader.serialNumber(), "02123456");
    ASSERT_EQ(reader.frameCount(), 9u);
    const std::vector<sim::StampedPose> truth = sim::readTum(files.trajectory.string());
    ASSERT_EQ(truth.size(), 9u);
    // Time stamps: 8 frames per second from the clock's start, a gap where the span was dropped.
    const double expected[] = {1000.0, 1000.125, 1000.25, 1000.375, 1000.5, 1001.0, 1001.125, 1001.25, 1001.375};
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(reader.grab());
        // Multiples of an eighth of a second are exact in binary, so the recording's stamps can be
        // held to double precision. Frame 8, the first after the gap, is due at 1000 + 8 * 0.125 =
        // 1001.0.
        EXPECT_DOUBLE_EQ(reader.getTimestamp(), expected[i]);
        EXPECT_NEAR(truth[static_cast<std::size_t>(i)].time, expected[i], 1e-9);
        cv::Mat colour, right, left;
        ASSERT_TRUE(reader.retrieveChannelImg(10, colour));
        ASSERT_TRUE(reader.retrieveChannelImg(20, right));
        ASSERT_TRUE(reader.retrieveChannelImg(21, left));
        EXPECT_EQ(colour.type(), CV_8UC1); // raw Bayer
        EXPECT_EQ(right.size(), cv::Size(1280, 1024));
    }
    // The scene file rebuilds the tracking scene.
    const sim::Scene scene = sim::readSceneFile(files.scene.string());
    // The plan names no scene, so the recording must have used the tracking scene of seed 1.
    // Comparing the written text covers everything writeScene puts out.
    std::ostringstream a, b;
    sim::writeScene(a, scene);
    sim::writeScene(b, sim::makeTrackingScene(1));
    EXPECT_EQ(a.str(), b.str());
}

TEST_F(SimRecording, ReplayThroughTheScannerDeviceMatchesTheTruth)
{
    VgCaptureDevice::setCalibrationFolder(Vek_1_1::String(files.recording.parent_path().wstring()));
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AttrContainer> options(new Tamv6m2p4i30t0::AttrContainer());
    options->init();
    const sim::Scene scene = sim::readSceneFile(files.scene.string());
    const std::vector<sim::StampedPose> truth = sim::readTum(files.trajectory.string());
    const sim::ColourRenderer renderer(sim::makeScannerRig().color);
    const sim::Pose toRig = sim::makeScannerRig().colourToRig();

    std::vector<Eigen::Vector3d> points;
    std::size_t frame = 0;
    const VgCaptureDemo::Replay replay = VgCaptureDemo::replay(files.recording.string(), options, [&](const VgCaptureDemo::ReplayedFrame& f) {
        // An ASSERT in here leaves just the callback, not the test. This one keeps truth from
        // being indexed past its end.
        ASSERT_LT(frame, truth.size());
        const sim::StampedPose& pose = truth[frame];
        EXPECT_NEAR(static_cast<double>(f.timestamp) * 1e-3, pose.time, 1e-3);
        // Sparse points are colour-camera points: moved into the rig and the world they lie on the scene.
        for (int r = 0; r < f.sparse.rows; ++r) {
            const float* row = f.sparse.ptr<float>(r);
            // Columns 2 to 4 of a sparse row hold x, y and z. The logged pose goes from rig to
            // world, while the renderer below takes its inverse, worldToRig.
            const cv::Vec3d p = toRig.apply(cv::Vec3d(row[2], row[3], row[4]));
            points.push_back(pose.orientation * Eigen::Vector3d(p[0], p[1], p[2]) + pose.position);
        }
        // The demosaiced colour frame is the view from the true pose, channel by channel.
        ASSERT_EQ(f.colour.type(), CV_8UC3);
        const cv::Mat view = renderer.render(scene, pose.worldToRig(), SimWorld::exactExposure()).image;
        // The counter-check: a view from four frames on, wrapping at the end, so frame 7 is
        // compared with (7 + 4) % 9 = 2. It must correlate poorly, otherwise a high score for the
        // true pose would prove little.
        const cv::Mat other = renderer.render(scene, truth[(frame + 4) % truth.size()].worldToRig(), {}).image;
        std::vector<cv::Mat> got, want, wrong;
        cv::split(f.colour, got);
        cv::split(view, want);
        cv::split(other, wrong);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GT(correlation(got[c], want[c]), 0.9) << "frame " << frame << " channel " << c;
            EXPECT_LT(correlation(got[c], wrong[c]), 0.6) << "frame " << frame << " channel " << c;
        }
        ++frame;
    });
    EXPECT_EQ(replay.replayed, 9);
    EXPECT_EQ(replay.unretrieved, 0);
    // At least 27000 points, so the median below cannot rest on a handful. Distances are in
    // metres, which makes its limit 2 mm.
    ASSERT_GT(points.size(), 9u * 3000u);
    const sim::ErrorStats distance = sim::pointToSurface(scene, points);
    EXPECT_LT(distance.median, 0.002);
    RecordProperty("sparse_points", static_cast<int>(points.size()));
    RecordProperty("sparse_median_mm", std::to_string(distance.median * 1000.0));
    RecordProperty("sparse_rms_mm", std::to_string(distance.rmse * 1000.0));
}

TEST(SimRecordCommand, BadArgumentsWriteNothing)
{
    const ScratchFolder scratch;
    const std::string out = (scratch.path() / "never").string();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each message is a fragment to find in the error output. The drop 8:5 is refused because 8 +
    // 5 = 13 runs past the 10 frames.
    const Case cases[] = {
        {{}, "--out is missing"},
        {{"--out", out, "--frames", "1"}, "--frames takes a whole number from 2"},
        {{"--out", out, "--frames", "12x"}, "--frames takes a whole number"},
        {{"--out", out, "--seed", "-3"}, "--seed takes a whole number"},
        {{"--out", out, "--drop", "4"}, "--drop takes two numbers joined by ':'"},
        {{"--out", out, "--frames", "10", "--drop", "8:5"}, "--drop must lie inside the 10 frames"},
        {{"--out", out, "--colour-size", "640x"}, "--colour-size takes a whole number"},
        {{"--out", out, "--scene", (scratch.path() / "none.scene").string()}, "cannot read the scene"},
        {{"--out", out, "--scene", "a", "--scene-seed", "2"}, "exclude each other"},
        {{"--out", out, "--name", "../up"}, "a plain file name"},
        {{"--out", out, "--wobble"}, "unknown argument '--wobble'"},
        {{"--out"}, "--out needs a value"},
    };
    for (const Case& c : cases) {
        std::ostringstream o, e;
        EXPECT_EQ(KyrSim::runSimRecord(c.args, o, e), 2) << c.message;
        EXPECT_NE(e.str().find(c.message), std::string::npos) << e.str();
        EXPECT_NE(e.str().find("usage:"), std::string::npos);
    }
    // Ten of the cases name this folder, so its absence shows that arguments are refused before
    // any output is created.
    EXPECT_FALSE(fs::exists(out));
}

TEST(SimRecordCommand, MakesASmallRecordingFromASceneFile)
{
    const ScratchFolder scratch;
    sim::Scene wall;
    wall.addPlane({0, 0, 0.3}, {0, 0, -1}, 0.8);
    const std::string sceneFile = (scratch.path() / "wall.scene").string();
    sim::writeSceneFile(sceneFile, wall);
    std::ostringstream o, e;
    const std::vector<std::string> args = {"--out", (scratch.path() / "out").string(), "--frames", "3", "--scene",
                                           sceneFile, "--colour-size", "640x480", "--quiet"};
    ASSERT_EQ(KyrSim::runSimRecord(args, o, e), 0) << e.str();
    // Both messages are expected despite --quiet. Being too short for the swing is a remark, not a
    // failure: the exit code is still 0.
    EXPECT_NE(o.str().find("Recorded 3 frames"), std::string::npos) << o.str();
    EXPECT_NE(o.str().find("too short for the fast swing"), std::string::npos);
    KyrQvr reader;
    // No --name is given, so the files take the default name, sequence.
    ASSERT_TRUE(reader.open((scratch.path() / "out" / "sequence.qvr").string()));
    EXPECT_EQ(reader.width(10), 640);
    EXPECT_EQ(reader.height(10), 480);
    EXPECT_EQ(sim::readSceneFile((scratch.path() / "out" / "sequence.scene").string()).planes().size(), 1u);
}
