// Sequence set-up from three board calibrations (colour, IR 0, IR 1) of the
// simulated rig on the same board poses: the camera sensors scored against
// the rig's true relative poses, the sequence's targets, frames and
// features against the truth, the class-1 radius, and the inputs refused.
#include "tests/src/Calibration/CalibrationRunWorld.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/PluginOption.h"
#include "src/Calibration/KyrCalibration.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "tests/support/OptionsOnly.h"

#include <cstdio>
#include <map>

namespace {

using namespace calrun_test;
using Vek_1_1::SmartPtr;
using Sensors = std::vector<std::shared_ptr<Tam::CameraSensor>>;

// Colour camera to camera k (X_k = R X_colour + t), from the rig's truth.
Pose trueRelative(const Tam::CameraSensor& colour, const Tam::CameraSensor& camera)
{
    // From X_c = Rc W + tc follows W = Rc^T (X_c - tc), the transpose being the inverse of a
    // rotation. Put into X_k = Rk W + tk, this gives R = Rk Rc^T and t = tk - R tc.
    const cv::Matx33d R = camera.rotation() * colour.rotation().t();
    return {R, camera.translation() - R * colour.translation()};
}

SmartPtr<Tam::Sequence> emptySequence()
{
    SmartPtr<Tam::Sequence> s(new Tam::Sequence());
    s->init();
    return s;
}

// Three calibrations are run once for the whole suite and shared by the tests. Nothing restores
// them in between, so a test that changes a calibration has to work on a copy of s_cals.
class SequenceFromCalibrations : public BoardWorld {
protected:
    // The far class-1 marker that no camera sees: its target stays unobserved.
    static constexpr float kFarX = 10.f;

    static void SetUpTestSuite()
    {
        setUpWorld("kyr_calibration_seq", 12, 3);
        // This static set-up runs before a fixture object exists, so m_options is not there yet
        // and the calibration runs below need an instance of their own.
        tracking_test::OptionsOnly options;
        s_cals = std::make_unique<std::vector<Calibration>>(3);
        // Colour, IR 0, IR 1 is the order KyrCalibration expects, and the index is also the camera
        // number that the features carry later.
        const Camera cameras[3] = {s_truth->rig.color, s_truth->rig.ir0, s_truth->rig.ir1};
        for (int k = 0; k < 3; ++k) {
            Calibration& c = (*s_cals)[static_cast<std::size_t>(k)];
            ASSERT_TRUE(c.initFromFile(s_boardFile.c_str()));
            // The additional markers are copied, extended and handed back as a complete list. The
            // new marker's id is taken before it is appended and so continues the count: after
            // four markers it gets id 4.
            std::vector<Calibration::CalibrationMarker> extra = c.markers().at(1);
            Calibration::CalibrationMarker far;
            far.markerClass = 1;
            far.id = static_cast<int>(extra.size());
            far.position = {kFarX, 0.f, 0.f};
            extra.push_back(far);
            // Has to come before the views are filled: the feature count in
            // BoardViewsBecomeFramesTargetsAndFeatures reads observations[v] of each marker, the
            // far one included.
            c.setAdditionalCalibrationPts(extra);
            // The last argument differs per camera, 40, 41 and 42, so the three cameras do not
            // share one noise pattern.
            fillViews(c, cameras[k], *s_board, s_poses, 0.02, 40 + k);
            cv::Mat K0, D0;
            // The run starts from a perturbed camera, so agreement with the truth has to come from
            // the views and not from the starting values.
            perturbedModel(cameras[k], K0, D0);
            c.setInitCam(K0, D0);
        }
        // Index k touches its own calibration and its own two strings, so the three runs share no
        // result. The return value is dropped; a run that failed shows up in the tests that need
        // its camera model.
        Kyr::Tools::forEachIndex(
            3,
            [&](std::size_t k) {
                Vek_1_1::String q, b;
                (void)(*s_cals)[k].runCalibration(q, b, nullptr, 0);
            },
            1);
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of the set-up: first the calibrations, then the world
        // whose board and poses they were made from.
        s_cals.reset();
        BoardWorld::TearDownTestSuite();
    }

    tracking_test::OptionsOnly m_options;
    static inline std::unique_ptr<std::vector<Calibration>> s_cals;
};

} // namespace

// 12 views, 0.02 px noise: the infrared cameras within 0.2 mm and 0.02 deg of
// their true poses relative to the colour camera, each sensor its
// calibration's own model.
TEST_F(SequenceFromCalibrations, CamerasArePlacedRelativeToTheColourCamera)
{
    std::vector<Calibration> cals = *s_cals;
    // A sensor is already in the list on purpose: a count of 3 afterwards, not 4, shows that old
    // entries are removed.
    Sensors sensors{std::make_shared<Tam::CameraSensorSimpleCV>(cv::Mat::eye(3, 3, CV_64F), cv::noArray())};
    Tam::Models::clearLog();
    ASSERT_TRUE(KyrCalibration::initCamsFromCals(sensors, cals));
    ASSERT_EQ(sensors.size(), 3u) << "cleared and refilled";

    cv::Mat R, T;
    sensors[0]->getExtrinsicParameters(R, T);
    // Compared with exactly zero, because the colour camera is the reference frame: its pose is
    // set to the identity and not estimated.
    EXPECT_EQ(cv::norm(R, cv::Mat::eye(3, 3, CV_64F)), 0.0);
    EXPECT_EQ(cv::norm(T), 0.0);
    const Tam::CameraSensor* truths[] = {s_truth->rig.ir0.get(), s_truth->rig.ir1.get()};
    for (int k = 1; k <= 2; ++k) {
        // The rig's colour camera may have a pose of its own, so the truth is first expressed
        // relative to it, as the sensors are.
        const Pose truth = trueRelative(*s_truth->rig.color, *truths[k - 1]);
        const double mm = cv::norm(sensors[static_cast<std::size_t>(k)]->translation() - truth.t) * 1000.0;
        const double deg = angleDeg(sensors[static_cast<std::size_t>(k)]->rotation(), truth.R);
        EXPECT_LT(mm, 0.2) << k;
        EXPECT_LT(deg, 0.02) << k;
        std::printf("colour to IR %d: position error %.4f mm, rotation error %.5f deg\n", k - 1, mm, deg);
    }
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NE(dynamic_cast<const Tam::SingleCameraCalibration_01*>(sensors[k].get()), nullptr)
            << "the calibration's model with its table";
        cv::Mat K, D;
        sensors[k]->getBestFitCVModel(K, D);
        // An exact match: the stereo calibration takes over the camera matrix and estimates the
        // relative pose only. This is the behaviour without "UseStereoIntrinsics".
        EXPECT_EQ(cv::norm(K - cals[k].cameraMatrix()), 0.0) << k;
    }
    EXPECT_EQ(logLinesWith(L" Color / IR 0 stereo calibration RMS: "), 1);
    EXPECT_EQ(logLinesWith(L" Color / IR 1 stereo calibration RMS: "), 1);
    EXPECT_EQ(logLinesWith(L"StereoCalibrate 2 RMS"), 2) << "each pair filtered at two sigma";
    EXPECT_EQ(logLinesWith(L"IR 0 / IR1  stereo calibration"), 0) << "without \"UseStereoIntrinsics\"";
}

TEST_F(SequenceFromCalibrations, StereoIntrinsicsRunTheInfraredPairFirstAndLeaveTheCalibrationsAlone)
{
    setPluginOptionValue<bool>(L"UseStereoIntrinsics", true);
    std::vector<Calibration> cals = *s_cals;
    Sensors sensors;
    Tam::Models::clearLog();
    ASSERT_TRUE(KyrCalibration::initCamsFromCals(sensors, cals));
    EXPECT_EQ(logLinesWith(L" IR 0 / IR1  stereo calibration update intrinsics RMS: "), 1);
    // One first pass for the infrared pair and one for each of the two colour pairs, hence 3.
    EXPECT_EQ(logLinesWith(L"StereoCalibrate 1 RMS"), 3);
    // The infrared pair refines its intrinsics, but the caller's calibrations must keep theirs to
    // the last bit; the untouched suite copy serves as the reference.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(cv::norm(cals[k].cameraMatrix() - (*s_cals)[k].cameraMatrix()), 0.0) << k;
}

TEST_F(SequenceFromCalibrations, CalibrationsThatDoNotFitAreRefusedAndChangeNothing)
{
    const std::vector<Calibration>& good = *s_cals;
    Calibration extraView = good[1];
    // Detection alone adds no view; grab() stores it and returns its index, or a negative number
    // on failure. This copy then has 13 views against the 12 of the others.
    ASSERT_TRUE(extraView.detectPatternInMarkers(
        ellipseDetections(s_truth->rig.ir0, *s_board, s_poses[0], 0.02, 99), s_truth->rig.ir0->imageSize()));
    ASSERT_GE(extraView.grab(), 0);
    Calibration noModel = loaded(); // views, but neither a starting camera nor a run
    fillViews(noModel, s_truth->rig.ir1, *s_board, s_poses, 0.02, 7);
    struct Case {
        const char* what;
        std::vector<Calibration> cals;
    };
    const Case cases[] = {
        {"two calibrations", {good[0], good[1]}},
        {"four calibrations", {good[0], good[1], good[2], good[2]}},
        {"IR 0 has a view more", {good[0], extraView, good[2]}},
        {"IR 1 without a camera model", {good[0], good[1], noModel}},
        {"none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tam::Models::clearLog();
        std::vector<Calibration> cals = c.cals;
        // Comparing the pointer, not just the count, shows that a refused call leaves the caller's
        // list as it was and does not clear and refill it.
        const auto keep = std::make_shared<Tam::CameraSensorSimpleCV>(cv::Mat::eye(3, 3, CV_64F), cv::noArray());
        Sensors sensors{keep};
        EXPECT_FALSE(KyrCalibration::initCamsFromCals(sensors, cals));
        ASSERT_EQ(sensors.size(), 1u);
        EXPECT_EQ(sensors[0], keep);
        EXPECT_EQ(logLinesWith(L" cannot init cams from cal objects"), 1);
        // No stereo calibration may have been logged, so the inputs are checked before the
        // expensive work begins.
        EXPECT_EQ(logLinesWith(L"stereo calibration"), 0);

        const SmartPtr<Tam::Sequence> sequence = emptySequence();
        // Must survive the refusal. When the input is accepted, the same call drops the frames
        // already in the sequence.
        SmartPtr<Tam::Frame> before(new Tam::Frame());
        before->init();
        sequence->add(before);
        EXPECT_FALSE(KyrCalibration::initSequenceFromCals(*sequence, cals));
        EXPECT_EQ(logLinesWith(L" cannot init sequence from cal objects"), 1);
        EXPECT_EQ(sequence->frames()->size(), 1u) << "the sequence unchanged";
    }
}

// IR 1's board has one additional marker fewer: every pose of the colour /
// IR 1 pair is skipped, that stereo calibration has nothing to work on.
TEST_F(SequenceFromCalibrations, ColourToInfraredWithoutACommonPoseFails)
{
    std::vector<Calibration> cals = *s_cals;
    // The last additional marker is the far one that no camera sees, so the observed points are
    // the same as before; the difference in the number of markers alone makes the pair skip its
    // poses.
    std::vector<Calibration::CalibrationMarker> fewer = cals[2].markers().at(1);
    fewer.pop_back();
    cals[2].setAdditionalCalibrationPts(fewer);
    Sensors sensors;
    Tam::Models::clearLog();
    EXPECT_FALSE(KyrCalibration::initCamsFromCals(sensors, cals));
    EXPECT_TRUE(sensors.empty());
    // One message per pose, 12 in total. They come from the pair with IR 1; the pair with IR 0,
    // whose boards still match, adds none.
    EXPECT_EQ(logLinesWith(L" unexpected difference in size of additionals"), static_cast<int>(s_poses.size()));
    // An RMS of -1 reports that the pair had no pose left to work on, and it fails the whole call
    // even though the first pair succeeded.
    EXPECT_EQ(logLinesWith(L" Color / IR 1 stereo calibration RMS: -1.0"), 1);
    EXPECT_EQ(logLinesWith(L" cannot init cams from cal objects"), 1);
}

TEST_F(SequenceFromCalibrations, BoardViewsBecomeFramesTargetsAndFeatures)
{
    const std::vector<Calibration>& cals = *s_cals;
    const SmartPtr<Tam::Sequence> sequence = emptySequence();
    SmartPtr<Tam::Frame> earlier(new Tam::Frame());
    earlier->init();
    sequence->add(earlier); // an earlier content is dropped
    Tam::Models::clearLog();
    ASSERT_TRUE(KyrCalibration::initSequenceFromCals(*sequence, cals));

    // Targets follow the markers in this order: class 0 first, then class 1 from index n0 on. The
    // lookups further down depend on it.
    const std::vector<Calibration::CalibrationMarker>& grid = cals[0].markers().at(0);
    const std::vector<Calibration::CalibrationMarker>& extra = cals[0].markers().at(1);
    const std::size_t n0 = grid.size(), n1 = extra.size();
    ASSERT_EQ(sequence->targets()->size(), n0 + n1);
    EXPECT_EQ(logLinesWith((L" added " + std::to_wstring(n0 + n1) + L" targets").c_str()), 1);
    for (std::size_t i = 0; i < n0 + n1; ++i) {
        const Tam::Target* target = sequence->target(static_cast<std::uint32_t>(i));
        const cv::Point3f p = i < n0 ? grid[i].position : extra[i - n0].position;
        EXPECT_NEAR(target->position().x, p.x, 1e-7);
        EXPECT_NEAR(target->position().y, p.y, 1e-7);
        EXPECT_TRUE(target->flags() & Tam::TargetFlag::Fixed);
        // Valid marks a target that has at least one feature. The far marker is the exception
        // here; its x is copied from kFarX unchanged, so the exact float comparison holds.
        EXPECT_EQ((target->flags() & Tam::TargetFlag::Valid) != 0, p.x != kFarX) << "target " << i;
    }

    const Camera cameras[3] = {s_truth->rig.color, s_truth->rig.ir0, s_truth->rig.ir1};
    ASSERT_EQ(sequence->frames()->size(), s_poses.size());
    double worstPose = 0, worstBack = 0, worstLin = 0;
    for (std::size_t v = 0; v < s_poses.size(); ++v) {
        const SmartPtr<Tam::Frame> frame(sequence->frames()->get(static_cast<unsigned>(v)));
        // Of the two lowest bits only bit 0 is set on a posed frame; the frame without a board
        // pose in the last test has both clear.
        EXPECT_EQ(frame->flags() & 0x3u, 0x1u);
        // The frame maps board points into the colour camera (Frame::to).
        const cv::Matx33d trueR = cameras[0]->rotation() * s_poses[v].R;
        const cv::Vec3d trueT = cameras[0]->rotation() * s_poses[v].t + cameras[0]->translation();
        // Two opposite corners of the grid are enough: a shift shows at both, and an error in the
        // rotation at one of them at least, so one length in metres covers the whole pose.
        for (const cv::Point3f& p : {grid.front().position, grid.back().position}) {
            const auto x = frame->to({p.x, p.y, p.z});
            worstPose = std::max(worstPose, cv::norm(cv::Vec3d(x.x, x.y, x.z) - (trueR * cv::Vec3d(p.x, p.y, p.z) + trueT)));
        }
        std::map<unsigned, int> perCamera;
        for (const SmartPtr<Tam::Feature>& f : sequence->featuresOf(frame)) {
            const unsigned k = f->cam();
            ASSERT_LT(k, 3u);
            ++perCamera[k];
            EXPECT_EQ(f->flags() & 0x5u, 0x1u);
            // A feature names its target by id, while the marker lists are addressed by position,
            // so the id is first turned back into an index.
            std::size_t index = 0;
            while (sequence->target(static_cast<std::uint32_t>(index))->id() != f->target())
                ++index;
            // The marker as camera k's calibration holds it.
            const Calibration::CalibrationMarker& m =
                index < n0 ? cals[k].markers().at(0)[index] : cals[k].markers().at(1)[index - n0];
            // Observations are stored per view in the order of the poses, so the frame number v
            // also picks the observation.
            const Calibration::MarkerObservation& o = m.observations[v];
            EXPECT_EQ(cv::Point2d(f->position().x, f->position().y), cv::Point2d(o.point)) << "the observed point";
            // The linearised point, through the camera's own model, is the observed one again.
            const Calibration::CameraModel model = cals[k].getSingleCameraCalibration();
            std::vector<cv::Point2d> back;
            // A linearised point is a direction on the plane z = 1, with the distortion taken out.
            // Projecting (x, y, 1) puts focal length and distortion back and must lead to the
            // observed pixel.
            model->projectPoints(std::vector<cv::Point3d>{{f->positionLin().x, f->positionLin().y, 1.0}}, back, true,
                                 true);
            worstBack = std::max(worstBack, cv::norm(back[0] - cv::Point2d(o.point)));
            // And near the true normalised image of the marker.
            const cv::Vec3d inCamera =
                cameras[k]->rotation() * s_poses[v].apply(cv::Vec3d(m.position.x, m.position.y, m.position.z)) + cameras[k]->translation();
            worstLin = std::max(worstLin, cv::norm(cv::Point2d(f->positionLin().x, f->positionLin().y) -
                                                   cv::Point2d(inCamera[0] / inCamera[2], inCamera[1] / inCamera[2])));
        }
        for (unsigned k = 0; k < 3; ++k) {
            // The expected count comes from the calibration itself: observations with a weight
            // above 0 in both classes. Equal counts mean that none was lost or added twice.
            int valid = 0;
            for (int markerClass : {0, 1})
                for (const Calibration::CalibrationMarker& m : cals[k].markers().at(markerClass))
                    valid += m.observations[v].weight > 0.f;
            EXPECT_EQ(perCamera[k], valid) << "view " << v << " camera " << k << ": every observation within 720 px";
        }
    }
    EXPECT_LT(worstPose, 0.5e-3) << "metres";
    EXPECT_LT(worstBack, 0.01) << "pixels";
    EXPECT_LT(worstLin, 0.5e-3);
    std::printf("frame pose error %.4f mm, reprojection of the linearised points %.2e px, normalised error %.2e\n",
                worstPose * 1000, worstBack, worstLin);
}

TEST_F(SequenceFromCalibrations, Class1MarkersCountOnlyWithin720PixelsOfThePrincipalPoint)
{
    // One unposed view per camera; class 1 observed 720 px and 720.5 px right
    // of the principal point (640, 512) and 719 px left of it.
    const float xs[] = {1360.0f, 1360.5f, -79.0f};
    // The three x values are 720, 720.5 and 719 px away from 640. The last one is negative and
    // lies outside the image, so distance from the principal point decides, not the image border.
    std::vector<Calibration> cals(3);
    const Camera cameras[3] = {s_truth->rig.color, s_truth->rig.ir0, s_truth->rig.ir1};
    for (int k = 0; k < 3; ++k) {
        Calibration& c = cals[static_cast<std::size_t>(k)];
        c.setCalibrationMarkerByBoard(0, s_board->gridSize, static_cast<float>(s_board->gridScale));
        ASSERT_TRUE(c.detectPatternInMarkers(ellipseDetections(cameras[k], *s_board, s_poses[0], 0.0, 1),
                                             cameras[k]->imageSize()));
        // An index of 0 means this is the first view, so the observations below need exactly one
        // entry each.
        ASSERT_EQ(c.grab(), 0);
        std::vector<Calibration::CalibrationMarker> extra;
        for (int i = 0; i < 3; ++i) {
            Calibration::CalibrationMarker m;
            m.markerClass = 1;
            m.id = i;
            m.position = {0.01f * static_cast<float>(i), -0.05f, 0.f};
            // The y of 512 equals that of the principal point, so the distance is the difference
            // in x alone. The weight of 1 makes it count as observed, leaving the distance as the
            // one reason to refuse it.
            m.observations.assign(1, {{xs[i], 512.f}, {0.f, 0.f}, 1.f});
            extra.push_back(m);
        }
        c.setAdditionalCalibrationPts(extra);
        // A starting camera is enough for a sequence; runCalibration() is not called, so there is
        // a model to linearise points with but no board pose.
        c.setInitCam(cv::Mat(cv::Matx33d(1000, 0, 640, 0, 1000, 512, 0, 0, 1)), cv::Mat::zeros(5, 1, CV_64F));
    }
    const SmartPtr<Tam::Sequence> sequence = emptySequence();
    ASSERT_TRUE(KyrCalibration::initSequenceFromCals(*sequence, cals));
    const std::size_t n0 = cals[0].markers().at(0).size();
    ASSERT_EQ(sequence->targets()->size(), n0 + 3);
    // Counts over the three cameras together: with a single view, 3 means that each camera
    // contributed its one observation.
    const auto featuresOf = [&](std::size_t i) {
        return static_cast<int>(sequence->featuresOf(SmartPtr<Tam::Target>(sequence->target(static_cast<std::uint32_t>(i)))).size());
    };
    EXPECT_EQ(featuresOf(0), 3) << "class 0 has no limit";
    // The limit is inclusive: 1360 - 640 is exactly 720 and passes, while half a pixel more is
    // refused in each camera.
    EXPECT_EQ(featuresOf(n0), 3) << "exactly 720 px";
    EXPECT_EQ(featuresOf(n0 + 1), 0) << "720.5 px";
    EXPECT_EQ(featuresOf(n0 + 2), 3);
    // Observed in three cameras and yet not valid, since the flag follows the features that were
    // accepted and not the raw observations.
    EXPECT_FALSE(sequence->target(static_cast<std::uint32_t>(n0 + 1))->flags() & Tam::TargetFlag::Valid);
    ASSERT_EQ(sequence->frames()->size(), 1u);
    EXPECT_EQ(sequence->frames()->get(0)->flags() & 0x3u, 0u) << "no board pose: the frame is not posed";
}
