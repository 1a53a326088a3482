// The live ring-marker stage on a loaded machine, on the simulated clock: a
// live run whose per-frame program takes long over each frame. The scanner
// hands out rendered frames of the simulated world (colour image and depth
// dots) that pass a wall marker 5 cm apart; the program starts each frame's
// estimate at the frame before's pose, the frame already flagged as posed
// (as the pose estimator does), and places it at its true pose only after
// whatever was queued on the marker worker meanwhile has run: the delay of a
// loaded pass, injected without a sleep. The queued detection records each
// marker with its frame's pose, so it must see the pose the program gave,
// not the estimate's start a frame's motion away.
#include "tests/support/LoopFixture.h"
#include "tests/support/HangBound.h"
#include "tests/support/MarkerViews.h"
#include "tests/support/SimWorldFixture.h"

#include "src/Base/PluginServices.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Marker.h"

#include "TamLib/FunctorThread.h"

#include <algorithm>
#include <chrono>

namespace loop_test {

namespace {

using marker_views::cameraPose;
using marker_views::lookingAt;
using marker_views::sampledDots;

// The frame's transform for a world-to-camera pose: camera into sequence
// (the sequence's coordinates are the world's).
void place(Tam::Frame& frame, const sim::Pose& camera)
{
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m(r, c) = camera.R(r, c);
        m(r, 3) = camera.t[r];
    }
    frame.setTrafoOut(m.affineInverse());
}

// Device frame n (from 1) shows view n - 1 of the list (the last one
// repeated, should a grab run ahead).
class RenderedDevice final : public ScriptedDevice {
public:
    RenderedDevice(Script script, TestClock& clock, const std::vector<cv::Mat>& colour, const std::vector<cv::Mat>& dots)
        : ScriptedDevice(std::move(script), clock), m_colour(colour), m_dots(dots)
    {
    }
    bool retrieve(cv::Mat& image, int channel) override
    {
        if (currentFrame == 0 || (channel != Color && channel != Sparse3D)) return false;
        const std::size_t view = std::min<std::size_t>(currentFrame, m_colour.size()) - 1;
        image = (channel == Color ? m_colour : m_dots)[view].clone();
        return true;
    }
    int imgWidth(int) override { return m_colour.front().cols; }
    int imgHeight(int) override { return m_colour.front().rows; }

private:
    const std::vector<cv::Mat>& m_colour;
    const std::vector<cv::Mat>& m_dots;
};

// Tracks every frame from the second on to its true camera pose (by the
// frame's device number), slowly: see above. After the wait it notes where
// the live marker `code` lies then (metres from `centre`), as the live view
// would show it.
class LoadedProgram final : public FrameProgram {
public:
    LoadedProgram(const std::vector<sim::Pose>& cameras, TestClock& clock, int code, const cv::Vec3d& centre)
        : m_cameras(cameras), m_clock(clock), m_code(code), m_centre(centre)
    {
    }

    int processFrameSEQ(Tam::Sequence& sequence, Tam::Frame* reference, Tam::Frame& current,
                        Tam::MotionEstimate& motion) const override
    {
        motion.reset();
        if (reference && (reference->flags() & Tam::PoseValid)) {
            current.setTrafoOut(reference->getTrafoOut());
            current.flags(current.flags() | Tam::PoseValid);
            waitForMarkerWorker();
            noteMarker(sequence);
        }
        m_clock.ms += 400; // the pass's time on a loaded machine
        place(current, m_cameras[std::min<std::size_t>(current.index(), m_cameras.size()) - 1]);
        current.flags(current.flags() | Tam::PoseValid);
        sequence.flags(sequence.flags() | Tam::Sequence::Started3D);
        return Tracked;
    }
    Tam::MotionEstimate fbmMotion(Tam::Sequence&, Tam::Frame&, Tam::Frame&) const override { return {}; }
    std::vector<FeaturePtr> trackInto(Tam::Sequence&, Tam::Frame&, const std::vector<FeaturePtr>& features,
                                      Tam::Frame&, const Tam::MotionEstimate*) const override
    {
        return features;
    }

    // Where the marker lay at each look, from the first look that found it with a position.
    mutable std::vector<double> errors;

    void noteMarker(const Tam::Sequence& sequence) const
    {
        const Tam::Target* target = sequence.target(Tam::markerUuid(m_code));
        if (!target || !(target->flags() & Tam::TargetFlag::Valid)) return;
        const Vek_1_1::Vec3d<double> p = target->position();
        errors.push_back(cv::norm(cv::Vec3d(p.x, p.y, p.z) - m_centre));
    }

private:
    // Returns once the marker worker has run what was queued on it.
    static void waitForMarkerWorker()
    {
        if (const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(2)) {
            EXPECT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
        }
    }

    const std::vector<sim::Pose>& m_cameras;
    TestClock& m_clock;
    int m_code;
    cv::Vec3d m_centre;
};

} // namespace

class LiveMarkerStage : public LoopFixture {};

TEST_F(LiveMarkerStage, AQueuedDetectionOnALoadedLoopMeasuresWithTheFramesPlacedPose)
{
    const SimWorld& world = SimWorld::instance();
    const sim::RingMarker& marker = world.scene.markers().at(0);
    ASSERT_EQ(marker.normal, cv::Vec3d(0, 0, -1)) << "a marker on the back wall";
    std::vector<sim::Pose> cameras;
    std::vector<cv::Mat> colour, dots;
    constexpr int kViews = 10;
    for (int k = 0; k < kViews; ++k) {
        const cv::Vec3d eye = marker.centre + cv::Vec3d(-0.2 + 0.05 * k, 0.02, -0.55);
        const sim::Pose rig = lookingAt(eye, marker.centre + cv::Vec3d(0, 0.05, 0));
        const sim::ColourFrame view = world.colour.render(world.scene, rig, SimWorld::exactExposure(), true);
        cameras.push_back(cameraPose(rig, *world.rig.color));
        colour.push_back(view.image);
        dots.push_back(sampledDots(view, cameras.back(), static_cast<unsigned>(k + 1)));
    }

    const LoadedProgram loaded(cameras, clock, marker.code, marker.centre);
    ServiceSlot<FrameProgram>::install(&loaded);
    set<double>(L"loopMinFps", 0.1); // the loaded passes keep the full workload
    ScriptedDevice::Script script;
    script.width = colour.front().cols;
    script.height = colour.front().rows;
    script.onGrab = stopAt(kViews);
    capture = std::make_unique<VgVideoCapture>(SmartPtr<Tam::AttrContainer>(&options()));
    ASSERT_TRUE(capture->open(std::make_unique<RenderedDevice>(script, clock, colour, dots), String(L"")));

    const SmartPtr<Tam::Sequence> sequence = newSequence();
    cv::Mat K, D;
    world.rig.color->getBestFitCVModel(K, D);
    Vek_1_1::Mat4d<double> intrinsic = Vek_1_1::Mat4d<double>::identity();
    intrinsic(0, 0) = intrinsic(1, 1) = K.at<double>(0, 0);
    intrinsic(0, 2) = K.at<double>(0, 2);
    intrinsic(1, 2) = K.at<double>(1, 2);
    sequence->camera()->intrinsic(intrinsic);
    sequence->camera()->width(static_cast<std::uint32_t>(script.width));
    sequence->camera()->height(static_cast<std::uint32_t>(script.height));
    sequence->cameraSensor(Tam::Sequence::SensorPtr(new Tam::SequenceCameraSensor(
        std::make_shared<Tam::CameraSensorSimpleCV>(K, D, cv::noArray(), cv::noArray(), world.rig.color->imageSize()))));
    sequence->loopMarkerDetection(true);

    liveRun(sequence);
    sequence->waitForFunctors(60);
    EXPECT_EQ(sequence->frames()->size(), static_cast<unsigned>(kViews));

    ASSERT_TRUE(sequence->target(Tam::markerUuid(marker.code))) << "the marker was not detected live";
    loaded.noteMarker(*sequence);
    ASSERT_GE(loaded.errors.size(), 5u);
    // True poses and fast measurement (the dots' depth at the marker's
    // centre, 0.5 mm noise, and its 2-D centre): a few tenths of a millimetre
    // from two views on. A detection recorded with its frame at the frame
    // before's pose puts that view 5 cm off and the marker millimetres off
    // (centimetres where few views see it).
    const double worst = *std::max_element(loaded.errors.begin(), loaded.errors.end());
    EXPECT_LT(worst, 0.001) << "the live marker lay " << worst * 1000.0 << " mm from its place";
    EXPECT_LT(loaded.errors.back(), 0.0005);
    RecordProperty("live_marker_worst_error_mm", std::to_string(worst * 1000.0));
    RecordProperty("live_marker_error_mm", std::to_string(loaded.errors.back() * 1000.0));
    loop->finish();
}

} // namespace loop_test
