// The live loop's per-frame program as the plug-in installs it: frame
// tracking, reached through the loop's interface, on path frames of the
// simulated world with the scanner's sparse dots, scored against the truth.
#include "src/Plugin/FrameProgramBinding.h"

#include "src/DataStructures/Feature.h"
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/ScannerRecording.h"
#include "tests/support/TrackingWorld.h"

#include "KyrData/DepthData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tracking_test;

namespace {

// The share of `moved` (features carried into `to`) that lie within a pixel
// of where their target's surface point truly appears in `to`.
double shareWithinAPixel(const TrackingWorld& w, const Tam::Frame& to, const std::vector<FrameProgram::FeaturePtr>& moved)
{
    int near = 0;
    for (const auto& g : moved) {
        const cv::Vec3d* truth = w.truthOf(g->target());
        const auto p = truth ? w.truePixel(to, *truth) : std::nullopt;
        near += p && std::hypot(p->x - g->position().x, p->y - g->position().y) < 1.0;
    }
    return moved.empty() ? 0.0 : static_cast<double>(near) / static_cast<double>(moved.size());
}

} // namespace

TEST(FrameProgramBinding, TheLoopsProgramIsFrameTracking)
{
    OptionsOnly services;
    const FrameProgram* program = FrameProgram::installed();
    ASSERT_EQ(program, &trackingFrameProgram()) << "installed while the library loads";

    const std::vector<Recorded> dots = renderRecording(true, 3);
    TrackingWorld w;
    w.sequence->flags(Tam::Sequence::DepthDelivered);
    // Frames come one at a time, as the loop hands them.
    const auto addFrame = [&](int n) {
        const auto f = w.addPathFrame(n, static_cast<std::uint32_t>(n + 1));
        f->depthData()->sparse(dots[static_cast<std::size_t>(n)].dots);
        return f;
    };
    Tam::MotionEstimate motion;
    SmartPtr<Tam::Frame> previous = addFrame(0);
    EXPECT_EQ(program->processFrameSEQ(*w.sequence, nullptr, *previous, motion), FrameProgram::StillTwoDimensional);
    EXPECT_GT(w.sequence->featuresOf(previous).size(), 100u) << "the first frame gets its features";
    for (int n = 1; n < 3; ++n) {
        const auto current = addFrame(n);
        const int status = program->processFrameSEQ(*w.sequence, previous.get(), *current, motion);
        EXPECT_TRUE(status == FrameProgram::Tracked || status == FrameProgram::StillTwoDimensional) << n << ": " << status;
        EXPECT_GT(w.sequence->featuresOf(current).size(), 100u) << n;
        previous = current;
    }
}

// The finder's matching: a frame a second later, found from the first by its
// descriptors, and the first frame's features carried into it by the flow
// seeded with that motion, or unseeded into the next frame.
TEST(FrameProgramBinding, TheFindersMatchingIsTheFrameMatcher)
{
    OptionsOnly services;
    const FrameProgram& program = trackingFrameProgram();
    TrackingWorld w;
    const auto first = w.addPathFrame(0, 1), next = w.addPathFrame(1, 2), later = w.addPathFrame(8, 9);
    Kyr::Tools::FeatureFinderParams params;
    params.qualityLevel = 0.01;
    Kyr::Tools::Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, w.sequence, first);
    w.recordTruth(first);
    const auto features = w.sequence->featuresOf(first);
    ASSERT_GT(features.size(), 100u);

    const Tam::MotionEstimate found = program.fbmMotion(*w.sequence, *first, *later);
    ASSERT_TRUE(found.isValid());
    const auto seeded = program.trackInto(*w.sequence, *first, features, *later, &found);
    EXPECT_GT(seeded.size(), features.size() / 2);
    EXPECT_GE(shareWithinAPixel(w, *later, seeded), 0.85);
    const auto plain = program.trackInto(*w.sequence, *first, features, *next, nullptr);
    EXPECT_GT(plain.size(), features.size() * 3 / 4);
    EXPECT_GE(shareWithinAPixel(w, *next, plain), 0.9);
    for (const auto& g : plain) EXPECT_EQ(g->frame(), next->id());
    EXPECT_TRUE(w.sequence->featuresOf(next).empty()) << "carried features stay out of the sequence";
}
