// One straight 3-D line followed by the line tracker, and its 60-byte
// persisted record.
#pragma once

#include "TamLib/HostValues.h"
#include "VekBase/BaseNode.h"

#include <array>
#include <cstdint>

namespace Tamv6m2p4i30t0 {

class Observer;

// Offsets: 0..40 end points (six doubles), 48 id, 52 flags, 56 track count.
struct LineTargetDataPackage {
    static constexpr std::size_t kSize = 60;
    std::array<std::uint8_t, kSize> bytes{};
};

namespace LineTargetFlag {
constexpr std::uint32_t Reconstructed = 0x1;
constexpr std::uint32_t Seen = 0x2;
constexpr std::uint32_t BadLineMask = 0xFF0;  // the reconstruction's bad-line code, bits 4 to 11
constexpr int BadLineShift = 4;
} // namespace LineTargetFlag

class LineTarget : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    LineTarget() = default;
    // Zero end points, no id, seen, never tracked.
    virtual void init(int createType = CreateType::Default, const LineTarget* source = nullptr);

    // 0: no id yet (the container gives one when the target is added).
    std::uint32_t id() const { return m_id; }
    void id(std::uint32_t v) { m_id = v; }
    std::uint32_t flags() const { return m_flags; }
    void flags(std::uint32_t v) { m_flags = v; }
    // x1, y1, z1, x2, y2, z2.
    const std::array<double, 6>& endpoints() const { return m_endpoints; }
    void endpoints(const std::array<double, 6>& v) { m_endpoints = v; }
    std::uint32_t trackCount() const { return m_trackCount; }
    void trackCount(std::uint32_t v) { m_trackCount = v; }

    LineTargetDataPackage& getData(LineTargetDataPackage& package) const;
    int setData(const LineTargetDataPackage& package, Observer* info = nullptr);

private:
    std::uint32_t m_id = 0;
    std::uint32_t m_flags = 0;
    std::array<double, 6> m_endpoints{};
    std::uint32_t m_trackCount = 0;
};

} // namespace Tamv6m2p4i30t0
