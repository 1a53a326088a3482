/*
 * Bends a frame's straight line features back into the raw, lens-distorted picture and draws them
 * there. drawLineFeatures turns the end points into viewing rays, has OpenCV project them all in
 * one call, then draws one segment per pair of results. Both loops walk the same list, so the
 * projected points belong to a line purely by position. lineColor picks the colour from the target
 * found through the line's target id.
 */
#include "src/LiveLoop/LineFeatureOverlay.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTarget.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Sequence.h"
#include "src/Edges/EdgeOptions.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace LineFeatureOverlay {

using namespace Tamv6m2p4i30t0;

cv::Scalar lineColor(bool marked, int count)
{
    if (marked) return {255, 0, 0};
    if (count < 2) return {255, 0, 255};
    return {255, 255, 0};
}

void drawLineFeatures(cv::Mat& image, const Sequence& sequence, const Frame& frame, double scale)
{
    const LineFeatures* all = sequence.lineFeatures();
    const KyrCamera* camera = sequence.camera();
    if (!all || !camera || image.empty()) return;
    const std::vector<LineFeature*> lines = all->featuresOf(&frame);
    if (lines.empty()) return;
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    const bool colourByCount =
        options && getOptionValue<bool>(*options, L"edgesColorDetected");

    const Vek_1_1::Mat4d<double> k = camera->intrinsic();
    const double fx = k(0, 0), fy = k(1, 1), cx = k(0, 2), cy = k(1, 2);
    // The focal lengths are divisors below, so a camera without them draws nothing.
    if (fx == 0.0 || fy == 0.0) return;
    const cv::Matx33d cameraMatrix(fx, 0, cx, 0, fy, cy, 0, 0, 1);
    std::vector<double> distortion = camera->distortion();
    // projectPoints accepts only certain coefficient counts. Five is one of them, so shorter lists
    // are padded with zeros and longer ones are cut.
    distortion.resize(5, 0.0);

    const auto valid = [](const LineFeature* l) { return l && (l->flags() & 0xFu) == 0; };
    std::vector<cv::Point3f> rays;
    rays.reserve(2 * lines.size());
    for (const LineFeature* l : lines) {
        if (!valid(l)) {
            // An invalid line still adds two dummy rays, which keeps line i at projected[2 * i]
            // and projected[2 * i + 1].
            rays.insert(rays.end(), 2, cv::Point3f(0.f, 0.f, 1.f));
            continue;
        }
        // The segment holds x, y of the first end, then x, y of the second. With fx = 1000 and cx
        // = 640, x = 1140 becomes the ray coordinate 0.5.
        const auto& s = l->segment();
        for (int e = 0; e < 2; ++e)
            rays.emplace_back(static_cast<float>((s[2 * e] - cx) / fx), static_cast<float>((s[2 * e + 1] - cy) / fy),
                              1.f);
    }
    std::vector<cv::Point2f> projected;
    // The rays are already in camera coordinates, so rotation and translation are zero and only
    // the lens distortion and the intrinsics act.
    cv::projectPoints(rays, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cameraMatrix, distortion, projected);

    const LineTargets* targets = sequence.lineTargets();
    const int width = Kyr::Edges::EdgeOptions::lineWidth();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!valid(lines[i])) continue;
        const LineTarget* target = targets ? targets->getByID(lines[i]->targetId()) : nullptr;
        const bool marked = target && (target->flags() & 0x4u);
        // When colouring by count, a line without a target counts as 0 and comes out magenta.
        const int count = colourByCount ? (target ? static_cast<int>(target->trackCount()) : 0) : 99;
        const cv::Point2f a = projected[2 * i] * static_cast<float>(scale);
        const cv::Point2f b = projected[2 * i + 1] * static_cast<float>(scale);
        cv::line(image, cv::Point(cvRound(a.x), cvRound(a.y)), cv::Point(cvRound(b.x), cvRound(b.y)),
                 lineColor(marked, count), width, cv::LINE_8, 0);
    }
}

} // namespace LineFeatureOverlay
