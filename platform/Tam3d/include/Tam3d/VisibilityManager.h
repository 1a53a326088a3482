// What a 3-D view shows: the visibility of each layer of the model
// (LayerManager ids) and whether the frames' camera symbols and the position
// markers are drawn, and the distances the view draws between (metres; 0
// where the view keeps its camera's). A layer that was never set is visible.
// Every change raises the generation, so a view knows to rebuild what it shows.
// Threads: any; the members take the manager's own lock.
#pragma once

#include "VekBase/SmartPtr.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace Tamv6m2p4i30t0 {

class VisibilityManager : public Vek_1_1::RefCounted {
public:
    // Everything visible again.
    void reset();
    // A copy of `source` (the start state when null).
    void init(const VisibilityManager* source);
    void setVisibility(int layer, bool visible);
    bool isVisible(int layer) const;
    void setCamerasVisible(int visible);
    void setPositionsVisible(int visible);
    int camerasVisible() const;
    int positionsVisible() const;
    void setMinDist(double metres) { setDistance(&VisibilityManager::m_minDist, metres); }
    void setMaxDist(double metres) { setDistance(&VisibilityManager::m_maxDist, metres); }
    void setDocObjectMaxDist(double metres) { setDistance(&VisibilityManager::m_docObjectMaxDist, metres); }
    double getMinDist() const { return distance(&VisibilityManager::m_minDist); }
    double getMaxDist() const { return distance(&VisibilityManager::m_maxDist); }
    double getDocObjectMaxDist() const { return distance(&VisibilityManager::m_docObjectMaxDist); }
    std::uint64_t generation() const { return m_generation.load(); }

private:
    void changed() { m_generation.fetch_add(1); }
    void setDistance(double VisibilityManager::*field, double metres);
    double distance(double VisibilityManager::*field) const;

    mutable std::mutex m_mutex;
    std::map<int, bool> m_layers;
    int m_cameras = 1;
    int m_positions = 1;
    double m_minDist = 0.0;
    double m_maxDist = 0.0;
    double m_docObjectMaxDist = 0.0;
    std::atomic<std::uint64_t> m_generation{0};
};

} // namespace Tamv6m2p4i30t0
