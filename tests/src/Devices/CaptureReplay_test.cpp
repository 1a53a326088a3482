// End to end: the simulated scanner records through the capture manager and
// the recording replays into frames with colour, pyramid and sparse points.
// The scanner renders in real time; the consumer waits for each new frame
// without the device's time-out, so a loaded machine only slows the test.
#include "tests/support/ScannerDeviceFixture.h"

#include "src/Devices/VgCaptureDemo.h"
#include "KyrFile/KyrQvr.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ScannerRig.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

constexpr double kWallZ = 0.2; // the wall in front of the scanner, world z

// The world's images, keeping the scanner pose of every right-camera exposure by its time.
class PoseLog : public KyrSim::ImageSource {
public:
    explicit PoseLog(std::shared_ptr<KyrSim::WorldImageSource> world) : m_world(std::move(world)) {}
    void render(const KyrSim::ExposureRequest& request, cv::Mat& image) override
    {
        m_world->render(request, image);
        if (request.cameraIndex != KyrSim::kRightIr)
            return;
        std::lock_guard lock(m_mutex);
        m_poses[request.timeMs] = request.pose;
    }
    // The pose of the last exposure that started before `ms`.
    bool poseBefore(double ms, KyrSim::ScannerPose& pose)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_poses.lower_bound(ms);
        if (it == m_poses.begin())
            return false;
        pose = std::prev(it)->second;
        return true;
    }

private:
    std::shared_ptr<KyrSim::WorldImageSource> m_world;
    std::mutex m_mutex;
    std::map<double, KyrSim::ScannerPose> m_poses;
};

} // namespace

class CaptureReplay : public ScannerDeviceFixture {
protected:
    void SetUp() override
    {
        ScannerDeviceFixture::SetUp();
        sim::Scene scene;
        scene.addPlane({0, 0, kWallZ}, {0, 0, -1}, 0.8);
        poses = std::make_shared<PoseLog>(std::make_shared<KyrSim::WorldImageSource>(rig, pattern, scene));
        plugRig(rig, pattern, std::make_shared<KyrSim::SteadyClock>(), poses);
    }

    // Records `frames` frames at 8 per second from the scanner into `path`;
    // the consumer waits for each new frame without the device's time-out.
    void record(const std::string& path, int frames, VgCaptureDemo::Recording& recording)
    {
        VgVideoCapture live(options);
        ASSERT_TRUE(live.open(VgVideoCapture::kAutomatic));
        auto* threaded = dynamic_cast<VgOrvandine2*>(live.getDevice());
        ASSERT_NE(threaded, nullptr);
        VgOrvandine::GrabWaits waits;
        waits.poll = pollForNewFrame(*threaded);
        threaded->setGrabWaits(waits);
        std::string error;
        ASSERT_TRUE(VgCaptureDemo::record(live, path, frames, 8.0, recording, error)) << error;
        EXPECT_TRUE(live.isOpened()); // the device stays open for the next use
    }

    const sim::ScannerRig rig = sim::makeScannerRig();
    const sim::DotPattern pattern = sim::makeDotPattern();
    std::shared_ptr<PoseLog> poses;
};

TEST_F(CaptureReplay, ARecordedSequenceReplaysIntoFramesThatMatchTheWorld)
{
    const std::string path = tempFile("sequence.qvr");
    VgCaptureDemo::Recording recording;
    ASSERT_NO_FATAL_FAILURE(record(path, 6, recording));
    EXPECT_EQ(recording.consumed, 6);
    EXPECT_GE(recording.recorded, 6);

    std::vector<double> distances;
    std::vector<int> counts;
    unsigned int lastIndex = 0;
    const VgCaptureDemo::Replay replay = VgCaptureDemo::replay(path, options, [&](const VgCaptureDemo::ReplayedFrame& f) {
        EXPECT_EQ(f.index, lastIndex + 1);
        lastIndex = f.index;
        EXPECT_EQ(f.colour.type(), CV_8UC3);
        EXPECT_EQ(f.colour.size(), cv::Size(1280, 1024));
        EXPECT_EQ(f.pyramidLevels, 5u); // levels 0 to trackingKLTPyramids (4)
        // The exposure control may try a short exposure on a frame: few dots or none.
        counts.push_back(f.sparse.rows);
        if (f.sparse.empty())
            return;
        ASSERT_EQ(f.sparse.cols, 9);
        ASSERT_EQ(f.sparse.type(), CV_32F);
        KyrSim::ScannerPose pose;
        ASSERT_TRUE(poses->poseBefore(static_cast<double>(f.timestamp) + 1.0, pose));
        const sim::Pose toWorld = KyrSim::WorldImageSource::rigPose(pose).inverse();
        for (int r = 0; r < f.sparse.rows; ++r) {
            const float* row = f.sparse.ptr<float>(r);
            const cv::Vec3d inRig = sim::makeScannerRig().colourToRig().apply(cv::Vec3d(row[2], row[3], row[4]));
            distances.push_back(std::abs(toWorld.apply(inRig)[2] - kWallZ));
        }
    });
    EXPECT_TRUE(replay.opened);
    EXPECT_GE(replay.replayed, 6);
    EXPECT_EQ(replay.unretrieved, 0);
    ASSERT_FALSE(distances.empty());
    std::sort(counts.begin(), counts.end());
    EXPECT_GT(counts[counts.size() / 2], 3000);
    std::sort(distances.begin(), distances.end());
    EXPECT_LT(distances[distances.size() / 2], 0.002);
    EXPECT_LT(distances[distances.size() * 95 / 100], 0.01);
}

// The automatic infrared exposure learns from the dots of the frames being
// recorded: after its first frames it leaves its search list (0.1 to 9.5 ms,
// a different time each frame).
TEST_F(CaptureReplay, TheInfraredExposureSettlesWhileRecording)
{
    const std::string path = tempFile("exposure.qvr");
    VgCaptureDemo::Recording recording;
    ASSERT_NO_FATAL_FAILURE(record(path, 16, recording));
    std::vector<double> exposures;
    std::vector<int> counts;
    VgCaptureDemo::replay(path, options, [&](const VgCaptureDemo::ReplayedFrame& f) {
        exposures.push_back(f.irExposureMs);
        counts.push_back(f.sparse.rows);
    });
    ASSERT_GE(exposures.size(), 16u);
    // The second half of the recording. Searching, the exposure would run
    // through 0.1 and 0.3 ms every six frames (a few hundred dots or none);
    // settled, the brightness model keeps it between about 2 and 9.5 ms.
    for (std::size_t i = exposures.size() / 2; i < exposures.size(); ++i) {
        EXPECT_GE(exposures[i], 1.0) << "frame " << i + 1;
        EXPECT_GT(counts[i], 5000) << "frame " << i + 1;
    }
}

// A frame whose colour image is missing from the file is counted, not
// skipped silently; the frames around it replay.
TEST_F(CaptureReplay, AFrameWithoutItsColourImageIsCounted)
{
    const std::string path = tempFile("gap.qvr");
    {
        KyrQvr writer{KyrQvr::Settings{}};
        ASSERT_TRUE(writer.writeOpen(path));
        writer.addChannel(10, 8, 6, KyrQvr::kColour);
        writer.addChannel(20, 8, 6, KyrQvr::kGrey);
        writer.addChannel(21, 8, 6, KyrQvr::kGrey);
        writer.setDeviceType("ORVANDINE");
        writer.setSerialNumber("02123456");
        for (int i = 0; i < 4; ++i) {
            writer.newFrame(0.125 * i, 0);
            if (i != 1) writer.writeChannelImg(10, cv::Mat(6, 8, CV_8UC3, cv::Scalar(10, 20, 30)));
            writer.writeChannelImg(20, cv::Mat(6, 8, CV_8UC1, cv::Scalar(40)));
            writer.writeChannelImg(21, cv::Mat(6, 8, CV_8UC1, cv::Scalar(40)));
            ASSERT_EQ(writer.flushFrame(), 0);
        }
        writer.close(true);
    }
    ASSERT_TRUE(sim::makeRigCalibration(rig, pattern, Vek_1_1::String(L"02123456"))
                    .save(Vek_1_1::String((folder + "/ORVANDINE_02123456.xml").c_str()), Vek_1_1::String(L"")));
    std::vector<unsigned int> indices;
    const VgCaptureDemo::Replay replay =
        VgCaptureDemo::replay(path, options, [&](const VgCaptureDemo::ReplayedFrame& f) { indices.push_back(f.index); });
    EXPECT_TRUE(replay.opened);
    EXPECT_EQ(replay.replayed, 3);
    EXPECT_EQ(replay.unretrieved, 1);
    EXPECT_EQ(indices, (std::vector<unsigned int>{1, 3, 4}));

    EXPECT_FALSE(VgCaptureDemo::replay(tempFile("none.qvr"), options, nullptr).opened);
}
