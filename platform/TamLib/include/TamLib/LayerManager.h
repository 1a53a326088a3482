// The layers of a model context and its 3-D visibility manager (one
// visibility entry per global layer). Both record what they were asked.
#pragma once

#include "VekBase/String.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Tamv6m2p4i30t0 {

class LayerManager {
public:
    bool layerExists(const Vek_1_1::String& name) const;
    // Adds the layer (an existing one keeps its id); returns its id.
    int addLayer(const Vek_1_1::String& name);
    // The id of a layer; -1 when there is none.
    int getID(const Vek_1_1::String& name) const;
    std::vector<Vek_1_1::String> layers() const;
    int addCalls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Vek_1_1::String> m_layers;  // the id is the index
    int m_addCalls = 0;
};

class VisibilityManager3d {
public:
    struct Entry {
        bool visible;
        bool flag;
    };
    void addVisibility(bool visible, bool flag);
    std::vector<Entry> entries() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace Tamv6m2p4i30t0
