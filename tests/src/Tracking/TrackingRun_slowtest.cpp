// The front end over 100 frames of the simulated scanning path (8 frames per
// second, 640x480): each frame's features are carried into the next, new
// features fill the gaps and border features are dropped, and every frame's
// tracked share is scored against where the features' surface points truly
// appear. With 3-D prediction the frames and targets get their true poses
// and positions after tracking, as the pose estimation would give them, so
// the prediction runs on exact speeds; without it the same run has the
// option "trackingUse3DPrediction" off. A third run crosses the fast swing.
#include "src/Tracking/Feature2dLocatorPyrLK_SEQ.h"

#include "src/Base/AttrAccess.h"
#include "tests/support/OptionsOnly.h"
#include "tests/support/TrackingWorld.h"

#include <algorithm>
#include <cstdio>
#include <string>

using namespace tracking_test;
using Kyr::Tools::Feature2dLocatorPyrLK_SEQ;
using Kyr::Tools::FeatureFinderParams;

namespace {

struct RunResult {
    std::vector<TrackingWorld::Score> frames; // from the second frame on, against the step's truth
    std::vector<TrackingWorld::Score> drift;  // the same against the truth of each feature's first frame
    int lost = 0;                              // frames the tracker reported as failed
    int predicted = 0;                         // frames whose pose the tracker predicted (the 3-D pass ran)
    double meanShare() const
    {
        double s = 0.0;
        for (const auto& f : frames) s += f.share();
        return frames.empty() ? 0.0 : s / static_cast<double>(frames.size());
    }
    double minShare(std::size_t from = 0, std::size_t to = SIZE_MAX) const
    {
        double m = 1.0;
        for (std::size_t i = from; i < frames.size() && i < to; ++i) m = std::min(m, frames[i].share());
        return m;
    }
    double meanError() const
    {
        double s = 0.0;
        for (const auto& f : frames) s += f.meanError;
        return frames.empty() ? 0.0 : s / static_cast<double>(frames.size());
    }
    int wrong() const
    {
        int n = 0;
        for (const auto& f : frames) n += f.wrong;
        return n;
    }
    int tracked() const
    {
        int n = 0;
        for (const auto& f : frames) n += f.tracked;
        return n;
    }
};

RunResult run(int first, int count, bool prediction)
{
    OptionsOnly services;
    setOptionByName<bool>(*PluginServices::opts(), Vek_1_1::String(L"trackingUse3DPrediction"), prediction);
    TrackingWorld w;
    w.sequence->flags(w.sequence->flags() | Tam::Sequence::Started3D);
    RunResult result;
    SmartPtr<Tam::Frame> P;
    for (int k = 0; k < count; ++k) {
        const auto C = w.addPathFrame(first + k, static_cast<std::uint32_t>(k + 1));
        if (P) {
            const auto step = w.trueStep(P, C);
            Feature2dLocatorPyrLK_SEQ::propagateFeatures(w.sequence, P, C);
            Feature2dLocatorPyrLK_SEQ locator;
            result.lost += locator.locate(w.sequence, P, C);
            result.predicted += (C->flags() & Tam::PosePredicted) != 0;
            result.frames.push_back(w.score(C, step));
            result.drift.push_back(w.score(C));
        }
        w.setTruePose(*C);
        FeatureFinderParams params;
        Feature2dLocatorPyrLK_SEQ::findNewFeatures(params, w.sequence, C);
        Feature2dLocatorPyrLK_SEQ::dropBorderFeatures(w.sequence, C);
        w.recordTruth(C);
        w.setTrueTargets();
        if (P) P->colorData()->reset(); // only the last two frames' images are needed
        P = C;
    }
    return result;
}

std::string shares(const RunResult& r)
{
    std::string s;
    char buffer[16];
    for (const auto& f : r.frames) {
        std::snprintf(buffer, sizeof buffer, " %.2f", f.share());
        s += buffer;
    }
    return s;
}

void report(const char* name, const RunResult& r)
{
    RunResult drift;
    drift.frames = r.drift;
    std::printf("%s: mean share %.4f, min %.3f, %d tracked points, %d more than 2 px off, mean EPE %.4f px, %d failed "
                "frames, %d predicted; against first observations: mean EPE %.3f px, %d of %d more than 2 px off\n"
                "  per frame:%s\n",
                name, r.meanShare(), r.minShare(), r.tracked(), r.wrong(), r.meanError(), r.lost, r.predicted, drift.meanError(),
                drift.wrong(), drift.tracked(), shares(r).c_str());
}

} // namespace

TEST(TrackingRun, HundredFramesWithAndWithoutThreeDPrediction)
{
    const RunResult with = run(0, 100, true), without = run(0, 100, false);
    report("with 3-D prediction", with);
    report("without 3-D prediction", without);
    EXPECT_EQ(with.predicted, 98); // from the third frame on
    EXPECT_EQ(without.predicted, 0);
    for (const RunResult* r : {&with, &without}) {
        EXPECT_GE(r->meanShare(), 0.95);
        EXPECT_GE(r->minShare(), 0.8);
        EXPECT_LT(r->meanError(), 0.1);
        EXPECT_LE(r->wrong(), r->tracked() / 200); // at most half a percent tracked onto the wrong spot
        EXPECT_EQ(r->lost, 0);
    }
}

TEST(TrackingRun, ThroughTheFastSwing)
{
    const SimWorld& world = SimWorld::instance();
    const int swingFirst = world.path.swingFirstFrame(), swingLast = world.path.swingLastFrame();
    const int first = swingFirst - 40;
    const RunResult r = run(first, 100, true), plain = run(first, 100, false);
    std::printf("fast swing: frames %d to %d of the path (run frames %d to %d)\n", swingFirst, swingLast,
                swingFirst - first, swingLast - first);
    report("through the swing with 3-D prediction", r);
    report("through the swing without 3-D prediction", plain);
    // Before the swing the run tracks as usual; from three frames after it
    // on it has found its features again.
    const std::size_t before = static_cast<std::size_t>(swingFirst - first - 1);
    const std::size_t after = static_cast<std::size_t>(swingLast - first + 3);
    for (const RunResult* run : {&r, &plain}) {
        EXPECT_GE(run->minShare(0, before), 0.95);
        EXPECT_GE(run->minShare(after), 0.95);
        EXPECT_GE(run->minShare(), 0.8);
        EXPECT_LT(run->meanError(), 0.1);
        EXPECT_LE(run->wrong(), run->tracked() / 200);
    }
}
