// The focus adjustment view (calibration type 5) replaying a capture of the
// coded calibration boards, projector off: the ring markers found in both
// infrared images are paired by their codes and triangulated into the log,
// until the recording ends (7).
#include <gtest/gtest.h>

#include "tests/src/Projector/SetupLoopsFixture.h"

#include "sim/calibration/Captures.h"

#include <cstdio>
#include <filesystem>

using namespace setup_test;

namespace {
class FocusViewRun : public SetupLoopsFixture {};
} // namespace

TEST_F(FocusViewRun, PairedTargetsAreTriangulatedUntilTheRecordingEnds)
{
    sim::MultiBoardPlan plan;
    plan.positions = 2;
    const sim::CaptureFiles files = sim::writeMultiBoardCapture(plan, std::filesystem::path(folder) / "capture");
    VgCaptureDevice::setCalibrationFolder(String(files.folder.string().c_str()));
    TestDevice& dev = laserdotDevice();
    ASSERT_TRUE(dev.open(String(files.recording.string().c_str()), String(L""), options));
    EXPECT_EQ(calibrate(dev, 5), 7);
    EXPECT_EQ(logLines(" ERROR grab failed").size(), 1u);
    const auto points = logLines(" out3d: ");
    EXPECT_FALSE(points.empty());
    // Every triangulated target lies on a board 0.8 to 1.2 m away (a little more at the side walls).
    for (const auto& l : points) {
        double x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(l.c_str() + l.find(" out3d: "), " out3d: %lf %lf %lf", &x, &y, &z), 3) << l;
        EXPECT_GT(std::sqrt(x * x + y * y + z * z), 0.5) << l;
        EXPECT_LT(std::sqrt(x * x + y * y + z * z), 2.0) << l;
    }
    std::printf("%zu targets triangulated over %d frames\n", points.size(), files.frames);
}
