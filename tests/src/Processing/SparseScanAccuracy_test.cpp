// End to end on the simulated scanner: live frames of a scene with a wall, a
// box and a sphere go through the device's sparse channel into frames, each
// frame's sparse scan is made, and its points are scored against the
// surfaces the scene's ray casts give.
#include "tests/support/ScannerDeviceFixture.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/Processing/SimpleSparseScanCreator.h"

#include "TamLib/Models.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using namespace Tamv6m2p4i30t0;

namespace {

// The world's images, keeping the scanner pose of the last right-camera exposure.
class PoseLog : public KyrSim::ImageSource {
public:
    explicit PoseLog(std::shared_ptr<KyrSim::WorldImageSource> world) : m_world(std::move(world)) {}
    // The image is rendered before the lock is taken, so the mutex covers the pose alone and
    // pose() doesn't wait for a whole rendering.
    void render(const KyrSim::ExposureRequest& request, cv::Mat& image) override
    {
        m_world->render(request, image);
        std::lock_guard lock(m_mutex);
        // Exposures of the other cameras leave the pose alone: the scoring casts its rays from the
        // right infrared camera, so it needs the pose of that exposure.
        if (request.cameraIndex == KyrSim::kRightIr) m_pose = request.pose;
    }
    KyrSim::ScannerPose pose()
    {
        std::lock_guard lock(m_mutex);
        return m_pose;
    }

private:
    std::shared_ptr<KyrSim::WorldImageSource> m_world;
    std::mutex m_mutex;
    KyrSim::ScannerPose m_pose;
};

// Lengths are in metres. The box's matrix turns it by 20 degrees about the y axis (cosine 0.9397,
// sine 0.342).
sim::Scene wallBoxAndSphere()
{
    sim::Scene scene;
    scene.addPlane({0, 0, 0.2}, {0, 0, -1}, 0.8);
    scene.addBox({-0.15, 0.02, 0.05}, {0.08, 0.08, 0.08}, 0.7, cv::Matx33d(0.9397, 0, 0.342, 0, 1, 0, -0.342, 0, 0.9397));
    scene.addSphere({0.15, -0.04, 0.02}, 0.1, 0.9);
    return scene;
}

} // namespace

class SparseScanAccuracy : public ScannerDeviceFixture {
protected:
    void SetUp() override
    {
        ScannerDeviceFixture::SetUp();
        poses = std::make_shared<PoseLog>(std::make_shared<KyrSim::WorldImageSource>(rig, pattern, scene));
        plugRig(rig, pattern, clock, poses);
        folder = SmartPtr<Object>(new Container());
        folder->init();
        Models::instance().theRoot()->addChild(folder, ChildFlag::Quiet);
        sequence = SmartPtr<Sequence>(new Sequence());
        sequence->init();
        folder->addChild(sequence, ChildFlag::Quiet);
    }
    void TearDown() override
    {
        // The root belongs to the Models singleton and outlives the test, so the folder has to be
        // taken out again.
        Models::instance().theRoot()->rmChild(folder.get(), ChildFlag::Quiet);
        ScannerDeviceFixture::TearDown();
    }

    const sim::ScannerRig rig = sim::makeScannerRig();
    const sim::DotPattern pattern = sim::makeDotPattern();
    const sim::Scene scene = wallBoxAndSphere();
    std::shared_ptr<PoseLog> poses;
    SmartPtr<Object> folder;
    SmartPtr<Sequence> sequence;
};

TEST_F(SparseScanAccuracy, PerFrameSparseScansLieOnTheSimulatedSurfaces)
{
    TestDevice& dev = laserdotDevice();
    ASSERT_TRUE(dev.open(300, String(L""), options));
    std::vector<double> errors;
    int frames = 0, points = 0;
    for (std::uint32_t i = 1; i <= 6; ++i) {
        cv::Mat colour, ir0, ir1, sparse;
        // Assigning a cv::Mat shares its pixels. Fresh matrices in each pass keep a later retrieve
        // from writing into the images an earlier frame holds.
        ASSERT_TRUE(dev.grab(false));
        ASSERT_TRUE(dev.retrieve(colour, VgCaptureDevice::Color));
        ASSERT_TRUE(dev.retrieve(ir0, VgCaptureDevice::IrRight));
        ASSERT_TRUE(dev.retrieve(ir1, VgCaptureDevice::IrLeft));
        // A grab with too few dots is skipped, not failed; the check after the loop demands that
        // at least four of the six remain.
        if (!dev.retrieveSparse3D(ir0, ir1, colour, sparse, nullptr, nullptr, nullptr) || sparse.rows < 10) continue;
        // The frame is the colour camera's, whose coordinates the device's points are in.
        const sim::Pose rigPose = KyrSim::WorldImageSource::rigPose(poses->pose());
        const sim::Pose fromRig = rig.colourToRig().inverse();
        // Chains world to rig and rig to colour camera: Rf * (Rr * x + tr) + tf gives the rotation
        // Rf * Rr and the translation Rf * tr + tf. Swapping the factors would give a different
        // pose.
        const sim::Pose toFrame{fromRig.R * rigPose.R, fromRig.R * rigPose.t + fromRig.t};

        SmartPtr<Frame> f(new Frame());
        f->init();
        f->index(i);
        // Starting from the identity leaves the last row at 0 0 0 1; the loops fill only the upper
        // three rows.
        Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m(r, c) = toFrame.R(r, c);
            m(r, 3) = toFrame.t[r];
        }
        f->setTrafoOut(m);
        f->flags(PoseValid | KeyFrame);
        f->colorData()->colorImg() = colour;
        f->depthData()->sparse(sparse);
        ASSERT_TRUE(sequence->add(f));
        SmartPtr<SimpleSparseScanCreator>(new SimpleSparseScanCreator(sequence, {f}, SimpleSparseScanCreator::ScanKindSparse))
            ->start(true);
        ASSERT_TRUE(f->flags() & SparseScan);
        const SmartPtr<ScanDataInterf> scan = f->getScanDataInterf();
        ASSERT_EQ(scan->rows(), sparse.rows); // every dot lies within the distance limit
        ++frames;

        // Each point against the scene along the viewing ray of the right infrared camera.
        const sim::Pose toWorld = toFrame.inverse();
        const cv::Vec3d eye = rigPose.inverse().apply(rig.ir0->center());
        for (int r = 0; r < scan->rows(); ++r) {
            ScanPoint p;
            scan->readPoint(0, r, p);
            const cv::Vec3d world = toWorld.apply(cv::Vec3d(p.x, p.y, p.z));
            // The ray runs from the camera through the measured point, so the hit lies on the same
            // line and the error is a distance along the viewing ray. On a slanted surface that is
            // larger than the perpendicular distance.
            const sim::Hit hit = scene.intersect(eye, cv::normalize(world - eye));
            ASSERT_TRUE(hit.valid());
            errors.push_back(cv::norm(world - hit.point));
            ++points;
        }
    }
    // Has to stay fatal and ahead of the statistics: with no frames the error list would be empty,
    // and both the division and the indexing below would fail.
    ASSERT_GE(frames, 4);
    std::sort(errors.begin(), errors.end());
    const double rms = std::sqrt(std::accumulate(errors.begin(), errors.end(), 0.0,
                                                 [](double s, double e) { return s + e * e; }) /
                                 static_cast<double>(errors.size()));
    // Indices into the sorted errors: 40 errors give entry 20 for the median and entry 38 for p95.
    // The p95 index stays below the size for any list that isn't empty.
    const double median = errors[errors.size() / 2], p95 = errors[errors.size() * 95 / 100];
    std::printf("sparse scans of %d simulated frames (wall, box, sphere): %d points, RMS %.3f mm, median %.3f mm, "
                "p95 %.3f mm\n",
                frames, points, rms * 1e3, median * 1e3, p95 * 1e3);
    RecordProperty("rms_micrometre", static_cast<int>(rms * 1e6));
    RecordProperty("p95_micrometre", static_cast<int>(p95 * 1e6));
    // Integer division rounds down: 15004 points in 5 frames count as 3000 and would not pass.
    EXPECT_GT(points / frames, 3000);
    // One millimetre here and three below, as the errors are in metres.
    EXPECT_LT(median, 0.001);
    EXPECT_LT(p95, 0.003);
}
