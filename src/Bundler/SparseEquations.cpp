/*
 * Records which equation belongs to which frame and target, and derives the pairs of equations
 * that free frames have through a shared free target. An observation is stored twice, in its
 * frame's list and in its target's, as a 64-bit item with the other index above the equation
 * number. Fill the lists first: the first valid() that passes its checks and finds entries sorts
 * them and builds the pair lists. The row iterators depend on that sorting, while the lookup of a
 * single equation does not.
 */
#include "src/Bundler/SparseEquations.h"

#include <algorithm>
#include <cstring>

#include "src/Base/VgLogging.h"

namespace Tamv6m2p4i30t0 {

SparseEquations::SparseEquations(int frames, int fixedFrames, int targets, int fixedTargets, int equations,
                                 int dimension)
    : EquationsBase(frames, fixedFrames, targets, fixedTargets, equations, dimension)
{
}

SparseEquations::SparseEquations(const DenseEquations& d)
    : EquationsBase(d.frames(), d.fixedFrames(), d.targets(), d.fixedTargets(), d.equations(), d.dimension())
{
    if (d.isValid() && m_weights && m_values) {
        std::memcpy(m_weights.data(), d.weights(), sizeof(double) * static_cast<std::size_t>(m_equations));
        std::memcpy(m_values.data(), d.values(),
                    sizeof(double) * static_cast<std::size_t>(m_equations) * static_cast<std::size_t>(m_dimension));
        for (int f = 0; f < m_frames; ++f) {
            for (int t = 0; t < m_targets; ++t) {
                const int e = d.eqn(f, t);
                if (e != -1) {
                    eqn(f, t, e);
                }
            }
        }
    }
    // Has to follow the fill, because the pair lists are built once from the entries present at
    // that moment.
    valid();
}

void SparseEquations::eqn(int frame, int target, int equation)
{
    // The mask keeps sign bits out of the upper half, which holds the other index. Target 3 with
    // equation 5 becomes 0x0000000300000005 in the frame's list.
    const Item e = static_cast<Item>(equation) & IdxMask;
    m_frameLists[frame].push_back((static_cast<Item>(target) << 32) | e);
    m_targetLists[target].push_back((static_cast<Item>(frame) << 32) | e);
}

// An equation number stands in one frame list and one target list, so the number common to both
// rows identifies the observation. Neither row needs to be sorted; -1 means no common number.
int SparseEquations::eqn(int frame, int target) const
{
    if (m_equations == 0) {
        return -1;
    }
    const auto f = m_frameLists.find(frame);
    const auto t = m_targetLists.find(target);
    if (f == m_frameLists.end() || t == m_targetLists.end()) {
        return -1;
    }
    for (const Item a : f->second) {
        for (const Item b : t->second) {
            if (right(a) == right(b)) {
                return right(a);
            }
        }
    }
    return -1;
}

double SparseEquations::weight(int frame, int target) const
{
    return m_weights.data()[eqn(frame, target)];
}

bool SparseEquations::valid()
{
    if (m_equations == 0 || !m_weights || !m_values) {
        return false;
    }
    // Pair keys are f1 * 10000 + f2, so a frame index above 9999 would run into the other half of
    // the key.
    if (m_frames > ItemLeftRight) {
        KYR_LOG(1, L"%d frames exceed the %d of a sparse table", m_frames, ItemLeftRight);
        return false;
    }
    if (m_prepared) {
        return true;
    }
    // An empty table passes but stays unprepared, so a later call can still build the pairs once
    // entries exist.
    if (m_frameLists.empty() && m_targetLists.empty()) {
        return true;
    }
    buildPairs();
    m_prepared = true;
    return true;
}

void SparseEquations::buildPairs()
{
    for (auto& [key, list] : m_frameLists) {
        std::sort(list.begin(), list.end());
    }
    for (auto& [key, list] : m_targetLists) {
        std::sort(list.begin(), list.end());
    }
    // Starting b at a stores each pair once with the lower frame first, and includes a frame
    // paired with itself.
    for (auto a = m_frameLists.lower_bound(m_fixedFrames); a != m_frameLists.end(); ++a) {
        for (auto b = a; b != m_frameLists.end(); ++b) {
            const ItemList& l1 = a->second;
            const ItemList& l2 = b->second;
            ItemList* pairs = nullptr;
            std::size_t i = 0;
            std::size_t j = 0;
            // Merge walk over two rows sorted by target. With targets 1, 4, 7 and 4, 7, 9 and 5
            // fixed targets, 4 matches but is fixed, so only 7 adds a pair.
            while (i < l1.size() && j < l2.size()) {
                const int t1 = left(l1[i]);
                const int t2 = left(l2[j]);
                if (t2 > t1) {
                    ++i;
                } else if (t2 < t1) {
                    ++j;
                } else {
                    if (t1 >= m_fixedTargets) {
                        // The list is created at the first shared free target, so frames without
                        // one get no key.
                        if (!pairs) {
                            pairs = &m_pairLists[leftRight(a->first, b->first)];
                        }
                        pairs->push_back(leftRight(static_cast<Item>(right(l1[i])), static_cast<Item>(right(l2[j]))));
                    }
                    ++i;
                    ++j;
                }
            }
        }
    }
    m_pairKeys.clear();
    m_pairKeys.reserve(m_pairLists.size());
    for (const auto& [key, list] : m_pairLists) {
        m_pairKeys.push_back(key);
    }
}

const SparseEquations::ItemList* SparseEquations::pairList(int key) const
{
    const auto it = m_pairLists.find(key);
    return it == m_pairLists.end() ? nullptr : &it->second;
}

// Needs a sorted row. Returns the list's size when all indices lie below the bound, which is how
// the end iterators get their position.
std::size_t SparseEquations::skipBelow(const ItemList& list, int bound)
{
    std::size_t pos = 0;
    while (pos < list.size() && left(list[pos]) < bound) {
        ++pos;
    }
    return pos;
}

SparseEquations::frameEqnsIterator SparseEquations::frameAt(int frame, int bound) const
{
    const auto it = m_frameLists.find(frame);
    if (it == m_frameLists.end()) {
        // Begin and end of an absent row both get position 0 and compare equal, so a loop over it
        // never dereferences the null list.
        return {nullptr, frame, 0};
    }
    return {&it->second, frame, skipBelow(it->second, bound)};
}

SparseEquations::targetEqnsIterator SparseEquations::targetAt(int target, int bound) const
{
    const auto it = m_targetLists.find(target);
    if (it == m_targetLists.end()) {
        return {nullptr, target, 0};
    }
    return {&it->second, target, skipBelow(it->second, bound)};
}

namespace {

std::int64_t mapEstimate(const std::map<int, SparseEquations::ItemList>& lists)
{
    std::int64_t bytes = 16 + 28 * static_cast<std::int64_t>(lists.size());
    for (const auto& [key, list] : lists) {
        bytes += 24 + static_cast<std::int64_t>(list.capacity() * sizeof(SparseEquations::Item));
    }
    // Rounds down to a multiple of 8: one list of capacity 4 gives 16 + 28 + 24 + 32 = 100,
    // reported as 96.
    return bytes / 8 * 8;
}

} // namespace

std::int64_t SparseEquations::sizeInBytes() const
{
    return mapEstimate(m_pairLists) + mapEstimate(m_targetLists) + mapEstimate(m_frameLists) +
           8 * (static_cast<std::int64_t>(m_pairKeys.capacity()) + 25 +
                static_cast<std::int64_t>(m_equations) * (m_dimension + 1));
}

} // namespace Tamv6m2p4i30t0
