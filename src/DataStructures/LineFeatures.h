// All line features of a sequence, in the order of adding, indexed by frame,
// by line target and by both; persisted as the "LineFeaturesData" element.
#pragma once

#include "src/DataStructures/FieldFactory.h"
#include "src/DataStructures/LineFeature.h"
#include "src/DataStructures/UuidIndex.h"

#include "TamLib/AttrContainer.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class Frame;
class LineTarget;

class LineFeatures : public AttrContainer {
public:
    using LineFeaturePtr = Vek_1_1::SmartPtr<LineFeature>;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    LineFeatures() = default;
    ~LineFeatures() override;
    // The field-creation hook (the host's checkCreateField is the owner's filter).
    static Vek_1_1::SmartPtr<LineFeatures> createField(const Vek_1_1::String& name)
    {
        return createFieldOf<LineFeatures>(name);
    }
    // With a LineFeatures source its features are shared, not copied.
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;

    // Always taken; the pair index keeps the first feature of a {frame, target}.
    bool add(const LineFeaturePtr& feature);
    // Removes the last occurrence; index entries go only when they refer to it.
    bool remove(const LineFeaturePtr& feature);
    bool reset();

    std::uint32_t size() const { return static_cast<std::uint32_t>(m_features.size()); }
    // The feature at `index`; 0xFFFFFFFF the last, 0xFFFFFFFE the one before.
    LineFeature* get(std::uint32_t index) const;
    LineFeature* featureOf(const Frame* frame, const LineTarget* target) const;
    std::vector<LineFeature*> featuresOf(const Frame* frame) const;
    std::vector<LineFeature*> featuresOf(const LineTarget* target) const;
    std::vector<LineFeature*> featuresOfFrame(const Uuid& frame) const { return m_byFrame.values(frame); }

protected:
    int readElement(const std::string& keyword, ReadContext& context) override;
    void writeElements(WriteContext& context) const override;
    void adoptRead(AttrContainer& staging) override;

private:
    std::vector<LineFeaturePtr> m_features;
    UniqueIndex<UuidUint32Pair, LineFeature*> m_byFrameAndTarget;
    MultiIndex<Uuid, LineFeature*> m_byFrame;
    MultiIndex<std::uint32_t, LineFeature*> m_byTarget;
};

} // namespace Tamv6m2p4i30t0
