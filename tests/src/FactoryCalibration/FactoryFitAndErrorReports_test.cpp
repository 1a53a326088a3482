// The stand-alone fit helpers and error reports of a multi-camera system.
// A hand-made world (one pinhole camera 1 m before a board at the origin,
// errors put on chosen markers) gives known answers for the error table,
// the error pictures and their logs; the fit helpers run on a synthetic
// multi-board capture of the simulated rig from the perturbed factory
// start and are scored against the rig's truth.
#include "src/FactoryCalibration/FactoryErrorReports.h"
#include "src/FactoryCalibration/FactoryDefaultSensor.h"
#include "src/FactoryCalibration/FactoryFitHelpers.h"

#include "src/Base/PluginOption.h"

#include "TamLib/Models.h"
#include "tests/support/MultiBoardRig.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

namespace Tam = Tamv6m2p4i30t0;
namespace H = FactoryCalibrationHelpers;
using Fit = Tam::CameraCalibrationFit;

int logged(std::size_t from, const std::wstring& part)
{
    int n = 0;
    const auto lines = Tam::Models::logLines();
    for (std::size_t i = from; i < lines.size(); ++i)
        n += lines[i].text.view().find(part) != std::wstring_view::npos;
    return n;
}

// Channel 10, a pinhole camera (fx 1087.2, fy 1087.3, c (637.3, 499.4)) at
// the rig origin; board 1 (the reference) in the plane z = 1 m of frame 0.
struct HandWorld {
    static constexpr double fx = 1087.2, fy = 1087.3, cx = 637.3, cy = 499.4;
    Fit::Cams cams;
    Fit::System system;
    Fit::Boards boards;
    Fit::Observations observations;
    std::map<int, cv::Point3d> markers{{1001, {0.1, 0, 0}}, {1002, {0, 0, 0}}, {1003, {0, 0.1, 0}}, {1004, {-0.1, -0.1, 0}}};

    HandWorld()
    {
        const auto camera = std::make_shared<Tam::CameraSensorSimpleCV>(H::nominalCameraMatrix(), cv::noArray());
        cams = Fit::Cams(new Tam::RelativeFixCams(std::map<int, std::shared_ptr<const Tam::CameraSensor>>{{10, camera}}, 10));
        auto* b = new Tam::RelativFixBoardsWithOverlapPositioner({{1, markers}}, {});
        b->setRefID(1);
        boards = Fit::Boards(b);
        system = Fit::System(new Tam::IndependentFramePositions(1));
        system->setFrame(0, Tam::Trafo(cv::Matx33d::eye(), {0, 0, 1}));
    }
    cv::Point2d image(int marker) const
    {
        const cv::Point3d p = markers.at(marker);
        return {fx * p.x / (p.z + 1) + cx, fy * p.y / (p.z + 1) + cy};
    }
    // An observation of `marker` whose error (projected minus measured) is `error`.
    void observe(int marker, cv::Point2d error)
    {
        const cv::Point2d measured = image(marker) - error;
        Tam::CircularMarker m;
        m.id = marker;
        m.ellipse = cv::RotatedRect(cv::Point2f(measured), cv::Size2f(6, 4), 0);
        const auto o = Fit::addObservation(observations, 0, 10, m, 1, marker);
        const cv::Vec2d raw = o->RawEllipseCenter();
        o->RawEllipseDistortionCorrection(cv::Vec2d(measured.x, measured.y) - raw);
    }
};

struct TableLine {
    int frame, camera, board;
    double ex, ey, rad, tan, mx, my, lx, ly, lz;
};

std::vector<TableLine> parse(const std::string& table)
{
    std::vector<TableLine> lines;
    std::istringstream in(table);
    std::string s;
    while (std::getline(in, s)) {
        TableLine l{};
        const int n = std::sscanf(s.c_str(),
                                  "fr %d cam %d board %d errX %lf errY %lf errRad %lf errTan %lf meaXY %lf %lf "
                                  "camLocalXYZ %lf %lf %lf ",
                                  &l.frame, &l.camera, &l.board, &l.ex, &l.ey, &l.rad, &l.tan, &l.mx, &l.my, &l.lx,
                                  &l.ly, &l.lz);
        EXPECT_EQ(n, 12) << s;
        EXPECT_EQ(s.back(), ' ') << "a blank ends the line";
        lines.push_back(l);
    }
    return lines;
}

TEST(ErrorParts, RadialAndTangentialExamples)
{
    const struct {
        cv::Point2d e, u;
        double radial, tangential, nonRadial;
    } cases[] = {
        {{0.3, 0.4}, {1, 0}, 0.3, -0.4, 0.4},
        {{0.000001, 0}, {1, 0}, 0.000001, 0.000001, 0}, // too short: the angle counts as 0
        {{0.3, 0.4}, {0, 0}, 0.5, 0.5, 0},              // at the principal point
        {{-0.2, 0}, {0.5, 0}, -0.2, 0, 0.0},            // against u; across t
        {{0, 0.2}, {0, 0.1}, 0.2, 0, 0},
        {{0.1, 0.1}, {-1, 0}, -0.1, 0.1, 0.1},
    };
    for (const auto& c : cases) {
        const H::ErrorParts p = H::errorParts(c.e, c.u);
        EXPECT_NEAR(p.radial, c.radial, 1e-12) << c.e << " at " << c.u;
        EXPECT_NEAR(p.tangential, c.tangential, 1e-12) << c.e << " at " << c.u;
        EXPECT_NEAR(p.nonRadial, c.nonRadial, 1e-12) << c.e << " at " << c.u;
    }
}

TEST(ErrorTable, OneLinePerMeasuredMarker)
{
    HandWorld w;
    w.observe(1001, {0.3, 0.4});
    w.observe(1002, {0.1, 0}); // at the principal point
    w.observe(1003, {0, 0.2});
    std::ostringstream out;
    const double mean = H::appendErrors(out, 0, -1, w.cams, w.system, w.boards, w.observations);
    const std::vector<TableLine> lines = parse(out.str());
    ASSERT_EQ(lines.size(), 3u) << "1004 was not measured: no line";
    const struct {
        int marker;
        double ex, ey, rad, tan;
    } expected[] = {{1001, 0.3, 0.4, 0.3, -0.4}, {1002, 0.1, 0, 0.1, 0.1}, {1003, 0, 0.2, 0.2, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        const TableLine& l = lines[i];
        const auto& x = expected[i];
        EXPECT_EQ(l.frame, 0);
        EXPECT_EQ(l.camera, 10) << "-1 stands for the model's own camera";
        EXPECT_EQ(l.board, 1);
        EXPECT_NEAR(l.ex, x.ex, 2e-6) << x.marker;
        EXPECT_NEAR(l.ey, x.ey, 2e-6) << x.marker;
        EXPECT_NEAR(l.rad, x.rad, 2e-6) << x.marker;
        EXPECT_NEAR(l.tan, x.tan, 2e-6) << x.marker;
        const cv::Point2d p = w.image(x.marker);
        EXPECT_NEAR(l.mx, p.x, 2e-6) << x.marker;
        EXPECT_NEAR(l.my, p.y, 2e-6) << x.marker;
        const cv::Point3d local = w.markers.at(x.marker) + cv::Point3d(0, 0, 1);
        EXPECT_NEAR(l.lx, local.x, 1e-6);
        EXPECT_NEAR(l.ly, local.y, 1e-6);
        EXPECT_NEAR(l.lz, local.z, 1e-6);
    }
    EXPECT_NEAR(mean, (0.5 + 0.1 + 0.2) / 3, 1e-9);

    HandWorld two;
    two.observe(1001, {0.3, 0.4});
    two.observe(1003, {0, 0});
    std::ostringstream table;
    EXPECT_NEAR(H::appendErrors(table, 0, 10, two.cams, two.system, two.boards, two.observations), 0.25, 1e-9);

    std::ostringstream none;
    EXPECT_TRUE(std::isnan(H::appendErrors(none, 3, 10, two.cams, two.system, two.boards, two.observations)))
        << "a frame without errors: 0 / 0";
    EXPECT_TRUE(none.str().empty());
}

TEST(ErrorPictures, LinesCaptionDotsAndLogs)
{
    tracking_test::OptionsOnly options;
    HandWorld w;
    w.observe(1001, {0.3, 0.4});
    w.observe(1002, {0.1, 0});
    w.observe(1003, {0, 0.2});
    const cv::Scalar red(0, 0, 255);
    auto count = [](const cv::Mat& image, cv::Rect box, auto test) {
        int n = 0;
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int x = box.x; x < box.x + box.width; ++x)
                n += test(image.at<cv::Vec3b>(y, x));
        return n;
    };
    const auto yellow = [](const cv::Vec3b& p) { return p == cv::Vec3b(0, 255, 255); };
    const auto reddish = [](const cv::Vec3b& p) { return p[2] > 100 && p[0] == 0 && p[1] == 0; };
    const auto white = [](const cv::Vec3b& p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };

    for (const bool radial : {false, true}) {
        cv::Mat image = cv::Mat::zeros(1024, 1280, CV_8UC3);
        const std::size_t from = Tam::Models::logLines().size();
        if (radial)
            H::drawRadialErrors(image, 0, -1, w.cams, w.system, w.boards, w.observations, red);
        else
            H::drawErrors(image, 0, w.cams, w.system, w.boards, w.observations, red);
        // The caption at (10, 15).
        EXPECT_GT(count(image, {10, 3, 140, 13}, white), 40) << radial;
        // The error of 1001, 100 times: a line from near (746, 499) to (776, 539).
        const cv::Point2d p = w.image(1001);
        EXPECT_GT(count(image, {cvRound(p.x) + 8, cvRound(p.y) + 12, 14, 14}, reddish), 10) << radial;
        // A yellow dot at every measured centre.
        for (int marker : {1001, 1002, 1003}) {
            const cv::Point2d m = w.image(marker) - (marker == 1001 ? cv::Point2d(0.3, 0.4) : marker == 1002 ? cv::Point2d(0.1, 0) : cv::Point2d(0, 0.2));
            EXPECT_TRUE(yellow(image.at<cv::Vec3b>(cvRound(m.y), cvRound(m.x)))) << marker << " " << radial;
        }
        // RMS of 0.5, 0.1 and 0.2 px: sqrt(0.3 / 3).
        EXPECT_EQ(logged(from, L" RMS Frame 0 : 0.316228 "), radial ? 2 : 1);
        // Non-radial parts 0.4, 0 and 0: sqrt(0.16 / 3).
        EXPECT_EQ(logged(from, L"(nonRadComp 0.230940 )"), radial ? 1 : 0);
    }
    // Every error logged with "DebugOutAllErrors".
    setPluginOptionValue<bool>(L"DebugOutAllErrors", true);
    cv::Mat image = cv::Mat::zeros(1024, 1280, CV_8UC3);
    const std::size_t from = Tam::Models::logLines().size();
    H::drawRadialErrors(image, 0, 10, w.cams, w.system, w.boards, w.observations, red);
    EXPECT_EQ(logged(from, L" outAll fr 0 cam 10 board 1  err 0.500000 "), 1);
    EXPECT_EQ(logged(from, L" outAll fr 0 cam 10 board 1  err "), 3);
}

TEST(CodedMarkers, DeactivatedBelowTheUncodedStart)
{
    scratch_test::ScratchFolder folder("factory-coded");
    const std::string file = (folder.path() / "board.cpd").string();
    {
        cv::FileStorage fs(file, cv::FileStorage::WRITE);
        fs << "boardID" << 7;
        fs << "codedMarkerCoordinates"
           << (cv::Mat_<double>(4, 4) << 1001, 0, 0, 0, 1002, 0.02, 0, 0, 1003, 0, 0.02, 0, 1004, 0.02, 0.02, 0);
        fs << "additionalMarkerCoordinates" << (cv::Mat_<double>(1, 3) << 0.01, 0.01, 0);
    }
    Vek_1_1::SmartPtr<ExtendedBoardDetector> board(new ExtendedBoardDetector);
    ASSERT_EQ(board->loadFromFile(Vek_1_1::String(file.c_str())), 0);
    ASSERT_EQ(board->getUncodedMarkerStartId(), 1005);

    Fit::Observations list;
    const struct {
        int board, marker;
        bool deactivated;
    } cases[] = {{7, 1000, false}, {7, 1001, true}, {7, 1004, true}, {7, 1005, false},
                 {9, 1002, false}, {7, 999, false}, {7, 1002, true}};
    for (const auto& c : cases)
        Fit::addObservation(list, 0, 10, Tam::CircularMarker{}, c.board, c.marker);
    list.back()->Deactivated(true); // already off: set and counted again
    EXPECT_EQ(H::deactivateCodedMarker(list, {board}), 3);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i]->Deactivated(), cases[i].deactivated) << cases[i].board << " " << cases[i].marker;
}

TEST(FitHelpers, FewerResidualsThanParametersLeaveEverythingAsItWas)
{
    HandWorld w;
    w.observe(1001, {0.3, 0.4});
    w.observe(1003, {0, 0.2});
    Eigen::VectorXd x = Fit::toEigen(w.cams, w.system, w.boards);
    ASSERT_EQ(x.size(), 15) << "nine intrinsics and one frame";
    const Eigen::VectorXd start = x;
    const auto [rms, markers] = H::optimizeSystem(w.cams, w.system, w.boards, w.observations, x, L"tiny");
    EXPECT_EQ(markers, 2);
    EXPECT_NEAR(rms, std::sqrt((0.25 + 0.04) / 2), 1e-6) << "after = before";
    EXPECT_EQ((x - start).norm(), 0.0);
    EXPECT_EQ((Fit::toEigen(w.cams, w.system, w.boards) - start).norm(), 0.0);
}

// A capture of the simulated rig before two coded boards (16 frames, 0.04 px
// centre noise with the true ellipse bias), started from the perturbed
// factory model.
TEST(FitHelpers, InitialiseAndOptimiseASimulatedRig)
{
    using namespace multiboard_test;
    constexpr double kSigma = 0.04;
    scratch_test::ScratchFolder folder("factory-fit");
    RigCapture c = makeCapture(16, kSigma, folder.path(), 11, 2);
    std::map<int, std::shared_ptr<const Tam::CameraSensor>> start;
    std::map<int, std::map<int, cv::Point3d>> geometry;
    for (int channel : kChannels)
        start[channel] = c.startCalibration.calibration(channel);
    for (const auto& d : c.detectors)
        geometry[d->boardID()] = d->getBoard();
    Fit::Cams cams(new Tam::RelativeFixCams(start, 10));
    Fit::System system(new Tam::IndependentFramePositions(c.rigPoses.size()));
    auto* positioner = new Tam::RelativFixBoardsWithOverlapPositioner(geometry, {});
    positioner->setRefID(c.detectors.front()->boardID());
    Fit::Boards boards(positioner);

    const std::size_t from = Tam::Models::logLines().size();
    Eigen::VectorXd x;
    const double rmsInit = H::initSystem(cams, system, boards, c.observations, x);
    EXPECT_EQ(logged(from, L" start initialization "), 1);
    EXPECT_LT((Fit::toEigen(cams, system, boards) - x).norm(), 1e-9) << "the models hold the start";
    const auto [first, markers] = H::optimizeSystem(cams, system, boards, c.observations, x, L" first");
    Fit::updateEllipseCorrections(c.observations, cams, system, boards, -1.0);
    const auto [rms, used] = H::optimizeSystem(cams, system, boards, c.observations, x, L" corrected");
    EXPECT_LT((Fit::toEigen(cams, system, boards) - x).norm(), 1e-9) << "the models hold the optimum";
    EXPECT_EQ(logged(from, L" corrected RMS 2d : "), 1);
    EXPECT_EQ(logged(from, L" corrected RMS  x : "), 1);
    EXPECT_EQ(logged(from, L" corrected RMS  y : "), 1);
    EXPECT_EQ(used, markers);

    std::printf("RMS init %.4f, first %.4f, with ellipse corrections %.4f px over %d markers (sigma %.2f)\n", rmsInit,
                first, rms, used, kSigma);
    // The centre noise's 2-D RMS is sigma; the fit's parameters take up a few per cent.
    EXPECT_NEAR(rms, kSigma, 0.15 * kSigma);
    // At this distance the ellipse corrections of the coded markers' dots move
    // the RMS by less than 1e-4 px either way (0 and +2e-5 on two noise draws).
    EXPECT_LE(rms, first + 1e-4);
    // Scored against the truth: each camera's lens against the true one over
    // the part of its image the boards covered (its measured centres; the
    // five coefficients are not held beyond it).
    for (int channel : kChannels) {
        std::vector<cv::Point2f> seen;
        for (const auto& o : c.observations)
            if (o->CameraID() == channel && o->BoardID() >= 0)
                seen.emplace_back(static_cast<float>(o->correctedCenter()[0]), static_cast<float>(o->correctedCenter()[1]));
        auto largest = [&seen](const std::shared_ptr<const Tam::CameraSensor>& a, const std::shared_ptr<const Tam::CameraSensor>& b) {
            double m = 0;
            for (const cv::Point2f& d : H::getProjectionDifferences(seen, a, b))
                m = std::max(m, static_cast<double>(std::hypot(d.x, d.y)));
            return m;
        };
        const double before = largest(start[channel], c.trueCalibration.calibration(channel));
        const double after = largest(cams->getCalibration(channel), c.trueCalibration.calibration(channel));
        std::printf("channel %d: largest lens difference to the truth over %zu measured centres: %.3f px at the start, "
                    "%.4f px solved\n", channel, seen.size(), before, after);
        // Two coplanar boards at about 1 m leave the focal length and the
        // board distance a little free of each other (a 0.03 % focal change
        // moves the image edge by 0.2 px): the aims are the calculator's own
        // on its 40-frame capture, relative focal length within 1e-3, and a
        // lens within half a pixel of the truth where it was measured.
        cv::Mat K, D, Kt, Dt;
        cams->getCalibration(channel)->getBestFitCVModel(K, D);
        c.trueCalibration.calibration(channel)->getBestFitCVModel(Kt, Dt);
        const double focal = K.at<double>(0, 0) / Kt.at<double>(0, 0) - 1.0;
        std::printf("channel %d: focal length %.3f (true %.3f, %.2g relative)\n", channel, K.at<double>(0, 0),
                    Kt.at<double>(0, 0), focal);
        EXPECT_LT(std::abs(focal), 1e-3) << channel;
        EXPECT_LT(after, 0.5) << channel;
        EXPECT_LT(after, 0.02 * before) << channel;
    }
}

} // namespace
