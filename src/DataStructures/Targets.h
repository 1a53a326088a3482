// All targets of a sequence, in the order of adding, indexed by Uuid; their
// records live in a ".trgs" file and, in format 2, in the "TargetsData" element.
#pragma once

#include "src/DataStructures/FieldFactory.h"
#include "src/DataStructures/RecordFileObject.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/UuidIndex.h"

#include <functional>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Targets : public RecordFileObject {
public:
    using TargetPtr = Vek_1_1::SmartPtr<Target>;
    using Predicate = std::function<bool(Target*)>;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    Targets() = default;
    ~Targets() override;
    // The field-creation hook (the host's checkCreateField is the owner's filter).
    static Vek_1_1::SmartPtr<Targets> createField(const Vek_1_1::String& name)
    {
        return createFieldOf<Targets>(name);
    }
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;

    Vek_1_1::String getName() const { return Vek_1_1::String(L"targets"); }

    // Appends the target; false when its Uuid is indexed already (the
    // target is kept all the same, the index keeps the earlier one).
    bool add(const TargetPtr& target);
    // Removes the last occurrence of the object; its Uuid entry goes only
    // when it refers to this object.
    bool remove(const TargetPtr& target);
    bool reset();

    std::uint32_t size() const { return static_cast<std::uint32_t>(m_targets.size()); }
    Target* get(const Uuid& id) const { return m_byId.get(id); }
    // The target at `index` (0x80000000 and above count from the end).
    Target* get(std::uint32_t index) const;
    std::vector<TargetPtr> targetsOf(const Predicate& keep) const;
    // Same size and pairwise equal positions in the containers' order.
    bool equal(const Targets* other, double tolerance) const;

protected:
    int readElement(const std::string& keyword, ReadContext& context) override;
    void writeElements(WriteContext& context) const override;
    void adoptRead(AttrContainer& staging) override;

    const RecordKind& recordKind() const override;
    std::size_t recordCount() const override { return m_targets.size(); }
    void forEachRecord(const std::function<void(const std::uint8_t*)>& visit) const override;
    std::unique_ptr<RecordIntake> intake(std::size_t count) override;
    void clearRecords() override { reset(); }

private:
    void replaceRecords(const std::uint8_t* records, std::size_t count);

    std::vector<TargetPtr> m_targets;
    UniqueIndex<Uuid, TargetPtr> m_byId;
};

} // namespace Tamv6m2p4i30t0
