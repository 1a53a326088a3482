/*
 * Carries one fit from the capture record to a corrected calibration. getNextFitData turns the
 * detected dots into unit rays per frame, optimize picks the modifiers, and step runs the solver,
 * stores the changed sensors in m_optimizedCalib and appends a record to the log. optimize then
 * draws the errors, adds the summary records and has writeLog save the whole log again. The log is
 * reached through a shared pointer, so copies of an object append to the same one, while the log
 * file names are kept apart by a process-wide, mutex-guarded set of claims.
 */
#include "src/Infield/InFieldOptimization.h"

#include "src/Base/LeastSquares.h"
#include "src/Base/LocalTime.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/DeclaredAttr.h"
#include "src/Infield/InfieldGeometry.h"
#include "src/Infield/InFieldOptimizationFit.h"

#include "TamLib/ArrayContainer.h"
#include "TamLib/ModelFormat.h"

#include <unsupported/Eigen/NonLinearOptimization>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vec3 = InFieldFitHelper::Vec3;
using Mat4 = InFieldFitHelper::Mat4;

namespace {

// The log files held by live optimisations, so that two never write one file.
class LogFileClaims {
public:
    // The function-local static is built on first use, and the language makes that construction
    // thread-safe, so optimisations starting at the same time see one set.
    static LogFileClaims& instance()
    {
        static LogFileClaims claims;
        return claims;
    }
    // `path` when no live object holds it, else "<stem>-N<ext>" with the
    // smallest free N from 2; empty for an empty path.
    String claim(const String& path)
    {
        if (path.isEmpty()) return path;
        const std::filesystem::path wanted(path.wstr());
        std::lock_guard lock(m_mutex);
        // The insert is both the test and the claim, done under one lock, so two threads cannot
        // get the same name. With "fit.xml" and "fit-2.xml" held, n = 1 and n = 2 fail to insert
        // and "fit-3.xml" is returned.
        for (int n = 1;; ++n) {
            std::filesystem::path candidate = wanted;
            if (n > 1)
                candidate.replace_filename(wanted.stem().wstring() + L"-" + std::to_wstring(n) + wanted.extension().wstring());
            if (m_held.insert(candidate.wstring()).second) return String(candidate.wstring());
        }
    }
    // Takes the name that claim returned, not the one that was asked for; releasing the requested
    // path would free the claim of another object. An empty path was not entered and is ignored.
    void release(const String& path)
    {
        if (path.isEmpty()) return;
        std::lock_guard lock(m_mutex);
        m_held.erase(path.wstr());
    }

private:
    std::mutex m_mutex;
    std::set<std::wstring> m_held;
};

// Reads the fourth column, which is where the transformation puts the origin.
Vec3 translationOf(const Mat4& m)
{
    return {m(0, 3), m(1, 3), m(2, 3)};
}

// getNextFitData indexes all three lists with the length of dots0, so a shorter list would be read
// past its end. The key in the message identifies the frame in the record.
void checkDotLists(const InFieldCalibrationDataFrame& r, int key)
{
    if (r.dots1.size() != r.dots0.size() || r.dotsProj.size() != r.dots0.size())
        throw std::invalid_argument("in-field optimisation: frame " + std::to_string(key) + " has " +
                                    std::to_string(r.dots0.size()) + " dots in camera 20, " +
                                    std::to_string(r.dots1.size()) + " in camera 21 and " +
                                    std::to_string(r.dotsProj.size()) + " projector coordinates");
}

// The local pointer ends with this call, so the reference does not keep the sensor alive; the
// calibration has to hold it for as long as the caller uses it.
const Tamv6m2p4i30t0::CameraSensor& sensorOf(const VgCaptureCalibration& calibration, int channel)
{
    const auto sensor = calibration.calibration(channel);
    if (!sensor) throw std::invalid_argument("in-field optimisation: the calibration has no sensor " + std::to_string(channel));
    return *sensor;
}

// Puts each undistorted point on the plane z = 1 and scales it to length 1: (0.75, 0) becomes
// (0.75, 0, 1), of length 1.25, and then (0.6, 0, 0.8). The length is at least 1, so the division
// cannot fail.
std::vector<Vec3> unitRays(const std::vector<cv::Point2d>& normalised)
{
    std::vector<Vec3> rays;
    rays.reserve(normalised.size());
    for (const cv::Point2d& u : normalised) {
        const Vec3 v(u.x, u.y, 1.0);
        rays.push_back(v * (1.0 / v.length()));
    }
    return rays;
}

// A fit functor as the solver's residuals, answering a call at the point of
// its previous call from memory: the forward-difference Jacobian starts with
// the residuals at x, which the solver's accepted step (or its start) has
// just evaluated there. The functor's per-dot state is left as its last
// evaluation made it.
template <class Functor>
class RememberingResiduals : public LeastSquares::Problem {
public:
    // Keeps a reference to the functor, which must outlive this object, but copies of x and fvec.
    // The two must belong together, because the first call at x is answered with fvec unchecked.
    RememberingResiduals(const Functor& functor, const Eigen::VectorXd& x, const Eigen::VectorXd& fvec)
        : m_functor(functor), m_x(x), m_fvec(fvec)
    {
    }
    int parameters() const override { return m_functor.inputs(); }
    int residuals() const override { return m_functor.values(); }
    bool evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const override
    {
        // The sizes are compared first because Eigen requires equal sizes for the comparison of
        // the coefficients. Only an exactly equal point counts, so the tiny steps of the forward
        // differences do reach the functor.
        if (x.size() == m_x.size() && x == m_x) {
            fvec = m_fvec;
            return true;
        }
        const int result = m_functor(x, fvec);
        m_x = x;
        m_fvec = fvec;
        return result >= 0;
    }

private:
    const Functor& m_functor;
    mutable Eigen::VectorXd m_x, m_fvec;
};

// One fit of a functor from zero corrections (`fvec0` its residuals there);
// `x`, the solver's final residuals, QR factor and permutation, and the
// evaluation count out.
template <class Functor>
LeastSquares::Summary solve(const Functor& functor, const Eigen::VectorXd& fvec0, double tolerance, Eigen::VectorXd& x,
                            LeastSquares::FinalJacobian& final)
{
    // x must still be the point where fvec0 was evaluated; the solver then overwrites x with its
    // result, while the wrapper works on its own copies.
    RememberingResiduals<Functor> residuals(functor, x, fvec0);
    LeastSquares::Options options;
    options.functionTolerance = tolerance;
    options.parameterTolerance = tolerance;
    return LeastSquares::solve(residuals, x, options, &final);
}

} // namespace

// The log is taken from m_data, this object's own copy of the record, so m_data has to be
// declared, and thereby initialised, before m_log.
InFieldOptimization::InFieldOptimization(VgCaptureCalibration calibration, const InFieldCalibrationDataAll& data,
                                         const String& logFilePath, const String& deviceId, bool includeDots,
                                         SmartPtr<Tamv6m2p4i30t0::Video> video, bool optimizeProjector, bool fitXSymmRotation,
                                         bool fitYSymmRotation)
    : m_data(data), m_optimizedCalib(std::move(calibration)), m_log(m_data.getAttrContainer(includeDots)),
      m_video(std::move(video)), m_optimizeProjector(optimizeProjector), m_fitXSymmRotation(fitXSymmRotation),
      m_fitYSymmRotation(fitYSymmRotation)
{
    if (!m_log || !m_log->steps())
        throw std::runtime_error("in-field optimisation: the capture record gave no run container to log the fit in");
    m_log->deviceId(deviceId);
    m_log->date(KyrTime::formatLocal(KyrTime::systemClock()(), "%Y-%m-%d %H:%M:%S"));
    // The claim comes last: if anything above throws, the destructor does not run, and a name
    // claimed earlier would stay held until the process ends.
    m_logFilePath = LogFileClaims::instance().claim(logFilePath);
}

// Claims a new name derived from the other object's actual file: a copy of the holder of "fit.xml"
// gets "fit-2.xml" if that is free. The evaluation count is not taken over and starts at 0.
InFieldOptimization::InFieldOptimization(const InFieldOptimization& other)
    : m_data(other.m_data), m_optimizedCalib(other.m_optimizedCalib), m_log(other.m_log), m_video(other.m_video),
      m_logFilePath(LogFileClaims::instance().claim(other.m_logFilePath)), m_optimizeProjector(other.m_optimizeProjector),
      m_fitXSymmRotation(other.m_fitXSymmRotation), m_fitYSymmRotation(other.m_fitYSymmRotation)
{
}

// Frees the name for later objects; the file itself stays on disk.
InFieldOptimization::~InFieldOptimization()
{
    LogFileClaims::instance().release(m_logFilePath);
}

std::vector<InFieldFitHelper::FrameFitData> InFieldOptimization::getNextFitData() const
{
    std::vector<FrameFitData> out;
    out.reserve(m_data.frames.size());
    for (const auto& [key, r] : m_data.frames) {
        checkDotLists(r, key);
        FrameFitData f;
        // The record's pose is inverted here, so trafo leads from the camera side to the board,
        // and its translation is the origin of the camera side seen from the board. drawResult
        // inverts it again to go back.
        f.trafo = InFieldFitHelper::cvTrafoToQuarnTrafo(r.rvec, r.tvec).affineInverse();
        // A frame without dots needs no sensors and gets no rays, but it is still added to the
        // output, so the per-frame lists in the step record keep an entry for it.
        if (!r.dots0.empty()) {
            const auto& cam0 = sensorOf(m_optimizedCalib, VgCaptureCalibration::kIr0);
            const auto& cam1 = sensorOf(m_optimizedCalib, VgCaptureCalibration::kIr1);
            const auto& proj = sensorOf(m_optimizedCalib, VgCaptureCalibration::kProjector);
            std::vector<cv::Point2f> p0, p1;
            std::vector<cv::Point2d> d0, d1, dp;
            for (std::size_t k = 0; k < r.dots0.size(); ++k) {
                p0.emplace_back(r.dots0[k][0], r.dots0[k][1]);
                p1.emplace_back(r.dots1[k][0], r.dots1[k][1]);
                d0.emplace_back(r.dots0[k][0], r.dots0[k][1]);
                d1.emplace_back(r.dots1[k][0], r.dots1[k][1]);
                dp.emplace_back(r.dotsProj[k][0], r.dotsProj[k][1]);
            }
            std::vector<cv::Point3f> x;
            // The dots are triangulated with the current calibration first, because
            // undistortPoints is given a 3-D point for each pixel. All three sensors get the same
            // list, in dot order.
            cam0.stereoIntersect(cam1, p0, p1, x, nullptr, false);
            const std::vector<cv::Point3d> depths(x.begin(), x.end());
            std::vector<cv::Point2d> u0, u1, up;
            cam0.undistortPoints(d0, u0, depths);
            cam1.undistortPoints(d1, u1, depths);
            proj.undistortPoints(dp, up, depths);
            f.rays0 = unitRays(u0);
            f.rays1 = unitRays(u1);
            f.raysProj = unitRays(up);
        }
        // The whole frame goes along because the projector fit compares its projections with the
        // measured dotsProj in it.
        f.frame = r;
        f.frameIndex = r.frameIndex;
        f.wavelengthScale = r.wavelengthCompInfo.scale;
        f.poseRMS = r.poseRMS;
        out.push_back(std::move(f));
    }
    return out;
}

// The modifiers are built on the address of m_optimizedCalib, so they are meant for use while this
// object lives. The result is a list with one combiner, which makes step run a single joint fit.
// With both flags off the combiner has no members, and step rejects it for having no parameter.
InFieldOptimization::Modifiers InFieldOptimization::getConverters() const
{
    ParameterToModifiedCalib::Points3 boardPoints;
    for (const auto& [id, p] : m_data.boardMarkers) boardPoints.push_back(p);
    Modifiers members;
    if (m_fitYSymmRotation) members.emplace_back(new YSymmRotation(&m_optimizedCalib, boardPoints));
    if (m_fitXSymmRotation) members.emplace_back(new XSymmRotation(&m_optimizedCalib));
    return {SmartPtr<ParameterToModifiedCalib>(new ParameterModifierCombiner(&m_optimizedCalib, boardPoints, members))};
}

int InFieldOptimization::getPtsInsideContour(const std::vector<cv::Point2f>& points, const std::vector<cv::Point>& contour,
                                             std::vector<int>& indices)
{
    indices.clear();
    // pointPolygonTest without distance gives a positive value inside, 0 on the edge and a
    // negative value outside, so points on the contour itself are left out.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (cv::pointPolygonTest(contour, points[i], false) > 0) indices.push_back(static_cast<int>(i));
    return static_cast<int>(indices.size());
}

// Equality is refused too, since the variance divides by values - inputs: 6 residuals for 6
// parameters would divide by 0, while 7 leave one degree of freedom.
void InFieldOptimization::requireDegreesOfFreedom(int values, int inputs)
{
    if (values <= inputs)
        throw std::domain_error("in-field optimisation: " + std::to_string(values) + " residuals for " +
                                std::to_string(inputs) + " parameters leave no degree of freedom for a standard deviation");
}

Eigen::VectorXd InFieldOptimization::standardDeviations(const Eigen::MatrixXd& qrFactor, const Eigen::VectorXi& permutation,
                                                        const Eigen::VectorXd& fvec, int values, int inputs)
{
    requireDegreesOfFreedom(values, inputs);
    // The residual variance: a squared norm of 8 from 10 residuals and 2 parameters gives 8 / 8 =
    // 1.
    const double s2 = fvec.squaredNorm() / static_cast<double>(values - inputs);
    // R sits in the upper triangle of the leading square block. It is copied because covar
    // overwrites its argument with the covariance matrix.
    Eigen::MatrixXd r = qrFactor.topLeftCorner(inputs, inputs);
    // covar also undoes the column pivoting, so r(i, i) belongs to parameter i afterwards.
    // Directions whose diagonal element in R falls below the tolerance relative to the first get
    // covariance 0, so a deviation of 0 can also mean that the dots do not determine the
    // parameter.
    Eigen::internal::covar(r, permutation, std::sqrt(std::numeric_limits<double>::epsilon()));
    Eigen::VectorXd s(inputs);
    for (int i = 0; i < inputs; ++i) s[i] = std::sqrt(r(i, i) * s2);
    return s;
}

// Running out of evaluations is not treated as a failure here; step logs it and goes on with the
// parameters reached.
void InFieldOptimization::checkSolverStatus(LeastSquares::Termination termination, const char* fit)
{
    if (LeastSquares::failed(termination))
        throw std::runtime_error(std::string("in-field optimisation: the ") + fit + " failed (" +
                                 LeastSquares::terminationText(termination) + ")");
}

// Can be const because it changes the log behind the pointer and not this object. The file is
// untouched until writeLog runs.
void InFieldOptimization::appendStep(SmartPtr<InfieldCalibrationOptimizationStep> record) const
{
    m_log->steps()->addField(record, String(), 16);
}

bool InFieldOptimization::optimize()
{
    // Built before the dots are counted, so dot lists of unequal length throw even when there are
    // too few dots for a fit.
    const std::vector<FrameFitData> fitData = getNextFitData();
    int dots = 0;
    for (const auto& f : fitData) dots += f.dotCount();
    // The limit is for the sum over all frames: three frames with 3 dots each give 9 and no fit,
    // one frame with 10 is enough.
    if (dots < kMinDots) return false;

    std::vector<int> ignored;
    StdDevs cameraDevs, projectorDevs;
    std::vector<FrameFitData> result;
    if (!m_optimizeProjector) {
        step(getConverters(), fitData, OptimizeCameras, result, cameraDevs, ignored);
    } else {
        const Modifiers modifiers{SmartPtr<ParameterToModifiedCalib>(new ProjectorModifier(&m_optimizedCalib))};
        step(modifiers, fitData, OptimizeProjector, result, projectorDevs, ignored);
    }
    // Only a camera fit with a video fills result; after a projector fit it is empty and nothing
    // is drawn.
    drawResult(result);

    SmartPtr<InfieldCalibrationOptimizationStep> accumulated(new InfieldCalibrationOptimizationStep());
    accumulated->init();
    // The sum is formed before the two summary records are appended. Otherwise the standard
    // deviations would be added to the corrections, and the list would change while it is being
    // walked. Children of another type are skipped.
    for (const auto& field : m_log->steps()->fields()) {
        const auto* child = dynamic_cast<const InfieldCalibrationOptimizationStep*>(field.container.get());
        if (!child) continue;
        // Adds attribute by attribute: two step records with 0.5 and 0.25 under the same token
        // raise the total by 0.75.
        for (std::uint32_t t = 1; t <= 18; ++t)
            Tam::DeclaredAttr::set<double>(*accumulated, t,
                                           Tam::DeclaredAttr::get<double>(*child, t) +
                                               Tam::DeclaredAttr::get<double>(*accumulated, t));
    }
    accumulated->setName(String(L"Accumulated"), 0);
    appendStep(accumulated);

    SmartPtr<InfieldCalibrationOptimizationStep> deviations(new InfieldCalibrationOptimizationStep());
    deviations->init();
    // Only one fit has run, so one of the two maps is empty and adds nothing. The parameter's enum
    // value serves directly as the attribute token, as it does in step.
    for (const StdDevs* devs : {&cameraDevs, &projectorDevs})
        for (const auto& [parameter, valueAndDeviation] : *devs)
            Tam::DeclaredAttr::set<double>(*deviations, static_cast<std::uint32_t>(parameter), valueAndDeviation.second);
    deviations->setName(String(L"StandardDeviations"), 0);
    appendStep(deviations);

    // step has already written the file, but without the two records appended since.
    writeLog();
    return true;
}

// Fits each modifier in turn and returns the sum of the norms of the fitted parameter vectors.
// stdDevs is replaced, while ignoredResiduals is read and extended. Nothing is stored in the
// calibration until the solver's status and the deviations have been dealt with, so a failing fit
// leaves that modifier's sensors as they were.
double InFieldOptimization::step(const Modifiers& modifiers, const std::vector<FrameFitData>& fitData,
                                 Optimizations optimization, std::vector<FrameFitData>& result, StdDevs& stdDevs,
                                 std::vector<int>& ignoredResiduals)
{
    stdDevs.clear();
    SmartPtr<InfieldCalibrationOptimizationStep> record(new InfieldCalibrationOptimizationStep());
    record->init();

    int total = 0;
    KyrInfield::Points2 perFrame;
    KyrInfield::Doubles distances, wavelengthScales, poseRMS;
    KyrInfield::Ints frameIndices;
    for (const auto& f : fitData) {
        const double d = translationOf(f.trafo).length();
        total += f.dotCount();
        perFrame.push_back({d, static_cast<double>(f.dotCount())});
        distances.push_back(d);
        frameIndices.push_back(f.frameIndex);
        wavelengthScales.push_back(f.wavelengthScale);
        poseRMS.push_back(f.poseRMS);
    }
    // Four ignored residuals count as one dot: 100 dots with 8 ignored residuals are recorded as
    // 98. Only residuals ignored before this call are counted.
    record->totalNumberTriangulatedPts(total - static_cast<int>(ignoredResiduals.size()) / 4);
    record->numberTriangulatedPts(perFrame);

    KyrInfield::Doubles rmsBefore, rmsAfter;
    double sum = 0.0;
    const bool cameras = optimization == OptimizeCameras;
    for (const auto& m : modifiers) {
        const int n = m->getNumParameters();
        if (n <= 0)
            throw std::invalid_argument(cameras ? "in-field optimisation: the camera fit has no parameter to fit "
                                                  "(both rotation flags are off)"
                                                : "in-field optimisation: the projector fit has no parameter to fit");
        // The parameters are corrections to the current calibration, so zero means unchanged, and
        // the first evaluation measures the calibration as it stands.
        Eigen::VectorXd x = Eigen::VectorXd::Zero(n), f;
        LeastSquares::FinalJacobian final;
        LeastSquares::Summary summary;
        int values = 0, inputs = 0;
        // The residual norm before, the fit from zero corrections, the norm after.
        const auto fit = [&](const auto& functor, double tolerance, const char* name, const auto& afterSolve) {
            values = functor.values(), inputs = functor.inputs();
            // Checked before any evaluation, so a fit whose deviations could not be computed stops
            // before the solver is run.
            requireDegreesOfFreedom(values, inputs);
            f.resize(values);
            // This evaluation serves twice: its norm is the value before the fit, and solve hands
            // f to the wrapper as the answer to the first call at x. The norm is not divided by
            // the number of residuals, so 3 and 4 give 5.
            functor(x, f);
            rmsBefore.push_back(f.norm());
            summary = solve(functor, f, tolerance, x, final);
            m_lastEvaluations = summary.evaluations;
            // Has to come before the results are used, since x and the QR factor of a failed solve
            // mean nothing.
            checkSolverStatus(summary.termination, name);
            afterSolve();
            // The solver's residuals are those at x; the drawn per-dot results
            // need the functor evaluated there.
            if (m_video) {
                functor(x, f);
                rmsAfter.push_back(f.norm());
            } else {
                rmsAfter.push_back(final.residuals.norm());
            }
        };
        if (cameras) {
            const InFieldOptimPlaneBasedFit functor(fitData, m, ignoredResiduals);
            fit(functor, kCameraTolerance, "camera fit", [&] {
                const std::vector<int> more = functor.getResidualsToIgnore(x);
                ignoredResiduals.insert(ignoredResiduals.end(), more.begin(), more.end());
            });
            // Copied while the functor still exists. The evaluation after the solve has set its
            // per-dot errors and points to those at the final x.
            if (m_video) result = functor.getFitData();
        } else {
            // The temporary functor lives until the end of this statement, which covers the solve
            // and the evaluation after it.
            fit(ProjectorOptimization(fitData, m), kProjectorTolerance, "projector fit", [] {});
        }
        if (summary.termination == LeastSquares::Termination::MaxEvaluations)
            KYR_LOG(2, L"The in-field fit used its %d evaluations without converging; its last parameters are applied.", 400);
        // Uses the solver's own residuals, because without a video f still holds those from before
        // the fit.
        const Eigen::VectorXd s = standardDeviations(final.qrFactor, final.permutation, final.residuals, values, inputs);

        // The corrected sensors are collected in a separate map while the calibration the
        // modifiers were built on is still unchanged. They are stored at the end of the loop body,
        // when nothing more is computed from x.
        const ParameterToModifiedCalib::SensorMap calibs = m->getModifiedCalibs(x);
        const std::vector<InFieldFitHelper::FitParameters> params = m->getFitParameters();
        for (int i = 0; i < n && i < static_cast<int>(params.size()); ++i) {
            Tam::DeclaredAttr::set<double>(*record, static_cast<std::uint32_t>(params[i]), x[i]);
            stdDevs[params[i]] = {x[i], s[i]};
        }
        sum += x.norm();
        for (const auto& [key, sensor] : calibs) m_optimizedCalib.setCameraCalibration(key, sensor);
    }

    record->distance(distances);
    record->frameIndices(frameIndices);
    record->wavelengthScales(wavelengthScales);
    record->poseRMS(poseRMS);
    record->rmsBefore(rmsBefore);
    record->rmsAfter(rmsAfter);
    // The record is complete at this point and must be in the log before writeLog, which writes
    // whatever the log holds.
    appendStep(record);
    writeLog();
    return sum;
}

// Draws only for frames that have an image and a matching fit result; a calibration without a
// colour sensor draws nothing and raises no error.
void InFieldOptimization::drawResult(const std::vector<FrameFitData>& result) const
{
    if (!m_video || result.empty()) return;
    const auto colour = m_optimizedCalib.calibration(VgCaptureCalibration::kColor);
    if (!colour) return;
    for (const auto& [key, r] : m_data.frames) {
        const Vec3 t = translationOf(InFieldFitHelper::cvTrafoToQuarnTrafo(r.rvec, r.tvec).affineInverse());
        const FrameFitData* best = nullptr;
        double bestDistance = std::numeric_limits<double>::infinity();
        // Results are matched to frames by position, taking the nearest translation. If all
        // distances are NaN, no comparison succeeds and best stays null.
        for (const auto& e : result) {
            const Vec3 d = translationOf(e.trafo) - t;
            if (d.dot(d) < bestDistance) bestDistance = d.dot(d), best = &e;
        }
        // bestDistance is a squared distance. An offset of 0.002 gives 0.000004, scaled 0.4, which
        // rounds to 0 and matches; 0.003 gives 0.9, which rounds to 1, and the frame is skipped.
        if (!best || KyrInfield::nint(bestDistance * 100000.0) != 0 || r.image.empty()) continue;
        const Mat4 toCamera = best->trafo.affineInverse();
        std::vector<cv::Point3f> points;
        for (const Vec3& p : best->points) {
            const Vec3 c = toCamera.transform(p);
            points.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z));
        }
        std::vector<cv::Point2f> q;
        colour->projectPoints(points, q, true, false);
        // Copying a cv::Mat shares its pixels, so without clone the lines would be drawn into the
        // image kept in m_data.
        cv::Mat image = r.image.clone();
        for (std::size_t k = 0; k < best->rays0.size() && k < q.size(); ++k) {
            const cv::Point2f e0(static_cast<float>(best->errors0[k].x), static_cast<float>(best->errors0[k].y));
            const cv::Point2f e1(static_cast<float>(best->errors1[k].x), static_cast<float>(best->errors1[k].y));
            cv::line(image, q[k], q[k] + 10000.0f * e0, cv::Scalar(0, 0, 255), 1, cv::LINE_8, 0);
            cv::line(image, q[k], q[k] + 10000.0f * e1, cv::Scalar(255, 0, 0), 1, cv::LINE_8, 0);
        }
        m_video->updatePicture(image, true);
    }
}

// A failed write is only logged, so the fitted calibration stays available to the caller.
void InFieldOptimization::writeLog() const
{
    if (m_logFilePath.isEmpty() || !m_log) return;
    std::string message;
    if (Tam::writeModelFile(*m_log, std::filesystem::path(m_logFilePath.wstr()), Tam::ModelFormat::Plain, &message) != 0)
        KYR_LOG(2, L"The in-field optimisation log was not written: %s", String::fromUtf8(message).c_str());
}
