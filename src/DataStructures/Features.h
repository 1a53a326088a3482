// All features of a sequence. The container owns them in a list, its order,
// and finds them by position, by {frame, target, camera}, by frame and by
// target; its records live in a ".feas" file and, in format 2, in the
// "FeaturesData" element. Removing a feature moves the last one into its place.
#pragma once

#include "src/DataStructures/Feature.h"
#include "src/DataStructures/FieldFactory.h"
#include "src/DataStructures/HashSlots.h"
#include "src/DataStructures/RecordFileObject.h"
#include "src/DataStructures/UuidIndex.h"

#include <functional>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Frame;
class Target;

class Features : public RecordFileObject {
public:
    using FeaturePtr = Vek_1_1::SmartPtr<Feature>;
    using Predicate = std::function<bool(Feature*)>;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    Features() = default;
    ~Features() override;
    // The field-creation hook (the host's checkCreateField is the owner's filter).
    static Vek_1_1::SmartPtr<Features> createField(const Vek_1_1::String& name)
    {
        return createFieldOf<Features>(name);
    }
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;

    Vek_1_1::String getName() const { return Vek_1_1::String(L"features"); }

    // Takes a feature whose frame and target are set and whose key
    // {frame, target, camera} is free; false otherwise (nothing is indexed).
    bool add(const FeaturePtr& feature);
    // Only the feature held under its key is removed; false for any other.
    bool remove(const FeaturePtr& feature);
    bool reset();

    std::uint32_t size() const { return static_cast<std::uint32_t>(m_held.size()); }
    // The feature at `index` (0x80000000 and above count from the end).
    Feature* get(std::uint32_t index) const;
    Feature* featureOf(const Vek_1_1::SmartPtr<Frame>& frame, const Vek_1_1::SmartPtr<Target>& target,
                       int cam = 0) const;
    std::vector<FeaturePtr> featuresOf(const Vek_1_1::SmartPtr<Frame>& frame, const Predicate& keep = {}) const;
    std::vector<FeaturePtr> featuresOf(const Vek_1_1::SmartPtr<Target>& target, const Predicate& keep = {}) const;
    std::vector<FeaturePtr> featuresOf(const Predicate& keep) const;
    // Lookups by the Uuids themselves (the keys the frame and target forms use).
    std::vector<FeaturePtr> featuresOfFrame(const Uuid& frame, const Predicate& keep = {}) const;
    std::vector<FeaturePtr> featuresOfTarget(const Uuid& target, const Predicate& keep = {}) const;

    // Same number of features (the tolerance is not used).
    bool equal(const Features* other, double tolerance) const;

protected:
    int readElement(const std::string& keyword, ReadContext& context) override;
    void writeElements(WriteContext& context) const override;
    void adoptRead(AttrContainer& staging) override;

    const RecordKind& recordKind() const override;
    std::size_t recordCount() const override { return size(); }
    void forEachRecord(const std::function<void(const std::uint8_t*)>& visit) const override;
    std::unique_ptr<RecordIntake> intake(std::size_t count) override;
    void clearRecords() override { reset(); }

private:
    class Intake;

    // A feature with the key it was added under (the index entry to move or
    // drop) and the key's slot hash.
    struct Held {
        FeaturePtr feature;
        UuidPairWithCam key;
        std::uint32_t hash = 0;
    };
    static Held heldOf(FeaturePtr feature);

    static std::vector<FeaturePtr> select(const std::vector<Feature*>& found, const Predicate& keep);
    // The position in m_held of the feature held under `key`; null when none.
    const std::uint32_t* positionOfKey(const UuidPairWithCam& key, std::uint32_t hash) const;
    // Adds features whose keys were not checked yet; refused ones are dropped.
    void addAll(std::vector<FeaturePtr> features);
    // Indexes m_held from `first` on in one go (the key slots, the frame and
    // target lists at the same time); the entries whose key is already held
    // leave m_held again.
    void indexFrom(std::size_t first);
    void dropRefused(const std::vector<std::size_t>& refused);

    std::vector<Held> m_held;         // owns the features, in the container's order
    HashSlots m_byFrameTargetCam;     // {frame, target, camera} -> position in m_held
    MultiIndex<Uuid, Feature*> m_byTarget;
    MultiIndex<Uuid, Feature*> m_byFrame;
};

} // namespace Tamv6m2p4i30t0
