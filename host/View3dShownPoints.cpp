/*
 * Finds the drawn scan points nearest a position by measuring every point of the shown and visible
 * point sets, so the cost grows with what is drawn even for a count of 1.
 */
#include "View3dShownPoints.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::Vec3d;

std::vector<ShownPoint> nearestShownPoints(const Tam::Base3dViewer& view, const Vec3d<double>& at, std::size_t count)
{
    struct Candidate {
        double distance;
        ShownPoint point;
    };
    std::vector<Candidate> all;
    const Tam::_3Root& root = *view.getOglViewer()->getRoot();
    {
        // Held while the sets are read; the sorting below works on copied positions and needs no
        // lock.
        std::shared_lock lock(root.displayLock());
        for (const auto& node : root.objects()) {
            const auto* set = dynamic_cast<const Tam::_3PointSet*>(node.get());
            if (!set || !set->isShown() || !set->isVisible()) continue;
            for (const Vec3d<float>& p : set->points().positions) {
                const Vec3d<double> q{p.x, p.y, p.z};
                all.push_back({(q - at).length(), {q, set->getObject()}});
            }
        }
    }
    // Keeps the sort's middle within the list: a count of 30 with 12 points drawn gives 12, and an
    // empty list gives none.
    const std::size_t n = std::min(count, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(),
                      [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    std::vector<ShownPoint> nearest;
    nearest.reserve(n);
    for (std::size_t i = 0; i < n; ++i) nearest.push_back(all[i].point);
    return nearest;
}

} // namespace KyrHost
