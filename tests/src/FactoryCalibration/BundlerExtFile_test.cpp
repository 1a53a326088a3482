// The test-file bundle: the simulator's board capture written in the text
// format recovers the cameras as the in-memory bundle does; the file's
// conventions (translation (-x, -y, z), frames posed by PnP from camera 0,
// frames without measurements left at their start) and malformed files.
#include "src/FactoryCalibration/BundlerExt.h"
#include "tests/src/FactoryCalibration/BundleWorld.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Tamv6m2p4i30t0;
using kyrtest::BundleStart;

namespace {

// GoogleTest builds a new fixture object for each test, so every test gets its own scratch folder
// object. Tests that need hand-written text go through write(), while the capture tests let the
// simulator write into the same folder.
class BundlerExtFile : public ::testing::Test {
protected:
    // The stream is a temporary, so it is flushed and closed at the end of its statement and the
    // file is complete before the path is returned. Opening truncates, so the loops below can
    // reuse one name for all their cases.
    std::filesystem::path write(const std::string& name, const std::string& text)
    {
        const std::filesystem::path p = m_scratch.path() / name;
        std::ofstream(p) << text;
        return p;
    }
    scratch_test::ScratchFolder m_scratch{"bundlerext"};
};

// Finishes a camera line: the leading space separates it from the loc numbers and the newline ends
// the record. Being a plain char pointer, it needs a std::string on the left of the first +.
const char* kIdentity = " rot 1 0 0 0 1 0 0 0 1\n";

} // namespace

TEST_F(BundlerExtFile, BoardCaptureFileRecoversTheCameras)
{
    const sim::BundleCapture c = sim::makeBundleCapture();
    const BundleStart start(c);
    const std::filesystem::path file = m_scratch.path() / "board.txt";
    // The measurements come from the capture but the camera poses are the start's, so the
    // adjustment has to move cameras 1 and 2 to pass the checks below.
    sim::writeBundleTestFile(c, start.cameras, file);

    VariablesExt solved;
    const ResultExt r = BundlerExt().bundle(file.string().c_str(), 0, &solved);
    EXPECT_TRUE(r.code == 5 || r.code == 7) << r;
    EXPECT_LE(r.iterations, 30) << r;
    ASSERT_EQ(solved.numExtrinsics, 3);
    ASSERT_EQ(solved.numFrames, 32);
    // Six pose parameters for each of cameras 1 and 2 and for each of 32 frames, 12 + 192 = 204.
    // Camera 0, the intrinsics and the targets add none.
    EXPECT_EQ(solved.numActive(), 12 + 6 * 32);
    // Camera 0 is fixed at its file pose.
    EXPECT_LT(kyrtest::blockError(solved, solved.idxExtrinsic(0), c.extrinsics[0]).angle, 1e-12);
    // Shifts are in metres, so 0.02e-3 is 0.02 mm and the print multiplies by 1e3.
    for (int k = 1; k < 3; ++k) {
        const kyrtest::PoseError e = kyrtest::blockError(solved, solved.idxExtrinsic(k), c.extrinsics[k]);
        std::printf("file camera %d: %.3g rad %.3g mm\n", k, e.angle, 1e3 * e.shift);
        EXPECT_LT(e.angle, 1e-4) << k;
        EXPECT_LT(e.shift, 0.02e-3) << k;
    }
    // Frame f of the file must stay block f of the solution, otherwise it would be scored against
    // another board pose.
    for (int f = 0; f < 32; ++f)
        EXPECT_LT(kyrtest::blockError(solved, solved.idxFrame(f), c.boardPoses[f]).shift, 0.05e-3) << f;
}

TEST_F(BundlerExtFile, FramesArePosedFromCameraZeroBeforeTheAdjustment)
{
    // Without iterations the solved variables are the start: the PnP poses.
    sim::BundlePlan plan;
    plan.frames = 3;
    plan.columns = 4;
    plan.rows = 3;
    plan.pitch = 0.04;
    const sim::BundleCapture c = sim::makeBundleCapture(plan);
    // The grid has 4 x 3 = 12 targets, and frame 1 loses targets 4 to 11 in camera 0 only. Cameras
    // 1 and 2 still observe that frame, so the test also shows that their views are not used to
    // pose it.
    sim::BundleCapture fewer = c;
    // Frame 1 keeps 4 observations of camera 0 (too few for PnP), all of the others.
    fewer.observations.clear();
    for (const sim::BundleObservation& o : c.observations)
        if (!(o.frame == 1 && o.camera == 0 && o.target >= 4)) fewer.observations.push_back(o);
    const std::filesystem::path file = m_scratch.path() / "small.txt";
    // The true extrinsics are written here, not a perturbed start, so they can be compared almost
    // exactly at the end.
    sim::writeBundleTestFile(fewer, c.extrinsics, file);

    BundlerExt b;
    b.maxIterations = 0;
    VariablesExt start;
    EXPECT_EQ(b.bundle(file.string().c_str(), 0, &start).code, 2);
    // The limit is 1 mm, far wider than after an adjustment, because these poses rest on one
    // camera's noisy view alone.
    EXPECT_LT(kyrtest::blockError(start, start.idxFrame(0), c.boardPoses[0]).shift, 1e-3);
    EXPECT_LT(kyrtest::blockError(start, start.idxFrame(2), c.boardPoses[2]).shift, 1e-3);
    // Compared exactly: frame 1 must hold the default start itself, one metre along z with the
    // reference quaternion (1, 0, 0, 0), which sits after the block's six adjustable parameters.
    EXPECT_EQ(start.poseTranslation(start.idxFrame(1)), Eigen::Vector3d(0, 0, 1));
    EXPECT_EQ(start.params.segment<4>(start.idxFrame(1) + 6), Eigen::Vector4d(1, 0, 0, 0));
    // The file's cameras: t = (-x, -y, z) of the written (-tx, -ty, tz).
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR((start.poseTranslation(start.idxExtrinsic(k)) -
                     Eigen::Vector3d(c.extrinsics[k].t[0], c.extrinsics[k].t[1], c.extrinsics[k].t[2]))
                        .norm(),
                    0.0, 1e-11);
}

// The highest frame index sets the number of blocks: measurements in frames 0, 3 and 7 give 7 + 1
// = 8. Unobserved frames still count as active, so with camera 1 free the second file has 6 + 48 =
// 54 active parameters.
TEST_F(BundlerExtFile, LayoutOfSmallFiles)
{
    struct Case {
        const char* what;
        std::string text;
        int cameras, frames, active;
        std::vector<int> untouchedFrames; // frames without measurements
    } cases[] = {
        {"one camera, one frame, one target: only the frame is adjusted",
         std::string(" frm0 loc 1 2 3") + kIdentity + "3d_trg id 0 xyz 0 0 0 ctrl 1\n" +
             "2d_fea cam 0 fr 0 trg_id 0 xy_px 0 0 xy_lin 0.1 0.2\n",
         1, 1, 6, {}},
        {"frames 0, 3 and 7 make 8 frame blocks",
         std::string(" frm0 loc 0 0 0") + kIdentity + " frm1 loc 0.1 0 0" + kIdentity +
             "3d_trg id 0 xyz 0 0 0 ctrl 1\n3d_trg id 1 xyz 0.1 0 0 ctrl 0\n" +
             "2d_fea cam 0 fr 0 trg_id 0 xy_px 0 0 xy_lin 0.0 0.0\n"
             "2d_fea cam 1 fr 3 trg_id 1 xy_px 0 0 xy_lin 0.1 0.0\n"
             "2d_fea cam 0 fr 7 trg_id 1 xy_px 0 0 xy_lin -0.1 0.0\n"
             "a comment line\n",
         2, 8, 6 + 6 * 8, {1, 2, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = write("layout.txt", c.text);
        BundlerExt b;
        // Zero iterations end with code 2 and hand back the start, so the layout can be read
        // before any step changes it.
        b.maxIterations = 0;
        VariablesExt v;
        const ResultExt r = b.bundle(file.string().c_str(), 0, &v);
        EXPECT_EQ(r.code, 2) << c.what;
        EXPECT_EQ(v.numExtrinsics, c.cameras) << c.what;
        EXPECT_EQ(v.numFrames, c.frames) << c.what;
        EXPECT_EQ(v.numActive(), c.active) << c.what;
        // The first intrinsic value is -100 for a file, whereas the set-up from a sequence starts
        // it at 100.
        EXPECT_EQ(v.params.head<5>(), (Eigen::Matrix<double, 5, 1>() << -100, 0, 0, 1, 0).finished()) << c.what;
        for (int f : c.untouchedFrames) {
            EXPECT_EQ(v.poseTranslation(v.idxFrame(f)), Eigen::Vector3d(0, 0, 1)) << c.what << " frame " << f;
            EXPECT_EQ(v.params.segment<4>(v.idxFrame(f) + 6), Eigen::Vector4d(1, 0, 0, 0)) << c.what;
        }
        // Only the one-camera file has a non-zero loc for camera 0, (1, 2, 3), which must be read
        // as (-1, -2, 3). With that camera fixed, the active numbering starts at frame 0.
        if (c.cameras == 1) {
            EXPECT_EQ(v.poseTranslation(v.idxExtrinsic(0)), Eigen::Vector3d(-1, -2, 3)) << c.what;
            for (int i = 0; i < 6; ++i) EXPECT_EQ(v.activeIndex[v.idxFrame(0) + i], i) << c.what;
        }
    }
}

TEST_F(BundlerExtFile, MalformedFilesAreRefused)
{
    // These three pieces form a valid file with cameras 0 and 1, targets 0 and 1 and one
    // measurement. Each case adds to or replaces one piece, so a refusal points to that single
    // defect.
    const std::string cams = std::string(" frm0 loc 0 0 0") + kIdentity + " frm1 loc 0.1 0 0" + kIdentity;
    const std::string trgs = "3d_trg id 0 xyz 0 0 0 ctrl 1\n3d_trg id 1 xyz 0.1 0 0 ctrl 1\n";
    const std::string fea = "2d_fea cam 0 fr 0 trg_id 0 xy_px 0 0 xy_lin 0.0 0.0\n";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"camera id out of range", cams + " frm5 loc 0 0 0" + kIdentity + trgs + fea},
        {"camera id twice", cams + " frm1 loc 0 0 0" + kIdentity + trgs + fea},
        {"camera ids with a gap", std::string(" frm0 loc 0 0 0") + kIdentity + " frm2 loc 0 0 0" + kIdentity + trgs + fea},
        {"negative target id", cams + "3d_trg id -1 xyz 0 0 0 ctrl 1\n" + trgs + fea},
        {"target id twice", cams + trgs + "3d_trg id 1 xyz 0 0 0 ctrl 1\n" + fea},
        {"short camera line", cams + " frm2 loc 0 0 0 rot 1 0 0\n" + trgs + fea},
        {"short target line", cams + trgs + "3d_trg id 2 xyz 0 0\n" + fea},
        {"short measurement line", cams + trgs + "2d_fea cam 0 fr 0 trg_id 1 xy_px 0 0\n"},
        {"measurement of a missing target", cams + trgs + "2d_fea cam 0 fr 0 trg_id 9 xy_px 0 0 xy_lin 0 0\n"},
        {"measurement of a missing camera", cams + trgs + "2d_fea cam 4 fr 0 trg_id 1 xy_px 0 0 xy_lin 0 0\n"},
        {"negative frame", cams + trgs + "2d_fea cam 0 fr -2 trg_id 1 xy_px 0 0 xy_lin 0 0\n"},
        {"frame index beyond any capture", cams + trgs + "2d_fea cam 0 fr 2000000000 trg_id 1 xy_px 0 0 xy_lin 0 0\n"},
    };
    // The last case must be refused by its index: frame 2000000000 would call for 2000000001
    // blocks of ten parameters, more than a 32-bit int can count.
    for (const Case& c : cases) {
        const std::filesystem::path file = write("bad.txt", c.text);
        const ResultExt r = BundlerExt().bundle(file.string().c_str());
        EXPECT_EQ(r.code, BundlerExt::kFileMalformed) << c.what;
        // Zero iterations show that the file was turned down before any adjustment began.
        EXPECT_EQ(r.iterations, 0) << c.what;
    }
    // A file that cannot be opened: the default record.
    const ResultExt missing = BundlerExt().bundle((m_scratch.path() / "missing.txt").string().c_str());
    // The whole record is compared here, not just the code, so nothing may be filled in when
    // opening fails. The null path below is checked by its code alone.
    EXPECT_TRUE(missing == ResultExt());
    EXPECT_EQ(BundlerExt().bundle(nullptr).code, BundlerExt::kFileUnreadable);
}
