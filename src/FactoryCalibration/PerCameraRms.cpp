#include "src/FactoryCalibration/PerCameraRms.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace FactoryCalib {

using namespace Tamv6m2p4i30t0;

namespace {
constexpr std::uint32_t kImageEquation = 0x1;
}

double RmsValues::largest() const { return std::max({overallRms, leftIrRms, rightIrRms, colorRms}); }

void calcPerCamRMS(const Vek_1_1::SmartPtr<Sequence>& sequence, std::vector<std::shared_ptr<CameraSensor>> cameras,
                   RmsValues& values, bool verbose)
{
    const std::size_t count = cameras.size();
    std::vector<double> squares(count, 0.0);
    std::vector<std::size_t> points(count, 0);

    std::unordered_map<Uuid, cv::Point3d> targets;
    if (sequence && sequence->targets())
        for (std::uint32_t j = 0; j < sequence->targets()->size(); ++j) {
            const Target* target = sequence->target(j);
            const auto& p = target->position();
            targets.emplace(target->id(), cv::Point3d(p.x, p.y, p.z));
        }

    const unsigned frames = sequence && sequence->frames() ? sequence->frames()->size() : 0;
    for (unsigned f = 0; f < frames; ++f) {
        const Vek_1_1::SmartPtr<Frame> frame(sequence->frames()->get(f));
        if (!(frame->flags() & FrameFlag::PoseValid))
            continue;
        std::vector<std::vector<cv::Point3d>> inRig(count);
        std::vector<std::vector<cv::Point2d>> observed(count);
        for (const Sequence::FeaturePtr& feature : sequence->featuresOf(frame)) {
            const unsigned k = feature->cam();
            if (k >= count || !cameras[k] || !(feature->flags() & kImageEquation))
                continue;
            const auto target = targets.find(feature->target());
            if (target == targets.end())
                continue;
            const cv::Point3d& P = target->second;
            const auto x = frame->to({P.x, P.y, P.z});
            inRig[k].emplace_back(x.x, x.y, x.z);
            observed[k].emplace_back(feature->position().x, feature->position().y);
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (inRig[k].empty())
                continue;
            std::vector<cv::Point2d> projected;
            cameras[k]->projectPoints(inRig[k], projected, true, false);
            for (std::size_t i = 0; i < projected.size() && i < observed[k].size(); ++i) {
                const double d2 = std::pow(projected[i].x - observed[k][i].x, 2) +
                                  std::pow(projected[i].y - observed[k][i].y, 2);
                if (verbose)
                    KYR_LOG(1000, L" cam %d frame %u point %d error %f", static_cast<int>(k), f, static_cast<int>(i),
                            std::sqrt(d2));
                squares[k] += d2;
                ++points[k];
            }
        }
    }

    double allSquares = 0.0;
    std::size_t allPoints = 0;
    std::vector<double> rms(std::max<std::size_t>(count, 3), 0.0);
    for (std::size_t k = 0; k < count; ++k) {
        if (points[k] == 0) {
            KYR_LOG(5, L" cam%d no 3d points available, skip RMS calculation", static_cast<int>(k));
            continue;
        }
        rms[k] = std::sqrt(squares[k] / static_cast<double>(points[k]));
        KYR_LOG(5, L" cam %d rms %f", static_cast<int>(k), rms[k]);
        allSquares += squares[k];
        allPoints += points[k];
    }
    values.overallRms = allPoints ? std::sqrt(allSquares / static_cast<double>(allPoints)) : 0.0;
    values.colorRms = rms[0];
    values.rightIrRms = rms[1];
    values.leftIrRms = rms[2];
}

} // namespace FactoryCalib
