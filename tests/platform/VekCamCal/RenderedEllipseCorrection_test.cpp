// The ellipse-centre correction on rendered images: circles of the
// calibration world's grid board, tilted 45 degrees, rendered through the
// infrared camera's true lens and found by the circle blob detector. The
// detected ellipse centres carry the perspective bias; moved by the
// correction (computed from the true board pose) they must land on the
// exact images of the circle centres.
#include "VekCamCal/EllipseDetectionDistortionCorrection.h"
#include "VekCamCal/VgOrvandineBlobDetector.h"

#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

namespace Tam = Tamv6m2p4i30t0;
using namespace sim;

constexpr double kDeg = std::numbers::pi / 180.0;

// One grid circle as the camera sees it: the exact image of its centre, the
// ellipse its outline projects to and the correction from one to the other.
struct TrueCircle {
    cv::Point2d centreImage;
    cv::RotatedRect ellipse;
    cv::Point2d shift;
};

// The grid board tilted 45 degrees about an axis in the image plane.
struct TiltedView {
    RigTruth truth = makeRigTruth();
    BoardLayout board = circleGridBoard();
    Pose pose;
    cv::Mat reflectance;
    std::vector<TrueCircle> circles;

    explicit TiltedView(double axisDeg, int supersampling = 8)
    {
        const cv::Vec3d centre(board.outline.x + board.outline.width / 2, board.outline.y + board.outline.height / 2, 0);
        const cv::Matx33d R = axisAngle({std::cos(axisDeg * kDeg), std::sin(axisDeg * kDeg), 0}, 45 * kDeg);
        pose = Pose{R, cv::Vec3d(0.075, 0.0, 0.45) - R * centre};
        reflectance = PlanarRenderer(truth.rig.ir0, supersampling).render({{&board, pose}}, Pose{});

        const Tam::EllipseDetectionDistortionCorrection correction(cv::Mat(pose.R), cv::Mat(pose.t), truth.rig.ir0);
        for (const MarkImage& m : observeMarks(*truth.rig.ir0, {&board, pose}, Pose{})) {
            if (!m.seen)
                continue;
            const BoardMark* mark = board.find(m.role, m.id);
            Tam::EllipseDetectionDistortionCorrection::Circle circle;
            circle.centre = cv::Vec3d(mark->centre.x, mark->centre.y, 0);
            circle.radius = static_cast<float>(mark->radius);
            std::vector<cv::RotatedRect> ellipses;
            const cv::Vec2d shift = correction.getCorrections({circle}, &ellipses)[0];
            circles.push_back({m.pixel, ellipses[0], {shift[0], shift[1]}});
        }
    }

    cv::Mat grey(std::uint64_t seed, bool noisy) const
    {
        GreyExposure exposure;
        exposure.seed = seed;
        if (!noisy)
            exposure.readNoise = exposure.shotNoise = 0.0;
        return exposeGrey(reflectance, exposure);
    }
};

std::vector<Tam::CircularMarker> detect(const cv::Mat& image)
{
    Tam::VgOrvandineBlobDetector::Params p;
    p.thresholdStep = 5;
    p.minThreshold = 20;
    p.maxThreshold = 200;
    p.minArea = 50;
    p.maxArea = 1e6f;
    std::vector<Tam::CircularMarker> found;
    Tam::VgOrvandineBlobDetector(p).detect(image, found);
    return found;
}

struct Scores {
    int circles = 0;
    double worstRaw = 0, worstCorrected = 0;
    double rmsCorrected = 0;
    cv::Point2d meanCorrected{0, 0}; // the systematic part left
};

Scores scoreTilt(double axisDeg, std::uint64_t seed, bool noisy = true, int supersampling = 8)
{
    const TiltedView view(axisDeg, supersampling);
    const std::vector<Tam::CircularMarker> found = detect(view.grey(seed, noisy));
    Scores s;
    double sum = 0;
    for (const TrueCircle& c : view.circles) {
        const Tam::CircularMarker* nearest = nullptr;
        for (const Tam::CircularMarker& f : found)
            if (cv::norm(cv::Point2d(f.ellipse.center) - c.centreImage) < 3.0)
                nearest = &f;
        if (!nearest)
            continue;
        const cv::Point2d raw = cv::Point2d(nearest->ellipse.center) - c.centreImage;
        const cv::Point2d corrected = raw + c.shift;
        s.worstRaw = std::max(s.worstRaw, cv::norm(raw));
        s.worstCorrected = std::max(s.worstCorrected, cv::norm(corrected));
        s.meanCorrected += corrected;
        sum += corrected.dot(corrected);
        ++s.circles;
    }
    if (s.circles > 0) {
        s.meanCorrected *= 1.0 / s.circles;
        s.rmsCorrected = std::sqrt(sum / s.circles);
    }
    return s;
}

void print(const char* what, double axis, const Scores& s)
{
    std::printf("%s, tilt axis %5.1f deg: %d circles, raw worst %.3f px, corrected worst %.4f px, "
                "RMS %.4f px, mean (%.4f, %.4f) px\n",
                what, axis, s.circles, s.worstRaw, s.worstCorrected, s.rmsCorrected, s.meanCorrected.x,
                s.meanCorrected.y);
}

} // namespace

// How exact the rendered circles are: the dark mass of each (reflectance
// below the paper's, summed over the pixels out to 1.3 radii, clear of its
// neighbours) has its centroid on the centre of the ellipse the circle's
// outline projects to, up to the pixels' own sampling and the renderer's
// supersampling of the outline. With 8 samples per pixel side the centroids
// lie up to 0.0055-0.0067 px off, more than the detection's aim of 0.005 px
// can take; with 16, 0.002-0.003 px: so the detection is held to the aim on
// images rendered with 16.
TEST(RenderedEllipseCorrection, RenderedCirclesAreCentredOnTheirProjectedEllipses)
{
    for (int supersampling : {8, 16}) {
        for (double axis : {0.0, 60.0, 135.0}) {
            const TiltedView view(axis, supersampling);
            double worst = 0;
            for (const TrueCircle& c : view.circles) {
                const cv::RotatedRect& e = c.ellipse;
                const double t = e.angle * kDeg, a = 0.5 * e.size.width, b = 0.5 * e.size.height;
                const int reach = static_cast<int>(std::ceil(1.3 * std::max(a, b)));
                const int cx = static_cast<int>(e.center.x), cy = static_cast<int>(e.center.y);
                cv::Point2d moment(0, 0);
                double mass = 0;
                for (int y = cy - reach; y <= cy + reach; ++y)
                    for (int x = cx - reach; x <= cx + reach; ++x) {
                        const double dx = x - e.center.x, dy = y - e.center.y;
                        const double u = (std::cos(t) * dx + std::sin(t) * dy) / a;
                        const double v = (-std::sin(t) * dx + std::cos(t) * dy) / b;
                        if (u * u + v * v > 1.3 * 1.3)
                            continue;
                        const double w = view.board.paper - view.reflectance.at<float>(y, x);
                        moment += w * cv::Point2d(x, y);
                        mass += w;
                    }
                worst = std::max(worst, cv::norm(moment * (1.0 / mass) - cv::Point2d(e.center)));
            }
            std::printf("rendered with %2d samples a side, tilt axis %5.1f deg: %zu circles, dark-mass centroid "
                        "worst %.4f px off the projected ellipse's centre\n",
                        supersampling, axis, view.circles.size(), worst);
            ASSERT_GE(view.circles.size(), 40u) << axis;
            if (supersampling == 16) {
                EXPECT_LT(worst, 0.0035) << axis;
            }
        }
    }
}

// With sensor noise no detector can hold each circle to 0.005 px: read and
// shot noise (some 2.4 grey levels on a contrast of some 150) leave an edge
// fit over a circle of 10-18 px semi-axes about 0.004-0.005 px of centre
// error (RMS) however the edge is modelled; measured RMS 0.0050-0.0063 px,
// so RMS below 0.0075 px, and a mean, the part the correction could leave,
// below 0.002 px (measured at most 0.0007 px).
TEST(RenderedEllipseCorrection, TiltedCirclesLandOnTheirCentreImages)
{
    for (double axis : {0.0, 60.0, 135.0}) {
        const Scores s = scoreTilt(axis, 11);
        print("sensor noise", axis, s);
        ASSERT_GE(s.circles, 40) << axis;
        EXPECT_GT(s.worstRaw, 0.1) << axis; // the bias is there to remove
        EXPECT_LT(cv::norm(s.meanCorrected), 0.002) << axis;
        EXPECT_LT(s.rmsCorrected, 0.0075) << axis;
    }
}

// Without sensor noise (the 8-bit steps remain) each corrected circle lies
// within the aim of 0.005 px of its centre image on images rendered with 16
// samples a pixel side (measured worst 0.0041-0.0050 px, RMS 0.0022-0.0024
// px). What is left is mostly the image's blur being a sampled kernel, which
// no smooth edge model matches at every sub-pixel phase (on synthetic discs
// a continuous blur leaves 0.0001 px, the sampled one 0.002 px RMS). With
// the renderer's default 8 samples its own error adds (see above): measured
// worst 0.0059-0.0083 px, RMS 0.0031-0.0034 px.
TEST(RenderedEllipseCorrection, WithoutSensorNoiseEachCircleLandsOnItsCentreImage)
{
    struct Case {
        int supersampling;
        double worst, rms;
    };
    for (const Case& c : {Case{16, 0.005, 0.003}, Case{8, 0.01, 0.004}}) {
        for (double axis : {0.0, 60.0, 135.0}) {
            const Scores s = scoreTilt(axis, 11, false, c.supersampling);
            char what[40];
            std::snprintf(what, sizeof what, "noise-free, %d samples a side", c.supersampling);
            print(what, axis, s);
            ASSERT_GE(s.circles, 40) << axis;
            EXPECT_LT(cv::norm(s.meanCorrected), 0.001) << axis;
            EXPECT_LT(s.worstCorrected, c.worst) << c.supersampling << " " << axis;
            EXPECT_LT(s.rmsCorrected, c.rms) << c.supersampling << " " << axis;
        }
    }
}
