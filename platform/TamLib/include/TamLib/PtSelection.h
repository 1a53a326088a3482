// The point selection of the host's 3-D view and the jobs that read it.
//
// A selection formula names the scans the user picked points from and the
// region of the picked points (a test on world positions, the coordinates
// of the model's root). A CollectPointsJob gathers the selected points of
// those scans; jobs run through the completion job manager of a model
// context, synchronously on the caller's thread.
#pragma once

#include "TamLib/TreeObjects.h"
#include "VekBase/ScanPtColor.h"
#include "VekBase/SmartPtr.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

using CollectedPoint = Vek_1_1::ScanPtColor<Vek_1_1::Vec3d<double>>;

class PtSelectionFormula : public Vek_1_1::RefCounted {
public:
    using Region = std::function<bool(const Vek_1_1::Vec3d<double>& world)>;

    // Null scans are dropped; a repeated scan counts once (its first place).
    PtSelectionFormula(std::vector<Vek_1_1::SmartPtr<PtSetObject>> scans, Region region);

    // The scans the selection was made on, in the order they were picked.
    std::vector<Vek_1_1::SmartPtr<PtSetObject>> inqRelevantScans() const { return m_scans; }
    // Whether a point at this world position is selected (false without a region).
    bool contains(const Vek_1_1::Vec3d<double>& world) const { return m_region && m_region(world); }

private:
    std::vector<Vek_1_1::SmartPtr<PtSetObject>> m_scans;
    Region m_region;
};

class HostJob : public Vek_1_1::RefCounted {
public:
    // 0 on success.
    virtual int run() = 0;
};

// Gathers the selected points: for every relevant scan whose points are
// loaded, under its read lock (5 s), the points in the region, with their
// position in world coordinates and their stored normal, colour and flags,
// scan after scan in walk order. The filler points of organised scans (at
// the scan's origin, 0, 0, 0) are never selected. run() answers the number
// of scans that could not be read (not loaded, or the lock not obtained).
class CollectPointsJob : public HostJob {
public:
    static Vek_1_1::SmartPtr<CollectPointsJob> create(Vek_1_1::SmartPtr<PtSelectionFormula> formula);

    int run() override;
    // Hands the collected points over and leaves the job empty.
    void moveCollectedPoints(std::vector<CollectedPoint>& out);

private:
    explicit CollectPointsJob(Vek_1_1::SmartPtr<PtSelectionFormula> formula) : m_formula(std::move(formula)) {}

    Vek_1_1::SmartPtr<PtSelectionFormula> m_formula;
    std::vector<CollectedPoint> m_points;
};

// Runs jobs to completion on the calling thread.
class CompletionJobManager {
public:
    // The job's result; -1 for a null job.
    int runJob(HostJob* job, int flags);
    int jobsRun() const;

private:
    mutable std::mutex m_mutex;
    int m_jobsRun = 0;
};

class JobManagerInterface {
public:
    // Null when the host runs no completion jobs.
    CompletionJobManager* getCompletionJobManager() { return m_completion.get(); }
    void setCompletionJobManager(std::unique_ptr<CompletionJobManager> manager) { m_completion = std::move(manager); }

private:
    std::unique_ptr<CompletionJobManager> m_completion = std::make_unique<CompletionJobManager>();
};

} // namespace Tamv6m2p4i30t0
