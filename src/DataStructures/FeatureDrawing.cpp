/*
 * Draws marker shapes and text labels for a frame's features into an image the caller owns. For
 * each feature the target is looked up first, because its age and flags decide colour, radius,
 * stroke and shape together with the feature's own flags; a feature without a target is skipped.
 * The display options are read once per drawFeatures call, so all markers of one pass follow the
 * same settings. Loop features take a separate pass with a fixed marker and a list of frame
 * indices.
 */
#include "src/DataStructures/FeatureDrawing.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RenderTools2d.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>

namespace RenderTools {

using namespace Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

// Channels are in OpenCV's blue, green, red order: kBrown is blue 0, green 80, red 136. An image
// in RGB order would show red and blue swapped.
const cv::Scalar kWhite(255, 255, 255);
const cv::Scalar kBlue(255, 29, 37);
const cv::Scalar kGreen(122, 201, 67);
const cv::Scalar kBrown(0, 80, 136);
const cv::Scalar kLightBlue(255, 176, 59);
const cv::Scalar kGrey(128, 128, 128);

enum class Shape { None, Circle, Cross, Plus, Diamond, Square };

// These defaults stay in force when no options object is available.
struct DrawSettings {
    double minAge3d = 20.0;
    bool showAll = false;
    bool showCv = false;
    bool showIds = false;
};

DrawSettings readSettings()
{
    DrawSettings s;
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    if (!options) return s;
    s.minAge3d = options->trackingMinAge3d();
    s.showAll = getOptionValue<bool>(*options, L"ShowAllFeatures");
    s.showCv = getOptionValue<bool>(*options, L"ShowOpenCV");
    s.showIds = getOptionValue<bool>(*options, L"ShowTargetIds");
    return s;
}

bool has(std::uint32_t flags, std::uint32_t bits) { return (flags & bits) == bits; }

// The shape for a target in use by the pose (C2).
Shape usedShape(std::uint32_t f, bool showCv)
{
    if (!showCv) return Shape::Cross;
    if (f & 0x100u) return Shape::Circle;
    // The test for both bits has to precede the single-bit tests: 0x14 would otherwise end as Plus
    // and Diamond could not be reached.
    if (has(f, 0x4u | 0x10u)) return Shape::Diamond;
    if (f & 0x4u) return Shape::Plus;
    if (f & 0x10u) return Shape::Square;
    return Shape::Cross;
}

// Picks the marker by precedence: the 0x8 bit wins, then targets with bit 0x1, then the fallback.
// With target flags 0x41 and feature flags 0x3, showAll gives Circle; without showAll, usedShape
// decides and the 0x40 bit has no say.
Shape shapeOf(std::uint32_t f, std::uint32_t targetFlags, const DrawSettings& s, bool sequence3d)
{
    if (f & 0x8u) return Shape::Cross;
    const bool circleTarget = (targetFlags & 0x40u) != 0;
    const auto c1 = [&] { return circleTarget ? Shape::Circle : usedShape(f, s.showCv); };
    if (targetFlags & 0x1u) {
        if (has(f, 0x2u | 0x1u)) return s.showAll ? c1() : usedShape(f, s.showCv);
        if (s.showAll) return c1();
    }
    // Reached by targets without bit 0x1, and by those with it when showAll is off and the feature
    // lacks 0x1 or 0x2. A 3-D sequence hides them unless showAll is set.
    if (sequence3d && !s.showAll) return Shape::None;
    return circleTarget ? Shape::Circle : Shape::Cross;
}

// Below scale 0.5 the width rounds to 0, which OpenCV refuses: one pixel at least.
void drawShape(cv::Mat& image, Shape shape, const cv::Vec2d& p, int r, const cv::Scalar& colour, float w)
{
    w = std::max(w, 1.0f);
    switch (shape) {
    case Shape::Circle:
        cv::circle(image, cv::Point(static_cast<int>(p[0]), static_cast<int>(p[1])), r, colour, cvRound(w),
                   cv::LINE_8);
        break;
    case Shape::Square:
        // Square truncates position and width where Circle rounds its width: a width of 1.6 gives
        // a square of 1 and a circle of 2.
        drawSquareMarker(image, cv::Vec2d(static_cast<int>(p[0]), static_cast<int>(p[1])), r, colour,
                         static_cast<float>(static_cast<int>(w)));
        break;
    case Shape::Cross: drawCrossMarker(image, p, r, colour, w); break;
    case Shape::Plus: drawPlusMarker(image, p, r, colour, w); break;
    case Shape::Diamond: drawDiamondMarker(image, p, r, colour, w); break;
    case Shape::None: break;
    }
}

cv::Vec2d scaled(const Feature& feature, double scale)
{
    return {feature.position().x * scale, feature.position().y * scale};
}

cv::Point roundedAt(const Feature& feature, double scale)
{
    const cv::Vec2d p = scaled(feature, scale);
    return {cvRound(p[0]), cvRound(p[1])};
}

} // namespace

cv::Scalar featureColor(const Feature& feature, int age, double minAge3d, bool sequence3d)
{
    const std::uint32_t f = feature.flags();
    // This rule comes before the age 0 rule, so with a minimum age of 20 a new feature in use is
    // grey in a 2-D sequence and light blue in a 3-D one.
    if ((f & 0x1u) && age < minAge3d && !sequence3d) return kGrey;
    if (age == 0) return kLightBlue;
    if (!(f & 0x1u)) return kBlue;
    if (!(f & 0x2u)) return kBrown;
    return kGreen;
}

void drawFeatures(cv::Mat& image, const Sequence* sequence, const Frame* frame, double scale)
{
    if (!sequence || !frame || image.empty()) return;
    const DrawSettings s = readSettings();
    const bool sequence3d = (sequence->flags() & 0x1u) != 0;
    const int divisor = sequence3d ? 4 : 2;
    for (const Sequence::FeaturePtr& feature : sequence->featuresOf(Sequence::FramePtr(const_cast<Frame*>(frame)))) {
        if (!feature) continue;
        const Target* target = sequence->target(feature->target());
        if (!target) continue;
        const int age = sequence->age(target);
        const cv::Scalar colour = featureColor(*feature, age, s.minAge3d, sequence3d);
        // The division is between integers and happens before scaling. At scale 1, age 15 gives 15
        // / 2 = 7 and radius 14, or 15 / 4 = 3 and radius 6 in a 3-D sequence. Ages above 20 grow
        // no further.
        const int r = cvRound(static_cast<double>(std::max(2, std::min(age, 20)) / divisor) * scale * 2.0);
        const float w = static_cast<float>(scale) * ((target->flags() & 0x1u) ? 2.0f : 1.0f);
        drawShape(image, shapeOf(feature->flags(), target->flags(), s, sequence3d), scaled(*feature, scale), r,
                  colour, w);
        if (s.showIds) drawTargetLabel(image, *sequence, *feature, scale);
    }
}

void drawTargetLabel(cv::Mat& image, const Sequence& sequence, const Feature& feature, double scale)
{
    const Target* target = sequence.target(feature.target());
    if (!target) return;
    const String text(std::to_wstring(target->displayNumber()) + L"-" + std::to_wstring(sequence.age(target)));
    drawText(image, text, roundedAt(feature, scale), kAlignLeftBelow, kWhite, 0.5, 1);
}

void drawLoopFeatures(cv::Mat& image, const Sequence* sequence, const Frame* frame, double scale)
{
    if (!sequence || !frame || image.empty()) return;
    // Without a frames container the label is still drawn, but ends after the hyphen.
    const Frames* frames = sequence->frames();
    for (const Sequence::FeaturePtr& feature : sequence->featuresOf(Sequence::FramePtr(const_cast<Frame*>(frame)))) {
        if (!feature || !(feature->flags() & 0x8u)) continue;
        Target* target = sequence->target(feature->target());
        if (!target) continue;
        std::wstring label = std::to_wstring(target->displayNumber()) + L"-";
        for (const Sequence::FeaturePtr& seen : sequence->featuresOf(Sequence::TargetPtr(target))) {
            const Frame* at = seen && frames ? frames->get(seen->frame()) : nullptr;
            // Each index is followed by a comma, the last one too: target 12 seen in frames 3 and
            // 8 reads "12-3,8,".
            if (at) label += std::to_wstring(at->index()) + L",";
        }
        drawFeatureLabel(image, *feature, String(label), scale);
        drawPlusMarker(image, scaled(*feature, scale), 5, kGreen, 1.0f);
    }
}

void drawFeatureLabel(cv::Mat& image, const Feature& feature, const String& label, double scale)
{
    drawText(image, label, roundedAt(feature, scale), kAlignLeftBelow, kWhite, 0.5, 1);
}

} // namespace RenderTools
