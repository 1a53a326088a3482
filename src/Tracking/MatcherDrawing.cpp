// The loop-candidate matcher's diagnostic drawing ("ShowOpenCV").
#include "src/Tracking/Matcher.h"

#include "src/Base/VgLogging.h"
#include "src/Bundler/Estimator.h"
#include "src/Bundler/SequenceData.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/RenderTools2d.h"
#include "src/DataStructures/Sequence.h"
#include "src/Tracking/GuardedCall.h"
#include "src/Tracking/TrackingOptions.h"

#include "KyrData/ColorData.h"

#include <opencv2/features2d.hpp>

#include <cfloat>
#include <cwchar>

namespace Tamv6m2p4i30t0 {

namespace {

// Parallel lists in the form cv::drawMatches takes: match i joins a[i] to b[i]. keysOfB is raised
// by the caller for features without a counterpart as well, so matches.size() can be smaller than
// keysOfB.
struct MatchSet {
    std::vector<cv::KeyPoint> a, b;
    std::vector<cv::DMatch> matches;
    int keysOfB = 0;

    void add(const Feature& inA, const Feature& inB)
    {
        const auto key = [](const Feature& f) {
            return cv::KeyPoint(static_cast<float>(f.position().x), static_cast<float>(f.position().y), 1.0f, -1.0f,
                                0.0f, 0, -1);
        };
        // The indices are the list sizes before the two push_back calls below, that is, the slots
        // the new key points are about to fill. Adding the points first would shift both indices
        // by one.
        matches.emplace_back(static_cast<int>(a.size()), static_cast<int>(b.size()), -1, 0.0f);
        a.push_back(key(inA));
        b.push_back(key(inB));
    }
};

} // namespace

// Returns 0 when the display option is off and after a drawing, 1 when a frame, its colour data or
// the sequence is missing. A null predicate takes every feature of frameB.
int Matcher::draw(SequencePtr sequence, FramePtr frameA, FramePtr frameB, bool (*predicate)(const Feature*),
                  const Vek_1_1::String& windowName, int wait)
{
    if (!TrackingOptions::named<bool>(TrackingOptions::current(), L"ShowOpenCV")) return 0;
    if (!sequence || !frameA || !frameB || !frameA->colorData() || !frameB->colorData() ||
        frameA->colorData()->empty() || frameB->colorData()->empty())
        return 1;
    const FramesImageUseScope inUse(frameA, frameB);
    SequenceData::FeatureList chosen;
    for (const auto& f : sequence->featuresOf(frameB))
        if (!predicate || predicate(f.get())) chosen.push_back(f);
    const SequenceData data = sequenceData(*sequence);
    MotionEstimate motion;
    // The estimate feeds only the caption and the log line; the drawn matches come from shared
    // targets, whatever the estimator makes of them.
    Estimator().motion(&data, chosen, frameA, motion);

    MatchSet untracked, tracked;
    for (const auto& f : chosen) {
        MatchSet& set = (f->flags() & FeatureFlag::Valid) ? tracked : untracked;
        ++set.keysOfB;
        const Vek_1_1::SmartPtr<Target> target(sequence->target(f->target()));
        // A feature of B whose target is not seen in A is counted in keysOfB but gives no match
        // line, which is what the "%d of %d" figures show.
        if (const Feature* counterpart = target ? sequence->featureOf(frameA, target) : nullptr)
            set.add(*counterpart, *f);
    }
    cv::Mat image;
    guardedCall("Loop drawing", [&] {
        // The order of the two calls matters: the first creates the side-by-side image with the
        // untracked pairs in red (BGR), and the second draws the tracked pairs in green over it
        // through DRAW_OVER_OUTIMG.
        cv::drawMatches(frameA->colorData()->colorImg(), untracked.a, frameB->colorData()->colorImg(), untracked.b,
                        untracked.matches, image, cv::Scalar(0, 0, 255), cv::Scalar::all(-1), {},
                        cv::DrawMatchesFlags::NOT_DRAW_SINGLE_POINTS);
        cv::drawMatches(frameA->colorData()->colorImg(), tracked.a, frameB->colorData()->colorImg(), tracked.b,
                        tracked.matches, image, cv::Scalar(0, 255, 0), cv::Scalar::all(-1), {},
                        cv::DrawMatchesFlags::DRAW_OVER_OUTIMG | cv::DrawMatchesFlags::NOT_DRAW_SINGLE_POINTS);
    });
    // A motionSize of DBL_MAX marks an estimate that was never filled in, so its numbers stay out
    // of the caption.
    const bool valid = motion.motionSize != DBL_MAX;
    wchar_t text[512];
    std::swprintf(text, 512, L"from %d to %d\nuntracked feas %d of %d tracked %d of %d\n", frameA->index(),
                  frameB->index(), static_cast<int>(untracked.matches.size()), untracked.keysOfB,
                  static_cast<int>(tracked.matches.size()), tracked.keysOfB);
    Vek_1_1::String all(text);
    if (valid)
        std::swprintf(text, 512, L"acc %.3f pairs %d outliers %d shift %.3f %.3f", motion.accuracy, motion.pairs,
                      motion.outliers, motion.transform[2], motion.transform[5]);
    else
        std::swprintf(text, 512, L"no motion estimate");
    all += Vek_1_1::String(text);
    // The image is still empty if the first drawing call failed, and then there is nothing to
    // write on.
    if (!image.empty()) RenderTools::drawText(image, all, cv::Point(17, 65), cv::Scalar(255, 29, 37), 1.0, 1);
    const std::string name = windowName.stringAnsi();
    RenderTools::showDebugImage(name, image, wait);
    // The factor 57.29577951308232 is 180 / pi and turns the rotation from radians into degrees.
    KYR_LOG(1000, L"window %10s frame %4d to %4d: matches %5d acc %8.3f pairs %4d outliers %3d shift %8.3f %8.3f angle %8.3f",
            windowName.c_str(), frameA->index(), frameB->index(),
            static_cast<int>(untracked.matches.size()), motion.accuracy, motion.pairs, motion.outliers,
            motion.transform[2], motion.transform[5], motion.rotation * 57.29577951308232);
    return 0;
}

} // namespace Tamv6m2p4i30t0
