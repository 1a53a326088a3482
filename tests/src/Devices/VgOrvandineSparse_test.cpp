/*
 * Runs a simulated scanner in front of a flat wall and checks the sparse 3D table against the
 * known geometry, both live and from a recording. The simulated images pass through a source that
 * remembers the exposure poses, so a measured point can be carried back into the world. Tests open
 * a device, grab a frame and retrieve its three images before they call retrieveSparse3D, whose
 * nine-column rows feed the later checks. Device and test share one options object, so a switch
 * set by name acts on the next call without reopening.
 */
#include "tests/support/ScannerDeviceFixture.h"

#include "src/Reconstruction/VgOrvandineLaserdotReconstruction.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ScannerRig.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

using Vek_1_1::String;

namespace {

// The world's images, remembering the scanner pose of each infrared camera's last exposure.
class PoseRecordingSource : public KyrSim::ImageSource {
public:
    explicit PoseRecordingSource(std::shared_ptr<KyrSim::WorldImageSource> world) : m_world(std::move(world)) {}
    void render(const KyrSim::ExposureRequest& request, cv::Mat& image) override
    {
        // Rendering stays outside the lock, which guards only the pose map. A later exposure of
        // the same camera overwrites its entry, so the map holds one pose per camera index.
        m_world->render(request, image);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_poses[request.cameraIndex] = request.pose;
    }
    KyrSim::ScannerPose pose(int camera)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // operator[] inserts a default pose for a camera that has not exposed yet, so asking
        // before the first grab gives a default-constructed pose instead of an error.
        return m_poses[camera];
    }

private:
    std::shared_ptr<KyrSim::WorldImageSource> m_world;
    std::mutex m_mutex;
    std::map<int, KyrSim::ScannerPose> m_poses;
};

// Column 8 carries an integer flag in the bits of a float cell. The integer 1 seen as a float is
// about 1.4e-45, so comparing the cell with 1.0f would miss it; memcpy reads the bits without
// breaking the aliasing rules.
std::int32_t bitsOf(float cell)
{
    std::int32_t bits = 0;
    std::memcpy(&bits, &cell, sizeof bits);
    return bits;
}

constexpr double kPlaneZ = 0.2; // the wall in front of the scanner, world z

// Infrared images with only the dots of `count` beams, spread over the
// pattern, as both cameras see them on a wall 1 m ahead.
std::pair<cv::Mat, cv::Mat> fewDots(const sim::ScannerRig& rig, const sim::DotPattern& pattern, int count)
{
    sim::Scene wall;
    wall.addPlane({0, 0, 1.0}, {0, 0, -1}, 0.8);
    const sim::IrRenderer renderer(rig, pattern);
    std::vector<cv::Point3d> world;
    // Beams that hit nothing are dropped before projection, so world, p0 and p1 share one index:
    // entry i is the same dot in space and in both images.
    for (const sim::BeamHit& h : renderer.castBeams(wall, sim::Pose{}, {}))
        if (h.hit)
            world.emplace_back(h.world);
    std::vector<cv::Point2d> p0, p1;
    rig.ir0->projectPoints(world, p0);
    rig.ir1->projectPoints(world, p1);
    std::vector<std::size_t> inside;
    // A margin of 40 pixels on each side of the 1280 x 1024 image (40 + 1200 = 1240, 40 + 944 =
    // 984). The spots drawn below reach 6 pixels from their centre, so the unchecked writes
    // through at<float> stay inside the image.
    const cv::Rect2d frame(40, 40, 1200, 944);
    for (std::size_t i = 0; i < world.size(); ++i)
        if (frame.contains(p0[i]) && frame.contains(p1[i]))
            inside.push_back(i);
    // clone gives the second camera its own pixels; a plain cv::Mat copy would share the buffer
    // and mix the dots of both cameras.
    cv::Mat ir0(1024, 1280, CV_32F, cv::Scalar(10)), ir1 = ir0.clone();
    // Takes the middle of each of `count` equal stretches: with 1000 beams and count 9 the step is
    // 111 and the picks are 55, 166 and so on up to 943. There must be at least `count` beams
    // inside, since a step of 0 would pick the same beam each time.
    const std::size_t step = inside.size() / static_cast<std::size_t>(count);
    for (int k = 0; k < count; ++k) {
        const std::size_t i = inside[k * step + step / 2];
        for (auto [image, at] : {std::pair{&ir0, p0[i]}, std::pair{&ir1, p1[i]}})
            for (int y = -6; y <= 6; ++y)
                for (int x = -6; x <= 6; ++x) {
                    // The window is centred on the rounded pixel, but dx and dy are measured from
                    // the exact projection. A dot at x = 100.3 fills columns 94 to 106 around
                    // 100.3, so its sub-pixel position survives in the grey values.
                    const int px = static_cast<int>(std::lround(at.x)) + x, py = static_cast<int>(std::lround(at.y)) + y;
                    const double dx = px - at.x, dy = py - at.y;
                    // A lone spot peaks at 10 + 180 = 190, below the 8-bit limit. At 6 pixels from
                    // the centre about 1 grey level of it is left, so cutting the window there
                    // leaves no visible edge.
                    image->at<float>(py, px) += static_cast<float>(180.0 * std::exp(-(dx * dx + dy * dy) / (2 * 1.9 * 1.9)));
                }
    }
    cv::Mat out0, out1;
    ir0.convertTo(out0, CV_8U);
    ir1.convertTo(out1, CV_8U);
    return {out0, out1};
}

} // namespace

// The rig and pattern that feed the simulation are the same objects the checks compute with, so
// expected and measured values rest on one geometry.
class VgOrvandineSparse : public ScannerDeviceFixture {
protected:
    void SetUp() override
    {
        ScannerDeviceFixture::SetUp();
        sim::Scene scene;
        scene.addPlane({0, 0, kPlaneZ}, {0, 0, -1}, 0.8);
        source = std::make_shared<PoseRecordingSource>(std::make_shared<KyrSim::WorldImageSource>(rig, pattern, scene));
        plugRig(rig, pattern, clock, source);
    }

    // A live device with the laser-dot reconstructor, and its first frame's three images.
    TestDevice& openAndGrab()
    {
        TestDevice& dev = laserdotDevice();
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function returning a reference. A failure is recorded, but the test goes on with
        // whatever images it has.
        EXPECT_TRUE(dev.open(300, String(L""), options));
        EXPECT_TRUE(dev.grab(false));
        EXPECT_TRUE(dev.retrieve(colour, VgCaptureDevice::Color));
        // ir0 is the right camera and ir1 the left one; calls that take both images get them in
        // this order.
        EXPECT_TRUE(dev.retrieve(ir0, VgCaptureDevice::IrRight));
        EXPECT_TRUE(dev.retrieve(ir1, VgCaptureDevice::IrLeft));
        return dev;
    }

    // Distance of a scanner point to the wall, with the pose of the exposure.
    // `point`: a colour-camera point, as the device delivers it.
    double wallDistance(const cv::Vec3d& point)
    {
        // The point goes from the colour camera to the rig, then through the inverse exposure pose
        // to the world. There the wall is the plane z = kPlaneZ, so a world z of 0.2015 is a
        // distance of 0.0015. The pose is the latest one of camera 0: another grab before this
        // call would pair old points with a new pose.
        const sim::Pose toScanner = KyrSim::WorldImageSource::rigPose(source->pose(0));
        return std::abs(toScanner.inverse().apply(rig.colourToRig().apply(point))[2] - kPlaneZ);
    }

    const sim::ScannerRig rig = sim::makeScannerRig();
    const sim::DotPattern pattern = sim::makeDotPattern();
    std::shared_ptr<PoseRecordingSource> source;
    cv::Mat colour, ir0, ir1;
};

TEST_F(VgOrvandineSparse, LiveFrameGivesPointsOnTheWallInTheNineColumnLayout)
{
    TestDevice& dev = openAndGrab();

    cv::Mat sparse;
    std::vector<VgOrvandine::DotInfo> info0, info1;
    ASSERT_TRUE(dev.retrieveSparse3D(ir0, ir1, colour, sparse, &info0, &info1, nullptr));
    // Type and column count are asserted and not just expected, because the loop below reads nine
    // floats per row through a raw pointer.
    ASSERT_EQ(sparse.type(), CV_32F);
    ASSERT_EQ(sparse.cols, 9);
    ASSERT_GT(sparse.rows, 1000);

    std::vector<cv::Point3f> points;
    std::vector<double> distances;
    int bright = 0;
    for (int r = 0; r < sparse.rows; ++r) {
        const float* row = sparse.ptr<float>(r);
        points.emplace_back(row[2], row[3], row[4]);
        distances.push_back(wallDistance(cv::Vec3d(row[2], row[3], row[4])));
        EXPECT_EQ(row[5], 0.0f);
        EXPECT_EQ(row[6], 0.0f);
        EXPECT_EQ(row[7], 0.0f);
        const std::int32_t b = bitsOf(row[8]);
        ASSERT_TRUE(b == 0 || b == 1) << "row " << r << " bits " << b;
        // The assertion above limits b to 0 or 1, so the sum is the number of bright rows.
        bright += b;
        ASSERT_GE(row[0], 0.0f);
        ASSERT_GE(row[1], 0.0f);
        // Rounded to the nearest pixel, such a position still lies in the image: with 1280 columns
        // the limit is 1279.49, which rounds to 1279, the last column.
        ASSERT_LE(row[0], colour.cols - 0.51f);
        ASSERT_LE(row[1], colour.rows - 0.51f);
        ASSERT_GE(row[4], 0.5f); // the family's minimum distance
    }
    // Both kinds must occur, so a flag stuck at 0 or at 1 fails.
    EXPECT_GT(bright, 0);
    EXPECT_LT(bright, sparse.rows);

    // Against the simulated wall.
    std::sort(distances.begin(), distances.end());
    // Median and 95th percentile by index: of 1200 sorted distances these are entries 600 and
    // 1140. The worst twentieth has no limit, so a few wrongly matched dots do not fail the test.
    EXPECT_LT(distances[distances.size() / 2], 0.002);
    EXPECT_LT(distances[distances.size() * 95 / 100], 0.01);

    // Columns 0 and 1 are the points in the colour camera (at the origin of the points).
    std::vector<cv::Point2f> inColour;
    // The points are overwritten in rig coordinates, which the rig's colour camera is given to
    // project. They keep the row order, unlike the sorted distances, so inColour[r] belongs to row
    // r.
    for (cv::Point3f& p : points) {
        const cv::Vec3d inRig = rig.colourToRig().apply(cv::Vec3d(p.x, p.y, p.z));
        p = cv::Point3f(static_cast<float>(inRig[0]), static_cast<float>(inRig[1]), static_cast<float>(inRig[2]));
    }
    rig.color->projectPoints(points, inColour, true, false);
    for (int r = 0; r < sparse.rows; r += 97) {
        EXPECT_NEAR(sparse.at<float>(r, 0), inColour[r].x, 0.01);
        EXPECT_NEAR(sparse.at<float>(r, 1), inColour[r].y, 0.01);
    }

    // Enough points for a good scale: the set point candidate is taken.
    VgOrvandine::GrabData g;
    dev.getGrabData(g);
    // The stored temperature has to be that of this grab, so that scale and temperature form a
    // pair from one frame.
    EXPECT_EQ(dev.lastTemperature, g.laserTemperature);
    EXPECT_GT(dev.lastWavelengthScale, 0.98f);
    EXPECT_LT(dev.lastWavelengthScale, 1.02f);

    // One dot record per camera for every triangulated point, before filtering.
    EXPECT_EQ(info0.size(), info1.size());
    EXPECT_GE(static_cast<int>(info0.size()), sparse.rows);
    EXPECT_GT(std::count_if(info0.begin(), info0.end(), [](const auto& d) { return d.peak > d.background; }),
              static_cast<long>(info0.size() * 9 / 10));
}

TEST_F(VgOrvandineSparse, SwitchesAndFallbacks)
{
    TestDevice& dev = openAndGrab();
    cv::Mat sparse;
    ASSERT_TRUE(dev.retrieveSparse3D(ir0, ir1, colour, sparse, nullptr, nullptr, nullptr));
    // Baseline for the comparison below. Each switch is set back after its step, so that the next
    // step differs from the baseline in one option only.
    const int all = sparse.rows;

    // Without the bright beams.
    setOptionByName<int>(*options, String(L"UseBrightBeams"), 0);
    ASSERT_TRUE(dev.retrieveSparse3D(ir0, ir1, colour, sparse, nullptr, nullptr, nullptr));
    EXPECT_LT(sparse.rows, all);
    for (int r = 0; r < sparse.rows; ++r)
        ASSERT_EQ(bitsOf(sparse.at<float>(r, 8)), 0);
    setOptionByName<int>(*options, String(L"UseBrightBeams"), 1);

    // A minimum distance beyond the wall leaves nothing.
    setOptionByName<double>(*options, String(L"ForceOrvandineMinDist"), 5.0);
    // A table emptied by the distance filter is still a success with zero rows, unlike the
    // fallback cases below, which return false.
    ASSERT_TRUE(dev.retrieveSparse3D(ir0, ir1, colour, sparse, nullptr, nullptr, nullptr));
    EXPECT_EQ(sparse.rows, 0);
    setOptionByName<double>(*options, String(L"ForceOrvandineMinDist"), 0.0);

    // Without the projector, or without dots, the stereo fallback gives nothing.
    setOptionByName<bool>(*options, String(L"IRProjector"), false);
    EXPECT_FALSE(dev.retrieveSparse3D(ir0, ir1, colour, sparse, nullptr, nullptr, nullptr));
    EXPECT_TRUE(sparse.empty());
    setOptionByName<bool>(*options, String(L"IRProjector"), true);
    cv::Mat dark = cv::Mat::zeros(ir0.size(), CV_8UC1);
    EXPECT_FALSE(dev.retrieveSparse3D(dark, dark, colour, sparse, nullptr, nullptr, nullptr));

    // Bad dot options are refused, not thrown.
    setOptionByName<int>(*options, String(L"DotBlurrSize"), 4);
    std::vector<cv::Point2f> d0, d1;
    // The static findDots gets the options explicitly, while the device reads the same object
    // itself; so both refuse the value. It is the last step, and the option is not set back.
    EXPECT_FALSE(VgOrvandine::findDots(ir0, ir1, d0, d1, false, nullptr, nullptr, options.get()));
    EXPECT_TRUE(d0.empty());
    EXPECT_FALSE(dev.retrieveSparse3D(ir0, ir1, colour, sparse, nullptr, nullptr, nullptr));
}

TEST_F(VgOrvandineSparse, IntensitiesAtTheProjectionsSkipPointsOutsideTheImage)
{
    TestDevice& dev = openAndGrab();
    cv::Mat sparse;
    ASSERT_TRUE(dev.retrieveSparse3D(ir0, ir1, colour, sparse, nullptr, nullptr, nullptr));
    ASSERT_GT(sparse.rows, 10);

    std::vector<std::pair<bool, int>> values;
    ASSERT_TRUE(dev.getTriangulatedPointIntensitiesFromImage(ir0, VgCaptureCalibration::kIr0, sparse, values));
    ASSERT_EQ(static_cast<int>(values.size()), sparse.rows);
    int aboveBackground = 0;
    for (int r = 0; r < sparse.rows; ++r) {
        // The first part of a value repeats the bright flag of its row, the second is the grey
        // value at the projection.
        EXPECT_EQ(values[r].first, bitsOf(sparse.at<float>(r, 8)) == 1);
        aboveBackground += values[r].second > 20;
    }
    EXPECT_GT(aboveBackground, sparse.rows * 9 / 10); // the dots' centres

    // A point far to the side and one behind the camera have no pixel.
    cv::Mat outside = sparse.rowRange(0, 2).clone();
    outside.at<float>(0, 2) = 50.0f;
    outside.at<float>(1, 4) = -1.0f;
    cv::Mat mixed;
    cv::vconcat(outside, sparse.rowRange(2, 4), mixed);
    ASSERT_TRUE(dev.getTriangulatedPointIntensitiesFromImage(ir0, VgCaptureCalibration::kIr0, mixed, values));
    // The two untouched rows must give values and at least one altered row must not. A skipped row
    // leaves no placeholder, so after skipping, the index in values no longer equals the row
    // number.
    EXPECT_LE(values.size(), 3u);
    EXPECT_GE(values.size(), 2u);
    EXPECT_FALSE(dev.getTriangulatedPointIntensitiesFromImage(ir0, 99, sparse, values));
    EXPECT_FALSE(dev.getTriangulatedPointIntensitiesFromImage(colour, VgCaptureCalibration::kIr0,
                                                               sparse.colRange(0, 5).clone(), values));
    // An empty table is valid input and gives an empty list, whereas an unknown camera or a
    // five-column table is refused.
    EXPECT_TRUE(dev.getTriangulatedPointIntensitiesFromImage(ir0, VgCaptureCalibration::kIr0, cv::Mat(), values));
    EXPECT_TRUE(values.empty());
}

TEST_F(VgOrvandineSparse, DotStatisticsSplitBrightAndNormalDots)
{
    TestDevice& dev = openAndGrab();
    cv::Mat sparse;
    std::vector<VgOrvandine::DotInfo> info0, info1;
    ASSERT_TRUE(dev.retrieveSparse3D(ir0, ir1, colour, sparse, &info0, &info1, nullptr));

    // The device's own records are filled by the threaded device; here they stay empty.
    Tamv6m2p4i30t0::StatisticValSet<double> bright, normal, background;
    ASSERT_TRUE(dev.getStatsOfTraingulatedPoints(bright, normal, background, true));
    EXPECT_EQ(bright.count + normal.count, 0);
    EXPECT_EQ(background.mean, 0.0);

    // Statistics of the records of camera 0.
    dev.setDotInfo(info0, info1);
    ASSERT_TRUE(dev.getStatsOfTraingulatedPoints(bright, normal, background, true));
    // Every record counts as either bright or normal, never both, while the background is taken
    // from all of them. That is why the two counts add up to the background count.
    EXPECT_EQ(bright.count + normal.count, static_cast<int>(info0.size()));
    EXPECT_EQ(background.count, static_cast<int>(info0.size()));
    EXPECT_GT(bright.count, 0);
    EXPECT_GT(bright.mean, normal.mean);
    EXPECT_GT(normal.mean, background.mean);
    EXPECT_LE(bright.min, bright.mean);
    EXPECT_GE(bright.max, bright.mean);
    std::vector<VgOrvandine::DotInfo> copy;
    // With false the records of camera 1 are copied; the statistics above used true for camera 0.
    ASSERT_TRUE(dev.getTriangulatedPointIntensities(copy, false));
    EXPECT_EQ(copy.size(), info1.size());
}

TEST_F(VgOrvandineSparse, ReplayChecksTheScaleOnceUntilASeekToAnotherFrame)
{
    const std::string path = tempFile("dots.qvr");
    {
        TestDevice& dev = laserdotDevice();
        ASSERT_TRUE(dev.open(300, String(path.c_str()), options));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(dev.grab(false));
            ASSERT_TRUE(dev.retrieve(colour, VgCaptureDevice::Color));
            ASSERT_TRUE(dev.retrieve(ir0, VgCaptureDevice::IrRight));
            ASSERT_TRUE(dev.retrieve(ir1, VgCaptureDevice::IrLeft));
            ASSERT_TRUE(dev.save());
        }
        // Ends the recording before the same path is opened for reading.
        dev.release();
    }
    TestDevice& replay = laserdotDevice();
    ASSERT_TRUE(replay.open(String(path.c_str()), String(L""), options));
    EXPECT_FALSE(replay.replayScaleChecked);
    ASSERT_TRUE(replay.grab(false));
    ASSERT_TRUE(replay.retrieve(colour, VgCaptureDevice::Color));
    ASSERT_TRUE(replay.retrieve(ir0, VgCaptureDevice::IrRight));
    ASSERT_TRUE(replay.retrieve(ir1, VgCaptureDevice::IrLeft));
    cv::Mat sparse;
    ASSERT_TRUE(replay.retrieveSparse3D(ir0, ir1, colour, sparse, nullptr, nullptr, nullptr));
    EXPECT_GT(sparse.rows, 1000);
    EXPECT_TRUE(replay.replayScaleChecked);

    // A threshold no frame reaches keeps the test open after the deep search.
    setOptionByName<int>(*options, String(L"WaveLengthCompensationMinPts"), 100000);
    // Cleared by hand so that the next call runs the scale test again on the frame already
    // grabbed.
    replay.replayScaleChecked = false;
    ASSERT_TRUE(replay.retrieveSparse3D(ir0, ir1, colour, sparse, nullptr, nullptr, nullptr));
    EXPECT_GT(sparse.rows, 1000);
    EXPECT_FALSE(replay.replayScaleChecked);
    setOptionByName<int>(*options, String(L"WaveLengthCompensationMinPts"), 300);
    // Set by hand, so that the seeks below show whether they clear it.
    replay.replayScaleChecked = true;

    ASSERT_TRUE(replay.seek(2)); // the frame the next grab reads anyway: nothing changes
    EXPECT_TRUE(replay.replayScaleChecked);
    ASSERT_TRUE(replay.seek(1));
    EXPECT_FALSE(replay.replayScaleChecked);
    // Three frames were saved, so 4 lies outside the recording.
    EXPECT_FALSE(replay.seek(4));
}

TEST_F(VgOrvandineSparse, NineTriangulatedPointsFallBackTenGoOn)
{
    TestDevice& dev = openAndGrab();
    for (const int count : {9, 10, 12}) {
        auto [dots0, dots1] = fewDots(rig, pattern, count);
        std::vector<cv::Point2f> d0, d1;
        ASSERT_TRUE(VgOrvandine::findDots(dots0, dots1, d0, d1, false, nullptr, nullptr));
        // Detection is checked first: a refusal further down then comes from the number of points
        // and not from missed dots.
        ASSERT_EQ(static_cast<int>(d0.size()), count);
        ASSERT_EQ(static_cast<int>(d1.size()), count);
        // Filled beforehand, so that an empty table after the refused call shows that the device
        // cleared it.
        cv::Mat sparse(3, 9, CV_32F, cv::Scalar(1));
        EXPECT_EQ(dev.retrieveSparse3D(dots0, dots1, colour, sparse, nullptr, nullptr, nullptr), count >= 10) << count;
        auto& adapter = dynamic_cast<VgOrvandineLaserdotReconstruction&>(*dev.reconstructor);
        // All nine points are triangulated too, so the limit of ten acts after triangulation. The
        // cast to a reference throws if the device holds another reconstructor.
        EXPECT_EQ(static_cast<int>(adapter.reconstructor().getPoints().size()), count);
        if (count < 10) {
            EXPECT_TRUE(sparse.empty());
        }
    }
}
