// The projector calibration run on the simulated projector capture with the
// full DOE (11665 beams, central beam 5832), at observation level: the dots
// of every frame as the triangulation would hand them over. The scanner's
// projector starts 2.5 mm off and turned by 2.7 mrad; the run is scored
// against the capture's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "src/Base/AttrAccess.h"
#include "src/Base/VgCalibrationReport.h"
#include "tests/src/Projector/ProjectorWorld.h"
#include "tests/support/ReconstructionFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace projector_test;

namespace {

// Mean projection of each true beam's dots of the frames with `label`
// through `sensor`; NaN for beams without dots there (scoring only).
std::vector<cv::Point2f> beamPositions(const World& w, const VgProjector::SensorPtr& sensor, const std::string& label)
{
    std::vector<std::vector<cv::Point3f>> pts(static_cast<std::size_t>(w.beamCount));
    for (const Frame& f : w.frames)
        if (f.label == label)
            for (std::size_t i = 0; i < f.points.size(); ++i)
                pts[static_cast<std::size_t>(f.beam[i])].push_back(f.points[i]);
    std::vector<cv::Point2f> out(pts.size(), cv::Point2f(NAN, NAN));
    std::vector<cv::Point2f> img;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        if (pts[k].empty())
            continue;
        sensor->projectPoints(pts[k], img, true, false);
        cv::Point2f s(0, 0);
        for (const auto& q : img)
            s += q;
        out[k] = s * (1.0f / static_cast<float>(img.size()));
    }
    return out;
}

// A projector image place at least 5 px from every true beam, near the
// middle of the pattern (scoring set-up).
cv::Point2f strayPlace(const World& w)
{
    for (float y = 40.0f; y < 200.0f; y += 1.0f)
        for (float x = 40.0f; x < 200.0f; x += 1.0f) {
            double nearest = 1e9;
            for (int k = 0; k < w.beamCount; ++k)
                nearest = std::min(nearest, cv::norm(cv::Point2d(x, y) - cv::Point2d(w.trueBeams.at<double>(k, 1),
                                                                                      w.trueBeams.at<double>(k, 2))));
            if (nearest > 5.0)
                return {x, y};
        }
    return {0, 0};
}

// The point at depth z (device frame) on the ray of the true projector
// through image place p.
cv::Point3f alongTrueBeam(const Tamv6m2p4i30t0::CameraSensor& projector, cv::Point2f p, float z)
{
    std::vector<cv::Point3f> dir;
    projector.rayReconstruction(std::vector<cv::Point2f>{p}, dir, true);
    const cv::Vec3d c = projector.center();
    const double s = (z - c[2]) / dir[0].z;
    return {static_cast<float>(c[0] + s * dir[0].x), static_cast<float>(c[1] + s * dir[0].y), z};
}

double angleBetween(const cv::Matx33d& a, const cv::Matx33d& b)
{
    const cv::Matx33d d = a * b.t();
    return std::acos(std::clamp((d(0, 0) + d(1, 1) + d(2, 2) - 1.0) / 2.0, -1.0, 1.0));
}

} // namespace

TEST(ProjectorRun, FullPatternFindsPositionAndCentralBeamAndMeasuresTheBeams)
{
    scratch_test::ScratchFolder scratch("projector-run");
    const World w = makeWorld(scratch.path() / "capture", true);
    ASSERT_EQ(w.beamCount, 11665);
    const auto trueProjector = w.truth.calibration(VgCaptureCalibration::kProjector);
    const auto startProjector = w.device.calibration(VgCaptureCalibration::kProjector);
    ASSERT_TRUE(trueProjector && startProjector);
    const double startError = cv::norm(startProjector->center() - trueProjector->center());
    EXPECT_GT(startError, 2e-3);

    // The device's set-up: window centre stored as doubles, window-centre mode on.
    VgProjector::OptionsPtr options = deviceOptions();
    setAttrValue<double>(*options, L"ProjectorCalCenterBeamWindowPositionX", 0.0);
    setAttrValue<double>(*options, L"ProjectorCalCenterBeamWindowPositionY", 0.0);
    setAttrValue<bool>(*options, L"ProjectorCalCenterBeamUseWindowCenter", true);
    // The sweep of the capture's 30 full frames gives some 8900 beams 15 points.
    setAttrValue<int>(*options, L"MinProjCalibPoints", 8000);

    VgCalibrationReport::startService(Vek_1_1::String((scratch.path() / "projCalibReport.xml").string()));
    VgProjector run(startProjector, options);
    run.DoeYmlPath(Vek_1_1::String(w.doeFile));
    run.setOutputPath(Vek_1_1::String(scratch.path().string()));
    run.initCalibration();
    cv::Vec3d centreAfterStep1(NAN, NAN, NAN);
    int framesToStep3 = -1, frame = 0;
    // A stray beam where the design has none (at least 5 px from every
    // beam): measured in the bright steps, it has no row of the matrix in step 4.
    const cv::Point2f stray = strayPlace(w);
    for (const Frame& f : w.frames) {
        // The device leaves the bright-only mode when step 4 starts.
        if (f.label != "bright" || run.getCaptureMode() != 4)
            continue;
        const int before = run.calibrationStep();
        std::vector<cv::Point3f> points = f.points;
        std::vector<VgProjector::DotInfoType> infos = f.infos;
        points.push_back(alongTrueBeam(*trueProjector, stray, f.points.front().z));
        infos.push_back(f.infos.front());
        run.addPoints3d(points, infos);
        if (before == 1 && run.calibrationStep() >= 2)
            centreAfterStep1 = run.getProjCal()->center();
        if (framesToStep3 < 0 && run.calibrationStep() >= 3)
            framesToStep3 = frame;
        ++frame;
    }
    ASSERT_GE(run.calibrationStep(), 3) << "phase A ends in step " << run.calibrationStep();
    // Step 1: the optical centre from the beam lines.
    const double positionError = cv::norm(centreAfterStep1 - trueProjector->center());
    EXPECT_LT(positionError, 0.5e-3) << "start " << startError * 1e3 << " mm";
    RecordProperty("step1PositionErrorMm", std::to_string(positionError * 1e3));

    // Step 2: the central beam is beam 5832, now on the re-aimed optical axis.
    const std::vector<cv::Point2f> pos = beamPositions(w, run.getProjCal(), "bright");
    int nearest = -1;
    double best = 1e9;
    for (int k = 0; k < w.beamCount; ++k)
        if (std::isfinite(pos[static_cast<std::size_t>(k)].x) && cv::norm(pos[static_cast<std::size_t>(k)]) < best) {
            best = cv::norm(pos[static_cast<std::size_t>(k)]);
            nearest = k;
        }
    EXPECT_EQ(nearest, 5832);
    EXPECT_LT(best, 1.0);
    const double turn = angleBetween(run.getProjCal()->rotation(), trueProjector->rotation());
    EXPECT_LT(turn, 1e-3);
    std::printf("step 1: centre %.3f mm off (start %.3f mm); step 2: central beam %d at %.3f px, rotation %.3f mrad "
                "off; step 3 reached after %d bright frames\n",
                positionError * 1e3, startError * 1e3, nearest, best, turn * 1e3, framesToStep3 + 1);

    // Phase B: every beam, then the end of the recording ends step 4.
    for (const Frame& f : w.frames)
        if (f.label == "all" && run.calibrationStep() == 4)
            run.addPoints3d(f.points, f.infos);
    ASSERT_EQ(run.calibrationStep(), 4);
    EXPECT_EQ(run.getCaptureMode(), 2);
    const int counted = run.step4PointsNumber();
    std::printf("step 4: %d beams with 15 points or more\n", counted);
    // The request with one beam too few stays until enough beams are counted.
    setAttrValue<int>(*options, L"MinProjCalibPoints", counted + 1);
    run.forceNextCalibrationStep();
    run.checkCalibrationStep();
    EXPECT_EQ(run.calibrationStep(), 4);
    setAttrValue<int>(*options, L"MinProjCalibPoints", counted);
    testing::internal::CaptureStderr();
    run.checkCalibrationStep();
    const std::string log = testing::internal::GetCapturedStderr();
    VgProjector::SensorPtr result;
    ASSERT_EQ(run.getResult(result), 1);
    EXPECT_NE(log.find("measured beams have no row in the laser dot matrix"), std::string::npos);
    cv::Mat beams;
    ASSERT_EQ(run.getLaserDotMatrix(beams), 11665);
    // Every row against the true beam table: the beams measured in step 4
    // and those only the fitted, compensated design places.
    std::vector<bool> measured(static_cast<std::size_t>(beams.rows), false);
    for (std::size_t k = 0; k < run.usedBeams().size() && k < measured.size(); ++k)
        measured[k] = run.usedBeams()[k].points.size() >= 2;
    std::vector<double> errMeasured, errDesign;
    for (int k = 0; k < beams.rows; ++k) {
        const double e = cv::norm(cv::Point2d(beams.at<double>(k, 1), beams.at<double>(k, 2)) -
                                  cv::Point2d(w.trueBeams.at<double>(k, 1), w.trueBeams.at<double>(k, 2)));
        (measured[static_cast<std::size_t>(k)] ? errMeasured : errDesign).push_back(e);
    }
    const auto p95 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() * 95 / 100];
    };
    std::printf("laser_beams against the truth: %zu measured beams p95 %.3f px, %zu design-only rows p95 %.3f px\n",
                errMeasured.size(), p95(errMeasured), errDesign.size(), p95(errDesign));
    EXPECT_LT(p95(errMeasured), 0.2);
    EXPECT_LT(p95(errDesign), 0.5);
    VgCalibrationReport::stopService(false);
}

namespace {

struct PhaseA {
    int step = -1;
    int centralBeam = -1; // the true beam nearest the re-aimed optical axis
    double offAxisPx = 0.0;
    bool filled = false;
    double worstBrightRowPx = 1e9; // step 3's matrix: the bright rows against the true table
};

PhaseA runPhaseA(const World& w, const VgProjector::OptionsPtr& options, int droppedBeam)
{
    VgProjector run(w.device.calibration(VgCaptureCalibration::kProjector), options);
    run.DoeYmlPath(Vek_1_1::String(w.doeFile));
    run.initCalibration();
    for (const Frame& f : w.frames) {
        if (f.label != "bright" || run.getCaptureMode() != 4)
            continue;
        std::vector<cv::Point3f> pts;
        std::vector<VgProjector::DotInfoType> infos;
        for (std::size_t i = 0; i < f.points.size(); ++i)
            if (f.beam[i] != droppedBeam) {
                pts.push_back(f.points[i]);
                infos.push_back(f.infos[i]);
            }
        run.addPoints3d(pts, infos);
    }
    PhaseA r;
    r.step = run.calibrationStep();
    r.filled = run.centralBeamWasFilled();
    const std::vector<cv::Point2f> pos = beamPositions(w, run.getProjCal(), "bright");
    double best = 1e9;
    for (int k = 0; k < w.beamCount; ++k)
        if (std::isfinite(pos[static_cast<std::size_t>(k)].x) && cv::norm(pos[static_cast<std::size_t>(k)]) < best) {
            best = cv::norm(pos[static_cast<std::size_t>(k)]);
            r.centralBeam = k;
        }
    r.offAxisPx = best;
    cv::Mat m;
    if (run.getLaserDotMatrix(m) == w.beamCount) {
        r.worstBrightRowPx = 0.0;
        for (int k = 0; k < m.rows; ++k)
            if (m.at<double>(k, 0) > 0.5)
                r.worstBrightRowPx = std::max(r.worstBrightRowPx, cv::norm(cv::Point2d(m.at<double>(k, 1), m.at<double>(k, 2)) -
                                                                           cv::Point2d(w.trueBeams.at<double>(k, 1),
                                                                                       w.trueBeams.at<double>(k, 2))));
    }
    return r;
}

} // namespace

// Without the central beam's dots the lattice has a hole at the centre: it
// is filled in, the projector re-aimed at it and the cross matched around it.
TEST(ProjectorRun, MissingCentralBeamIsFilledIn)
{
    scratch_test::ScratchFolder scratch("projector-run");
    const World w = makeWorld(scratch.path() / "capture", true);
    for (const bool windowCentre : {true, false}) {
        VgProjector::OptionsPtr options = deviceOptions();
        setAttrValue<double>(*options, L"ProjectorCalCenterBeamWindowPositionX", 0.0);
        setAttrValue<double>(*options, L"ProjectorCalCenterBeamWindowPositionY", 0.0);
        setAttrValue<bool>(*options, L"ProjectorCalCenterBeamUseWindowCenter", windowCentre);
        const PhaseA r = runPhaseA(w, options, 5832);
        EXPECT_GE(r.step, 4) << "window centre " << windowCentre;
        EXPECT_TRUE(r.filled) << "window centre " << windowCentre;
        // The re-aimed axis points at the missing beam's place (its dots,
        // left out of the run, score it).
        EXPECT_EQ(r.centralBeam, 5832) << "window centre " << windowCentre;
        EXPECT_LT(r.offAxisPx, 1.0) << "window centre " << windowCentre;
        // The cross was matched about the filled-in centre: every bright row in place.
        EXPECT_LT(r.worstBrightRowPx, 1.0) << "window centre " << windowCentre;
        std::printf("central beam removed, window-centre mode %d: step %d, axis at beam %d (%.3f px off), filled %d, "
                    "bright rows at most %.3f px off\n",
                    windowCentre, r.step, r.centralBeam, r.offAxisPx, r.filled, r.worstBrightRowPx);
    }
}

// With the window-centre mode off the beams alone tell the centre: the
// combined score (brightness, observations, point symmetry) picks beam 5832,
// whose mirror partners through a projector re-aimed along it outnumber
// those of every other lattice beam in the window, so the symmetry search
// that follows an undecided score is not needed (nothing of it is reported).
TEST(ProjectorRun, WithoutWindowCentreTheScorePicksTheCentralBeam)
{
    scratch_test::ScratchFolder scratch("projector-run");
    const World w = makeWorld(scratch.path() / "capture", true);
    VgProjector::OptionsPtr options = deviceOptions();
    setAttrValue<double>(*options, L"ProjectorCalCenterBeamWindowPositionX", 0.0);
    setAttrValue<double>(*options, L"ProjectorCalCenterBeamWindowPositionY", 0.0);
    VgCalibrationReport::startService(Vek_1_1::String((scratch.path() / "report.xml").string()));
    const PhaseA r = runPhaseA(w, options, -1);
    const auto report = VgCalibrationReport::getService();
    std::printf("window-centre mode off: step %d, axis at beam %d (%.3f px off)\n", r.step, r.centralBeam, r.offAxisPx);
    EXPECT_GE(r.step, 3);
    EXPECT_EQ(r.centralBeam, 5832);
    EXPECT_LT(r.offAxisPx, 1.0);
    EXPECT_FALSE(report->findAttribute(Vek_1_1::String(L"Step2NumSymmetriesBest")));
    EXPECT_GT(getAttrValue<double>(*report, L"Step1ProjectorPositionRMS-mm", -1.0), 0.0);
    VgCalibrationReport::stopService(false);
}
