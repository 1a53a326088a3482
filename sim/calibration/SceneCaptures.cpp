// The captures of whole scenes: the test scene of the device test loops and
// the room of the final quality check (Captures.h).
#include "sim/calibration/Captures.h"

#include "sim/calibration/BoardScene.h"
#include "sim/calibration/QualityRoom.h"
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/DoubleModeDots.h"
#include "sim/world/IrRenderer.h"
#include "sim/world/Random.h"
#include "sim/world/SceneFile.h"

#include <cmath>
#include <stdexcept>

namespace sim {

namespace {

// The frame of a scene as the scanner at `rig` sees it, with the dots' truth.
struct SceneFrame {
    // The three images stay empty when they are not asked for; the dots are filled either way.
    cv::Mat colour, ir0, ir1;
    std::vector<DotPairTruth> dots;
};

// The scanner's view of whole scenes: every beam lit, the colour camera beside.
class SceneView {
public:
    // m_ir is built from m_lit.pattern, so m_lit must stay declared before it.
    explicit SceneView(const RigTruth& truth)
        : m_lit(truth.litPattern(false)), m_ir(truth.rig, m_lit.pattern), m_colour(truth.rig.color)
    {
    }

    // `doubleMode` splits every dot in two (the laser's double mode); the
    // truth is that of the normal frame.
    SceneFrame render(const Scene& scene, const Pose& rig, IrExposure exposure, std::uint64_t seed, bool doubleMode,
                      bool images) const
    {
        SceneFrame f;
        IrImage ir[2];
        for (int k = 0; k < 2; ++k) {
            const int channel = k == 0 ? VgCaptureCalibration::kIr0 : VgCaptureCalibration::kIr1;
            // Each infrared camera gets its own seed, derived from the frame's; `exposure` is a
            // by-value copy, so the caller's stays as it was.
            exposure.seed = hashKey(seed, channel);
            ir[k] = doubleMode ? renderDoubleMode(m_ir, channel, scene, rig, exposure) : m_ir.render(channel, scene, rig, exposure);
        }
        // Pairing needs both infrared renderings, so these run even when no images are wanted;
        // that case saves the colour rendering alone.
        f.dots = pairDots(m_lit, exposure.pattern, ir[0], ir[1]);
        if (!images)
            return f;
        f.ir0 = ir[0].image;
        f.ir1 = ir[1].image;
        ColourExposure e;
        e.seed = hashKey(seed, VgCaptureCalibration::kColor);
        f.colour = m_colour.render(scene, rig, e).image;
        return f;
    }

private:
    LitPattern m_lit;
    IrRenderer m_ir;
    ColourRenderer m_colour;
};

// Writes the scene description beside the recording and names it in the truth.
void keepSceneFile(CaptureRecorder& recorder, const std::filesystem::path& file, const Scene& scene)
{
    writeSceneFile(file.string(), scene);
    recorder.files().otherFiles.push_back(file);
    recorder.truth().scene = file.filename().string();
}

// A dot of brightness `dim` on albedo 1 peaks near 90 grey at `distance`.
double dotGainAt(const RigTruth& truth, double distance)
{
    // Grows with the square of the distance: with a dim brightness of 0.26 it is about 116 at 0.58
    // m and 346 at 1.0 m.
    return 90.0 * distance * distance / truth.config.dimBrightness;
}

// The seed goes in as the texture seed, so calls that differ in sphereZ alone describe the same
// scene with the spheres moved in depth.
Scene testScene(std::uint64_t seed, double sphereZ, bool spheres)
{
    Scene scene;
    scene.setTextureSeed(seed);
    scene.addPlane({0, 0, 0.6}, {0, 0, -1}, 0.8);
    if (spheres) {
        scene.addSphere({-0.15, 0, sphereZ}, 0.07, 0.7);
        scene.addSphere({0.15, 0, sphereZ}, 0.07, 0.7);
    }
    return scene;
}

} // namespace

// Both double-mode limits count, so frames 20 to 40 are 21 of the 60.
TestScenePlan TestScenePlan::full()
{
    TestScenePlan plan;
    plan.frames = 60;
    plan.doubleModeFirst = 20;
    plan.doubleModeLast = 40;
    return plan;
}

QualityRoomPlan QualityRoomPlan::full()
{
    QualityRoomPlan plan;
    plan.frames = 180;
    return plan;
}

CaptureFiles writeTestSceneCapture(const TestScenePlan& plan, const std::filesystem::path& folder)
{
    // Two frames at least, since the drift is divided by frames - 1 below. The range checks on
    // doubles are negated so that NaN is refused as well.
    if (plan.frames < 2 || plan.frames > 100000 || !(plan.doubleModeScale > 0.5 && plan.doubleModeScale < 2) ||
        !(std::abs(plan.driftMm) < 100))
        throw std::invalid_argument("a test-scene plan takes 2 to 100000 frames, a wavelength scale near 1 and a drift below 0.1 m");
    if (!plan.patternShift.empty() && static_cast<int>(plan.patternShift.size()) != plan.frames)
        throw std::invalid_argument("a test-scene plan's pattern shift takes one entry per frame");
    for (const cv::Vec2d& s : plan.patternShift)
        if (!(std::abs(s[0]) < 100 && std::abs(s[1]) < 100))
            throw std::invalid_argument("a test-scene plan's pattern shift lies within 100 projector pixels");
    const RigTruth truth = makeRigTruth(plan.settings.rig);
    const SceneView view(truth);
    CaptureRecorder recorder(folder, "testScene", "test-scene", plan.settings, truth);
    // The file holds the scene of frame 0; the spheres' depth in later frames is found in the tags
    // sphere0Z and sphere1Z.
    keepSceneFile(recorder, folder / "testScene.scene", testScene(plan.settings.seed, 0.55, plan.spheres));

    for (int k = 0; k < plan.frames; ++k) {
        // Runs linearly from 0.55 m in the first frame to 0.55 m plus the drift in the last: 10 mm
        // over 60 frames gives 0.56 at k = 59.
        const double z = 0.55 + plan.driftMm * 1e-3 * k / (plan.frames - 1);
        const Scene scene = testScene(plan.settings.seed, z, plan.spheres);
        const bool doubleMode = k >= plan.doubleModeFirst && k <= plan.doubleModeLast;
        IrExposure exposure;
        exposure.pattern.scale = doubleMode ? plan.doubleModeScale : 1.0;
        if (!plan.patternShift.empty())
            exposure.pattern.shift = plan.patternShift[static_cast<std::size_t>(k)];
        exposure.dotGain = dotGainAt(truth, 0.58);
        // The frame number is hashed into the seed, so a frame's seed depends on the plan's seed
        // and its own number, not on the frames drawn before it.
        SceneFrame f = view.render(scene, Pose{}, exposure, hashKey(plan.settings.seed, k), doubleMode, plan.settings.images);
        FrameTruth t;
        t.label = doubleMode ? "doubleMode" : "normal";
        t.captureMode = 0;
        t.laser = static_cast<int>(Laser::All);
        t.pattern = exposure.pattern;
        t.dots = std::move(f.dots);
        t.tags = {{"sphere0Z", z},
                  {"sphere1Z", z},
                  {"wavelengthScale", exposure.pattern.scale},
                  {"patternShiftX", exposure.pattern.shift[0]},
                  {"patternShiftY", exposure.pattern.shift[1]}};
        recorder.add(t, FrameRecord{}, f.colour, f.ir0, f.ir1);
    }
    return recorder.finish();
}

CaptureFiles writeQualityRoomCapture(const QualityRoomPlan& plan, const std::filesystem::path& folder)
{
    if (plan.frames < 2 || plan.frames > 100000)
        throw std::invalid_argument("a quality-room plan takes 2 to 100000 frames");
    const RigTruth truth = makeRigTruth(plan.settings.rig);
    const QualityRoom room = makeQualityRoom(plan.settings.seed, kQualityRoomDotRadius, plan.faults);
    const SceneView view(truth);
    CaptureRecorder recorder(folder, "qualityRoom", "quality-room", plan.settings, truth);
    // The scene file holds the printed room with its faults, the check files written next the
    // nominal one.
    keepSceneFile(recorder, folder / "qualityRoom.scene", room.scene);
    for (const std::filesystem::path& p : writeQualityCheckFiles(folder, plan.settings.ident(), room, plan.settings.date))
        recorder.files().otherFiles.push_back(p);

    // A closed hand-held path in the middle of the room, looking at every wall in turn.
    KyrSim::ScanPathConfig path;
    path.frames = plan.frames;
    path.seed = plan.settings.seed;
    path.viewCentre = {0.0, -0.05, 0.15};
    path.viewExtent = {0.25, 0.08, 0.15};
    path.targetCentre = {0.0, 0.15, 0.65};
    path.targetExtent = {0.75, 0.5, 0.35};
    path.swingDeg = 0.0;
    const KyrSim::ScanTrajectory trajectory(path);
    // Fixed for the rig, so taken once before the loop; each frame chains it after its own
    // world-to-rig pose.
    const Pose rigToColour{truth.rig.color->rotation(), truth.rig.color->translation()};
    for (const KyrSim::PathFrame& pf : trajectory.frames()) {
        const Pose rig = KyrSim::WorldImageSource::rigPose(trajectory.pose(pf.seconds()));
        IrExposure exposure;
        exposure.dotGain = dotGainAt(truth, 1.0);
        SceneFrame f = view.render(room.scene, rig, exposure, hashKey(plan.settings.seed, pf.index), false, plan.settings.images);
        FrameTruth t;
        t.label = "scan";
        t.captureMode = 0;
        t.laser = static_cast<int>(Laser::All);
        t.worldToRig = rig;
        t.dots = std::move(f.dots);
        // The ring markers' centres the colour camera sees (role 2, coded; board 0: the room).
        const Pose worldToColour{rigToColour.R * rig.R, rigToColour.R * rig.t + rigToColour.t};
        const cv::Vec3d eye = worldToColour.inverse().t;
        // Goes through the printed markers, so a missing one yields no mark and a moved one is
        // marked where it was printed.
        for (const RingMarker& m : room.scene.markers()) {
            const cv::Vec3d c = worldToColour.apply(m.centre);
            // Drops markers behind the camera, those seen from the back and those hidden by the
            // scene. The depth test keeps the projection below to points in front of the camera.
            // The line of sight starts 0.1 mm off the wall so that the marker's own plane does not
            // hide it. For the back wall at z = 0.6 with normal (0, 0, -1), an eye at z = -0.5
            // gives a dot product of 1.1 and passes.
            if (c[2] <= 0 || m.normal.dot(eye - m.centre) <= 0 || room.scene.occluded(m.centre + m.normal * 1e-4, eye))
                continue;
            std::vector<cv::Point2d> pixel;
            truth.rig.color->projectPoints(std::vector<cv::Point3d>{cv::Point3d(c[0], c[1], c[2])}, pixel, true, true);
            const cv::Size size = truth.rig.color->imageSize();
            // The centre must lie from 0 to width - 1 and height - 1, limits included; a marker
            // cut by the image border still counts if its centre is inside.
            if (pixel[0].x >= 0 && pixel[0].y >= 0 && pixel[0].x <= size.width - 1 && pixel[0].y <= size.height - 1)
                t.marks.push_back({VgCaptureCalibration::kColor, 0, static_cast<int>(BoardMark::Role::Coded), m.code,
                                   cv::Point2f(pixel[0])});
        }
        recorder.add(t, FrameRecord{}, f.colour, f.ir0, f.ir1);
    }
    return recorder.finish();
}

} // namespace sim
