/*
 * Gathers the usable feature observations of one camera, projects their targets through that
 * camera's sensor and measures how far, in pixels, they land from what was seen. calcPerCamRMS and
 * projectedObservations share collect and indexTargets, so both work on the same observations in
 * the same order. indexTargets has to run before collect, which finds a feature's target through
 * that map. The drawing functions stand apart from this path: they take ready pixel coordinates
 * and keep no state between calls.
 */
#include "src/Calibration/VgOrvandineErrVis.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RenderTools2d.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

using Vek_1_1::String;

namespace ErrVis {

namespace {

// The observations of one camera, in observation order.
struct CameraObservations {
    // The four vectors run in parallel: collect appends to all of them together, so index i names
    // the same observation in each.
    std::vector<cv::Point3f> points; // target positions mapped into their frame
    std::vector<cv::Point2f> measured;
    std::vector<unsigned> frames;
    std::vector<std::uint32_t> targets;
};

// Walks the frames in order and the features within each frame. A feature that fails a test is
// skipped without a message, and a sequence without frames gives an empty result.
CameraObservations collect(const Tam::Sequence& sequence, unsigned camera,
                           const std::unordered_map<Tam::Uuid, std::uint32_t>& targetIndex)
{
    CameraObservations out;
    const Tam::Frames* frames = sequence.frames();
    const unsigned frameCount = frames ? frames->size() : 0;
    for (unsigned f = 0; f < frameCount; ++f) {
        const Vek_1_1::SmartPtr<Tam::Frame> frame(frames->get(f));
        if (!frame) continue;
        for (const Tam::Sequence::FeaturePtr& feature : sequence.featuresOf(frame)) {
            // Only the lowest flag bit decides: flags 0x3 pass and flags 0x2 do not.
            if (!feature || feature->cam() != camera || !(feature->flags() & 0x1)) continue;
            // A feature names its target by id while the sequence is asked by index, so the map
            // translates. A feature whose target is not in the map is dropped.
            const auto found = targetIndex.find(feature->target());
            if (found == targetIndex.end()) continue;
            const Tam::Target* target = sequence.target(found->second);
            if (!target || !(target->flags() & 0x1)) continue;
            // The mapping runs in double; the values are narrowed to float only for the OpenCV
            // point types.
            const Vek_1_1::Vec3d<double> p = frame->to(target->position());
            out.points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
            out.measured.emplace_back(static_cast<float>(feature->position().x),
                                      static_cast<float>(feature->position().y));
            out.frames.push_back(f);
            out.targets.push_back(found->second);
        }
    }
    return out;
}

// Built once per calculation so that collect need not search the target list for each feature.
// emplace keeps the first index when an id occurs twice.
std::unordered_map<Tam::Uuid, std::uint32_t> indexTargets(const Tam::Sequence& sequence)
{
    std::unordered_map<Tam::Uuid, std::uint32_t> targetIndex;
    if (const Tam::Targets* targets = sequence.targets())
        for (std::uint32_t i = 0; i < targets->size(); ++i)
            if (const Tam::Target* t = targets->get(i)) targetIndex.emplace(t->id(), i);
    return targetIndex;
}

} // namespace

std::vector<ProjectedObservation> projectedObservations(const Tam::Sequence& sequence, const Tam::CameraSensor& sensor,
                                                        unsigned camera)
{
    const CameraObservations obs = collect(sequence, camera, indexTargets(sequence));
    std::vector<ProjectedObservation> out;
    if (obs.points.empty()) return out;
    std::vector<cv::Point2f> projected;
    sensor.projectPoints(obs.points, projected, true, false);
    // The shorter list bounds the loop, so no measured point is paired with a projection that does
    // not exist.
    for (std::size_t i = 0; i < obs.measured.size() && i < projected.size(); ++i)
        out.push_back({obs.measured[i], projected[i]});
    return out;
}

// A camera's position in the list is also the number its features are matched against. The overall
// value weighs observations, not cameras: one observation with error 3 and three with error 1 give
// camera values 3 and 1, but overall sqrt((9 + 3) / 4), about 1.73.
void calcPerCamRMS(const Vek_1_1::SmartPtr<Tam::Sequence>& sequence,
                   const std::vector<std::shared_ptr<Tam::CameraSensor>>& cameras, RmsValues& result, bool verbose)
{
    std::vector<double> rms(cameras.size(), 0.0);
    double overallSum = 0.0;
    std::size_t overallCount = 0;
    const std::unordered_map<Tam::Uuid, std::uint32_t> targetIndex =
        sequence ? indexTargets(*sequence) : std::unordered_map<Tam::Uuid, std::uint32_t>{};

    for (std::size_t c = 0; c < cameras.size(); ++c) {
        const int cam = static_cast<int>(c);
        // A null sequence or a null camera entry yields an empty set and leaves through the same
        // branch as a camera without observations, so cameras[c] is not dereferenced below.
        const CameraObservations obs =
            sequence && cameras[c] ? collect(*sequence, static_cast<unsigned>(c), targetIndex) : CameraObservations{};
        if (obs.points.empty()) {
            KYR_LOG(5, L" cam%d no 3d points available, skip RMS calculation", cam);
            continue;
        }
        KYR_LOG(5, L" cam%d #3d points %d ", cam, static_cast<int>(obs.points.size()));
        std::vector<cv::Point2f> projected;
        cameras[c]->projectPoints(obs.points, projected, true, false);
        double sum = 0.0;
        for (std::size_t i = 0; i < obs.points.size(); ++i) {
            const float dx = obs.measured[i].x - projected[i].x;
            const float dy = obs.measured[i].y - projected[i].y;
            // The squared pixel distance: an offset of (3, 4) adds 25 to both sums and is logged
            // as error 5.
            const float e2 = dx * dx + dy * dy;
            sum += e2;
            overallSum += e2;
            if (verbose) {
                const cv::Point3f& p = obs.points[i];
                const double length = std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y +
                                                static_cast<double>(p.z) * p.z);
                KYR_LOG(1000, L" marker error fr %d cam %d trg %d: dist %f err %f ppDist %f yxProj %f %f xyMea %f %f",
                        static_cast<int>(obs.frames[i]), cam, static_cast<int>(obs.targets[i]), length,
                        static_cast<double>(std::sqrt(e2)), 0.0, static_cast<double>(projected[i].x),
                        static_cast<double>(projected[i].y), static_cast<double>(obs.measured[i].x),
                        static_cast<double>(obs.measured[i].y));
            }
        }
        overallCount += obs.points.size();
        rms[c] = std::sqrt(sum / static_cast<double>(obs.points.size()));
        KYR_LOG(1000, L" cam %d rms %f", cam, rms[c]);
    }

    std::string summary = " calstat RMS ";
    for (std::size_t c = 0; c < rms.size(); ++c) {
        char part[64];
        std::snprintf(part, sizeof part, " c%llu %e", static_cast<unsigned long long>(c), rms[c]);
        summary += part;
    }
    result.overall = std::sqrt(overallSum / static_cast<double>(overallCount));
    // All three fields are written in each call, so values from an earlier call do not survive
    // when the list is shorter.
    result.color = rms.size() > 0 ? rms[0] : 0.0;
    result.rightIR = rms.size() > 1 ? rms[1] : 0.0;
    result.leftIR = rms.size() > 2 ? rms[2] : 0.0;
    KYR_LOG(5, L" %hs  overall RMS : %e", summary.c_str(), result.overall);
}

void drawProjectionErrors(cv::Mat& image, const std::vector<cv::Vec4f>& errors, double scale,
                          const std::optional<std::string>& name, cv::Point2f origin, int captionRow,
                          bool drawVectors, const cv::Mat& background)
{
    // A cv::Mat copy shares its pixels, so the background is cloned to keep the caller's picture
    // unchanged. zeros gives a matrix expression; the explicit cv::Mat gives both branches one
    // type.
    cv::Mat canvas = background.empty() ? cv::Mat(cv::Mat::zeros(kCanvasHeight, kCanvasWidth, CV_8UC3))
                                        : background.clone();
    // The channel order is blue, green, red.
    const cv::Scalar green(0, 255, 0), red(0, 0, 255);
    double sum = 0.0;
    for (const cv::Vec4f& e : errors) {
        const cv::Point2f observed(e[0], e[1]), projected(e[2], e[3]);
        const cv::Point2f d = projected - observed;
        sum += static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y;
        const cv::Point2f start = observed + origin;
        // Only the drawn vector is scaled, not the sum. Observed (100, 50), projected (102, 49),
        // scale 10 and origin (800, 600) give start (900, 650) and tip (920, 640), while the sum
        // grows by 5.
        const cv::Point2f tip(static_cast<float>(start.x + d.x * scale), static_cast<float>(start.y + d.y * scale));
        // Without vectors the caption still carries the RMS and the count, since the sum is taken
        // above.
        if (drawVectors) {
            const cv::Point s(cvRound(start.x), cvRound(start.y)), t(cvRound(tip.x), cvRound(tip.y));
            cv::circle(canvas, s, 1, green, 1, cv::LINE_8, 0);
            cv::circle(canvas, t, 1, red, 1, cv::LINE_8, 0);
            cv::line(canvas, s, t, red, 1, cv::LINE_8, 0);
        }
    }
    const double rms = std::sqrt(sum / static_cast<double>(errors.size()));
    char caption[512];
    // A long name cuts the caption at 511 characters; snprintf still terminates it.
    std::snprintf(caption, sizeof caption, "%s projection errors (scale: %f) RMS: %f, numPts: %d",
                  name ? name->c_str() : "", scale, rms, static_cast<int>(errors.size()));
    RenderTools::drawText(canvas, String(std::string(caption)), cv::Point(10, captionRow), cv::Scalar(255, 255, 255), 1.0, 1);
    const cv::Scalar grey(100, 100, 100);
    const int ox = static_cast<int>(origin.x), oy = static_cast<int>(origin.y);
    cv::line(canvas, cv::Point(0, oy), cv::Point(kCanvasWidth, oy), grey, 1, cv::LINE_8);
    cv::line(canvas, cv::Point(ox, 0), cv::Point(ox, kCanvasHeight), grey, 1, cv::LINE_8);
    // Makes `image` refer to the new canvas; whatever it held before is replaced, not drawn over.
    image = canvas;
}

// Draws straight into the caller's image, unlike drawProjectionErrors. Centres are rounded to
// whole pixels, and a negative thickness fills the circles, as usual in OpenCV.
void drawPoints(cv::Mat& image, const std::vector<cv::Point2f>& points, const cv::Scalar& colour, int radius,
                int thickness)
{
    for (const cv::Point2f& p : points)
        cv::circle(image, cv::Point(cvRound(p.x), cvRound(p.y)), radius, colour, thickness, cv::LINE_8, 0);
}

} // namespace ErrVis
