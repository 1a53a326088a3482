#include "TamLib/PtSelection.h"

#include <algorithm>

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
    SelectedPoints(const PtSelectionFormula& formula, const Vek_1_1::Mat4d<double>& toWorld,
                   std::vector<CollectedPoint>& out)
        : ScanPtVisitor(0, -1), m_formula(formula), m_toWorld(toWorld), m_out(out)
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
        SelectedPoints visitor(*m_formula, scan->calcTrafoTo(nullptr), m_points);
        const PtDataReadLock lock(&data->ptDataAccess());
        if (lock.error()) {
            ++unread;
            continue;
        }
        data->runScanPtVisitor(visitor, ScanDataInterf::AllPoints);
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
