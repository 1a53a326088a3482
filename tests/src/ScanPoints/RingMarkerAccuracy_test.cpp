// Ring markers end to end on the simulated world: colour frames of the
// standard scene along the scanning path, with sparse depth dots sampled from
// the renderer's surface truth, go through the single-frame pipeline (find,
// verify, record, update); the sequence's Marker objects are scored against
// the scene's marker centres.
//
// Frames are the colour camera's views (the estimator's convention: a
// frame's pose is that of the camera of its features): each frame's pose is
// the true world-to-colour-camera pose, and the sequence's sensor is the rig's
// colour camera model without its extrinsics.
//
// Depth dots: those of tests/support/MarkerViews.h. Poses are the true ones,
// so the figures are those of marker measurement alone.
#include "tests/support/MarkerViews.h"
#include "tests/support/PlaybackDevice.h"
#include "tests/support/CreatorFixture.h"
#include "tests/support/SimWorldFixture.h"

#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Bundler/Estimator.h"
#include "src/ScanPoints/DetectMarkers.h"
#include "src/ScanPoints/MarkerUpdate.h"
#include "src/Bundler/SequenceData.h"

#include "KyrDevice/VgCaptureDevice.h"

#include "sim/world/GroundTruth.h"
#include "sim/world/Scoring.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

using namespace Tamv6m2p4i30t0;
using creator_test::Pose;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

using marker_views::cameraPose;
using marker_views::lookingAt;
using marker_views::sampledDots;

// A recording held in memory: per frame index (1 to n) a colour image and
// its sparse depth rows, as the scanner's recording gives them back.
class MemoryRecording : public kyrtest::MemoryDevice {
public:
    std::vector<cv::Mat> colour, sparse; // index i at position i - 1

    MemoryRecording() { setText(deviceIdentText, L"%s", L"memory-0001"); }
    void add(const cv::Mat& image, const cv::Mat& dots)
    {
        colour.push_back(image);
        sparse.push_back(dots);
        frameCount = static_cast<unsigned>(colour.size());
    }
    bool retrieve(cv::Mat& image, int channel) override
    {
        if (currentFrame == 0 || (channel != Color && channel != Sparse3D))
            return false;
        image = (channel == Color ? colour : sparse)[currentFrame - 1];
        return true;
    }
    bool hasChannel(int channel) const override { return channel == Color || channel == Sparse3D; }
    int imgWidth(int) override { return colour.empty() ? 0 : colour[0].cols; }
    int imgHeight(int) override { return colour.empty() ? 0 : colour[0].rows; }
};

} // namespace

class RingMarkerAccuracy : public creator_test::CreatorFixture {
protected:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        cv::Mat K, D;
        world.rig.color->getBestFitCVModel(K, D);
        setCamera(world.rig.color->imageSize().width, world.rig.color->imageSize().height, K.at<double>(0, 0));
        setSensor(std::make_shared<CameraSensorSimpleCV>(K, D, cv::noArray(), cv::noArray(),
                                                         world.rig.color->imageSize()));
        sequence->flags(sequence->flags() | Sequence::Started3D);
    }

    // A frame of the path (or any rig pose) with its colour image and depth
    // dots; with `recording` they go there instead, the frame keeps no images.
    SmartPtr<Frame> frameAt(const sim::Pose& pose, std::uint32_t index, MemoryRecording* recording = nullptr,
                            std::uint32_t flags = PoseValid | KeyFrame, sim::ColourExposure exposure = {})
    {
        exposure.seed = index + 1;
        const sim::ColourFrame view = world.colour.render(world.scene, pose, exposure, true);
        const sim::Pose camera = cameraPose(pose, *world.rig.color);
        SmartPtr<Frame> f = addFrame(Pose{}, flags, index);
        Eigen::Matrix3d R;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                R(r, c) = camera.R(r, c);
        frameRotation(*f, R); // Frame::to(X) = R X + t
        framePosition(*f, Eigen::Vector3d(camera.t[0], camera.t[1], camera.t[2]));
        if (recording) {
            recording->add(view.image, sampledDots(view, camera, index));
            return f;
        }
        f->colorData()->colorImg() = view.image;
        f->depthData()->sparse(sampledDots(view, camera, index));
        return f;
    }

    SmartPtr<Marker> markerOf(int code) const
    {
        const SmartPtr<Markers> folder =
            Videogrammetry::getFolder<Markers>(SmartPtr<Object>(sequence.get()), String(L"Marker"), false);
        if (!folder)
            return {};
        return Videogrammetry::getFolder<Marker>(SmartPtr<Object>(folder), markerDisplayName(markerUuid(code)), false);
    }

    const SimWorld& world = SimWorld::instance();
};

TEST_F(RingMarkerAccuracy, FiveCodedMarkersFoundAndMeasuredAlongThePath)
{
    // The scanning path sees the box-top marker (1139) only edge-on, its dot
    // at most 4 pixels across and below the detector's 50-pixel area floor;
    // a second leg of the sequence looks down at the box from 0.85 m.
    std::vector<sim::Pose> poses;
    for (int frame = 0; frame < SimWorld::kPathFrames; frame += 5)
        poses.push_back(world.pose(frame));
    const sim::RingMarker& boxTop = world.scene.markers().at(3);
    ASSERT_EQ(boxTop.code, 1139);
    for (int k = 0; k < 12; ++k)
        poses.push_back(lookingAt(boxTop.centre + cv::Vec3d(-0.15 + 0.025 * k, -0.6, -0.6), boxTop.centre));

    int detectedFrames = 0;
    std::uint32_t index = 0;
    std::map<int, std::vector<double>> distances; // per code, from the cameras that saw it
    for (const sim::Pose& pose : poses) {
        const SmartPtr<Frame> f = frameAt(pose, index++);
        DetectMarkers detection(sequence, {}, f);
        detectedFrames += detection.detectRingMarker();
        const cv::Vec3d eye = pose.inverse().apply(world.rig.color->center());
        for (const sim::MarkerView& v : sim::visibleMarkers(world.scene, world.colour.camera(), pose))
            distances[v.code].push_back(cv::norm(v.centre - eye));
    }
    EXPECT_GT(detectedFrames, 50);

    std::vector<sim::FoundMarker> found;
    for (const sim::RingMarker& m : world.scene.markers()) {
        const SmartPtr<Marker> marker = markerOf(m.code);
        ASSERT_TRUE(marker) << "no Marker for code " << m.code;
        const Vek_1_1::Vec3d<double> p = marker->position();
        found.push_back({m.code, Eigen::Vector3d(p.x, p.y, p.z)});
        EXPECT_GE(marker->measurements(), 5u) << m.code;
        EXPECT_TRUE(marker->hasAutomaticName());
        const std::vector<double>& d = distances[m.code];
        RecordProperty("mean_distance_m_" + std::to_string(m.code),
                       std::to_string(std::accumulate(d.begin(), d.end(), 0.0) / std::max<std::size_t>(d.size(), 1)));
        RecordProperty("measurements_" + std::to_string(m.code), static_cast<int>(marker->measurements()));
        RecordProperty("error2d_px_" + std::to_string(m.code),
                       std::to_string(std::hypot(marker->error2D().x, marker->error2D().y)));
    }
    // Only the scene's markers became targets.
    const std::vector<SmartPtr<Target>> targets =
        sequence->targets()->targetsOf([](Target* t) { return (t->flags() & TargetFlag::RingMarker) != 0; });
    EXPECT_EQ(targets.size(), world.scene.markers().size());

    // Single views: each detection's own 3-D point (plane fit and ray) in the world.
    std::vector<double> viewErrors;
    for (const sim::RingMarker& m : world.scene.markers())
        for (const Sequence::FeaturePtr& f : sequence->featuresOf(SmartPtr<Target>(sequence->target(markerUuid(m.code)))))
            if (f->flags() & FeatureFlag::Has3D) {
                const Vek_1_1::Vec3d<double> w = sequence->frames()->get(f->frame())->from(f->position3D());
                viewErrors.push_back(cv::norm(cv::Vec3d(w.x, w.y, w.z) - m.centre));
            }
    const sim::ErrorStats views = sim::ErrorStats::of(viewErrors);
    EXPECT_LT(views.rmse, 0.0005);
    RecordProperty("single_view_rms_mm", std::to_string(views.rmse * 1000.0));
    RecordProperty("single_view_max_mm", std::to_string(views.max * 1000.0));
    RecordProperty("views_with_3d", static_cast<int>(viewErrors.size()));

    const sim::MarkerScore score = sim::markerError(world.scene, found);
    EXPECT_TRUE(score.missing.empty());
    EXPECT_TRUE(score.unknown.empty());
    for (const auto& [code, error] : score.perCode) {
        // Plane fit over ~30 dots of 0.5 mm depth noise, centre to 0.05 px: well below half a millimetre.
        EXPECT_LT(error, 0.0005) << "marker " << code;
        RecordProperty("error_mm_" + std::to_string(code), std::to_string(error * 1000.0));
    }
    RecordProperty("error_rms_mm", std::to_string(score.error.rmse * 1000.0));
    RecordProperty("frames_with_markers", detectedFrames);
}

TEST_F(RingMarkerAccuracy, NoMarkerOnFramesWithoutOne)
{
    // The path's views turned 60 degrees to the textured left wall.
    const cv::Matx33d turn(std::cos(-1.05), 0, std::sin(-1.05), 0, 1, 0, -std::sin(-1.05), 0, std::cos(-1.05));
    int unmarked = 0;
    std::uint32_t index = 0;
    for (int frame = 0; frame < SimWorld::kPathFrames; frame += 30) {
        const sim::Pose base = world.pose(frame);
        const sim::Pose pose{turn * base.R, turn * base.t};
        if (!sim::visibleMarkers(world.scene, world.colour.camera(), pose).empty())
            continue;
        ++unmarked;
        const SmartPtr<Frame> f = frameAt(pose, index++);
        for (const bool fast : {false, true}) {
            DetectMarkers detection(sequence, {}, f);
            detection.fastMode(fast);
            EXPECT_FALSE(detection.detectRingMarker()) << "frame " << frame << (fast ? " fast" : "");
        }
    }
    EXPECT_GE(unmarked, 5);
    EXPECT_EQ(sequence->targets()->size(), 0u);
    EXPECT_FALSE(markerOf(1003));
    RecordProperty("unmarked_frames", unmarked);
}

TEST_F(RingMarkerAccuracy, MarkerUpkeepByObservationsAndLimits)
{
    std::uint32_t index = 0;
    for (int frame = 0; frame < 150; frame += 5) {
        DetectMarkers detection(sequence, {}, frameAt(world.pose(frame), index++));
        detection.detectRingMarker();
    }
    const auto target = [&](int code) { return SmartPtr<Target>(sequence->target(markerUuid(code))); };
    for (const int code : {1003, 1059, 1179}) {
        ASSERT_TRUE(markerOf(code)) << code;
        ASSERT_GE(sequence->featuresOf(target(code)).size(), 12u) << code;
    }
    const auto deviation = [&](int code) {
        const SequenceData data = sequenceData(*sequence);
        return Estimator::deviation(&data, target(code), 90);
    };
    const auto keepFeatures = [&](int code, std::size_t n) {
        std::vector<Sequence::FeaturePtr> features = sequence->featuresOf(target(code));
        for (std::size_t i = n; i < features.size(); ++i)
            sequence->remove(features[i]);
    };

    // A deviation of 3/4 of the limit: above half of it, so it takes 10 observations.
    keepFeatures(1003, 8);
    keepFeatures(1059, 12);
    EXPECT_TRUE(removeUnreliableMarker(sequence.get(), target(1003), deviation(1003) / 0.75));
    EXPECT_FALSE(target(1003));
    EXPECT_FALSE(markerOf(1003));
    EXPECT_FALSE(removeUnreliableMarker(sequence.get(), target(1059), deviation(1059) / 0.75));
    EXPECT_TRUE(markerOf(1059));
    // Above the limit, or fewer than 5 observations, whatever the limit.
    EXPECT_TRUE(removeUnreliableMarker(sequence.get(), target(1059), deviation(1059) * 0.9));
    keepFeatures(1179, 4);
    EXPECT_TRUE(removeUnreliableMarker(sequence.get(), target(1179), 1.0));
    EXPECT_FALSE(removeUnreliableMarker(sequence.get(), target(1097), 1.0)) << "no target, no Marker";

    // The automatic limit with a single marker target left: nothing to judge
    // by, so its Marker stays (and takes the fixed name).
    const std::vector<SmartPtr<Target>> left =
        sequence->targets()->targetsOf([](Target* t) { return (t->flags() & TargetFlag::RingMarker) != 0; });
    for (const SmartPtr<Target>& t : left)
        if (t->id() != markerUuid(1097))
            sequence->remove(t);
    ASSERT_TRUE(markerOf(1097));
    ASSERT_TRUE(markerOf(1097)->hasAutomaticName());
    DetectMarkers::updateMarkers(sequence, -1, true);
    ASSERT_TRUE(markerOf(1097));
    EXPECT_FALSE(markerOf(1097)->hasAutomaticName());
    EXPECT_TRUE(target(1097));
}

TEST_F(RingMarkerAccuracy, WholeSequenceRunReloadsFramesKeyFramesFirst)
{
    // Every third frame a key frame. Run A (36 frames): the key frames face
    // the markers, so the other frames (turned to the bare left wall) are
    // examined too, more of them than the run loads at once. Run B (12
    // frames): the key frames face the bare wall, the rest is never loaded.
    const auto bareView = [&](const sim::Pose& path) {
        for (const double a : {-1.05, -1.3, -1.6, 1.3}) {
            const cv::Matx33d turn(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
            const sim::Pose p{turn * path.R, turn * path.t};
            if (sim::visibleMarkers(world.scene, world.colour.camera(), p).empty())
                return p;
        }
        ADD_FAILURE() << "no view without markers";
        return path;
    };
    for (const bool keyFramesSeeMarkers : {true, false}) {
        SCOPED_TRACE(keyFramesSeeMarkers ? "key frames see markers" : "key frames see none");
        sequence = newSequence(keyFramesSeeMarkers ? L"Run-A" : L"Run-B");
        cv::Mat K, D;
        world.rig.color->getBestFitCVModel(K, D);
        setCamera(world.rig.color->imageSize().width, world.rig.color->imageSize().height, K.at<double>(0, 0));
        setSensor(std::make_shared<CameraSensorSimpleCV>(K, D, cv::noArray(), cv::noArray(),
                                                         world.rig.color->imageSize()));
        sequence->flags(sequence->flags() | Sequence::Started3D | Sequence::Sparse3DChannel);
        auto owned = std::make_unique<MemoryRecording>();
        MemoryRecording* recording = owned.get();
        int keyFrames = 0;
        const std::uint32_t frames = keyFramesSeeMarkers ? 36 : 12;
        for (std::uint32_t i = 1; i <= frames; ++i) {
            const bool key = i % 3 == 1;
            keyFrames += key;
            const sim::Pose path = world.pose(static_cast<int>((i - 1) % 12 + 1) * 10);
            const bool facingMarkers = key == keyFramesSeeMarkers;
            frameAt(facingMarkers ? path : bareView(path), i, recording, PoseValid | (key ? KeyFrame : 0u));
        }
        ASSERT_TRUE(sequence->getImageLoadCapture()->open(std::move(owned), String(L"memory")));

        DetectMarkers::detectRingMarker(sequence, {}, false);
        EXPECT_EQ(recording->grabs, keyFramesSeeMarkers ? static_cast<int>(frames) : keyFrames);
        EXPECT_FALSE(sequence->getImageLoadCapture()->isOpened());
        const std::vector<SmartPtr<Target>> targets =
            sequence->targets()->targetsOf([](Target* t) { return (t->flags() & TargetFlag::RingMarker) != 0; });
        if (!keyFramesSeeMarkers) {
            EXPECT_TRUE(targets.empty());
            continue;
        }
        EXPECT_GE(targets.size(), 3u);
        for (const SmartPtr<Target>& t : targets)
            EXPECT_LE(sequence->featuresOf(t).size(), static_cast<std::size_t>(keyFrames));
        for (std::uint32_t p = 0; p < sequence->frames()->size(); ++p)
            EXPECT_TRUE(sequence->frames()->get(p)->colorData()->empty()) << "images released";
    }
}

TEST_F(RingMarkerAccuracy, MarkersFoundAndMeasuredFromDimToSaturatedPictures)
{
    // White paper from 30 grey levels (a tenth of the range) to twice the
    // range (white clipped at 255). Every complete marker whose dot spans 100
    // pixels or more is found in every view, and its single-view 3-D centre
    // stays within half a millimetre of the truth: the plane over 15 to 30
    // dots of 0.5 mm depth noise is good to about 0.1 mm, the centre to a few
    // hundredths of a pixel (0.05 mm at 1 m). Below about 25 grey levels on
    // white the detector no longer separates the dot from the gap ring.
    for (const double white : {30.0, 60.0, 240.0, 500.0}) {
        SCOPED_TRACE("white at " + std::to_string(white));
        sim::ColourExposure exposure;
        exposure.exposureMs = white / exposure.ambientPerMs;
        int visible = 0, found = 0;
        std::vector<double> errors;
        std::uint32_t index = 0;
        for (int frame = 0; frame < SimWorld::kPathFrames; frame += 30) {
            const sim::Pose pose = world.pose(frame);
            const SmartPtr<Frame> f = frameAt(pose, index++, nullptr, PoseValid | KeyFrame, exposure);
            DetectMarkers detection(sequence, {}, f);
            std::vector<MarkerFeature> markers = detection.findMarkers();
            detection.verifyMarkers(markers);
            for (const MarkerFeature& m : markers)
                EXPECT_TRUE(std::any_of(world.scene.markers().begin(), world.scene.markers().end(),
                                        [&](const sim::RingMarker& r) { return r.code == m.code; }))
                    << "code " << m.code << " is not in the scene";
            for (const sim::MarkerView& v : sim::visibleMarkers(world.scene, world.colour.camera(), pose)) {
                if (!v.complete || v.dot.size.area() < 100.0)
                    continue;
                ++visible;
                const auto m = std::find_if(markers.begin(), markers.end(),
                                            [&](const MarkerFeature& x) { return x.code == v.code; });
                if (m == markers.end())
                    continue;
                ++found;
                ASSERT_GT(m->position3D[2], 0.0) << "code " << v.code << " has no 3-D position";
                const Vek_1_1::Vec3d<double> w = f->from({m->position3D[0], m->position3D[1], m->position3D[2]});
                errors.push_back(cv::norm(cv::Vec3d(w.x, w.y, w.z) - v.centre));
            }
        }
        EXPECT_GE(visible, 20);
        EXPECT_EQ(found, visible);
        const sim::ErrorStats e = sim::ErrorStats::of(errors);
        EXPECT_LT(e.max, 0.0005);
        RecordProperty("rms_mm_white_" + std::to_string(static_cast<int>(white)), std::to_string(e.rmse * 1000.0));
    }
}
