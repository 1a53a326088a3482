// The folder of a sequence's frames. The host field list (fields named by the
// frame's Uuid text) holds the frames in their sequence order and is what the
// project file stores; an ordered index mirrors it for lookups by position
// and by identifier. Adds and removals are serialised by the folder; lookups
// may run beside them on other threads.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameOrder.h"
#include "src/DataStructures/UuidIndex.h"

#include "TamLib/TreeObjects.h"

#include <functional>
#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Frames : public PtSetFolder {
public:
    using Predicate = std::function<bool(Frame*)>;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();

    Frames() = default;
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return 11; }
    Vek_1_1::SmartPtr<AttrContainer> duplicate(int createType = CreateType::Copy) const override;

    // "Frames" (the stored name may differ).
    Vek_1_1::String getName() const { return Vek_1_1::String(L"Frames"); }
    int ObjectHideType() const;
    void ObjectHideType(int v);

    // False for a null frame, a repeated id or a refused field; then nothing changes.
    bool add(const Vek_1_1::SmartPtr<Frame>& frame);
    // True for a null frame; otherwise the list form, telling the repository.
    bool remove(const Vek_1_1::SmartPtr<Frame>& frame);
    // Removes the listed frames (the others keep their order); with
    // `informRepository` the scan repository hears of each removed scan.
    // False when a listed frame is not in this folder or a field removal failed.
    bool remove(const std::vector<Vek_1_1::SmartPtr<Frame>>& frames, bool informRepository);
    bool reset();

    // Not an added reference: the folder keeps the frame alive.
    Frame* get(const Uuid& id) const;
    // A position that is negative as a signed number counts from the end.
    Frame* get(unsigned int position) const;
    Frame* getMiddle() const;
    // The frame `step` places after `frame` (before it when negative); null
    // when `frame` is not in the folder or the place lies outside.
    Frame* neighbour(const Frame* frame, int step) const;
    unsigned int size() const;
    // Frames whose flags share a bit with `mask`.
    unsigned int size(unsigned int mask) const;
    // In position order; none for a null predicate.
    std::vector<Vek_1_1::SmartPtr<Frame>> fields(const Predicate& predicate) const;
    // The frames in the tree below the folder; all of them for a null predicate.
    std::vector<Vek_1_1::SmartPtr<Frame>> children(const Predicate& predicate) const;
    bool equal(const Frames* other, double eps) const;

    // Enters every child field that is a frame again, in field order; a
    // repeated id keeps the first in the index, both keep their positions.
    bool rebuildIndex();
    int readFrom(ReadContext& context) override;

    // The parent must be a sequence.
    bool isMatchingParent(const Object* parent) const;
    bool mayMoveTo(const Object* target) const { return target && target != this; }
    bool mayCopyTo(const Object*) const { return false; }

protected:
    // A folder read as a field or child of another object.
    int readBody(ReadContext& context) override;

private:
    using Order = FrameOrder<Vek_1_1::SmartPtr<Frame>, Uuid, IndexKeyHash>;
    static Uuid keyOf(const Frame& frame) { return frame.id(); }
    // A frame shared with another folder is owned by that one but is a field here too.
    bool holdsField(const Frame& frame) const;

    mutable std::recursive_mutex m_changeMutex;  // adds, removals, rebuilds
    Order m_order;
};

} // namespace Tamv6m2p4i30t0
