#include "TamLib/PtSelection.h"

#include "Parallel/ParallelRanges.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

PtSelectionFormula::PtSelectionFormula(std::vector<SmartPtr<PtSetObject>> scans, Region region)
    : m_region(std::move(region))
{
    for (SmartPtr<PtSetObject>& scan : scans)
        if (scan && std::find(m_scans.begin(), m_scans.end(), scan) == m_scans.end()) m_scans.push_back(std::move(scan));
}

namespace {

class SelectedPoints : public ScanPtVisitor {
public:
    // Visits `count` points from `first` (all from there when count < 0).
    SelectedPoints(const PtSelectionFormula& formula, const Vek_1_1::Mat4d<double>& toWorld,
                   std::vector<CollectedPoint>& out, std::int64_t first = 0, std::int64_t count = -1)
        : ScanPtVisitor(first, count), m_formula(formula), m_toWorld(toWorld), m_out(out)
    {
    }

    int visit(const ScanPoint& p) override
    {
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) return 0;
        const Vek_1_1::Vec3d<double> world = m_toWorld.transform({p.x, p.y, p.z});
        if (!m_formula.contains(world)) return 0;
        CollectedPoint c;
        c.setPosition(world);
        c.normal = p.normal;
        c.r = p.r;
        c.g = p.g;
        c.b = p.b;
        c.flags = p.flags;
        m_out.push_back(c);
        return 0;
    }

private:
    const PtSelectionFormula& m_formula;
    const Vek_1_1::Mat4d<double> m_toWorld;
    std::vector<CollectedPoint>& m_out;
};

// Points per part of a scan walked on its own.
constexpr std::int64_t kPartPoints = std::int64_t{1} << 16;

// The selected points of one scan appended to `out` in walk order. A plain
// in-memory scan is walked in parts side by side, each into a list of its
// own, the lists then joined in order (the region is then asked from several
// threads at once); other scan interfaces in one walk.
void collectFrom(ScanDataInterf& data, const PtSelectionFormula& formula, const Vek_1_1::Mat4d<double>& toWorld,
                 std::vector<CollectedPoint>& out)
{
    const auto size = static_cast<std::int64_t>(data.numLoadedPoints());
    if (typeid(data) != typeid(ScanDataInterf) || size <= kPartPoints) {
        SelectedPoints visitor(formula, toWorld, out);
        data.runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
        return;
    }
    std::vector<std::vector<CollectedPoint>> parts(static_cast<std::size_t>((size + kPartPoints - 1) / kPartPoints));
    parallel::forEachIndex(parts.size(), [&](std::size_t k) {
        SelectedPoints visitor(formula, toWorld, parts[k], static_cast<std::int64_t>(k) * kPartPoints, kPartPoints);
        data.runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
    });
    std::size_t total = out.size();
    for (const auto& part : parts)
        total += part.size();
    out.reserve(total);
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
}

} // namespace

SmartPtr<CollectPointsJob> CollectPointsJob::create(SmartPtr<PtSelectionFormula> formula)
{
    return SmartPtr<CollectPointsJob>(new CollectPointsJob(std::move(formula)));
}

int CollectPointsJob::run()
{
    if (!m_formula) return 0;
    int unread = 0;
    for (const SmartPtr<PtSetObject>& scan : m_formula->inqRelevantScans()) {
        const SmartPtr<ScanDataInterf> data = scan->getScanDataInterf();
        if (!data || !data->isLoaded()) {
            ++unread;
            continue;
        }
        // Positions are read in the scan's own coordinates and placed here,
        // in double precision.
        const PtDataReadLock lock(&data->ptDataAccess());
        if (lock.error()) {
            ++unread;
            continue;
        }
        collectFrom(*data, *m_formula, scan->calcTrafoTo(nullptr), m_points);
    }
    return unread;
}

void CollectPointsJob::moveCollectedPoints(std::vector<CollectedPoint>& out)
{
    out = std::move(m_points);
    m_points.clear();
}

int CompletionJobManager::runJob(HostJob* job, int)
{
    if (!job) return -1;
    {
        std::lock_guard lock(m_mutex);
        ++m_jobsRun;
    }
    return job->run();
}

int CompletionJobManager::jobsRun() const
{
    std::lock_guard lock(m_mutex);
    return m_jobsRun;
}

} // namespace Tamv6m2p4i30t0
