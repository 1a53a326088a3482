// Observation table with one list per frame and per target, plus the frame
// pairs that share free targets: memory in proportion to the equations.
#pragma once

#include <map>
#include <vector>

#include "src/Bundler/DenseEquations.h"

namespace Tamv6m2p4i30t0 {

class SparseEquations : public EquationsBase {
public:
    using Item = std::int64_t;
    using ItemList = std::vector<Item>;

    static constexpr std::int64_t IdxMask = 0x00000000FFFFFFFFLL;
    static constexpr std::int64_t ItemMask = ~IdxMask;
    static constexpr int ItemLeftRight = 10000;

    SparseEquations(int frames, int fixedFrames, int targets, int fixedTargets, int equations, int dimension);
    explicit SparseEquations(const DenseEquations& dense);

    void eqn(int frame, int target, int equation) override;
    int eqn(int frame, int target) const;
    // Builds the frame-pair lists the first time it succeeds. A table with more
    // frames than a pair key can number is never valid.
    bool valid() override;
    double weight(int frame, int target) const override;
    std::int64_t sizeInBytes() const override;
    Vek_1_1::String type() const override { return L"Sparse"; }

    static int left(int key) noexcept { return key / ItemLeftRight; }
    static int right(int key) noexcept { return key % ItemLeftRight; }
    static int leftRight(int l, int r) noexcept { return l * ItemLeftRight + r; }
    static int left(Item item) noexcept { return static_cast<int>(item >> 32); }
    static int right(Item item) noexcept { return static_cast<int>(item & IdxMask); }
    static Item leftRight(Item a, Item b) noexcept { return (a << 32) ^ (b & IdxMask); }

    // Items (e1 << 32 | e2) of the pair key f1·10000 + f2, null when absent.
    const ItemList* pairList(int key) const;
    // Keys of all pair lists, ascending.
    const std::vector<std::int32_t>& pairKeys() const noexcept { return m_pairKeys; }
    bool prepared() const noexcept { return m_prepared; }

    // Walks one row (a frame's or a target's list); yields the other index and
    // the equation.
    class rowIterator {
    public:
        rowIterator(const ItemList* list, int row, std::size_t pos) : m_list(list), m_row(row), m_pos(pos) {}
        rowIterator& operator++()
        {
            ++m_pos;
            return *this;
        }
        bool operator==(const rowIterator& o) const noexcept { return m_pos == o.m_pos; }
        bool found() const noexcept { return m_list != nullptr; }
        int row() const noexcept { return m_row; }
        int other() const noexcept { return left((*m_list)[m_pos]); }
        int equation() const noexcept { return right((*m_list)[m_pos]); }

    protected:
        const ItemList* m_list;
        int m_row;
        std::size_t m_pos;
    };

    class frameEqnsIterator : public rowIterator {
    public:
        using rowIterator::rowIterator;
        int frame() const noexcept { return m_row; }
        int target() const noexcept { return other(); }
    };

    class targetEqnsIterator : public rowIterator {
    public:
        using rowIterator::rowIterator;
        int target() const noexcept { return m_row; }
        int frame() const noexcept { return other(); }
    };

    frameEqnsIterator frameEqns_begin(int frame) const { return frameAt(frame, 0); }
    frameEqnsIterator frameEqns_begin_free(int frame) const { return frameAt(frame, m_fixedTargets); }
    frameEqnsIterator frameEqns_end(int frame) const { return frameAt(frame, m_targets); }
    targetEqnsIterator targetEqns_begin(int target) const { return targetAt(target, 0); }
    targetEqnsIterator targetEqns_begin_free(int target) const { return targetAt(target, m_fixedFrames); }
    targetEqnsIterator targetEqns_end(int target) const { return targetAt(target, m_frames); }

private:
    static std::size_t skipBelow(const ItemList& list, int bound);
    frameEqnsIterator frameAt(int frame, int bound) const;
    targetEqnsIterator targetAt(int target, int bound) const;
    void buildPairs();

    std::map<int, ItemList> m_frameLists;
    std::map<int, ItemList> m_targetLists;
    std::map<int, ItemList> m_pairLists;
    std::vector<std::int32_t> m_pairKeys;
    bool m_prepared = false;
};

} // namespace Tamv6m2p4i30t0
