// The multi-board fit of the camera-calibration library on a small
// synthetic capture of the simulated rig: its Jacobian against central
// differences, the normal equations against the dense Jacobian, the start
// poses, the ellipse-centre corrections with outlier marking and the
// identification of markers, all against the simulator's truth.
#include "VekCamCal/CameraCalibrationFit.h"

#include "tests/support/MultiBoardRig.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace multiboard_test;
using Fit = Tam::CameraCalibrationFit;
using scratch_test::ScratchFolder;

struct Models {
    Fit::Cams cams;
    Fit::System system;
    Fit::Boards boards;
};

// The model objects of a capture with the cameras of `calibration`.
Models modelsOf(const RigCapture& c, const VgCaptureCalibration& calibration)
{
    std::map<int, std::shared_ptr<const Tam::CameraSensor>> cameras;
    for (int ch : kChannels)
        cameras[ch] = calibration.calibration(ch);
    std::map<int, std::map<int, cv::Point3d>> boards;
    for (const auto& d : c.detectors)
        boards[d->boardID()] = d->getBoard();
    Models m{Fit::Cams(new Tam::RelativeFixCams(cameras, 10)),
             Fit::System(new Tam::IndependentFramePositions(c.rigPoses.size())),
             Fit::Boards(new Tam::RelativFixBoardsWithOverlapPositioner(boards, {}))};
    m.boards->setRefID(c.detectors.front()->boardID());
    return m;
}

// The true poses in the fit's frames: world = board 1, rig = colour camera.
Tam::Trafo trafoOf(const sim::Pose& p) { return {p.R, p.t}; }
Tam::Trafo trueFrame(const RigCapture& c, std::size_t f)
{
    return trafoOf(sim::compose(c.truth.rigToDevice(), sim::compose(c.rigPoses[f], c.placement[0])));
}
Tam::Trafo trueBoard(const RigCapture& c, std::size_t b) { return trafoOf(sim::compose(c.placement[0].inverse(), c.placement[b])); }

void placeTruth(const RigCapture& c, const Models& m)
{
    for (std::size_t f = 0; f < c.rigPoses.size(); ++f)
        m.system->setFrame(static_cast<int>(f), trueFrame(c, f));
    for (std::size_t b = 1; b < c.layouts.size(); ++b)
        m.boards->setBoardPosition(c.layouts[b].id, trueBoard(c, b));
}

double angleDeg(const cv::Matx33d& a, const cv::Matx33d& b)
{
    return std::acos(std::clamp((cv::trace(a * b.t()) - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

TEST(CameraCalibrationFit, JacobianAndNormalEquationsAgreeWithDifferences)
{
    ScratchFolder folder("fit");
    RigCapture c = makeCapture(4, 0.1, folder.path());
    const Models m = modelsOf(c, c.startCalibration);
    Fit fit(m.cams, m.system, m.boards, c.observations, false);
    Eigen::VectorXd x = fit.getInitialParameters();
    ASSERT_GT(fit.values(), 200);
    ASSERT_EQ(fit.inputs(), 3 * 9 + 2 * 6 + 2 * 6 + 4 * 6);
    // Away from the start, rotations not small.
    for (Eigen::Index i = 0; i < x.size(); ++i)
        x[i] += 1e-3 * std::sin(1.7 * static_cast<double>(i)) * (i < 4 ? 100.0 : 1.0);
    Eigen::MatrixXd J;
    fit.df(x, J);
    Eigen::MatrixXd numeric(J.rows(), J.cols());
    Eigen::VectorXd plus, minus;
    for (Eigen::Index k = 0; k < x.size(); ++k) {
        const double h = 1e-6 * std::max(1.0, std::abs(x[k]));
        Eigen::VectorXd xp = x, xm = x;
        xp[k] += h;
        xm[k] -= h;
        fit(xp, plus);
        fit(xm, minus);
        numeric.col(k) = (plus - minus) / (2.0 * h);
    }
    // Central differences carry about h^2 of the third derivative and the
    // residuals' rounding over h: 1e-6 of the largest entry holds both.
    const double largest = J.cwiseAbs().maxCoeff();
    EXPECT_LT((J - numeric).cwiseAbs().maxCoeff(), 1e-6 * largest);

    Eigen::MatrixXd JtJ;
    Eigen::VectorXd Jtr, r;
    const double sum = fit.normalEquations(x, JtJ, Jtr);
    fit(x, r);
    EXPECT_NEAR(sum, r.squaredNorm(), 1e-9 * sum);
    const Eigen::MatrixXd dense = J.transpose() * J;
    EXPECT_LT((JtJ - dense).cwiseAbs().maxCoeff(), 1e-9 * dense.cwiseAbs().maxCoeff());
    EXPECT_LT((Jtr - J.transpose() * r).cwiseAbs().maxCoeff(), 1e-9 * (J.transpose() * r).cwiseAbs().maxCoeff());
    EXPECT_THROW(fit(Eigen::VectorXd::Zero(3), r), std::invalid_argument);
}

TEST(CameraCalibrationFit, StartPosesFromTheCodedMarkers)
{
    ScratchFolder folder("fit");
    RigCapture c = makeCapture(8, 0.1, folder.path());
    const Models m = modelsOf(c, c.trueCalibration);
    Fit fit(m.cams, m.system, m.boards, c.observations, false);
    EXPECT_EQ(fit.inputs(), 3 * 9 + 2 * 6); // nothing placed yet: no frame or board parameters
    const Eigen::VectorXd x = fit.getInitialParameters();
    ASSERT_EQ(m.system->getAllFrames().size(), c.rigPoses.size());
    EXPECT_EQ(x.size(), 3 * 9 + 2 * 6 + 2 * 6 + 8 * 6);
    // One camera's pose from twenty biased centres at a metre: well within
    // 0.2 degrees and 3 mm, and the fit takes it from there.
    for (std::size_t f = 0; f < c.rigPoses.size(); ++f) {
        const Tam::Trafo got = m.system->getFrame(static_cast<int>(f)), want = trueFrame(c, f);
        EXPECT_LT(angleDeg(got.R(), want.R()), 0.2) << f;
        EXPECT_LT(1000 * cv::norm(got.inverse().t() - want.inverse().t()), 3.0) << f;
    }
    for (std::size_t b = 1; b < c.layouts.size(); ++b) {
        const Tam::Trafo got = m.boards->getBoardPosition(c.layouts[b].id), want = trueBoard(c, b);
        EXPECT_LT(angleDeg(got.R(), want.R()), 0.2) << b;
        EXPECT_LT(1000 * cv::norm(got.t() - want.t()), 3.0) << b;
    }
}

TEST(CameraCalibrationFit, EllipseCorrectionsReachTheTrueCentresAndMarkOutliers)
{
    ScratchFolder folder("fit");
    RigCapture c = makeCapture(3, 0.0, folder.path());
    const Models m = modelsOf(c, c.trueCalibration);
    placeTruth(c, m);
    // Assign every observation its true marker, as after identification.
    for (std::size_t i = 0; i < c.observations.size(); ++i) {
        c.observations[i]->BoardID(c.truthOf[i].board);
        c.observations[i]->MarkerID(c.truthOf[i].marker);
    }
    double rawWorst = 0, worst = 0, rawSum = 0, sum = 0;
    for (std::size_t i = 0; i < c.observations.size(); ++i) {
        const double d = cv::norm(c.observations[i]->RawEllipseCenter() - cv::Vec2d(c.truthOf[i].centre));
        rawWorst = std::max(rawWorst, d);
        rawSum += d * d;
    }
    Fit::updateEllipseCorrections(c.observations, m.cams, m.system, m.boards, -1.0);
    for (std::size_t i = 0; i < c.observations.size(); ++i) {
        const double d = cv::norm(c.observations[i]->correctedCenter() - cv::Vec2d(c.truthOf[i].centre));
        worst = std::max(worst, d);
        sum += d * d;
    }
    const double n = static_cast<double>(c.observations.size());
    std::printf("ellipse centres off by %.4f px RMS (worst %.4f), corrected %.4f px RMS (worst %.4f)\n",
                std::sqrt(rawSum / n), rawWorst, std::sqrt(sum / n), worst);
    EXPECT_GT(rawWorst, 0.05);
    EXPECT_LT(worst, 0.5 * rawWorst);
    EXPECT_LT(sum, rawSum / 9.0);

    // A centre 5 px off is an outlier at 1 px; -1 clears the marks again.
    Tam::Observation& moved = *c.observations[10];
    const Tam::CircularMarker shifted = [&] {
        Tam::CircularMarker marker;
        marker.ellipse = moved.ellipse();
        marker.ellipse.center += cv::Point2f(5.f, 0.f);
        marker.id = moved.code();
        return marker;
    }();
    c.observations[10] = Vek_1_1::SmartPtr<Tam::Observation>(
        new Tam::Observation(moved.FrameID(), moved.CameraID(), shifted, moved.BoardID(), moved.MarkerID()));
    // A sliver 900 px long where a dot is (a mark far outside the view that the
    // lens polynomial folds into the image) gets no shift: the circle such an
    // ellipse implies would move it by far more than its own width.
    const Vek_1_1::SmartPtr<Tam::Observation> original = c.observations[20];
    Tam::CircularMarker sliver;
    sliver.ellipse = cv::RotatedRect(original->ellipse().center, cv::Size2f(900.f, 5.f), 30.f);
    sliver.id = original->code();
    c.observations[20] = Vek_1_1::SmartPtr<Tam::Observation>(new Tam::Observation(
        original->FrameID(), original->CameraID(), sliver, original->BoardID(), original->MarkerID()));
    Fit::updateEllipseCorrections(c.observations, m.cams, m.system, m.boards, -1.0);
    EXPECT_EQ(c.observations[20]->RawEllipseDistortionCorrection(), cv::Vec2d(0, 0));
    c.observations[20] = original;
    Fit::updateEllipseCorrections(c.observations, m.cams, m.system, m.boards, 1.0);
    int outliers = 0;
    for (const auto& o : c.observations)
        outliers += o->Outlier() ? 1 : 0;
    EXPECT_EQ(outliers, 1);
    EXPECT_TRUE(c.observations[10]->Outlier());
    Fit fit(m.cams, m.system, m.boards, c.observations, false);
    EXPECT_EQ(fit.values(), 2 * static_cast<int>(c.observations.size() - 1));
    Fit::updateEllipseCorrections(c.observations, m.cams, m.system, m.boards, -1.0);
    EXPECT_FALSE(c.observations[10]->Outlier());
}

TEST(CameraCalibrationFit, IdentificationTakesTheNearestUniqueMarker)
{
    ScratchFolder folder("fit");
    RigCapture c = makeCapture(3, 0.1, folder.path());
    const Models m = modelsOf(c, c.trueCalibration);
    placeTruth(c, m);
    const Fit::MarkerIdentificationParams params{2.0, 0.0015, 0.9, 1280.0, 1024.0};
    for (const auto& o : c.observations) {
        o->BoardID(-1);
        o->MarkerID(-1);
    }
    const int count = Fit::identifyUncodedMarker(c.observations, m.cams, m.system, m.boards, params);
    int right = 0;
    for (std::size_t i = 0; i < c.observations.size(); ++i)
        if (c.observations[i]->assigned()) {
            EXPECT_EQ(c.observations[i]->BoardID(), c.truthOf[i].board) << i;
            EXPECT_EQ(c.observations[i]->MarkerID(), c.truthOf[i].marker) << i;
            right += c.observations[i]->BoardID() == c.truthOf[i].board && c.observations[i]->MarkerID() == c.truthOf[i].marker;
        }
    EXPECT_EQ(right, count);
    EXPECT_EQ(count, static_cast<int>(c.observations.size()));

    // Cases on one image: a code read at another marker's place, a second
    // observation next to a marker, a blob too small to place.
    struct Case {
        const char* what;
        cv::Point2f shift;
        float size;     // ellipse axes, pixels (0: as observed)
        int code;       // 0: as observed
        bool assigned;  // the added observation
        bool original;  // the observation it was made from keeps its marker
    };
    const Case cases[] = {
        {"a code 60 px from its marker", {60.f, 0.f}, 0.f, 0, false, true},
        {"a plain blob 0.5 px off the marker, nearer than the original", {0.0f, 0.0f}, 0.f, 1, true, false},
        {"a plain blob 1.5 px off: the original is nearer", {1.5f, 0.f}, 0.f, 1, false, true},
        {"a blob of 3 px diameter", {0.f, 0.f}, 3.f, 1, false, true},
    };
    for (const Case& k : cases) {
        // Pick a coded observation of frame 0, camera 10, and make a copy next to it.
        Fit::Observations list;
        std::size_t source = 0;
        for (std::size_t i = 0; i < c.observations.size(); ++i)
            if (c.observations[i]->FrameID() == 0 && c.observations[i]->CameraID() == 10 && c.observations[i]->code() >= 1000) {
                source = i;
                break;
            }
        const Tam::Observation& o = *c.observations[source];
        Tam::CircularMarker original;
        original.ellipse = o.ellipse();
        original.id = o.code();
        // The original sits at the true centre image plus 1 px, so a copy at 0.5 px is nearer.
        original.ellipse.center = cv::Point2f(c.truthOf[source].centre) + cv::Point2f(1.f, 0.f);
        Tam::CircularMarker added = original;
        added.ellipse.center = cv::Point2f(c.truthOf[source].centre) + cv::Point2f(0.5f, 0.f) + k.shift;
        if (k.size > 0)
            added.ellipse.size = {k.size, k.size};
        if (k.code)
            added.id = k.code;
        Fit::addObservation(list, 0, 10, original);
        Fit::addObservation(list, 0, 10, added);
        Fit::identifyUncodedMarker(list, m.cams, m.system, m.boards, params);
        EXPECT_EQ(list[1]->assigned(), k.assigned) << k.what;
        EXPECT_EQ(list[0]->assigned(), k.original) << k.what;
        for (const auto& l : list) {
            if (l->assigned()) {
                EXPECT_EQ(l->MarkerID(), c.truthOf[source].marker) << k.what;
            }
        }
    }
}

} // namespace
