// The step machine of the projector calibration run.
#include "src/Projector/VgProjector.h"

#include <cmath>

#include "src/Base/VgLogging.h"

namespace Kyr::Projector {

namespace {

// Sensor frame to common frame: X = R^T (Xs - t).
cv::Point3f fromSensor(const Tamv6m2p4i30t0::CameraSensor& sensor, const cv::Point3f& p)
{
    // The transpose serves as the inverse because R is a rotation. The sum runs in double and is
    // narrowed to float only at the end. With the identity rotation that initStep1 sets, this is
    // simply Xs - t.
    const cv::Vec3d x = sensor.rotation().t() * (cv::Vec3d(p.x, p.y, p.z) - sensor.translation());
    return {static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2])};
}

} // namespace

// initStep1 sets the step to BeamLines itself, so after this call checkCalibrationStep never
// passes through its NotStarted branch.
void VgProjector::initCalibration() { initStep1(); }

// Sets the step directly instead of through enterStep, whose Recalibration case does nothing. The
// matrix is cloned because writeMeanBeamPositions later overwrites cells of laserDotMatrix, and a
// plain cv::Mat assignment would carry those writes into the caller's data. One empty beam is made
// per matrix row, so beam k belongs to row k.
void VgProjector::initRecalibration(const cv::Mat& laserDots)
{
    laserDotMatrix = laserDots.clone();
    step = Step::Recalibration;
    captureMode = 0;
    recalibrationBeams.assign(static_cast<std::size_t>(laserDots.rows), LaserBeam{});
}

// Moves on by at most one step per call. The step tests are not plain queries: they update
// pointsNumber, refresh projections and may replace laserDotMatrix, so call this once per round of
// new data and do not call the tests just to look at the state.
void VgProjector::checkCalibrationStep()
{
    switch (step) {
    case Step::NotStarted:
        enterStep(Step::BeamLines);
        break;
    case Step::BeamLines:
        if (step1Done()) enterStep(Step::CentralBeam);
        break;
    case Step::CentralBeam:
        if (step2Done()) enterStep(Step::PatternFit);
        break;
    case Step::PatternFit:
        if (step3Done()) enterStep(Step::EveryBeam);
        break;
    case Step::EveryBeam:
        if (step4Done()) enterStep(Step::Finished);
        break;
    case Step::Recalibration:
        if (step101Done()) enterStep(Step::RecalibrationFinished);
        break;
    case Step::Finished:
    case Step::RecalibrationFinished:
        break;
    }
}

// Stores the new step before running its initialiser. Both final steps only raise the finished
// flag; checkCalibrationStep then does nothing more.
void VgProjector::enterStep(Step next)
{
    step = next;
    switch (next) {
    case Step::BeamLines:
        initStep1();
        break;
    case Step::CentralBeam:
        initStep2();
        break;
    case Step::PatternFit:
        initStep3();
        break;
    case Step::EveryBeam:
        initStep4();
        break;
    case Step::Finished:
    case Step::RecalibrationFinished:
        finished = true;
        break;
    case Step::NotStarted:
    case Step::Recalibration:
        break;
    }
}

bool VgProjector::initStep1()
{
    pointsNumber = 0;
    step = Step::BeamLines;
    beamListFrozen = 0;
    // Identity rotation, optical centre kept: the centre -R^T t becomes -t'.
    cv::Mat R, t;
    projectorSensor->getExtrinsicParameters(R, t);
    // Example: R turns by 90 degrees about z and t = (1, 0, 0). Then R^T t = (0, -1, 0), and the
    // centre is (0, 1, 0) both before and after the change.
    cv::Mat tNew = R.t() * t;
    projectorSensor->setExtrinsicParameters(cv::Mat::eye(3, 3, CV_64F), tNew);
    // longBeamIndices holds positions in the beam list (step3Done subscripts the list with them),
    // so the two must be emptied together.
    getUsedBeams().clear();
    longBeamIndices.clear();
    KYR_LOG(5, L" init step 1, set laser power to bright only");
    captureMode = 4;
    return true;
}

bool VgProjector::initStep2()
{
    pointsNumber = 0;
    KYR_LOG(5, L" init step 2, set laser power to bright only");
    captureMode = 4;
    return true;
}

// Needs the pattern file before the fit can start. loadOriginalPattern reports success with 0; on
// any other value the capture mode stays as it was and false is returned.
bool VgProjector::initStep3()
{
    KYR_LOG(5, L" init step 3, set laser power to bright only");
    const std::string path = doeYmlPath.stringAnsi();
    if (patternDetector.loadOriginalPattern(path) == 0) {
        captureMode = 4;
        return true;
    }
    KYR_LOG(5, L"DOE yml file %s not found! Aborting calibration..", doeYmlPath.c_str());
    return false;
}

// Rebuilds the beam list around the fitted pattern: every row of laserDotMatrix first becomes a
// design point in the common frame, then all points measured so far are added again. The order
// matters, because writeMeanBeamPositions takes beam k as row k and skips the first point of each
// beam.
bool VgProjector::initStep4()
{
    KYR_LOG(5, L" init step 4, set laser power to all points");
    captureMode = 2;
    pointsNumber = 0;

    std::vector<cv::Point3f> design;
    std::vector<DotInfoType> designInfos;
    // Columns 1 to 3 are read as x, y and z in the sensor frame. A matrix with fewer than four
    // columns yields no design points at all.
    for (int i = 0; i < laserDotMatrix.rows && laserDotMatrix.cols >= 4; ++i) {
        const cv::Point3f p(static_cast<float>(laserDotMatrix.at<double>(i, 1)),
                            static_cast<float>(laserDotMatrix.at<double>(i, 2)),
                            static_cast<float>(laserDotMatrix.at<double>(i, 3)));
        design.push_back(fromSensor(*projectorSensor, p));
        // The first value is the matrix row for a design point; the measured points added below
        // carry -1 instead.
        designInfos.push_back({i, 1.0f, 1.0f});
    }
    beamSearchRadius = 4.0;
    longBeamIndices.clear();

    std::vector<LaserBeam>& list = getUsedBeams();
    std::vector<cv::Point3f> again;
    std::vector<DotInfoType> againInfos;
    // The list is a reference to the live beams, so their points must be copied out before it is
    // cleared.
    for (const LaserBeam& b : list)
        for (const cv::Point3f& p : b.points) {
            again.push_back(p);
            againInfos.push_back({-1, 1.0f, 1.0f});
        }
    list.clear();
    addPoints3d(design, designInfos);
    addPoints3d(again, againInfos);
    beamListFrozen = 1;
    return true;
}

// Both the number of beams and the number of long beams must reach minBrightBeams. pointsNumber is
// refreshed only once the first of these holds.
bool VgProjector::step1Done()
{
    const std::vector<LaserBeam>& list = getUsedBeams();
    if (static_cast<int>(list.size()) < minBrightBeams)
        return false;
    pointsNumber = static_cast<int>(longBeamIndices.size());
    if (pointsNumber < minBrightBeams)
        return false;
    updateProjectionsAndBeams(getUsedBeams());
    return true;
}

// The projections are refreshed only after the rotation call reports success. A false result keeps
// the machine in this step, and the next check tries again.
bool VgProjector::step2Done()
{
    if (static_cast<int>(getUsedBeams().size()) < minBrightBeams)
        return false;
    pointsNumber = static_cast<int>(longBeamIndices.size());
    const bool identified = rotateProjectorToBeamAndProject();
    if (identified)
        updateProjectionsAndBeams(getUsedBeams());
    return identified;
}

// Compares the long beams' positions with the loaded pattern. On success laserDotMatrix holds the
// corrected pattern that initStep4 turns into design points; on failure it is left unchanged.
bool VgProjector::step3Done()
{
    pointsNumber = static_cast<int>(longBeamIndices.size());
    if (pointsNumber < minBrightBeams)
        return false;
    const std::vector<LaserBeam>& list = getUsedBeams();
    std::vector<cv::Point2f> measured;
    bool nearCentre = false;
    for (const int k : longBeamIndices) {
        const LaserBeam& b = list[static_cast<std::size_t>(k)];
        measured.emplace_back(b.x, b.y);
        KYR_LOG(1000, L"Beam added to beams list. x=%f, y=%f", b.x, b.y);
        // The limit is strict: a beam at (3, 3) lies 4.24 from the origin and counts as central,
        // one at (3, 4) lies exactly 5 away and does not.
        if (std::hypot(static_cast<double>(b.x), static_cast<double>(b.y)) < 5.0)
            nearCentre = true;
    }
    // The cross is expanded from the origin, so the origin is added as a dot of its own when the
    // central beam is known but no long beam lies near it.
    if (!nearCentre && centralBeamFilled == 1)
        measured.emplace_back(0.0f, 0.0f);
    patternDetector.setMeasuredDots(measured);
    if (patternDetector.expandMeasuredCross(cv::Point2f(0.0f, 0.0f)) < 28)
        return false;
    crossImg = patternDetector.crossImage();
    patternDetector.calcTrafo();
    if (patternDetector.correctedPattern().empty())
        return false;
    // The clone keeps the later writes of writeMeanBeamPositions out of any data the detector
    // still holds.
    laserDotMatrix = patternDetector.correctedPattern().clone();
    getUndistortDOE(laserDotMatrix, measured);
    return true;
}

// Projects the points of each beam, averages them and stores the mean in the row with the beam's
// index. rows[i] always belongs to means[i], since beams with too few points are skipped in both.
void VgProjector::writeMeanBeamPositions()
{
    const std::vector<LaserBeam>& list = getUsedBeams();
    std::vector<cv::Point2f> means;
    std::vector<int> rows;
    std::vector<cv::Point2f> projected;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const LaserBeam& b = list[k];
        // The first point does not count towards the mean, so a beam needs two points; with one,
        // the division below would be by zero.
        if (b.points.size() < 2)
            continue;
        projectorSensor->projectPoints(b.points, projected, true, false);
        float sx = 0.0f, sy = 0.0f;
        // Starts at 1 because in step 4 the first point is the design point, not a measurement.
        // Projected x values 10, 12 and 14 give (12 + 14) / 2 = 13.
        for (std::size_t i = 1; i < projected.size(); ++i) {
            sx += projected[i].x;
            sy += projected[i].y;
        }
        const float n = static_cast<float>(projected.size() - 1);
        means.emplace_back(sx / n, sy / n);
        rows.push_back(static_cast<int>(k));
    }
    // Must run before the loop below, while the matrix still holds its earlier positions.
    applyParaboloidCompensation(laserDotMatrix, means, rows);
    int outside = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A beam started by a re-added dot far from every design point has no row.
        if (rows[i] >= laserDotMatrix.rows || laserDotMatrix.cols < 3) {
            ++outside;
            continue;
        }
        laserDotMatrix.at<double>(rows[i], 1) = means[i].x;
        laserDotMatrix.at<double>(rows[i], 2) = means[i].y;
    }
    if (outside > 0)
        KYR_LOG(1000, L" %d measured beams have no row in the laser dot matrix and are left out", outside);
}

// Counts the beams used at least 15 times. The step ends only when that count is high enough and
// forceNextStep is set. A request that comes too early is not cleared, so it takes effect as soon
// as the count suffices.
bool VgProjector::step4Done()
{
    pointsNumber = 0;
    for (const LaserBeam& b : getUsedBeams())
        pointsNumber += b.useCount >= 15 ? 1 : 0;
    KYR_LOG(1000, L" detected %d laser dots", pointsNumber);
    if (pointsNumber < getMinDotNumberToFinish() || !forceNextStep)
        return false;
    forceNextStep = false;
    writeMeanBeamPositions();
    KYR_LOG(1000, L"Enough laser dots detected! GreenDotsCount=%d", pointsNumber);
    return true;
}

// Runs only on request and then always completes. If no position is found, the old one stays and
// the correction is logged as 0, but the beam means are still written.
bool VgProjector::step101Done()
{
    if (!forceNextStep)
        return false;
    forceNextStep = false;
    cv::Mat R, t;
    projectorSensor->getExtrinsicParameters(R, t);
    KYR_LOG(1000, L" old pos %f %f %f", t.at<double>(0), t.at<double>(1), t.at<double>(2));
    std::vector<LaserBeam>& list = getUsedBeams();
    KYR_LOG(1000, L" used %d beams ", static_cast<int>(list.size()));
    cv::Point3f p;
    float correction = 0.0f;
    if (calcPosition(p, list)) {
        const cv::Mat tNew = (cv::Mat_<double>(3, 1) << p.x, p.y, p.z);
        // The new position must be set before the two calls at the end, since
        // writeMeanBeamPositions projects through this sensor.
        projectorSensor->setExtrinsicParameters(R, tNew);
        const cv::Point3f d(static_cast<float>(t.at<double>(0)) - p.x, static_cast<float>(t.at<double>(1)) - p.y,
                            static_cast<float>(t.at<double>(2)) - p.z);
        correction = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    } else {
        KYR_LOG(1000, L" no projector position found, the position is kept");
    }
    KYR_LOG(1000, L" position correction %f", correction);
    updateProjections(list, nullptr);
    writeMeanBeamPositions();
    KYR_LOG(1000, L" Laser position correction: %e mm", correction);
    return true;
}

} // namespace Kyr::Projector
