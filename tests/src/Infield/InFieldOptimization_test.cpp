// The in-field optimisation on the simulator's board observations: the fits
// start from a calibration with injected errors and are scored against the
// rig's truth; the step log, the residual layout, the standard deviations
// (against cminpack's covariance on the same residuals) and the guarded
// failures.
#include "src/Infield/InFieldOptimization.h"
#include "src/Infield/InFieldOptimizationFit.h"

#include "src/DataStructures/DeclaredAttr.h"

#include "TamLib/ArrayContainer.h"
#include "TamLib/BitmapPS.h"
#include "TamLib/ModelFormat.h"
#include "tests/support/InfieldCapture.h"
#include "tests/support/ScratchFolder.h"

#include <cminpack-1/cminpack.h>
#include <gtest/gtest.h>
#include <unsupported/Eigen/NonLinearOptimization>

#include <cmath>
#include <filesystem>
#include <thread>

namespace {

using namespace infield_test;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
namespace fs = std::filesystem;

// The injected errors (radians, metres).
constexpr double kY = 0.4e-3, kX = -0.3e-3;

// The twelve frames are simulated on the first call and handed out by const reference, so a test
// that wants to change dots or frames has to make its own list.
const std::vector<sim::InfieldObservedFrame>& d1()
{
    static const auto frames = sim::observeInfieldBoard(rigTruth(), plan(12, 1500));
    return frames;
}

// Lists the log's steps in the order they were written. The raw pointers own nothing and stay
// usable only while the optimisation and its log live. A field of another type gives a null entry
// instead of an error, so callers check the entries before reading them.
std::vector<InfieldCalibrationOptimizationStep*> steps(const InFieldOptimization& o)
{
    std::vector<InfieldCalibrationOptimizationStep*> out;
    for (const auto& f : o.getLog()->steps()->fields())
        out.push_back(dynamic_cast<InfieldCalibrationOptimizationStep*>(f.container.get()));
    return out;
}

// Reads one step value by its number. In these tests 1 is the y rotation, 3 the x rotation, and
// 13, 14, 16, 17 and 18 are the projector's pose values.
double token(const InfieldCalibrationOptimizationStep& s, std::uint32_t t) { return Tam::DeclaredAttr::get<double>(s, t); }

} // namespace

// Turns both cameras by known angles, runs the camera fit and checks it from three sides: the
// fitted calibration against the truth, the logged parameters against the injected angles, and the
// log file read back from disk.
TEST(InFieldOptimization, CameraFitRecoversTheInjectedRotations)
{
    scratch_test::ScratchFolder scratch("infieldcams");
    // std::to_string prints six decimals, so kY becomes "0.000400" and kX "-0.000300" without
    // loss. An angle finer than 1e-6 rad would be rounded here and no longer match the constant it
    // is compared with below.
    const VgCaptureCalibration start = perturbed({"ySymmRotation=" + std::to_string(kY), "xSymmRotation=" + std::to_string(kX)});
    const VgCaptureCalibration truth = trueCalibration();
    const fs::path logFile = scratch.path() / "InfieldCalibAll.log";
    // The flag after the empty video argument chooses what is fitted: false for the two cameras,
    // true for the projector. The last two flags switch the camera rotations on.
    InFieldOptimization o(start, captureRecord(d1()), String(logFile.wstring()), String(L"OV-1B000042"), false, {}, false,
                          true, true);
    EXPECT_FALSE(fs::exists(logFile)) << "construction writes nothing";
    ASSERT_TRUE(o.optimize());

    const VgCaptureCalibration fitted = o.getOptimizedCalib();
    for (int channel : {20, 21}) {
        const double before = rotationError(*start.calibration(channel), *truth.calibration(channel));
        const double after = rotationError(*fitted.calibration(channel), *truth.calibration(channel));
        std::printf("camera %d: orientation error %.2f urad before, %.2f urad after\n", channel, 1e6 * before, 1e6 * after);
        // Turns of 0.4 and 0.3 mrad about x and y combine to about hypot(0.4, 0.3) = 0.5 mrad. The
        // lower bound makes sure the error really reached each camera; without it the check after
        // the fit could pass on a start that was already right.
        EXPECT_GT(before, 0.45e-3);
        EXPECT_LT(after, 0.02e-3) << "camera " << channel;
        const double moved = cv::norm(fitted.calibration(channel)->center() - truth.calibration(channel)->center());
        std::printf("camera %d: centre %.4f mm from the truth\n", channel, 1e3 * moved);
    }
    // Compares the pointers, not the values: the fitted calibration has to hold the same projector
    // object as the start, and an equal copy would fail.
    EXPECT_EQ(fitted.calibration(31), start.calibration(31)) << "the camera fit leaves the projector";

    const auto s = steps(o);
    ASSERT_EQ(s.size(), 3u);
    // Entries are null if a field is not an optimisation step, so this has to stop the test before
    // the steps are dereferenced.
    ASSERT_TRUE(s[0] && s[1] && s[2]);
    EXPECT_EQ(s[0]->getName(), String(L"InfieldCalibrationOptimizationStep"));
    EXPECT_EQ(s[1]->getName(), String(L"Accumulated"));
    EXPECT_EQ(s[2]->getName(), String(L"StandardDeviations"));
    // The fitted parameters undo the injected turns (the simulator drifts the
    // cameras as the modifiers turn them, so the correction is minus the drift).
    std::printf("fitted y %.5f mrad (injected %.5f), x %.5f mrad (injected %.5f)\n", 1e3 * token(*s[0], 1), 1e3 * kY,
                1e3 * token(*s[0], 3), 1e3 * kX);
    EXPECT_NEAR(token(*s[0], 1), -kY, 0.02e-3);
    EXPECT_NEAR(token(*s[0], 3), -kX, 0.02e-3);
    // Only one fit ran, so the accumulated values equal those of the fit step exactly. Parameters
    // that were not fitted must be exactly 0 in both the values and the deviations, not merely
    // small.
    for (std::uint32_t t = 1; t <= 18; ++t) {
        EXPECT_EQ(token(*s[1], t), token(*s[0], t)) << "Accumulated token " << t;
        if (t != 1 && t != 3) {
            EXPECT_EQ(token(*s[0], t), 0.0) << t;
            EXPECT_EQ(token(*s[2], t), 0.0) << t;
        }
    }
    EXPECT_GT(token(*s[2], 1), 0.0);
    EXPECT_GT(token(*s[2], 3), 0.0);
    ASSERT_EQ(s[0]->rmsBefore().size(), 1u);
    ASSERT_EQ(s[0]->rmsAfter().size(), 1u);
    std::printf("rms %.6g before, %.6g after (ratio %.1f)\n", s[0]->rmsBefore()[0], s[0]->rmsAfter()[0],
                s[0]->rmsBefore()[0] / s[0]->rmsAfter()[0]);
    EXPECT_LT(s[0]->rmsAfter()[0], s[0]->rmsBefore()[0] / 5);
    EXPECT_EQ(s[0]->distance().size(), 12u);
    // Frames are logged under the numbers 3 + 10 k, here 3 to 113, and not under their positions 0
    // to 11.
    EXPECT_EQ(s[0]->frameIndices(), (KyrInfield::Ints{3, 13, 23, 33, 43, 53, 63, 73, 83, 93, 103, 113}));
    EXPECT_EQ(s[0]->poseRMS().size(), 12u);
    EXPECT_EQ(s[0]->wavelengthScales(), KyrInfield::Doubles(12, 1.0));
    int dots = 0;
    for (const auto& f : d1()) dots += static_cast<int>(f.dots.size());
    EXPECT_EQ(s[0]->totalNumberTriangulatedPts(), dots);
    // The reference length runs from the device origin while the logged one runs from camera 20,
    // hence the wide tolerance of 0.2 m. It catches a wrong unit or a wrong frame, not a small
    // error.
    EXPECT_NEAR(s[0]->distance()[0], cv::norm(d1()[0].boardToDevice.t), 0.2) << "board origin to camera 20";
    EXPECT_EQ(o.getLog()->deviceId(), String(L"OV-1B000042"));
    EXPECT_FALSE(o.getLog()->date().isEmpty());

    // The file holds the final log.
    ASSERT_TRUE(fs::exists(logFile));
    SmartPtr<InFieldCalibrationDataAllCont> read(new InFieldCalibrationDataAllCont());
    // The container is set up for reading before the file is loaded into it; readModelFile then
    // returns 0 on success and otherwise explains itself in the message.
    read->init(Tam::CreateType::Read);
    std::string message;
    ASSERT_EQ(Tam::readModelFile(*read, logFile, Tam::ModelFormat::Plain, &message), 0) << message;
    ASSERT_TRUE(read->steps());
    EXPECT_EQ(read->steps()->size(), 3u);
}

// Displaces only the projector and fits it with the cameras held fixed. The pose is scored against
// the truth, then the log is checked for exactly the parameters this fit may change.
TEST(InFieldOptimization, ProjectorFitRecoversThePose)
{
    // Five values, one for each parameter of the projector fit.
    const VgCaptureCalibration start = perturbed({"projectorPose=0.0005,-0.0003,0.0002,0.0002,-0.0001"});
    const VgCaptureCalibration truth = trueCalibration();
    InFieldOptimization o(start, captureRecord(d1()), String(), String(L"OV-1"), false, {}, true, true, true);
    ASSERT_TRUE(o.optimize());
    const auto fitted = o.getOptimizedCalib().calibration(31);
    const double before = rotationError(*start.calibration(31), *truth.calibration(31));
    const double after = rotationError(*fitted, *truth.calibration(31));
    const cv::Vec3d offBefore = start.calibration(31)->center() - truth.calibration(31)->center();
    const cv::Vec3d offAfter = fitted->center() - truth.calibration(31)->center();
    std::printf("projector: orientation %.2f -> %.2f urad; centre (%.4f %.4f %.4f) -> (%.4f %.4f %.4f) mm\n", 1e6 * before,
                1e6 * after, 1e3 * offBefore[0], 1e3 * offBefore[1], 1e3 * offBefore[2], 1e3 * offAfter[0],
                1e3 * offAfter[1], 1e3 * offAfter[2]);
    EXPECT_LT(after, 0.02e-3);
    // Only x and y of the centre are bounded. A shift along the projector's axis is not a fitted
    // parameter, so z is printed but not judged.
    EXPECT_LT(std::hypot(offAfter[0], offAfter[1]), 0.02e-3) << "the fit moves the projector across its axis only";
    for (int channel : {20, 21}) EXPECT_EQ(o.getOptimizedCalib().calibration(channel), start.calibration(channel));

    const auto s = steps(o);
    ASSERT_EQ(s.size(), 3u);
    for (std::uint32_t t = 1; t <= 18; ++t) {
        // Token 15 is missing on purpose from the run 13 to 18: it is not fitted and must stay 0,
        // as must the camera tokens 1 to 12.
        const bool fittedToken = t == 13 || t == 14 || t == 16 || t == 17 || t == 18;
        // Comparing two booleans checks both directions at once: a fitted token has to differ from
        // 0 and any other has to be exactly 0.
        EXPECT_EQ(token(*s[0], t) != 0.0, fittedToken) << t;
        EXPECT_EQ(token(*s[2], t) > 0.0, fittedToken) << t;
    }
    std::printf("projector rms %.6g before, %.6g after\n", s[0]->rmsBefore()[0], s[0]->rmsAfter()[0]);
    for (std::uint32_t t : {16u, 17u, 18u, 13u, 14u})
        std::printf("  token %u: %.6g +- %.3g\n", t, token(*s[0], t), token(*s[2], t));
    EXPECT_LT(s[0]->rmsAfter()[0], s[0]->rmsBefore()[0] / 5);
}

// Pins the smallest number of dots a fit accepts, counted over all frames together: 5 + 4 + 0 = 9
// is refused, 5 + 5 + 0 = 10 is fitted.
TEST(InFieldOptimization, NineDotsAreTooFewAndTenAreEnough)
{
    scratch_test::ScratchFolder scratch("infieldfew");
    auto frames = sim::observeInfieldBoard(rigTruth(), plan(2, 5));
    // An empty third frame still counts in the per-frame lists.
    frames.push_back(frames[0]);
    frames.back().dots.clear();
    // The second frame goes from five dots to four, which brings the total to nine.
    frames[1].dots.resize(4);
    const VgCaptureCalibration start = perturbed({"ySymmRotation=0.0004"});
    const fs::path file = scratch.path() / "few.log";
    InFieldOptimization nine(start, captureRecord(frames), String(file.wstring()), String(L"d"), false, {}, false, true, true);
    // Too few dots is reported by returning false, not by an exception. The refused fit leaves no
    // trace: no log step, no file, and the calibration still holds the start's own camera object.
    EXPECT_FALSE(nine.optimize());
    EXPECT_EQ(nine.getLog()->steps()->size(), 0u);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(nine.getOptimizedCalib().calibration(20), start.calibration(20));

    // Observing the same plan again gives the second frame its five dots back; the empty third
    // frame stays in the list.
    frames[1].dots = sim::observeInfieldBoard(rigTruth(), plan(2, 5))[1].dots;
    InFieldOptimization ten(start, captureRecord(frames), String(file.wstring()), String(L"d"), false, {}, false, true, true);
    ASSERT_TRUE(ten.optimize());
    const auto s = steps(ten);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0]->distance().size(), 3u);
    EXPECT_EQ(s[0]->numberTriangulatedPts().size(), 3u);
    // The dot count of a frame is stored in y, and the frame without dots keeps its entry with a
    // count of 0.
    EXPECT_EQ(s[0]->numberTriangulatedPts()[2].y, 0.0);
    EXPECT_EQ(s[0]->totalNumberTriangulatedPts(), 10);
}

// Fixes the order of the residual vector: blocks of equal size, one per dot, running through the
// frames in order and skipping nothing but frames without dots. The ignored indices and the
// per-dot errors both depend on this order.
TEST(InFieldOptimization, ResidualLayoutAndIgnoredResiduals)
{
    auto frames = sim::observeInfieldBoard(rigTruth(), plan(2, 3));
    // Puts an empty frame between the two filled ones, so dots 0 to 2 lie in frame 0 and dots 3 to
    // 5 in frame 2. A layout that mixed up frame index and dot count would show here.
    frames.insert(frames.begin() + 1, frames[0]);
    frames[1].dots.clear();
    const VgCaptureCalibration c = perturbed({"xSymmRotation=0.001", "ySymmRotation=0.001"});
    InFieldOptimization o(c, captureRecord(frames), String(), String(), false, {}, false, true, true);
    const auto data = o.getNextFitData();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_TRUE(data[1].rays0.empty());

    // A ray-ray modifier: every block is its error, then three zeros.
    SmartPtr<ParameterToModifiedCalib> x(new XSymmRotation(&c));
    // The list holds indices of single residuals, not of dots. Index 4 is the first residual of
    // dot 1, since 4 * 1 + 0 = 4, and evaluation has to set it to 0 while the vector keeps its
    // length of 24.
    const InFieldOptimPlaneBasedFit rays(data, x, {4});
    ASSERT_EQ(rays.values(), 4 * 6);
    ASSERT_EQ(rays.inputs(), 1);
    Eigen::VectorXd f(rays.values());
    rays(Eigen::VectorXd::Zero(1), f);
    for (int k = 0; k < 6; ++k) {
        if (k == 1) EXPECT_EQ(f[4], 0.0) << "ignored";
        else EXPECT_GT(f[4 * k], 0.0) << k;
        for (int j = 1; j < 4; ++j) EXPECT_EQ(f[4 * k + j], 0.0);
    }
    // Image residuals: |e0| twice, |e1| twice, with the per-dot results.
    SmartPtr<ParameterToModifiedCalib> y(new YSymmRotation(&c, {}));
    const InFieldOptimPlaneBasedFit image(data, y, {});
    image(Eigen::VectorXd::Zero(1), f);
    // Fetched after the evaluation above, so that the per-dot errors belong to the same parameters
    // as the residuals in f.
    const auto result = image.getFitData();
    for (int k = 0; k < 6; ++k) {
        // Maps the running dot number to frame and dot: k = 4 gives frame 2, dot 1, whose
        // residuals start at f[16].
        const auto& frame = result[k < 3 ? 0 : 2];
        const int dot = k % 3;
        const double e0 = std::hypot(frame.errors0[dot].x, frame.errors0[dot].y);
        const double e1 = std::hypot(frame.errors1[dot].x, frame.errors1[dot].y);
        EXPECT_GT(e0, 0.0);
        EXPECT_DOUBLE_EQ(f[4 * k], e0);
        EXPECT_DOUBLE_EQ(f[4 * k + 1], e0);
        EXPECT_DOUBLE_EQ(f[4 * k + 2], e1);
        EXPECT_DOUBLE_EQ(f[4 * k + 3], e1);
        EXPECT_NEAR(frame.points[dot].z, 0.0, 1e-12) << "the foot point on the board";
    }
    EXPECT_TRUE(result[1].errors0.empty());
    EXPECT_TRUE(image.getResidualsToIgnore(Eigen::VectorXd::Zero(1)).empty());
    // The chain: two errors per dot, eight residuals.
    EXPECT_EQ(InFieldOptimPlaneBasedFit(data, o.getConverters()[0], {}).values(), 8 * 6);
    // No data is a valid input with no residuals, whereas a missing modifier is refused on
    // construction.
    EXPECT_EQ(InFieldOptimPlaneBasedFit({}, x, {}).values(), 0);
    EXPECT_THROW(InFieldOptimPlaneBasedFit(data, {}, {}), std::invalid_argument);

    // Projector residuals: the triangulated points do not move with the projector.
    SmartPtr<ParameterToModifiedCalib> p(new ProjectorModifier(&c));
    const ProjectorOptimization projector(data, p);
    // Two residuals for each of the six dots.
    EXPECT_EQ(projector.values(), 12);
    Eigen::VectorXd a(12), b(12), shift(5);
    // Only the fourth parameter changes. As the triangulated points stay put, the difference
    // between a and b comes from the projector alone.
    shift << 0, 0, 0, 0.001, 0;
    projector(Eigen::VectorXd::Zero(5), a);
    projector(shift, b);
    EXPECT_GT((a - b).norm(), 0.0);
    EXPECT_THROW(ProjectorOptimization(data, {}), std::invalid_argument);
    const ProjectorOptimization noProjector(data, x);  // its sensors hold no projector
    // Construction accepts a modifier without a projector; the missing sensor only shows when the
    // residuals are evaluated.
    EXPECT_THROW(noProjector(Eigen::VectorXd::Zero(1), a), std::out_of_range);
}

// cminpack's lmdif on the same residuals, then its covariance (covar1).
TEST(InFieldOptimization, StandardDeviationsAgreeWithCminpack)
{
    const auto frames = sim::observeInfieldBoard(rigTruth(), plan(6, 400, 11));
    const VgCaptureCalibration start = perturbed({"ySymmRotation=0.0004", "xSymmRotation=-0.0003"});
    InFieldOptimization o(start, captureRecord(frames), String(), String(), false, {}, false, true, true);
    // Data and converter are fetched before optimize() runs, so that cminpack solves the problem
    // from the same starting state.
    const auto data = o.getNextFitData();
    const SmartPtr<ParameterToModifiedCalib> chain = o.getConverters()[0];
    ASSERT_TRUE(o.optimize());
    const auto s = steps(o);
    const double ours[2] = {token(*s[2], 1), token(*s[2], 3)};

    const InFieldOptimPlaneBasedFit functor(data, chain, {});
    const int m = functor.values(), n = functor.inputs();
    ASSERT_EQ(n, 2);
    // Starting at 0 means no correction yet. fjac is stored by columns with m rows each, and the
    // wa arrays are lmdif's scratch space: three of length n and one of length m.
    std::vector<double> x(2, 0.0), fvec(m), fjac(static_cast<std::size_t>(m) * n), diag(n), qtf(n), wa1(n), wa2(n), wa3(n), wa4(m);
    std::vector<int> ipvt(n);
    int nfev = 0;
    // A lambda without captures converts to the plain function pointer cminpack expects, so the
    // functor travels through the void pointer. Returning 0 lets the solver go on; a negative
    // value would stop it.
    const auto residuals = [](void* p, int mm, int nn, const double* xx, double* out, int) {
        const auto* f = static_cast<const InFieldOptimPlaneBasedFit*>(p);
        Eigen::VectorXd v(mm);
        f->operator()(Eigen::Map<const Eigen::VectorXd>(xx, nn), v);
        std::copy(v.data(), v.data() + mm, out);
        return 0;
    };
    // The const_cast only satisfies the void pointer parameter, as the callback uses the functor
    // as const. With the derivative step argument at 0.0, lmdif takes its finite difference steps
    // from machine precision.
    const int info = lmdif(residuals, const_cast<InFieldOptimPlaneBasedFit*>(&functor), m, n, x.data(), fvec.data(),
                           1e-12, 1e-12, 0.0, 400, 0.0, diag.data(), 1, 100.0, 0, &nfev, fjac.data(), m, ipvt.data(),
                           qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
    // lmdif returns 0 for improper input and a negative value when the callback stops it.
    ASSERT_GE(info, 1);
    double fsumsq = 0;
    for (double v : fvec) fsumsq += v * v;
    // covar1 overwrites fjac with the covariance, already scaled by the squared residual sum over
    // the degrees of freedom. It returns 0 only at full rank, so a parameter the data cannot
    // determine fails here.
    ASSERT_EQ(covar1(m, n, fsumsq, fjac.data(), m, ipvt.data(), std::sqrt(2.220446049250313e-16), wa1.data()), 0);
    // The variances lie on the diagonal. With columns of length m the second one is at 1 * m + 1,
    // and the root turns each into a standard deviation.
    const double theirs[2] = {std::sqrt(fjac[0]), std::sqrt(fjac[static_cast<std::size_t>(m) + 1])};
    std::printf("standard deviations (mrad): ours %.6g %.6g, cminpack %.6g %.6g\n", 1e3 * ours[0], 1e3 * ours[1],
                1e3 * theirs[0], 1e3 * theirs[1]);
    std::printf("values: ours %.7g %.7g, cminpack %.7g %.7g\n", token(*s[0], 1), token(*s[0], 3), x[0], x[1]);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(ours[i], theirs[i], 0.02 * theirs[i]) << i;
    EXPECT_NEAR(token(*s[0], 1), x[0], 1e-7);
    EXPECT_NEAR(token(*s[0], 3), x[1], 1e-7);
}

TEST(InFieldOptimization, GuardedFailures)
{
    const auto frames = sim::observeInfieldBoard(rigTruth(), plan(2, 20));
    const VgCaptureCalibration c = perturbed({"ySymmRotation=0.0004"});
    // A camera fit with both rotation flags off has nothing to fit.
    InFieldOptimization none(c, captureRecord(frames), String(), String(), false, {}, false, false, false);
    // With nothing to fit the chain is still built, only with no parameters; the error comes from
    // optimize() and no step is logged.
    EXPECT_EQ(none.getConverters()[0]->getNumParameters(), 0);
    EXPECT_THROW(none.optimize(), std::invalid_argument);
    EXPECT_EQ(none.getLog()->steps()->size(), 0u);
    // No more residuals than parameters: no standard deviation.
    const Eigen::MatrixXd r = Eigen::MatrixXd::Identity(2, 2);
    const Eigen::VectorXi perm = Eigen::VectorXi::LinSpaced(2, 0, 1);
    // Two residuals and two parameters leave 2 - 2 = 0 degrees of freedom, so the variance would
    // be divided by zero. The next case has 1 - 2 = -1, which would make it negative.
    EXPECT_THROW(InFieldOptimization::standardDeviations(r, perm, Eigen::VectorXd::Ones(2), 2, 2), std::domain_error);
    EXPECT_THROW(InFieldOptimization::standardDeviations(r, perm, Eigen::VectorXd::Ones(1), 1, 2), std::domain_error);
    // Known answer: R = diag(2, 4), |f|^2 = 12 over 3 degrees of freedom.
    const Eigen::VectorXd s = InFieldOptimization::standardDeviations(
        (Eigen::MatrixXd(2, 2) << 2, 0, 0, 4).finished(), perm, (Eigen::VectorXd(5) << 2, 2, 2, 0, 0).finished(), 5, 2);
    // The residual variance is 12 / 3 = 4, so sigma is 2. With a diagonal R each deviation is
    // sigma over its diagonal entry: 2 / 2 = 1 and 2 / 4 = 0.5.
    EXPECT_NEAR(s[0], 1.0, 1e-12);
    EXPECT_NEAR(s[1], 0.5, 1e-12);
    // Solves that failed are errors; the others pass.
    using LeastSquares::Termination;
    for (Termination t : {Termination::InvalidInput, Termination::StoppedByProblem, Termination::NonFiniteCost})
        EXPECT_THROW(InFieldOptimization::checkSolverStatus(t, "test fit"), std::runtime_error) << terminationText(t);
    // Running out of evaluations counts as a usable result here, although the solver has not
    // reported convergence.
    for (Termination t : {Termination::Converged, Termination::SmallStep, Termination::MaxEvaluations,
                          Termination::MachinePrecision})
        EXPECT_NO_THROW(InFieldOptimization::checkSolverStatus(t, "test fit")) << terminationText(t);
    // Dot lists of different lengths.
    auto record = captureRecord(frames);
    // Dropping one projector dot leaves the lists of this frame unequal, so dots can no longer be
    // paired by index.
    record.frames.begin()->second.dotsProj.pop_back();
    EXPECT_THROW(InFieldOptimization(c, record, String(), String(), false, {}, false, true, true).optimize(),
                 std::invalid_argument);
}

// Several optimisations are given the same log path while all are alive. Each has to reserve a
// name of its own at construction, also when it is made by copying, and give it back when
// destroyed.
TEST(InFieldOptimization, ParallelOptimisationsWriteFilesOfTheirOwn)
{
    scratch_test::ScratchFolder scratch("infieldlogs");
    const auto frames = sim::observeInfieldBoard(rigTruth(), plan(3, 40));
    const VgCaptureCalibration c = perturbed({"ySymmRotation=0.0004"});
    const String path((scratch.path() / "InfieldCalibAll.log").wstring());
    std::vector<std::unique_ptr<InFieldOptimization>> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(std::make_unique<InFieldOptimization>(c, captureRecord(frames), path, String(), false,
                                                             Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Video>(), false, true, true));
    // The copy takes the next free file name but keeps the log object of the run it was copied
    // from.
    runs.push_back(std::make_unique<InFieldOptimization>(*runs[0]));
    const fs::path expected[] = {scratch.path() / "InfieldCalibAll.log", scratch.path() / "InfieldCalibAll-2.log",
                                 scratch.path() / "InfieldCalibAll-3.log", scratch.path() / "InfieldCalibAll-4.log"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fs::path(runs[i]->logFilePath().wstr()), expected[i]);
    EXPECT_EQ(runs[3]->getLog(), runs[0]->getLog()) << "a copy shares the log";
    std::vector<std::thread> threads;
    // Runs 0 and 3 share one log and stay out of the threads. The index is captured by value
    // because the loop goes on changing it while the threads run.
    for (int i = 1; i < 3; ++i) threads.emplace_back([&, i] { EXPECT_TRUE(runs[i]->optimize()); });
    // All threads must end before the files are read and before runs is cleared, since they hold
    // references to it.
    for (auto& t : threads) t.join();
    for (int i = 1; i < 3; ++i) {
        SmartPtr<InFieldCalibrationDataAllCont> read(new InFieldCalibrationDataAllCont());
        read->init(Tam::CreateType::Read);
        ASSERT_EQ(Tam::readModelFile(*read, expected[i], Tam::ModelFormat::Plain), 0) << i;
        EXPECT_EQ(read->steps()->size(), 3u);
    }
    // Destroying the optimisations releases their reserved names. The first name is then handed
    // out again by the next construction.
    runs.clear();
    // Released paths are free again.
    const InFieldOptimization later(c, captureRecord(frames), path, String(), false, {}, false, true, true);
    EXPECT_EQ(fs::path(later.logFilePath().wstr()), expected[0]);
}

TEST(InFieldOptimization, PointsStrictlyInsideAContour)
{
    const std::vector<cv::Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The stale 99 shows that the output list is replaced, not appended to.
    std::vector<int> indices{99};
    const std::vector<cv::Point2f> points{{5, 5}, {10, 5}, {-1, 5}, {0.5f, 9.5f}, {0, 0}};
    // (5, 5) and (0.5, 9.5) count. (10, 5) lies on an edge and (0, 0) on a corner, which are not
    // inside, and (-1, 5) is outside.
    EXPECT_EQ(InFieldOptimization::getPtsInsideContour(points, square, indices), 2);
    EXPECT_EQ(indices, (std::vector<int>{0, 3}));
}

TEST(InFieldOptimization, FitErrorsAreDrawnIntoTheFramesPictures)
{
    const auto frames = sim::observeInfieldBoard(rigTruth(), plan(2, 200));
    auto record = captureRecord(frames);
    // Each frame gets a black picture of its own, so red or blue pixels found later can only come
    // from the drawing.
    for (auto& [key, r] : record.frames) r.image = cv::Mat(1024, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
    // Angles about ten times those of the camera test, so that the drawn errors cover enough
    // pixels to be counted.
    const VgCaptureCalibration start = perturbed({"ySymmRotation=0.004", "xSymmRotation=0.003"});
    // Counts only pure red and pure blue, with pixels packed as 0xRRGGBB; blended shades at line
    // edges are left out.
    const auto countColours = [](const Tam::BitmapPS& b) {
        int red = 0, blue = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const std::uint32_t c = b.pixel(x, y);
                red += c == 0xFF0000u;
                blue += c == 0x0000FFu;
            }
        return std::pair{red, blue};
    };
    const SmartPtr<Tamv6m2p4i30t0::Video> video = Tamv6m2p4i30t0::Video::createField(String(L"Video"));
    InFieldOptimization cameras(start, record, String(), String(), false, video, false, true, true);
    ASSERT_TRUE(cameras.optimize());
    ASSERT_TRUE(video->getBitmap());
    EXPECT_EQ(video->getBitmap()->width(), 1280);
    const auto [red, blue] = countColours(*video->getBitmap());
    EXPECT_GT(red, 100) << "camera-20 errors in red";
    EXPECT_GT(blue, 100) << "camera-21 errors in blue";

    // A projector fit has no per-dot errors to draw.
    const SmartPtr<Tamv6m2p4i30t0::Video> untouched = Tamv6m2p4i30t0::Video::createField(String(L"Video"));
    // The same start and record as above, but with the projector flag on. The fit succeeds and the
    // video still has to be without a bitmap.
    InFieldOptimization projector(start, record, String(), String(), false, untouched, true, true, true);
    ASSERT_TRUE(projector.optimize());
    EXPECT_FALSE(untouched->getBitmap());
}
