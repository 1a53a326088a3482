// A frame's pose read for point loops, against poses worked by hand: the
// frame's camera-to-sequence transform gives its centre and rotation, and
// points and directions go both ways.
#include "src/Processing/FrameTransform.h"

#include <gtest/gtest.h>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

// A frame whose camera-to-sequence transform has the rows of `frameToWorld`
// and the translation `centre` (column-major host matrix, set row by row).
SmartPtr<Frame> frameAt(const cv::Matx33d& frameToWorld, const cv::Vec3d& centre)
{
    SmartPtr<Frame> f(new Frame());
    f->init();
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m(r, c) = frameToWorld(r, c);
        m(r, 3) = centre[r];
    }
    f->setTrafoOut(m);
    return f;
}

void expectNear(const cv::Vec3d& actual, const cv::Vec3d& expected, const char* what)
{
    EXPECT_LT(cv::norm(actual - expected), 1e-12) << what << ": " << actual << " instead of " << expected;
}

} // namespace

// The frame stands at (1, 2, 3) turned a quarter about y: its +z (straight
// ahead) is the world's +x, its +x the world's -z, its y the world's y. So
// the world point (2, 2, 3), one metre along world x from the centre, is
// (0, 0, 1) in the frame; the frame's (1, 0, 0) is the world's (1, 2, 2).
TEST(FrameTransform, TurnsAndMovesPointsAndDirectionsBothWays)
{
    const cv::Matx33d quarterAboutY(0, 0, 1, 0, 1, 0, -1, 0, 0); // columns: the frame's axes in the world
    const SmartPtr<Frame> frame = frameAt(quarterAboutY, {1, 2, 3});
    const FrameTransform t(*frame);
    expectNear(t.toFrame({2, 2, 3}), {0, 0, 1}, "straight ahead");
    expectNear(t.toFrame({1, 2, 3}), {0, 0, 0}, "the centre");
    expectNear(t.toWorld({1, 0, 0}), {1, 2, 2}, "the frame's right");
    expectNear(t.toWorld({0, -0.5, 2}), {3, 1.5, 3}, "ahead and up");
    expectNear(t.directionToWorld({0, 0, 1}), {1, 0, 0}, "viewing direction");
    expectNear(t.directionToFrame({0, 0, 1}), {-1, 0, 0}, "world z seen from the frame");
    // World to frame as X_frame = R X + t: R the transposed turn, t = -R (1, 2, 3) = (3, -2, -1).
    const cv::Matx33d R(0, 0, -1, 0, 1, 0, 1, 0, 0);
    EXPECT_LT(cv::norm(cv::Mat(t.rotation()), cv::Mat(R)), 1e-12);
    expectNear(t.translation(), {3, -2, -1}, "translation");
}

// The identity pose leaves everything; a pure shift moves points, not directions.
TEST(FrameTransform, TheIdentityAndAShift)
{
    const FrameTransform still(*frameAt(cv::Matx33d::eye(), {0, 0, 0}));
    expectNear(still.toWorld({0.1, -0.2, 1.5}), {0.1, -0.2, 1.5}, "identity");
    const FrameTransform shifted(*frameAt(cv::Matx33d::eye(), {0.5, 0, -1}));
    expectNear(shifted.toFrame({0.5, 0, 0}), {0, 0, 1}, "a point a metre ahead");
    expectNear(shifted.directionToWorld({0, 1, 0}), {0, 1, 0}, "directions do not shift");
}
