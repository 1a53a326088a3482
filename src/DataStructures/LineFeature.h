// One 2-D line segment observed in a frame, belonging to a line target, and
// its 72-byte persisted record.
#pragma once

#include "TamBase/Uuid.h"
#include "TamLib/HostValues.h"
#include "VekBase/BaseNode.h"

#include <array>
#include <cstdint>

namespace Tamv6m2p4i30t0 {

class Observer;

// Offsets: 0/8/16/24 segment, 32 detection mask, 48 frame Uuid, 64 target
// id, 68 flags; bytes 36-47 reserved.
struct LineFeatureDataPackage {
    static constexpr std::size_t kSize = 72;
    std::array<std::uint8_t, kSize> bytes{};
};

namespace LineFeatureFlag {
constexpr std::uint32_t StateMask = 0xF;  // 0 tracked; 15 not tracked yet; 5 merged; others tracker failures
constexpr std::uint32_t Tracked = 0;
constexpr std::uint32_t Merged = 5;
constexpr std::uint32_t Untracked = 15;
constexpr std::uint32_t Outlier = 0x10;
} // namespace LineFeatureFlag

class LineFeature : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    LineFeature() = default;
    // Nil frame, no target, zero segment and mask, state 15.
    virtual void init(int createType = CreateType::Default, const LineFeature* source = nullptr);

    const Uuid& frameId() const { return m_frameId; }
    void frameId(const Uuid& v) { m_frameId = v; }
    std::uint32_t targetId() const { return m_targetId; }
    void targetId(std::uint32_t v) { m_targetId = v; }
    // x1, y1, x2, y2 in image pixels.
    const std::array<double, 4>& segment() const { return m_segment; }
    void segment(const std::array<double, 4>& v) { m_segment = v; }
    std::uint32_t detectionMask() const { return m_detectionMask; }
    void detectionMask(std::uint32_t v) { m_detectionMask = v; }
    std::uint32_t flags() const { return m_flags; }
    void flags(std::uint32_t v) { m_flags = v; }

    LineFeatureDataPackage& getData(LineFeatureDataPackage& package) const;
    int setData(const LineFeatureDataPackage& package, Observer* info = nullptr);

private:
    Uuid m_frameId;
    std::uint32_t m_targetId = 0;
    std::array<double, 4> m_segment{};
    std::uint32_t m_detectionMask = 1;
    std::uint32_t m_flags = 0;
};

} // namespace Tamv6m2p4i30t0
