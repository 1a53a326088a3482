#include "src/FactoryCalibration/FactoryReportPictures.h"

#include "src/Calibration/ReportPictures.h"

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <unordered_map>

namespace Tam = Tamv6m2p4i30t0;

namespace FactoryReportPictures {

std::vector<ReportPlots::Residual> sequenceResiduals(const Tam::Sequence& sequence, const Tam::CameraSensor& sensor,
                                                     unsigned camera)
{
    std::unordered_map<Tam::Uuid, std::uint32_t> targetIndex;
    if (const Tam::Targets* targets = sequence.targets())
        for (std::uint32_t i = 0; i < targets->size(); ++i)
            if (const Tam::Target* t = targets->get(i)) targetIndex.emplace(t->id(), i);
    std::vector<cv::Point3f> points;
    std::vector<cv::Point2f> measured;
    const Tam::Frames* frames = sequence.frames();
    for (unsigned f = 0; frames && f < frames->size(); ++f) {
        const Vek_1_1::SmartPtr<Tam::Frame> frame(frames->get(f));
        if (!frame) continue;
        for (const Tam::Sequence::FeaturePtr& feature : sequence.featuresOf(frame)) {
            if (!feature || feature->cam() != camera || !(feature->flags() & 0x1)) continue;
            const auto found = targetIndex.find(feature->target());
            if (found == targetIndex.end()) continue;
            const Tam::Target* target = sequence.target(found->second);
            if (!target || !(target->flags() & 0x1)) continue;
            const Vek_1_1::Vec3d<double> p = frame->to(target->position());
            points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
            measured.emplace_back(static_cast<float>(feature->position().x), static_cast<float>(feature->position().y));
        }
    }
    std::vector<ReportPlots::Residual> out;
    if (points.empty()) return out;
    std::vector<cv::Point2f> projected;
    sensor.projectPoints(points, projected, true, false);
    for (std::size_t i = 0; i < points.size() && i < projected.size(); ++i)
        out.push_back({cv::Point2d(measured[i]), cv::Point2d(measured[i] - projected[i])});
    return out;
}

std::vector<ReportPlots::Residual> residualsFromErrorLines(const std::string& lines)
{
    std::vector<ReportPlots::Residual> out;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string w;
        double ex = NAN, ey = NAN, mx = NAN, my = NAN;
        while (words >> w) {
            if (w == "errX") words >> ex;
            else if (w == "errY") words >> ey;
            else if (w == "meaXY") words >> mx >> my;
        }
        if (std::isfinite(ex) && std::isfinite(ey) && std::isfinite(mx) && std::isfinite(my))
            out.push_back({{mx, my}, {ex, ey}});
    }
    return out;
}

bool addResidualPicture(Tam::AttrContainer& report, const std::filesystem::path& folder, int channel,
                        const std::string& name, const cv::Size& imageSize,
                        const std::vector<ReportPlots::Residual>& residuals)
{
    cv::Size size = imageSize;
    if (size.width <= 0 || size.height <= 0) {
        // The image the residuals lie in, when the camera does not say.
        size = cv::Size(1, 1);
        for (const auto& r : residuals)
            size = cv::Size(std::max(size.width, static_cast<int>(r.at.x) + 1), std::max(size.height, static_cast<int>(r.at.y) + 1));
    }
    const cv::Mat picture = ReportPlots::residualField(size, residuals, 0.0,
                                                       name + ": reprojection residuals", "px");
    const std::string key = "residuals" + std::to_string(channel);
    return ReportPictures::add(report, std::wstring(key.begin(), key.end()), folder, key + ".png", picture);
}

} // namespace FactoryReportPictures
