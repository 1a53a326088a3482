// The simulated scanner's path: it starts at power-on whatever the clock
// reads, every capture's truth is logged, and drift reaches the motion chips.
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/SimScanner.h"

#include "src/Devices/VgOrvandineIMU.h"
#include "tests/support/SimScannerFixture.h"

#include <thread>

namespace {

constexpr double kGyroCount = 0.0005326322;

class ScannerPath : public SimScannerFixture {
protected:
    void triggerFrame()
    {
        for (const VgUeyeCamera& c : cams)
            ASSERT_EQ(uEye::sdk().freezeVideo(c.handle, 0), uEye::kSuccess);
        ASSERT_EQ(uEye::sdk().forceTrigger(colour().handle), uEye::kSuccess);
    }
    bool allFinished()
    {
        bool all = true;
        for (const VgUeyeCamera& c : cams) {
            int finished = 0;
            EXPECT_EQ(uEye::sdk().captureFinished(c.handle, &finished), uEye::kSuccess);
            all = all && finished == 1;
        }
        return all;
    }
};

} // namespace

TEST_F(ScannerPath, ThePathStartsAtPowerOnWhateverTheClockReads)
{
    KyrSim::ScannerConfig config;
    config.trajectory = std::make_shared<KyrSim::ScanTrajectory>();
    clock->set(123456.0);
    plug(config);
    const KyrSim::SimScanner first(config, std::make_shared<KyrSim::ManualClock>(9.0e6));
    EXPECT_EQ(scanner->trajectory().startMs(), 123456.0);
    for (double elapsed : {0.0, 0.25, 17.0}) {
        const KyrSim::ScannerPose a = scanner->trajectory().pose(123.456 + elapsed);
        const KyrSim::ScannerPose b = first.trajectory().pose(9000.0 + elapsed);
        EXPECT_LT((a.translation - b.translation).norm(), 1e-12) << elapsed;
        EXPECT_LT((a.rotation - config.trajectory->pose(elapsed).rotation).norm(), 1e-12) << elapsed;
    }

    // Each frame's master capture leaves its time and true pose in the log.
    ASSERT_TRUE(openAll());
    for (int frame = 0; frame < 3; ++frame) {
        triggerFrame();
        clock->advance(125.0);
    }
    const std::vector<KyrSim::CaptureTruth> log = scanner->captureLog();
    ASSERT_EQ(log.size(), 3u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_NEAR(log[i].pathSeconds, (log[i].timeMs - 123456.0) * 1e-3, 1e-12);
        EXPECT_LT((log[i].pose.translation - config.trajectory->pose(log[i].pathSeconds).translation).norm(), 1e-12);
        if (i > 0) {
            EXPECT_NEAR(log[i].timeMs - log[i - 1].timeMs, 125.0, 1e-9);
        }
    }
}

// A frame-paced scanner: the n-th trigger since power-on is taken n frame
// periods after power-on at the path's pose for n frame periods, however
// long the driver took between frames; the capture finishes at the first
// poll, moving the clock to its end. A held capture waits for its release.
TEST_F(ScannerPath, AFramePacedScannerTakesEachFrameAtItsNumbersPlace)
{
    KyrSim::ScannerConfig config;
    const auto path = std::make_shared<KyrSim::ScanTrajectory>();
    config.trajectory = path;
    config.framePeriodMs = 125.0;
    plug(config);
    ASSERT_TRUE(openAll());
    for (int frame = 0; frame < 4; ++frame) {
        triggerFrame();
        EXPECT_TRUE(allFinished()) << frame;
    }
    scanner->holdCaptures(4);
    triggerFrame();
    std::thread host([&] {
        while (!scanner->capturesWaiting())
            std::this_thread::yield();
        scanner->releaseCaptures();
    });
    EXPECT_TRUE(allFinished()); // after the host's release
    host.join();
    EXPECT_FALSE(scanner->capturesWaiting());

    const std::vector<KyrSim::CaptureTruth> log = scanner->captureLog();
    ASSERT_EQ(log.size(), 5u);
    const double exposureMiddle = log[0].timeMs - 100000.0; // the trigger delay and half the exposure
    for (int i = 0; i < 5; ++i) {
        const KyrSim::CaptureTruth& c = log[static_cast<std::size_t>(i)];
        EXPECT_EQ(c.frameIndex, i);
        EXPECT_DOUBLE_EQ(c.pathSeconds, i * 0.125);
        EXPECT_DOUBLE_EQ(c.timeMs, 100000.0 + i * 125.0 + exposureMiddle);
        EXPECT_EQ(c.pose.translation, path->pose(i * 0.125).translation);
    }
    // The frame-to-path map the captures followed, also for frames not taken yet.
    EXPECT_DOUBLE_EQ(scanner->framePathSeconds(3), 0.375);
    EXPECT_DOUBLE_EQ(scanner->framePathSeconds(300), 37.5);
    EXPECT_DOUBLE_EQ(scanner->frameSlotMs(2), 100250.0);
    // The last capture was read out by the next frame's slot.
    EXPECT_GT(clock->nowMs(), 100000.0 + 4 * 125.0);
    EXPECT_LE(clock->nowMs(), 100000.0 + 5 * 125.0);

    // A hold the host never releases: the first ask waits out its limit, the
    // later ones answer at once, so the driver's polls give up on the clock.
    scanner->holdCaptures(5);
    triggerFrame();
    const double before = clock->nowMs();
    scanner->awaitRelease(simCamera(KyrSim::kRightIr), 1.0);
    EXPECT_TRUE(scanner->capturesWaiting());
    EXPECT_FALSE(allFinished());
    EXPECT_FALSE(allFinished());
    EXPECT_EQ(clock->nowMs(), before);
    scanner->releaseCaptures();
    EXPECT_TRUE(allFinished());

    // A frame-paced scanner moves its clock: one that runs by itself is refused.
    EXPECT_THROW(KyrSim::SimScanner(config, std::make_shared<KyrSim::SteadyClock>()), std::invalid_argument);
}

// Paced in real time, a frame-paced scanner's capture finishes once its end
// (at most one frame period after its slot) has come on the real clock
// too, counted from the call; one asked for late finishes at once. Its own
// clock still moves frame by frame.
TEST_F(ScannerPath, PacedInRealTimeAFrameFinishesNoEarlierThanItsSlotsEnd)
{
    KyrSim::ScannerConfig config;
    config.trajectory = std::make_shared<KyrSim::ScanTrajectory>();
    config.framePeriodMs = 125.0;
    plug(config);
    ASSERT_TRUE(openAll());
    const auto real = std::make_shared<KyrSim::ManualClock>(5000.0);
    scanner->paceInRealTime(real);
    for (int frame = 0; frame < 2; ++frame) {
        triggerFrame();
        EXPECT_FALSE(allFinished()) << frame << ": at its slot's start";
        real->advance(124.0);
        EXPECT_FALSE(allFinished()) << frame << ": before the end of its slot"; // exposure + frame time > 125 ms
        real->advance(1.0);
        EXPECT_TRUE(allFinished()) << frame << ": at the end of its slot";
    }
    real->advance(1000.0); // the driver comes late
    triggerFrame();
    EXPECT_TRUE(allFinished());
    const std::vector<KyrSim::CaptureTruth> log = scanner->captureLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_DOUBLE_EQ(log[2].timeMs - log[0].timeMs, 250.0) << "the scanner's clock keeps to the frames";
}

TEST_F(ScannerPath, DriftReachesTheMotionChipsAndGrowsWithThePath)
{
    KyrSim::ScannerConfig config;
    config.motionDrift.gyroBiasPerSecond = Eigen::Vector3d(0.002, 0.0, -0.001);
    config.motionDrift.accelBiasPerSecond = Eigen::Vector3d(0.05, 0.0, 0.0);
    clock->set(50000.0);
    plug(config);
    ASSERT_TRUE(openAll());
    auto ticks = [c = clock] { return static_cast<std::uint64_t>(c->nowMs()); };
    VgOrvandineIMU imu(right().handle, left().handle, ticks);
    clock->advance(20000.0 - 100.0); // 20 s along the path
    float gravity[3], means[6], rate[3];
    std::uint64_t time = 0;
    ASSERT_EQ(imu.read(gravity, means, rate, time), 0); // empties what the FIFO held
    clock->advance(100.0);
    ASSERT_EQ(imu.read(gravity, means, rate, time), 0);
    ASSERT_FALSE(imu.gyroscopeSamples().empty());
    for (const auto& s : imu.gyroscopeSamples()) {
        const double pathSeconds = scanner->trajectory().pathSeconds(static_cast<double>(s.time));
        const Eigen::Vector3d w = scanner->trajectory().angularRate(s.time * 1e-3) + config.motionDrift.gyroBiasPerSecond * pathSeconds;
        EXPECT_NEAR(s.x, w.x(), 2 * kGyroCount);
        EXPECT_NEAR(s.z, w.z(), 2 * kGyroCount);
        EXPECT_GT(std::abs(s.x - scanner->trajectory().angularRate(s.time * 1e-3).x()), 0.035); // 20 s * 0.002
    }
    // The gravity vector the driver derives tilts with the accelerometer's bias (1 m/s^2 after 20 s).
    const double last = static_cast<double>(imu.gyroscopeSamples().back().time);
    const Eigen::Vector3d truth = scanner->trajectory().specificForce(last * 1e-3);
    const Eigen::Vector3d drifted = (truth + config.motionDrift.accelBiasPerSecond * scanner->trajectory().pathSeconds(last)).normalized();
    EXPECT_NEAR(gravity[0], drifted.x(), 2e-3);
    EXPECT_NEAR(gravity[1], drifted.y(), 2e-3);
    EXPECT_GT(std::abs(gravity[0] - truth.normalized().x()), 0.05);
}
