#include "src/Production/WallFit.h"

#include "TamLib/ExtractPlaneParam.h"

#include <cmath>
#include <memory>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace Production {

WallFit fitWall(const std::vector<SmartPtr<Tam::PtSetObject>>& scans, const std::vector<Point3>& corners, double brush,
                double border, Tam::CompletionJobManager& manager)
{
    const auto selection = std::make_shared<BrushSelection>(brushPath(corners, brush, border), brush);
    const SmartPtr<Tam::PtSelectionFormula> formula(new Tam::PtSelectionFormula(
        scans, [selection](const Vek_1_1::Vec3d<double>& p) { return selection->contains(p); }));
    const SmartPtr<Tam::CollectPointsJob> job = Tam::CollectPointsJob::create(formula);
    manager.runJob(job.get(), 1);
    std::vector<Tam::CollectedPoint> points;
    job->moveCollectedPoints(points);
    Tam::ExtractPlaneParam fit;
    const Tam::ScanPtListIterator iterator(points);
    fit.setPtIterator(iterator);
    fit.calcPlaneParam(1);
    return {std::sqrt(fit.squaredRms()), static_cast<int>(fit.count())};
}

} // namespace Production
