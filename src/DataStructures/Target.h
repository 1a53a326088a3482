// One 3-D point followed over the frames of a sequence, and its 80-byte
// persisted record.
#pragma once

#include "TamBase/Uuid.h"
#include "TamLib/HostValues.h"
#include "VekBase/BaseNode.h"
#include "VekBase/Vec.h"

#include <array>
#include <climits>
#include <cstdint>

namespace Tamv6m2p4i30t0 {

class Observer;

// Offsets: 8 id Uuid, 24/32/40 position, 48/52/56 colour (floats), 64
// accuracy, 72 flags; bytes 0-7, 60-63 and 76-79 reserved.
struct TargetDataPackage {
    static constexpr std::size_t kSize = 80;
    std::array<std::uint8_t, kSize> bytes{};
};

namespace TargetFlag {
constexpr std::uint32_t Valid = 0x1;
constexpr std::uint32_t Fixed = 0x2;
constexpr std::uint32_t Loop = 0x4;
constexpr std::uint32_t FixedHeight = 0x8;
constexpr std::uint32_t LoopMatched = 0x10;
constexpr std::uint32_t RingMarker = 0x20;
constexpr std::uint32_t GivenMarker = 0x40;
constexpr std::uint32_t DescriptorMatched = 0x80;
} // namespace TargetFlag

class Target : public Vek_1_1::BaseNode {
public:
    // The setter value that draws the next display number.
    static constexpr int kNextDisplayNumber = INT_MIN;

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    Target() = default;
    // Without a source: a new Uuid, zero data and the next display number.
    // With one: its data record (display number and frame count untouched).
    virtual void init(int createType = CreateType::Default, const Target* source = nullptr);

    const Uuid& id() const { return m_id; }
    void id(const Uuid& v) { m_id = v; }
    const Vek_1_1::Vec3d<double>& position() const { return m_position; }
    void position(const Vek_1_1::Vec3d<double>& v) { m_position = v; }
    const Vek_1_1::Vec3d<float>& color() const { return m_color; }
    void color(const Vek_1_1::Vec3d<float>& v) { m_color = v; }
    double accuracy() const { return m_accuracy; }
    void accuracy(double v) { m_accuracy = v; }
    std::uint32_t flags() const { return m_flags; }
    void flags(std::uint32_t v) { m_flags = v; }
    int displayNumber() const { return m_displayNumber; }
    void displayNumber(int n);
    int frameCount() const { return m_frameCount; }
    void frameCount(int n) { m_frameCount = n; }

    void move(double dx, double dy, double dz);
    // Positions agree after rounding their differences in units of `tolerance`.
    bool equal(const Target* other, double tolerance) const;

    TargetDataPackage& getData(TargetDataPackage& package) const;
    int setData(const TargetDataPackage& package, Observer* info = nullptr);

private:
    Uuid m_id;
    Vek_1_1::Vec3d<double> m_position;
    Vek_1_1::Vec3d<float> m_color;
    double m_accuracy = 0;
    std::uint32_t m_flags = 0;
    int m_displayNumber = 0;
    int m_frameCount = 0;
};

// The predicate that selects a sequence's marker targets (flag RingMarker).
inline bool isMarkerTarget(const Target* target) { return target && (target->flags() & TargetFlag::RingMarker) != 0; }

} // namespace Tamv6m2p4i30t0
