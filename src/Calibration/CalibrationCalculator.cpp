/*
 * Solves for the cameras of a rig, the board geometry and the frame poses together, from marker
 * observations, by repeated least-squares fits. The frame, board and camera models are set first;
 * processObservations then alternates between fitting, naming markers and updating the ellipse
 * corrections, and getResult copies the solved cameras out. The parameter vector x and the three
 * model objects describe the same state: each fit starts from x and writes its outcome back into
 * the models, which the identification and correction steps read. The observations are shared
 * state as well, since their board and marker ids and their active flag change between fits.
 */
#include "src/Calibration/CalibrationCalculator.h"

#include "src/Base/VgLogging.h"
#include "src/Calibration/CalibrationFitSolver.h"

#include <cmath>
#include <map>

#include <opencv2/calib3d.hpp>

namespace {

namespace Tam = Tamv6m2p4i30t0;

constexpr int kReferenceChannel = VgCaptureCalibration::kColor;
constexpr int kResultChannels[3] = {VgCaptureCalibration::kColor, VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1};

// Sum of r[i]^2 over i = start, start + step, ... below `end`.
double sumOfSquares(const Eigen::VectorXd& r, Eigen::Index start, Eigen::Index step, Eigen::Index end)
{
    double sum = 0.0;
    for (Eigen::Index i = start; i < end; i += step)
        sum += r[i] * r[i];
    return sum;
}

// A count of 0 gives 0 instead of a division by zero, so an RMS of 0 can also mean that nothing
// was measured; callers that need to tell these apart must look at the count.
double rootOf(double sum, Eigen::Index count) { return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0; }

} // namespace

CalibrationCalculator::CalibrationCalculator(Observations observations) : m_observations(std::move(observations)) {}

// Residuals lie as x, y pairs, and the squared length of each pair is averaged over the points,
// not over the values. One point with the residual (3, 4) gives 5 here, while get1dRMS gives
// sqrt(25 / 2), about 3.54.
double CalibrationCalculator::get2dRMS(const Eigen::VectorXd& r)
{
    const Eigen::Index n = r.size();
    double sum = 0.0;
    for (Eigen::Index i = 0; i + 1 < n; i += 2)
        sum += r[i] * r[i] + r[i + 1] * r[i + 1];
    return rootOf(sum, n / 2);
}

// The x residuals sit at the even indices and the y residuals at the odd ones, so both functions
// step by 2 and divide by the number of pairs. For whole pairs, the squares of the two results add
// up to the square of get2dRMS.
double CalibrationCalculator::getXRMS(const Eigen::VectorXd& r) { return rootOf(sumOfSquares(r, 0, 2, r.size()), r.size() / 2); }

double CalibrationCalculator::getYRMS(const Eigen::VectorXd& r) { return rootOf(sumOfSquares(r, 1, 2, r.size()), r.size() / 2); }

double CalibrationCalculator::get1dRMS(const Eigen::VectorXd& r) { return rootOf(sumOfSquares(r, 0, 1, r.size()), r.size()); }

int CalibrationCalculator::setSystemPositioner(std::uint64_t count)
{
    m_systemPositioner = Fit::System(new Tam::IndependentFramePositions(count));
    return 0;
}

// Both checks come before any member is assigned, so a result of -1 leaves the earlier boards in
// place. The first board becomes the reference and must not be null; null entries after it are
// skipped. When two boards have the same id, the later one's geometry replaces the earlier one's.
int CalibrationCalculator::setBoards(Boards boards)
{
    if (boards.empty()) {
        KYR_LOG(1000, L"empty boards vector passed");
        return -1;
    }
    std::map<int, std::map<int, cv::Point3d>> geometry;
    for (const auto& b : boards)
        if (b)
            geometry[b->boardID()] = b->getBoard();
    if (!boards.front()) {
        KYR_LOG(1, L"the reference board is null");
        return -1;
    }
    m_boards = std::move(boards);
    m_boardsPositioner = Fit::Boards(new Tam::RelativFixBoardsWithOverlapPositioner(geometry, {}));
    KYR_LOG(1000, L"set reference board: %d", m_boards.front()->boardID());
    m_boardsPositioner->setRefID(m_boards.front()->boardID());
    return 0;
}

int CalibrationCalculator::setChannelsByCaptureCalibration(const VgCaptureCalibration& calibration)
{
    std::map<int, std::shared_ptr<const Tam::CameraSensor>> cameras;
    for (int channel : kResultChannels)
        cameras[channel] = calibration.calibration(channel);
    m_camsModifier = Fit::Cams(new Tam::RelativeFixCams(cameras, kReferenceChannel));
    return 0;
}

int CalibrationCalculator::setChannelsByDefaultCalibration(const std::set<int>& channels,
                                                          std::shared_ptr<const Tam::CameraSensor> camera)
{
    m_camsModifier = Fit::Cams(new Tam::RelativeFixCams(channels, camera, kReferenceChannel));
    return 0;
}

// Guards the code that dereferences the three models; the setters may be called in any order, but
// all three models must exist before a solve.
bool CalibrationCalculator::modelsReady() const
{
    return m_camsModifier && m_systemPositioner && m_boardsPositioner;
}

CalibrationCalculator::Fit CalibrationCalculator::makeFit() const
{
    return Fit(m_camsModifier, m_systemPositioner, m_boardsPositioner, m_observations, false);
}

// Overwrites x with a start estimate, writes that estimate into the models and returns its 2D RMS
// in pixels. Nothing is minimised here.
double CalibrationCalculator::initSystem(Eigen::VectorXd& x)
{
    KYR_LOG(1000, L" start initialization ");
    Fit fit = makeFit();
    x = fit.getInitialParameters();
    Fit::fromEigen(x, m_camsModifier, m_systemPositioner, m_boardsPositioner);
    Eigen::VectorXd r;
    fit(x, r);
    return get2dRMS(r);
}

// Minimises from x and returns the 2D RMS reached with the number of markers used, which is half
// the residual count as each marker gives an x and a y. The minimiser works on a copy, so x still
// holds the start values if it fails.
std::pair<double, int> CalibrationCalculator::optimizeSystem(Eigen::VectorXd& x, const Vek_1_1::String& label)
{
    const Fit fit = makeFit();
    Fit::fromEigen(x, m_camsModifier, m_systemPositioner, m_boardsPositioner);
    Eigen::VectorXd r;
    fit(x, r);
    const double before = get2dRMS(r);
    Eigen::VectorXd xNew = x;
    const LeastSquares::Summary summary = calibration_fit::minimise(fit, xNew);
    if (LeastSquares::failed(summary.termination)) {
        KYR_LOG(2, L"%ls fit failed (%hs); the start parameters stay", label.c_str(),
                LeastSquares::terminationText(summary.termination));
        // After a failed fit the residuals are evaluated again at the start parameters, so the RMS
        // returned and logged belongs to the state that is kept.
        xNew = x;
    }
    fit(xNew, r);
    const double after = get2dRMS(r);
    const int m = static_cast<int>(r.size());
    KYR_LOG(1000, L"%ls RMS 2d : %f   before: %f  at %d observations ( %d marker )", label.c_str(), after, before, m,
            m / 2);
    KYR_LOG(1000, L"%ls RMS  x : %f", label.c_str(), getXRMS(r));
    KYR_LOG(1000, L"%ls RMS  y : %f", label.c_str(), getYRMS(r));
    x = xNew;
    // The models must follow x here, because the steps between two fits read the models and not x.
    Fit::fromEigen(x, m_camsModifier, m_systemPositioner, m_boardsPositioner);
    return {after, m / 2};
}

void CalibrationCalculator::logCameraParameters() const
{
    for (const auto& [channel, camera] : m_camsModifier->getAllCalibs()) {
        // The camera's parameters: the nine intrinsics and its extrinsics.
        cv::Mat K, D, R, t;
        camera->getBestFitCVModel(K, D);
        camera->getExtrinsicParameters(R, t);
        cv::Mat rvec;
        cv::Rodrigues(R, rvec);
        std::wstring text = Vek_1_1::String::format(L"ch %d params: ", channel).wstr();
        const double values[] = {K.at<double>(0, 0), K.at<double>(1, 1), K.at<double>(0, 2), K.at<double>(1, 2),
                                 D.at<double>(0), D.at<double>(1), D.at<double>(2), D.at<double>(3), D.at<double>(4),
                                 rvec.at<double>(0), rvec.at<double>(1), rvec.at<double>(2), t.at<double>(0),
                                 t.at<double>(1), t.at<double>(2)};
        for (double v : values)
            text += Vek_1_1::String::format(L" %g", v).wstr();
        KYR_LOG(1000, L"%s", text.c_str());
    }
}

void CalibrationCalculator::logStartState(double rmsInit) const
{
    for (int b : m_boardsPositioner->getBoardIDs())
        for (const auto& [id, p] : m_boardsPositioner->getBoard(b)) {
            const cv::Point3d w = m_boardsPositioner->getMarkerPosition(b, id);
            KYR_LOG(1000, L"initResults boards %d marker %d at %f %f %f", b, id, w.x, w.y, w.z);
        }
    // The rotation is logged column by column, so the first three values are the board or camera x
    // axis as the matrix maps it.
    auto logPose = [](const wchar_t* what, int id, const cv::Mat& R, const cv::Mat& t) {
        KYR_LOG(1000, L"initResults %ls %d loc  %f %f %f rot  %f %f %f  %f %f %f  %f %f %f", what, id, t.at<double>(0),
                t.at<double>(1), t.at<double>(2), R.at<double>(0, 0), R.at<double>(1, 0), R.at<double>(2, 0),
                R.at<double>(0, 1), R.at<double>(1, 1), R.at<double>(2, 1), R.at<double>(0, 2), R.at<double>(1, 2),
                R.at<double>(2, 2));
    };
    for (const auto& [channel, camera] : m_camsModifier->getAllCalibs()) {
        cv::Mat R, t;
        camera->getExtrinsicParameters(R, t);
        logPose(L"camsModifier", channel, R, t);
    }
    for (const auto& [frame, pose] : m_systemPositioner->getAllFrames())
        logPose(L"framePositions", frame, pose.getRot(), pose.getTrans());
    KYR_LOG(1000, L" inited system with rms %f", rmsInit);
}

// Deactivates observations whose marker id is above 1000 but below the start id of their board's
// uncoded markers, and returns how many matched. With a start id of 2000, marker 1500 is
// deactivated while 1000 and 2000 stay.
int CalibrationCalculator::deactivateCodedMarker(Observations& observations, const Boards& boards)
{
    std::map<int, int> start;
    for (const auto& b : boards)
        if (b)
            start[b->boardID()] = b->getUncodedMarkerStartId();
    int count = 0;
    for (const auto& o : observations) {
        if (!o)
            continue;
        const auto it = start.find(o->BoardID());
        // A board that is not in the list gets 0, which no id above 1000 can be below, so its
        // observations are left alone.
        const int first = it == start.end() ? 0 : it->second;
        if (o->MarkerID() > 1000 && o->MarkerID() < first) {
            o->Deactivated(true);
            ++count;
        }
    }
    return count;
}

// Runs the whole solve; the order of its steps matters, because each correction or identification
// uses the models left by the fit before it.
int CalibrationCalculator::processObservations()
{
    m_refusal = Vek_1_1::String();
    m_notes.clear();
    if (!modelsReady()) {
        KYR_LOG(1, L"cannot solve: frames, boards and cameras must be set first");
        return -1;
    }
    leaveOutNotNumbers();
    const Fit::MarkerIdentificationParams identification{2.0, 0.0015, 0.9, 1280.0, 1024.0};
    // Clears the ids so that the next identification names every observation anew from the current
    // models instead of building on earlier assignments.
    auto reset = [this]() {
        for (const auto& o : m_observations)
            if (o) {
                o->BoardID(-1);
                o->MarkerID(-1);
            }
    };
    auto update = [this](double threshold) {
        Fit::updateEllipseCorrections(m_observations, m_camsModifier, m_systemPositioner, m_boardsPositioner, threshold);
    };
    Eigen::VectorXd x;
    const double rms0 = initSystem(x);
    update(2.0 * rms0);
    // The update has just changed the observations using the first estimate, so the start
    // parameters are estimated again from them; this second x is where the fits begin.
    const double rmsInit = initSystem(x);
    logStartState(rmsInit);

    // Fitting and identifying repeat while the number of identified markers grows, as a better fit
    // can let more markers be matched. Counts of 40, 55 and 55 end the loop in the third round,
    // and a first count of 0 ends it at once. The ids from the last round stay in use.
    int previous = 0;
    for (;;) {
        const auto [rms, k] = optimizeSystem(x, L" first all - no ellipse correction");
        KYR_LOG(1000, L" rms %f  used %d marker", rms, k);
        reset();
        const int count =
            Fit::identifyUncodedMarker(m_observations, m_camsModifier, m_systemPositioner, m_boardsPositioner, identification);
        if (count <= previous)
            break;
        previous = count;
    }
    if (const Vek_1_1::String missing = undeterminedViews(); !missing.isEmpty())
        return refuse(missing);
    {
        const auto [rms, k] = optimizeSystem(x, L" first all - with ellipse correction");
        KYR_LOG(1000, L" first optimization of initialization rms %f  used %d marker", rms, k);
        logCameraParameters();
    }
    update(-1.0);
    const auto [rmsB, kB] = optimizeSystem(x, L" first all - with ellipse correction");
    KYR_LOG(1000, L" rms %f  used %d marker", rmsB, kB);
    logCameraParameters();
    // The threshold is twice the RMS of the fit just made, so it tightens with the solution: an
    // RMS of 0.3 px gives 0.6 px.
    update(2.0 * rmsB);
    {
        const auto [rms, k] = optimizeSystem(x, L" outlier removed ");
        KYR_LOG(1000, L"rms %f  used %d marker", rms, k);
        logCameraParameters();
    }
    reset();
    const int identified =
        Fit::identifyUncodedMarker(m_observations, m_camsModifier, m_systemPositioner, m_boardsPositioner, identification);
    // This must follow the identification, since it reads the board and marker ids that reset had
    // set to -1.
    const int deactivated = deactivateCodedMarker(m_observations, m_boards);
    KYR_LOG(1000, L"identified %d marker, deactivated %d coded marker", identified, deactivated);
    update(-1.0);
    const auto [rmsC, kC] = optimizeSystem(x, L" reassigned all ");
    KYR_LOG(1000, L"rms %f  used %d marker", rmsC, kC);
    logCameraParameters();
    update(2.0 * rmsC);
    const auto [rmsD, kD] = optimizeSystem(x, L" reassigned outlier removed ");
    KYR_LOG(1000, L"rms %f  used %d marker", rmsD, kD);
    logCameraParameters();
    m_finalRms = rmsD;
    m_numUsedObs = kD;
    // The count is tested and not the RMS, because a fit without markers reports an RMS of 0,
    // which would look perfect.
    if (kD == 0) {
        KYR_LOG(1, L"the solve used no marker: no result");
        return -1;
    }
    if (const Vek_1_1::String missing = undeterminedParameters(x); !missing.isEmpty())
        return refuse(missing);
    return 0;
}

// Pools the squared errors of one channel over every board and every distinct observed frame
// before taking the root, so each marker weighs the same however many a frame holds. Two errors of
// 1 and 7 px give sqrt(50 / 2) = 5. The result is 0 when the models are not set or no errors come
// back; the second argument is not read.
double CalibrationCalculator::getChannelRMS(int channel, int) const
{
    if (!modelsReady())
        return 0.0;
    const Fit fit = makeFit();
    std::set<int> frames;
    for (const auto& o : m_observations)
        if (o)
            frames.insert(o->FrameID());
    KYR_LOG(1000, L"get RMS of cam %d from %d frames", channel, static_cast<int>(frames.size()));
    double sum = 0.0;
    long count = 0;
    for (int board : m_boardsPositioner->getBoardIDs())
        for (int frame : frames)
            for (const cv::Point2d& e :
                 fit.getProjectionErrors(m_systemPositioner, frame, m_camsModifier, channel, board, m_boardsPositioner)) {
                sum += e.dot(e);
                ++count;
            }
    return rootOf(sum, count);
}

// Returns -1 with the record untouched when there are no cameras or the last solve was refused. A
// channel without a solved camera is only logged, and the result is still 0.
int CalibrationCalculator::getResult(VgCaptureCalibration& calibration) const
{
    if (!m_camsModifier || !m_refusal.isEmpty())
        return -1;
    for (int channel : kResultChannels) {
        const auto camera = m_camsModifier->getCalibration(channel);
        // The record receives a duplicate, not the camera object that the solver's model holds.
        if (camera)
            calibration.setCameraCalibration(channel, camera->duplicate());
        else
            KYR_LOG(5, L"no solved camera of channel %d: the record keeps its own", channel);
    }
    return 0;
}
