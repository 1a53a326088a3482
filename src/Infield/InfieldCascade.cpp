// The in-field run's evaluation of the scanner's calibration on the capture
// and the optimisation cascade on a working copy.
#include "src/Base/AttrAccess.h"
#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Infield/InFieldOptimization.h"
#include "src/Infield/InfieldChecks.h"
#include "src/Infield/InfieldCorrespondences.h"
#include "src/Infield/InfieldJudgement.h"
#include "src/Infield/InfieldLoopHelpers.h"
#include "src/Infield/InfieldOptimizationPasses.h"
#include "src/Infield/InfieldPatternCompensation.h"
#include "src/Infield/InfieldRun.h"

#include "TamLib/Models.h"

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <sstream>

namespace KyrInfield {

namespace Tam = Tamv6m2p4i30t0;

namespace {

const wchar_t* const kSeparator = L"-------- numCorr ---------------------------------------------------------";

// Uses the stream's default formatting, which gives six significant digits: 0.000123456789 becomes
// 0.000123457. The result texts are therefore rounded, while the attributes keep the full double.
String number(double v)
{
    std::wostringstream s;
    s << v;
    return String(s.str().c_str());
}

// The neutral compensation with the accumulated scale.
WavelengthCompensationFit::WavelengthCompInfo neutralWithScale(const WavelengthCompensationFit::WavelengthCompInfo& c)
{
    // Starting from identity and putting back only the scale drops every other accumulated term.
    // The projector pass and the end of the run rely on this state.
    auto n = WavelengthCompensationFit::WavelengthCompInfo::identity();
    n.scale = c.scale;
    return n;
}

// A container of a calibration's sensors (extrinsics and camera matrices by channel).
VgCaptureDevice::AttrContainerPtr calibrationContainer(const VgCaptureCalibration& c)
{
    // The guard on the Tam context comes before the container is created and lives until the
    // return, so init and the attribute writes all run under it.
    Tam::AllocMain lock(Tam::Models::instance().context());
    VgCaptureDevice::AttrContainerPtr out(new Tam::AttrContainer());
    out->init();
    for (int ch : {VgCaptureCalibration::kColor, VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1,
                   VgCaptureCalibration::kProjector}) {
        const auto s = c.calibration(ch);
        // A channel without a sensor leaves no attributes, so a reader has to treat each rvec_ and
        // tvec_ pair as optional.
        if (!s)
            continue;
        // Rodrigues turns the rotation matrix into a vector whose direction is the axis and whose
        // length is the angle in radians; a quarter turn about z gives (0, 0, 1.5708).
        cv::Vec3d r;
        cv::Rodrigues(cv::Mat(s->rotation()), r);
        const cv::Vec3d t = s->translation();
        setAttrValue<Vek_1_1::Vec3d<double>>(*out, String::format(L"rvec_%d", ch), {r[0], r[1], r[2]});
        setAttrValue<Vek_1_1::Vec3d<double>>(*out, String::format(L"tvec_%d", ch), {t[0], t[1], t[2]});
    }
    return out;
}

} // namespace

// Passes m_controlMarkers along with the data, so evaluate() has to fill the markers before its
// first analysis.
Analysis InfieldRun::analyse(const InFieldCalibrationDataAll& data, const VgCaptureCalibration& calibration) const
{
    return InFieldCalibrationReliability::analyseRMS(data, calibration, m_controlMarkers);
}

void InfieldRun::file(const Analysis& a, const wchar_t* label) const
{
    m_results->addField(a.getAttrContainer(), String(label), 16);
}

void InfieldRun::fileCalibration(const VgCaptureCalibration& c, const wchar_t* label) const
{
    m_results->addField(calibrationContainer(c), String(label), 16);
}

// The getter is a member pointer that writes the target path into its argument, which lets one
// method serve every stage of the cascade. A failed save is only logged and the run goes on.
void InfieldRun::saveXml(const VgCaptureCalibration& c, int (VgCalibrationFileBase::*getter)(String&) const) const
{
    String path;
    (m_files.get()->*getter)(path);
    if (!c.saveFile(path))
        KYR_LOG(5, L"Could not save calibration to %s", path.c_str());
}

// Hands in m_all as the source of the dots, so a frame erased there is not offered to later
// triangulations. Callers set the reconstructor's pattern compensation state first and call this
// again whenever that state or the calibration has changed.
void InfieldRun::retriangulate(const VgCaptureCalibration& calibration, InFieldCalibrationDataAll& target)
{
    updateCorrespondences(m_reconstructor, calibration, m_all, target, false);
}

// Walks the frames of m_working rather than those of the analysis, so a frame without statistics
// still gets its line. Its missing values are printed as 0, which can mean "not measured" as well
// as a perfect fit.
void InfieldRun::perFrameLines(const Analysis& a, const wchar_t* prefix, bool withProjector) const
{
    KYR_LOG(1000, L"%ls", kSeparator);
    for (const auto& [key, frame] : m_working.frames) {
        const auto plane = a.planeStats.find(key);
        const auto proj = a.projStats.find(key);
        const double d = plane == a.planeStats.end() ? 0.0 : plane->second.first;
        const double p = plane == a.planeStats.end() ? 0.0 : plane->second.second.set().stdDev;
        const double e = proj == a.projStats.end() ? 0.0 : proj->second.second.mean();
        if (withProjector)
            KYR_LOG(1000, L"%ls fr %d numCorr: %d  dist %f plane: %f  proj: %f ", prefix, key,
                    static_cast<int>(frame.dots0.size()), d, p, e);
        else
            KYR_LOG(1000, L"%ls fr %d numCorr: %d  dist %f plane: %f ", prefix, key, static_cast<int>(frame.dots0.size()),
                    d, p);
    }
}

// Fits the given dots starting from m_workingCalib, replaces m_workingCalib with the result and
// adds the step's corrections to the running totals. Calls therefore build on each other: a y
// correction of 0.10 from the bright dots and 0.02 from all dots leaves m_y at 0.12.
void InfieldRun::optimise(const InFieldCalibrationDataAll& data, int (VgCalibrationFileBase::*logGetter)(String&) const,
                          const wchar_t* what)
{
    String log;
    (m_files.get()->*logGetter)(log);
    KYR_LOG(1000, L" optimize %ls log to '%ls' ", what, log.c_str());
    InFieldOptimization optimiser(m_workingCalib, data, log, m_device.getSerialNumber(), false, m_video, false, true, true);
    // An optimiser that did not fit still holds a calibration (the one it
    // started from); the cascade goes on with it, and the final tests judge.
    if (!optimiser.optimize())
        KYR_LOG(5, L"The %ls optimization did not fit; its calibration is used as it is.", what);
    m_workingCalib = optimiser.getOptimizedCalib();
    const auto steps = optimiser.getLog()->getField(String(L"steps"));
    const auto fields = steps ? steps->fields() : std::vector<Tam::AttrContainer::Field>();
    // The corrections come from the last entry but one, so five steps mean index 3. The size check
    // keeps the unsigned subtraction from wrapping; with fewer than two steps, or an entry of
    // another type, the totals stay as they were.
    if (fields.size() >= 2)
        if (const auto* s = dynamic_cast<InfieldCalibrationOptimizationStep*>(fields[fields.size() - 2].container.get())) {
            m_y += s->ySymmRotation();
            m_x += s->xSymmRotation();
            m_xTrans += s->xTranslationRel();
            m_yTrans += s->yTranslationRel();
        }
}

// Decides whether the device's calibration still fits the capture and prepares the state that
// cascade() starts from: the working calibration, the trimmed frames, the control markers, the
// triangulated dots in m_working and the zeroed totals. The order matters, because each analysis
// needs the markers and each triangulation needs the compensation state.
void InfieldRun::evaluate()
{
    // 1.-4.
    m_device.getCalibration(m_deviceStart);
    // Later passes assign to m_workingCalib only, so m_deviceStart remains the reference for the
    // analyses below.
    m_workingCalib = m_deviceStart;
    addPoseQualities(m_results.get(), m_all);
    std::set<int> excluded;
    m_consistency = InfieldChecks::colorBoardConsistency(m_results, m_all, excluded);
    // Rejected frames leave both captures, so that the bright and the full set keep matching keys.
    // This also happens when the consistency check fails; its verdict is only stored in
    // m_consistency here.
    for (int key : excluded) {
        m_all.frames.erase(key);
        m_bright.frames.erase(key);
    }
    m_controlMarkers = InfieldChecks::getControlMarkers(*m_board);

    // 5.-8.
    file(analyse(m_bright, m_deviceStart), L"Stats of original calibration with bright points.");
    if (m_opt.generateDotInfos)
        m_results->addField(m_all.getAttrContainer(true), String(L"DotInfos"), 16);
    saveXml(m_deviceStart, &VgCalibrationFileBase::getInfieldCalibOrigXml);
    bool force = m_opt.force;

    // 9.-12.
    m_reconstructor.updateProjectorPtsToPatternCompensationState(m_startComp);
    // A fresh set that is marked as holding all dots, not just the bright ones. It takes over the
    // board markers from m_all before the triangulation fills in the frames.
    InFieldCalibrationDataAll t;
    t.brightOnly = false;
    t.boardMarkers = m_all.boardMarkers;
    retriangulate(m_deviceStart, t);
    for (const auto& [key, frame] : t.frames)
        if (!m_bright.frames.count(key)) {
            // A full frame without a bright partner cannot be covered by the bright pass, so the
            // mismatch forces an optimisation whatever the limits say.
            KYR_LOG(1, L"Apparently no corresponding frame index in bright frames. Should never happen.");
            force = true;
        }
    m_reference = analyse(t, m_deviceStart);
    // Frames the calibration cannot triangulate say nothing in the analysis: the calibration is not verified.
    m_unjudged = String(missingForJudgement(m_all, t).c_str());
    // One reason is enough: the force option or a frame mismatch, a value beyond the limits, or a
    // frame that could not be judged. The last one counts even when the statistics look good,
    // since such a frame adds nothing to them.
    m_needsOptimisation = force || exceedsLimits(m_reference) || !m_unjudged.isEmpty();
    file(m_reference, L"Stats for test of original calibration");
    // Moved only now because the analysis and the search for unjudged frames above still read t.
    // From here on m_working holds the triangulated dots.
    m_working = std::move(t);
    // The distances are in metres and the log line multiplies them by 1e3, so a mean of 0.00012 is
    // printed as 0.1200 mm.
    const auto dist = m_reference.meanDistToPlaneStats.set();
    if (!m_unjudged.isEmpty())
        KYR_LOG(1, L"In-field evaluation: the calibration cannot be verified: %ls.", m_unjudged.c_str());
    else
        KYR_LOG(5, L"In-field evaluation: %ls (mean distance to the board %.4f mm, deviation %.4f mm).",
                m_needsOptimisation ? L"the calibration needs an optimization" : L"the calibration is within its limits",
                1e3 * dist.mean, 1e3 * dist.stdDev);
    if (m_needsOptimisation) {
        m_optimisationRan = true;
        // The passes only ever add to these totals, so they have to start at zero before the
        // cascade.
        m_x = m_y = m_xTrans = m_yTrans = 0.0;
    }
}

// Runs after evaluate() and carries m_workingCalib, m_working and the accumulated compensation
// from pass to pass. The options switch single passes off, but the compensation fits and the
// triangulation of all dots run in any case, as later passes build on them. The projector comes
// last because its pose is solved against points triangulated with the final cameras.
void InfieldRun::cascade()
{
    const String id = m_device.getSerialNumber();
    const CompInfo bright = brightDotsPass();
    allDotsWithBrightResult(bright);
    if (m_opt.optimizeYRotXTrans)
        allDotsPass(id);
    if (m_opt.doTransShiftOptimization)
        shiftPasses(id);
    compensateAgain();
    if (m_opt.doProjectorOptimization)
        projectorPass();
    recordCorrections();
}

// Prints the running totals, not the share of the latest pass. The bright pass leaves out yTrans,
// so its text has three values where the later ones have four.
String InfieldRun::correctionsText(const wchar_t* after, bool withYTrans) const
{
    String text = String(after) + String(L"x: ") + number(m_x) + String(L"\ny: ") + number(m_y) +
                  String(L"\nxTrans: ") + number(m_xTrans);
    if (withYTrans)
        text += String(L"\nyTrans: ") + number(m_yTrans);
    return text;
}

// Without optimizeYRotXTrans the calibration stays as it is, yet the compensation is still fitted
// and returned, since the pass over all dots starts from it.
InfieldRun::CompInfo InfieldRun::brightDotsPass()
{
    if (m_opt.optimizeYRotXTrans) {
        optimise(m_bright, &VgCalibrationFileBase::getInfieldCalibBrightLogOutputFile, L"bright only");
        saveXml(m_workingCalib, &VgCalibrationFileBase::getInfieldCalibBrightXml);
        const Analysis a = analyse(m_bright, m_workingCalib);
        // The outliers are taken out of m_all because the later triangulations draw their dots
        // from there.
        for (const auto& [key, value] : a.outliers)
            m_all.frames.erase(key);
        file(a, L"Stats after brightOnly pts optimization");
    }
    // The pattern compensation after the bright dots.
    const CompInfo compensation = fitWavelengthCompensation(m_workingCalib, m_bright);
    fileCalibration(m_workingCalib, L"brightOptimized");
    // Has to be set before returning: allDotsWithBrightResult() begins by triangulating with
    // whatever state the reconstructor holds.
    m_reconstructor.updateProjectorPtsToPatternCompensationState(compensation);
    m_resultText += correctionsText(L"\nAfter brightOnly: \n", false);
    return compensation;
}

// Triangulates twice on purpose. The first round applies the bright dots' compensation so that the
// fit sees what is left over in all dots; the second applies both together, so that the next
// optimisation works on up-to-date points.
void InfieldRun::allDotsWithBrightResult(const CompInfo& brightCompensation)
{
    retriangulate(m_workingCalib, m_working);
    {
        const Analysis a = analyse(m_working, m_workingCalib);
        file(a, L"Stats of all beams using bright beams result.");
        perFrameLines(a, L"after bright opt with all", false);
    }
    const CompInfo more = fitWavelengthCompensation(m_workingCalib, m_working);
    // The bright result is the base and the new fit goes on top of it, because that fit was made
    // on dots already compensated with the bright result. Assigning here also clears anything
    // accumulated earlier.
    m_accumulatedComp = brightCompensation;
    accumulateCompInfo(m_accumulatedComp, more);
    m_reconstructor.updateProjectorPtsToPatternCompensationState(m_accumulatedComp);
    retriangulate(m_workingCalib, m_working);
}

// The *All attributes written here are totals that include the bright pass, unlike the *Trans
// attributes of shiftPasses(), which hold the share of one pass.
void InfieldRun::allDotsPass(const String& id)
{
    optimise(m_working, &VgCalibrationFileBase::getInfieldCalibAllLogOutputFile, L"allPts");
    saveXml(m_workingCalib, &VgCalibrationFileBase::getInfieldCalibAllXml);
    fileCalibration(m_workingCalib, L"optimizedAll");
    setAttrValue<double>(*m_results, String(L"xCorrectionAll"), m_x);
    setAttrValue<double>(*m_results, String(L"yCorrectionAll"), m_y);
    setAttrValue<double>(*m_results, String(L"xTransCorrectionAll"), m_xTrans);
    setAttrValue<double>(*m_results, String(L"yTransCorrectionAll"), m_yTrans);
    m_resultText += correctionsText(L"\nAfter allPts: \n", true);
    file(analyse(m_working, m_workingCalib), L"Stats after all pts optimization");
    // The frame-wise results are filed as a report only; m_workingCalib is not assigned from them.
    if (m_opt.frameWiseOptim) {
        std::vector<int> outliers;
        m_results->addField(InfieldOptimizationPasses::doFrameWiseOptimization(m_workingCalib, m_all, String(L""), id, outliers),
                            String(L"FrameWiseOpimized"), 16);
    }
}

// Corrects each enabled axis by one rotation and one translation found together. The y shift
// starts from the calibration the x shift has already corrected, so the two must not be computed
// side by side. With both axes switched off the unchanged calibration is still filed and saved.
void InfieldRun::shiftPasses(const String& id)
{
    String log;
    m_files->getInfieldCalibTransShiftLogOutputFile(log);
    KYR_LOG(1000, L" optimize trans shift log to '%ls' ", log.c_str());
    // Each axis gets its own array container, created and initialised under the Tam guard, for the
    // pass to record its results in.
    const auto newArray = [] {
        Tam::AllocMain lock(Tam::Models::instance().context());
        Vek_1_1::SmartPtr<Tam::AttrContainer> a(new Tam::ArrayContainer());
        a->init();
        return a;
    };
    if (m_opt.optimizeYRotXTrans) {
        const auto x = newArray();
        const auto r = InfieldOptimizationPasses::doTransShiftOptimization(m_workingCalib, m_working, log, id, x, true);
        // In the result, y is the rotation and x the translation. With r.y = 0.01 and r.x = 0.2
        // this pass adds 0.01 to m_y and 0.2 to m_xTrans, and the argument positions of the
        // corrected calibration have to match those totals.
        m_workingCalib = getCorrectedCalibration(m_workingCalib, 0.0, r.y, r.x, 0.0);
        m_y += r.y;
        m_xTrans += r.x;
        file(analyse(m_working, m_workingCalib), L"Stats after x trans shift.");
        m_results->addField(x, String(L"transXResults"), 16);
        setAttrValue<double>(*m_results, String(L"yCorrectionTrans"), r.y);
        setAttrValue<double>(*m_results, String(L"xTransCorrectionTrans"), r.x);
    }
    if (m_opt.optimizeXRotYTrans) {
        const auto y = newArray();
        const auto r = InfieldOptimizationPasses::doTransShiftOptimization(m_workingCalib, m_working, log, id, y, false);
        // Here the same pair goes to the other axis: r.y is the rotation about x and r.x the
        // translation along y, so the outer two arguments are filled and the inner two stay 0.
        m_workingCalib = getCorrectedCalibration(m_workingCalib, r.y, 0.0, 0.0, r.x);
        file(analyse(m_working, m_workingCalib), L"Stats after y trans shift.");
        m_x += r.y;
        m_yTrans += r.x;
        m_results->addField(y, String(L"transYResults"), 16);
        setAttrValue<double>(*m_results, String(L"xCorrectionTrans"), r.y);
        setAttrValue<double>(*m_results, String(L"yTransCorrectionTrans"), r.x);
    }
    fileCalibration(m_workingCalib, L"optimizedTrans");
    m_resultText += correctionsText(L"\nAfter transShift: \n", true);
    saveXml(m_workingCalib, &VgCalibrationFileBase::getInfieldCalibTransShiftXml);
}

// The camera passes have changed the calibration, so the compensation is fitted once more and
// added to the accumulated one. Setting the state and triangulating again before the analysis
// makes the filed statistics describe the new calibration and compensation together.
void InfieldRun::compensateAgain()
{
    const CompInfo more = fitWavelengthCompensation(m_workingCalib, m_working);
    accumulateCompInfo(m_accumulatedComp, more);
    m_reconstructor.updateProjectorPtsToPatternCompensationState(m_accumulatedComp);
    retriangulate(m_workingCalib, m_working);
    const Analysis a = analyse(m_working, m_workingCalib);
    file(a, L"Stats of calibration after all camera recalibration with all points.");
    perFrameLines(a, L"after all points opt with all", true);
}

// Switches the reconstructor from camera pairs to triangulation with the projector. The
// calibration and the beams have to be in place before preparation() is called, and
// projectorDotsOnBoard() depends on all of it.
void InfieldRun::prepareProjectorTriangulation()
{
    m_reconstructor.setTriangulateWithProjector(true);
    m_reconstructor.setCalibrationAndPrepare(m_workingCalib);
    const cv::Mat beams = m_workingCalib.getCustomMatrix(String(L"laser_beams"));
    if (m_reconstructor.hasLaserBeams)
        m_reconstructor.set_LaserBeamsFromCalib(beams); // the state is set again per frame
    m_reconstructor.useBrightOnly(false);
    m_reconstructor.preparation();
}

// Rebuilds m_working from m_all with only the dots that lie near the board, and returns their
// points and projector coordinates as two parallel lists over all frames. Frames that cannot be
// triangulated or keep too few dots are missing from both.
InfieldRun::ProjectorDots InfieldRun::projectorDotsOnBoard()
{
    ProjectorDots dots;
    m_working.frames.clear();
    for (const auto& [key, frame] : m_all.frames) {
        // Set anew for each frame because the previous round ended in the neutral state, while the
        // triangulation needs the full accumulated compensation.
        m_reconstructor.updateProjectorPtsToPatternCompensationState(m_accumulatedComp);
        std::vector<cv::Point2f> d0(frame.dots0.begin(), frame.dots0.end()), d1(frame.dots1.begin(), frame.dots1.end());
        std::vector<cv::Point3f> points;
        std::vector<std::int32_t> flags;
        if (m_reconstructor.triangulatePoints(d0, d1, points, flags, false) == 0) {
            KYR_LOG(1, L"Error triangulating points after bright optimization.");
            continue;
        }
        // From here the projector coordinates are read with the scale alone. The switch has to
        // come after the triangulation and before the loop that collects the coordinates.
        m_reconstructor.updateProjectorPtsToPatternCompensationState(neutralWithScale(m_accumulatedComp));
        const auto& triples = m_reconstructor.getTripleCorrespondences();
        // Moves the points into the board's own frame, where the board is the plane z = 0, so that
        // z is the distance from it.
        const std::vector<cv::Point3f> onBoard = transformByInversePose(frame.rvec, frame.tvec, points);
        InFieldCalibrationDataFrame kept = frame;
        kept.dots0.clear();
        kept.dots1.clear();
        kept.dotsProj.clear();
        std::vector<cv::Point3f> keptPoints;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Keeps points within 20 mm on either side of the board: z = 0.015 stays, z = -0.03
            // goes. Written as a negated test so that a NaN is dropped too.
            if (!(std::abs(onBoard[i].z) < 0.02))
                continue;
            // Point i need not belong to triple i, so the index is looked up. A negative index
            // turns into a huge one in the cast, and at() throws instead of reading outside the
            // list.
            const auto& tr = triples.at(static_cast<std::size_t>(m_reconstructor.getUsedCorrespondence(static_cast<int>(i))));
            kept.dots0.emplace_back(m_reconstructor.getCam0Coordinate(tr.idx0));
            kept.dots1.emplace_back(m_reconstructor.getCam1Coordinate(tr.idx1));
            kept.dotsProj.emplace_back(m_reconstructor.getProjectorCoordinate(tr.idx2));
            keptPoints.push_back(points[i]);
        }
        // Checked before anything is added to the result, so a frame with nine dots leaves no
        // trace in either list while one with ten is used.
        if (keptPoints.size() < 10)
            continue;
        for (std::size_t i = 0; i < keptPoints.size(); ++i) {
            dots.image.emplace_back(kept.dotsProj[i]);
            dots.object.push_back(keptPoints[i]);
        }
        // Has to stay behind the loop above, which still reads kept.dotsProj before it is moved
        // away.
        m_working.frames.emplace(key, std::move(kept));
    }
    return dots;
}

// Works on a duplicate of the projector's sensor and puts it into m_workingCalib only after a
// successful solve, so a failure leaves the calibration unchanged. The calibration must contain a
// projector.
bool InfieldRun::solveProjectorPose(const ProjectorDots& dots)
{
    const auto sensor = m_workingCalib.calibration(VgCaptureCalibration::kProjector)->duplicate();
    // Mean distance between the projected points and the projector dots; distances of 1 and 3 give
    // 2. Without dots it returns 0, which avoids a division by zero.
    const auto error = [&](const Tam::CameraSensor& s) {
        if (dots.object.empty())
            return 0.0;
        std::vector<cv::Point2f> projected;
        s.projectPoints(dots.object, projected, true);
        double sum = 0.0;
        for (std::size_t i = 0; i < projected.size(); ++i)
            sum += cv::norm(projected[i] - dots.image[i]);
        return sum / static_cast<double>(projected.size());
    };
    const int count = static_cast<int>(dots.object.size());
    KYR_LOG(1000, L" numCorr %d rms projector befor solvePNP  %f", count, error(*sensor));
    bool solved = false;
    // Exactly 1000 dots are not enough. Below the threshold the pose is kept, the method returns
    // false and both log lines show the same error.
    if (dots.object.size() > 1000) {
        cv::Mat R, t, rvec;
        // The present pose, as rotation vector and translation, is the starting guess that the
        // iterative solver refines.
        sensor->getExtrinsicParameters(R, t);
        cv::Rodrigues(R, rvec);
        // The pose of the device frame in the projector's frame: solved
        // on the projector's lens model at the origin.
        const auto atOrigin = sensor->duplicate();
        // With identity extrinsics the duplicate contributes only its lens model, so the solved
        // pose is the complete one and not an offset to the old pose.
        atOrigin->setExtrinsicParameters(cv::Mat::eye(3, 3, CV_64F), cv::Mat::zeros(3, 1, CV_64F));
        if (atOrigin->solvePnP(dots.object, dots.image, rvec, t, true, cv::SOLVEPNP_ITERATIVE)) {
            sensor->setExtrinsicParameters(rvec, t);
            m_workingCalib.setCameraCalibration(VgCaptureCalibration::kProjector, sensor);
            solved = true;
        }
    }
    KYR_LOG(1000, L" numCorr %d rms projector after solvePNP  %f", count, error(*sensor));
    return solved;
}

// The dots are collected before the analysis because collecting them also replaces m_working, so
// the statistics before the optimisation cover exactly the dots used for the pose.
void InfieldRun::projectorPass()
{
    prepareProjectorTriangulation();
    const ProjectorDots dots = projectorDotsOnBoard();
    m_beforeProjector = analyse(m_working, m_workingCalib);
    perFrameLines(m_beforeProjector, L"beforeProjStatsAll opt with all", true);
    file(m_beforeProjector, L"Stats before proj optimization.");
    String log;
    m_files->getInfieldCalibProjLogOutputFile(log);
    KYR_LOG(1000, L" optimize projector log to '%ls' ", log.c_str());
    const bool solved = solveProjectorPose(dots);
    setAttrValue<bool>(*m_results, String(L"Projector Optimization succesful."), solved);
    // Saved and filed whether or not the solve succeeded; after a failure both hold the previous
    // projector pose, and the attribute above tells the cases apart.
    saveXml(m_workingCalib, &VgCalibrationFileBase::getInfieldCalibProjXml);
    fileCalibration(m_workingCalib, L"projOptimized");
}

void InfieldRun::recordCorrections()
{
    // Leaves the reconstructor in the scale-only state, also when the projector pass was skipped
    // and compensateAgain() had set the full compensation.
    m_reconstructor.updateProjectorPtsToPatternCompensationState(neutralWithScale(m_accumulatedComp));
    setAttrValue<double>(*m_results, String(L"xCorrection"), m_x);
    setAttrValue<double>(*m_results, String(L"yCorrection"), m_y);
    setAttrValue<double>(*m_results, String(L"xTransCorrection"), m_xTrans);
    setAttrValue<double>(*m_results, String(L"yTransCorrection"), m_yTrans);
}

} // namespace KyrInfield
