/*
 * Collects the scan points under a brush path laid along a wall's corners, fits a plane through
 * them and returns the fit with the points, plane and corners for the wall map.
 */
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
    // Shared because the lambda below holds it by value: copies of the lambda use the same
    // selection, which lives as long as one of them does.
    const auto selection = std::make_shared<BrushSelection>(brushPath(corners, brush, border), brush);
    const SmartPtr<Tam::PtSelectionFormula> formula(new Tam::PtSelectionFormula(
        scans, [selection](const Vek_1_1::Vec3d<double>& p) { return selection->contains(p); }));
    const SmartPtr<Tam::CollectPointsJob> job = Tam::CollectPointsJob::create(formula);
    // The collection has to run before the points are moved out of the job.
    manager.runJob(job.get(), 1);
    std::vector<Tam::CollectedPoint> points;
    job->moveCollectedPoints(points);
    Tam::ExtractPlaneParam fit;
    const Tam::ScanPtListIterator iterator(points);
    fit.setPtIterator(iterator);
    fit.calcPlaneParam(1);
    // Filled by position, so the order of the members rms, count and wall in WallFit matters here.
    // The wall starts empty and is filled below.
    WallFit result{std::sqrt(fit.squaredRms()), static_cast<int>(fit.count()), {}};
    const auto point = [](const Point3& p) { return cv::Point3d(p[0], p[1], p[2]); };
    result.wall.points.reserve(points.size());
    for (const Tam::CollectedPoint& p : points) result.wall.points.push_back(point(p.getPosition()));
    result.wall.position = point(fit.position());
    result.wall.normal = cv::Vec3d(fit.normal()[0], fit.normal()[1], fit.normal()[2]);
    for (const Point3& c : corners) result.wall.corners.push_back(point(c));
    return result;
}

} // namespace Production
