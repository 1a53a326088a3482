// Stereo calibration of two board calibrations of the simulated rig's
// infrared cameras (20 and 21: 0.15 m apart, each turned in by 1.5 degrees)
// on the same 16 board poses: against OpenCV's stereo calibration on the
// same pairs, against the rig's truth, with outliers in one camera, and the
// correspondence list's rules.
#include "tests/src/Calibration/CalibrationRunWorld.h"

#include "src/Base/ParallelLoop.h"
#include "src/Base/PluginOption.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include "TamLib/Models.h"

#include <opencv2/calib3d.hpp>

#include <cstdio>

namespace {

using namespace calrun_test;
using scratch_test::ScratchFolder;
using Corr = Vek_1_1::Vec3d<int>;

class CalibrationStereo : public BoardWorld {
protected:
    static void SetUpTestSuite()
    {
        setUpWorld("calib_stereo_board", 16, 1);
        // X_21 = R X_20 + T from the two sensors' rig-to-sensor poses.
        const auto& a = *s_truth->rig.ir0;
        const auto& b = *s_truth->rig.ir1;
        s_R = b.rotation() * a.rotation().t();
        s_T = b.translation() - s_R * a.translation();
    }

    // Calibrations of cameras 20 and 21, run side by side. The detections'
    // noise, 0.02 px a coordinate (an RMS of 0.028 px), is some 2.4 times
    // that of the detection on rendered images (whose runs' RMS is 0.012 px).
    std::vector<Calibration> pair()
    {
        std::vector<Calibration> c(2);
        const Camera cameras[2] = {s_truth->rig.ir0, s_truth->rig.ir1};
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(c[k].initFromFile(s_boardFile.c_str()));
            fillViews(c[k], cameras[k], *s_board, s_poses, kSigma, 20 + k);
            cv::Mat K0, D0;
            perturbedModel(cameras[k], K0, D0);
            c[k].setInitCam(K0, D0);
        }
        Kyr::Tools::forEachIndex(
            2,
            [&](std::size_t k) {
                Vek_1_1::String q, b;
                (void)c[k].runCalibration(q, b, nullptr, 0);
            },
            1);
        return c;
    }

    static std::vector<Corr> identity(int n)
    {
        std::vector<Corr> list;
        for (int i = 0; i < n; ++i)
            list.push_back({i, i, i});
        return list;
    }

    // The marker pairs both objects saw in the same view, as OpenCV takes them.
    static void pairs(const Calibration& a, const Calibration& b, std::vector<std::vector<cv::Point3f>>& object,
                      std::vector<std::vector<cv::Point2f>>& ia, std::vector<std::vector<cv::Point2f>>& ib)
    {
        for (int v = 0; v < a.getNumDonePerspectives(); ++v) {
            object.emplace_back();
            ia.emplace_back();
            ib.emplace_back();
            for (int markerClass : {0, 1}) {
                const auto& ma = a.markers().at(markerClass);
                const auto& mb = b.markers().at(markerClass);
                for (std::size_t j = 0; j < ma.size(); ++j) {
                    const auto& oa = ma[j].observations[static_cast<std::size_t>(v)];
                    const auto& ob = mb[j].observations[static_cast<std::size_t>(v)];
                    if (!(oa.weight < 0.f) && !(ob.weight < 0.f)) {
                        object.back().push_back(ma[j].position);
                        ia.back().push_back(oa.point);
                        ib.back().push_back(ob.point);
                    }
                }
            }
        }
    }

    struct Errors {
        double degrees, mm;
    };
    static Errors errors(const cv::Mat& R, const cv::Mat& T)
    {
        return {angleDeg(cv::Matx33d(R), s_R), cv::norm(cv::Vec3d(T) - s_T) * 1000.0};
    }

    static constexpr double kSigma = 0.02;
    tracking_test::OptionsOnly m_options;
    static inline cv::Matx33d s_R;
    static inline cv::Vec3d s_T;
};

} // namespace

TEST_F(CalibrationStereo, EqualsOpenCvWithFixedIntrinsicsAndMeetsTheTruth)
{
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    std::vector<Calibration> c = pair();
    std::vector<Corr> list = identity(16);

    setPluginOptionValue<bool>(L"StereocalibrateFilterByRMS", false);
    cv::Mat R, T;
    Tam::Models::clearLog();
    const double rms = c[0].stereoCalibrate(c[1], list, 1, 2, R, T, 0);
    EXPECT_EQ(logLinesWith(L"StereoCalibrate 2 RMS"), 0);

    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> ia, ib;
    pairs(c[0], c[1], object, ia, ib);
    cv::Mat K1 = c[0].cameraMatrix().clone(), D1 = c[0].distortionParams().clone();
    cv::Mat K2 = c[1].cameraMatrix().clone(), D2 = c[1].distortionParams().clone();
    const cv::Mat K1given = K1.clone();
    cv::Mat Rcv, Tcv, E, F;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, DBL_EPSILON);
    const double rmsCv = cv::stereoCalibrate(object, ia, ib, K1, D1, K2, D2, {1280, 1024}, Rcv, Tcv, E, F,
                                             cv::CALIB_FIX_INTRINSIC | cv::CALIB_USE_INTRINSIC_GUESS |
                                                 cv::CALIB_FIX_ASPECT_RATIO,
                                             criteria);
    EXPECT_NEAR(rms, rmsCv, 1e-6);
    EXPECT_LT(cv::norm(R, Rcv, cv::NORM_INF), 1e-6);
    EXPECT_LT(cv::norm(T, Tcv, cv::NORM_INF), 1e-6);

    const Errors unfiltered = errors(R, T);
    const double againstCvR = cv::norm(R, Rcv, cv::NORM_INF), againstCvT = cv::norm(T, Tcv, cv::NORM_INF);
    setPluginOptionValue<bool>(L"StereocalibrateFilterByRMS", true);
    Tam::Models::clearLog();
    const double rms2 = c[0].stereoCalibrate(c[1], list, 1, 2, R, T, 0);
    EXPECT_EQ(logLinesWith(L"StereoCalibrate 2 RMS"), 1);
    const Errors filtered = errors(R, T);
    // With the intrinsics fixed, the single-camera calibrations' own errors
    // pass into the pose unchanged: at this noise OpenCV gives the principal
    // point a standard deviation of 0.2 px, and 0.2 px turns the pose by
    // 0.01 degrees. Refined together with the pose they fall. (The rendered
    // stereo run, at the detection's own noise, meets 0.01 degrees and
    // 0.05 mm with the intrinsics fixed.)
    EXPECT_LT(filtered.degrees, 0.02);
    EXPECT_LT(filtered.mm, 0.2);

    // Intrinsics let go (bit 0 set): OpenCV with the guess and the aspect held.
    setPluginOptionValue<bool>(L"StereocalibrateFilterByRMS", false);
    c[0].stereoCalibrate(c[1], list, 1, 2, R, T, 1);
    cv::stereoCalibrate(object, ia, ib, K1, D1, K2, D2, {1280, 1024}, Rcv, Tcv, E, F,
                        cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO, criteria);
    EXPECT_LT(cv::norm(R, Rcv, cv::NORM_INF), 1e-6);
    EXPECT_LT(cv::norm(T, Tcv, cv::NORM_INF), 1e-6);
    setPluginOptionValue<bool>(L"StereocalibrateFilterByRMS", true);
    c[0].stereoCalibrate(c[1], list, 1, 2, R, T, 1);
    const Errors refined = errors(R, T);
    std::printf("stereo 20 -> 21: RMS %.4f px (filter off) %.4f px (on); against OpenCV R %.2g T %.2g; against the "
                "truth with fixed intrinsics %.5f deg %.4f mm (filter off), %.5f deg %.4f mm (on); with the intrinsics "
                "refined (filter on) %.5f deg %.4f mm\n",
                rms, rms2, againstCvR, againstCvT, unfiltered.degrees, unfiltered.mm, filtered.degrees, filtered.mm,
                refined.degrees, refined.mm);
    EXPECT_LT(refined.degrees, 0.01);
    EXPECT_LT(refined.mm, 0.05);
    // Bit 1 alone keeps them fixed.
    cv::Mat R2, T2;
    c[0].stereoCalibrate(c[1], list, 1, 2, R2, T2, 2);
    cv::Mat R0, T0;
    c[0].stereoCalibrate(c[1], list, 1, 2, R0, T0, 0);
    EXPECT_EQ(cv::norm(R2, R0, cv::NORM_INF), 0.0);
    // The objects' own models are not changed by a stereo run.
    EXPECT_EQ(cv::norm(c[0].cameraMatrix(), K1given, cv::NORM_INF), 0.0);
}

TEST_F(CalibrationStereo, FilterTakesOutOutliersOfOneCamera)
{
    // Camera 21's board observations taken as found (no correspondence
    // update: the images of the circles' centres with the noise), once clean
    // and once with 3 % of them 5 px off, on the intrinsics of its clean
    // calibration. The outliers' harm is measured against the clean pair.
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    std::vector<Calibration> c = pair();
    const auto observed = [&](Outliers outliers) {
        Calibration y;
        EXPECT_TRUE(y.initFromFile(s_boardFile.c_str()));
        fillViews(y, s_truth->rig.ir1, *s_board, s_poses, kSigma, 31, {}, outliers, true);
        y.setInitCam(c[1].cameraMatrix(), c[1].distortionParams());
        y.updateFramePoses();
        return y;
    };
    Calibration clean = observed({});
    Calibration withOutliers = observed({0.03, 5.0});
    std::vector<Corr> list = identity(16);
    setPluginOptionValue<bool>(L"StereocalibrateFilterByRMS", false);
    cv::Mat Rc, Tc, R, T;
    c[0].stereoCalibrate(clean, list, 1, 2, Rc, Tc, 0);
    c[0].stereoCalibrate(withOutliers, list, 1, 2, R, T, 0);
    const Errors truthUnfiltered = errors(R, T);
    const double degUnfiltered = angleDeg(cv::Matx33d(R), cv::Matx33d(Rc));
    const double mmUnfiltered = cv::norm(T, Tc) * 1000.0;
    setPluginOptionValue<bool>(L"StereocalibrateFilterByRMS", true);
    Tam::Models::clearLog();
    c[0].stereoCalibrate(withOutliers, list, 1, 2, R, T, 0);
    EXPECT_EQ(logLinesWith(L"StereoCalibrate 2 RMS"), 1);
    const Errors truthFiltered = errors(R, T);
    const double degFiltered = angleDeg(cv::Matx33d(R), cv::Matx33d(Rc));
    const double mmFiltered = cv::norm(T, Tc) * 1000.0;
    std::printf("stereo with 3 %% outliers of 5 px, against the clean pair: unfiltered %.5f deg %.5f mm, filtered "
                "%.5f deg %.5f mm; against the truth: unfiltered %.5f deg %.4f mm, filtered %.5f deg %.4f mm\n",
                degUnfiltered, mmUnfiltered, degFiltered, mmFiltered, truthUnfiltered.degrees, truthUnfiltered.mm,
                truthFiltered.degrees, truthFiltered.mm);
    EXPECT_LE(degFiltered, degUnfiltered / 5);
    EXPECT_LE(mmFiltered, mmUnfiltered / 5);
}

// With the true intrinsics fixed the pose is as good as the observations:
// what the run's intrinsics leave over (first test) is theirs, not the
// stereo step's. Two observation levels: the images of the circles'
// centres, and the ellipse centres moved by the correspondence update's
// ellipse correction (as the run leaves them).
TEST_F(CalibrationStereo, TrueIntrinsicsFixedMeetTheTruth)
{
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    setPluginOptionValue<bool>(L"StereocalibrateFilterByRMS", true);
    const auto onTruth = [&](bool atCentreImages) {
        std::vector<Calibration> c(2);
        const Camera cameras[2] = {s_truth->rig.ir0, s_truth->rig.ir1};
        for (int k = 0; k < 2; ++k) {
            EXPECT_TRUE(c[k].initFromFile(s_boardFile.c_str()));
            fillViews(c[k], cameras[k], *s_board, s_poses, kSigma, 20 + k, {}, {}, atCentreImages);
            cv::Mat K, D;
            trueModel(cameras[k], K, D);
            c[k].setInitCam(K, D);
            c[k].updateFramePoses();
            if (!atCentreImages) {
                double rms = 0;
                EXPECT_GT(c[k].updateCorrespondencesByClass(0, rms, true), 0);
                EXPECT_GT(c[k].updateCorrespondencesByClass(1, rms, true), 0);
                c[k].updateFramePoses();
            }
        }
        std::vector<Corr> list = identity(16);
        cv::Mat R, T;
        c[0].stereoCalibrate(c[1], list, 1, 2, R, T, 0);
        return errors(R, T);
    };
    const Errors centres = onTruth(true), corrected = onTruth(false);
    std::printf("stereo 20 -> 21 on the true intrinsics: %.5f deg %.4f mm (centre images), %.5f deg %.4f mm "
                "(ellipse centres corrected)\n",
                centres.degrees, centres.mm, corrected.degrees, corrected.mm);
    // The aims, 0.01 degrees and 0.05 mm: 0.02 px of noise over 16 x 48
    // pairs leaves a few thousandths of each.
    for (const Errors& e : {centres, corrected}) {
        EXPECT_LT(e.degrees, 0.01);
        EXPECT_LT(e.mm, 0.05);
    }
}

// The filter's edge: a pose that keeps 11 points stays, one that keeps 10
// is dropped with its message, the "not enough" one before the 40 % one.
// Camera 21 sees all but the first 11 (view 0) or 10 (view 1) of its
// circles 1 px off, in turning directions, far beyond twice the RMS.
TEST_F(CalibrationStereo, FilterKeepsElevenPointsAndDropsTen)
{
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    setPluginOptionValue<bool>(L"StereocalibrateFilterByRMS", true);
    std::vector<Calibration> c(2);
    const Camera cameras[2] = {s_truth->rig.ir0, s_truth->rig.ir1};
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(c[k].initFromFile(s_boardFile.c_str()));
        for (std::size_t v = 0; v < s_poses.size(); ++v) {
            std::vector<Tam::CircularMarker> found =
                ellipseDetections(cameras[k], *s_board, s_poses[v], kSigma, 40 + 10 * k + v, {}, {}, true);
            const std::size_t clean = v == 0 ? 11 : v == 1 ? 10 : found.size();
            for (std::size_t i = clean; k == 1 && i < found.size(); ++i) {
                const double a = 2.4 * static_cast<double>(i);
                found[i].ellipse.center += cv::Point2f(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
            }
            ASSERT_TRUE(c[k].detectPatternInMarkers(found, cameras[k]->imageSize())) << k << " view " << v;
            ASSERT_EQ(c[k].grab(), static_cast<int>(v));
        }
        cv::Mat K, D;
        trueModel(cameras[k], K, D);
        c[k].setInitCam(K, D);
        c[k].updateFramePoses();
    }
    // The pairs of a view: the markers both cameras saw (all of them here).
    const auto seen = [&](int v) {
        std::vector<Calibration::MarkerObservation> unused;
        int n[2] = {0, 0};
        for (int k = 0; k < 2; ++k)
            for (int markerClass : {0, 1})
                n[k] += c[static_cast<std::size_t>(k)].getMarkerClassObservationsByFrame(v, markerClass, unused);
        EXPECT_EQ(n[0], n[1]) << "view " << v;
        return static_cast<std::size_t>(n[0]);
    };
    std::vector<Corr> list = identity(16);
    cv::Mat R, T;
    Tam::Models::clearLog();
    c[0].stereoCalibrate(c[1], list, 1, 2, R, T, 0);
    std::vector<std::wstring> lines;
    for (const auto& line : Tam::Models::logLines())
        if (line.text.view().find(L"Pose ") != std::wstring_view::npos)
            lines.emplace_back(line.text.view());
    const auto text = [](const char* format, std::size_t before, int after) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, format, static_cast<int>(before), after);
        const std::string s(buffer);
        return std::wstring(s.begin(), s.end());
    };
    const std::vector<std::wstring> expected{
        text("Pose 0 has more than 40 percent filtered after 2 sigma filtering. Before: %d, after %d", seen(0), 11),
        text("Pose 1 has not enough points after filtering 2sigma (before %d, after %d).", seen(1), 10),
        text("Pose 1 has more than 40 percent filtered after 2 sigma filtering. Before: %d, after %d", seen(1), 10)};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(logLinesWith(L"StereoCalibrate 2 RMS"), 1);
    // The clean points carry the pose: the outliers are filtered out.
    const Errors e = errors(R, T);
    EXPECT_LT(e.degrees, 0.01);
    EXPECT_LT(e.mm, 0.05);
}

TEST_F(CalibrationStereo, CorrespondenceListRules)
{
    setPluginOptionValue<bool>(L"TableBasedCalibration", false);
    std::vector<Calibration> c = pair();
    cv::Mat Rref, Tref;
    std::vector<Corr> list = identity(16);
    c[0].stereoCalibrate(c[1], list, 1, 2, Rref, Tref, 0);

    // Entries listed backwards behind two skipped ones (a negative view in
    // either camera): the same poses, the same result; each pose's guess
    // is its own view's pose. The list itself is left as it was.
    std::vector<Corr> shuffled{{0, -1, 3}, {-1, 5, -5}};
    for (int i = 15; i >= 0; --i)
        shuffled.push_back({-1, i, i});
    const std::vector<Corr> given = shuffled;
    cv::Mat R, T;
    c[0].stereoCalibrate(c[1], shuffled, 1, 2, R, T, 0);
    EXPECT_LT(cv::norm(R, Rref, cv::NORM_INF), 1e-9);
    EXPECT_LT(cv::norm(T, Tref, cv::NORM_INF), 1e-9);
    EXPECT_EQ(shuffled.size(), given.size());
    EXPECT_TRUE(std::equal(shuffled.begin(), shuffled.end(), given.begin()));

    // An entry (-1, 5, 5) is skipped for index 0 and used for 1 and 2:
    // with it alone nothing is left through component 0.
    std::vector<Corr> one{{-1, 5, 5}};
    cv::Mat Rn = cv::Mat::eye(3, 3, CV_64F) * 7, Tn;
    Tam::Models::clearLog();
    EXPECT_EQ(c[0].stereoCalibrate(c[1], one, 0, 2, Rn, Tn, 0), -1.0);
    EXPECT_EQ(Rn.at<double>(0, 0), 7.0); // untouched
    EXPECT_EQ(logLinesWith(L"no pose that both cameras saw"), 1);
    EXPECT_GT(c[0].stereoCalibrate(c[1], one, 1, 2, Rn, Tn, 0), 0.0);

    // A view number beyond the objects' views is refused.
    std::vector<Corr> beyond{{0, 0, 0}, {16, 16, 16}};
    EXPECT_THROW(c[0].stereoCalibrate(c[1], beyond, 1, 2, R, T, 0), std::out_of_range);
}
