// All line targets of a sequence, in the order of adding, indexed by id; the
// container hands out the ids. Persisted as the "LineTargetsData" element.
#pragma once

#include "src/DataStructures/FieldFactory.h"
#include "src/DataStructures/LineTarget.h"
#include "src/DataStructures/UuidIndex.h"

#include "TamLib/AttrContainer.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class LineTargets : public AttrContainer {
public:
    using LineTargetPtr = Vek_1_1::SmartPtr<LineTarget>;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    LineTargets() = default;
    ~LineTargets() override;
    // The field-creation hook (the host's checkCreateField is the owner's filter).
    static Vek_1_1::SmartPtr<LineTargets> createField(const Vek_1_1::String& name)
    {
        return createFieldOf<LineTargets>(name);
    }
    // With a LineTargets source its targets are shared and its next id taken.
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;

    // A target without an id gets the next one. False when the id is taken
    // (the target is kept all the same; the index keeps the earlier one).
    bool add(const LineTargetPtr& target);
    // Removes the last occurrence; the id entry goes only when it refers to it.
    bool remove(const LineTargetPtr& target);
    // Releases every target; the next id stays.
    bool reset();

    LineTarget* getByID(std::uint32_t id) const { return m_byId.get(id); }
    // The target at `index`; 0xFFFFFFFF the last, 0xFFFFFFFE the one before.
    LineTarget* getByIndex(std::uint32_t index) const;
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_targets.size()); }
    std::uint32_t nextId() const { return m_nextId; }

protected:
    int readElement(const std::string& keyword, ReadContext& context) override;
    void writeElements(WriteContext& context) const override;
    void adoptRead(AttrContainer& staging) override;

private:
    // The next id never falls to or below an id that is held.
    void keepNextIdAbove(std::uint32_t candidate);

    std::vector<LineTargetPtr> m_targets;
    UniqueIndex<std::uint32_t, LineTarget*> m_byId;
    std::uint32_t m_nextId = 1;
};

} // namespace Tamv6m2p4i30t0
