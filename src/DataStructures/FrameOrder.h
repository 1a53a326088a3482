// The frames of a sequence in their order, with an index by identifier.
// Adds, removals and lookups may come from different threads: the list and
// the index change together under one lock, and a refused add changes neither.
#pragma once

#include "src/DataStructures/IndexFromEnd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace Tamv6m2p4i30t0 {

template <class Ptr, class Key, class Hash = std::hash<Key>>
class FrameOrder {
public:
    using Item = typename std::pointer_traits<Ptr>::element_type;
    using Predicate = std::function<bool(Item*)>;
    using KeyOf = std::function<Key(const Item&)>;

    // Appends the frame; false for a null frame or a key already present.
    bool add(const Key& key, const Ptr& frame)
    {
        if (!frame) {
            return false;
        }
        std::unique_lock lock(m_mutex);
        if (!m_index.emplace(key, frame).second) {
            return false;
        }
        m_list.push_back(frame);
        return true;
    }

    // Removes the listed frames; the rest keep their order. False when a
    // listed frame is not held (the others are still removed).
    bool remove(const std::vector<Ptr>& frames, const KeyOf& keyOf)
    {
        std::unique_lock lock(m_mutex);
        bool allFound = true;
        for (const Ptr& frame : frames) {
            if (!frame) {
                continue;
            }
            auto it = std::find_if(m_list.begin(), m_list.end(), [&](const Ptr& p) { return p.get() == frame.get(); });
            if (it == m_list.end()) {
                allFound = false;
                continue;
            }
            auto entry = m_index.find(keyOf(*frame));
            if (entry != m_index.end() && entry->second.get() == frame.get()) {
                m_index.erase(entry);
            }
            m_list.erase(it);
        }
        return allFound;
    }

    void clear()
    {
        std::unique_lock lock(m_mutex);
        m_list.clear();
        m_index.clear();
    }

    // Enters every frame by its key again; a repeated key keeps the first.
    void rebuildIndex(const KeyOf& keyOf)
    {
        std::unique_lock lock(m_mutex);
        indexList(keyOf);
    }

    // Replaces the frames by `list`, in its order; null entries are dropped
    // and a repeated key keeps the first in the index.
    void assign(std::vector<Ptr> list, const KeyOf& keyOf)
    {
        std::erase(list, Ptr());
        std::unique_lock lock(m_mutex);
        m_list = std::move(list);
        indexList(keyOf);
    }

    // Not an added reference: the order keeps the frame alive.
    Item* get(const Key& key) const
    {
        std::shared_lock lock(m_mutex);
        auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : it->second.get();
    }

    // A position that is negative as a signed number counts from the end.
    Ptr at(std::uint32_t position) const
    {
        std::shared_lock lock(m_mutex);
        const std::optional<std::size_t> p = positionOf(position, m_list.size());
        return p ? m_list[*p] : Ptr();
    }

    // The frame `step` places after `frame` (before it for a negative step),
    // found from the newest end; null when `frame` is not held or the place
    // lies outside the list.
    Ptr neighbour(const Item* frame, std::ptrdiff_t step) const
    {
        std::shared_lock lock(m_mutex);
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(m_list.size());
        for (std::ptrdiff_t i = n - 1; i >= 0; --i)
            if (m_list[static_cast<std::size_t>(i)].get() == frame) {
                const std::ptrdiff_t j = i + step;
                return j >= 0 && j < n ? m_list[static_cast<std::size_t>(j)] : Ptr();
            }
        return Ptr();
    }

    Ptr middle() const
    {
        std::shared_lock lock(m_mutex);
        return m_list.empty() ? Ptr() : m_list[m_list.size() / 2];
    }

    size_t size() const
    {
        std::shared_lock lock(m_mutex);
        return m_list.size();
    }

    // Frames in order for which the predicate holds; none for a null predicate.
    std::vector<Ptr> fields(const Predicate& predicate) const
    {
        std::vector<Ptr> out;
        if (!predicate) {
            return out;
        }
        for (const Ptr& frame : snapshot()) {
            if (predicate(frame.get())) {
                out.push_back(frame);
            }
        }
        return out;
    }

    std::vector<Ptr> snapshot() const
    {
        std::shared_lock lock(m_mutex);
        return m_list;
    }

private:
    void indexList(const KeyOf& keyOf)
    {
        m_index.clear();
        for (const Ptr& frame : m_list) {
            m_index.emplace(keyOf(*frame), frame);
        }
    }

    mutable std::shared_mutex m_mutex;
    std::vector<Ptr> m_list;
    std::unordered_map<Key, Ptr, Hash> m_index;
};

} // namespace Tamv6m2p4i30t0
