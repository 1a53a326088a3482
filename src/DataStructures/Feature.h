// One 2-D observation of a target in a frame, seen by one camera, and its
// 112-byte persisted record.
#pragma once

#include "TamBase/Uuid.h"
#include "TamLib/HostValues.h"
#include "VekBase/BaseNode.h"
#include "VekBase/Vec.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace Tamv6m2p4i30t0 {

class Observer;

// Offsets: 8 frame Uuid, 32 target Uuid, 48/56 position, 64/72 positionLin,
// 80/88/96 position3D, 104 flags; bytes 0-7, 24-31 and 108-111 reserved.
struct FeatureDataPackage {
    static constexpr std::size_t kSize = 112;
    std::array<std::uint8_t, kSize> bytes{};
};

namespace FeatureFlag {
constexpr std::uint32_t Valid = 0x1;
constexpr std::uint32_t PoseMark = 0x2;
constexpr std::uint32_t Has3D = 0x4;
constexpr std::uint32_t LoopMatch = 0x8;
constexpr std::uint32_t StrongDetection = 0x10;
constexpr std::uint32_t RingMarker3D = 0x100;
constexpr std::uint32_t LowWeight = 0x400;
constexpr std::uint32_t DescriptorPoint = 0x800;
constexpr std::uint32_t DescriptorComputed = 0x1000;
constexpr std::uint32_t GivenMarker = 0x2000;
constexpr std::uint32_t CameraMask = 0xF00000;
constexpr int CameraShift = 20;
// Bits a track carries from the previous frame's observation.
constexpr std::uint32_t Inherited = LoopMatch | StrongDetection | DescriptorPoint | DescriptorComputed | GivenMarker;
} // namespace FeatureFlag

class Feature : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    Feature() = default;
    // A copy shares the descriptor's data, as a cv::Mat copy does.
    Feature(const Feature& other);
    Feature& operator=(const Feature& other);
    // Without a source: nil Uuids, zero positions and flags. With one: its
    // data record (the descriptor stays empty).
    virtual void init(int createType = CreateType::Default, const Feature* source = nullptr);

    const Uuid& frame() const { return m_frame; }
    void frame(const Uuid& v) { m_frame = v; }
    const Uuid& target() const { return m_target; }
    void target(const Uuid& v) { m_target = v; }
    const Vek_1_1::SVec2d<double>& position() const { return m_position; }
    void position(const Vek_1_1::SVec2d<double>& v) { m_position = v; }
    const Vek_1_1::SVec2d<double>& positionLin() const { return m_positionLin; }
    void positionLin(const Vek_1_1::SVec2d<double>& v) { m_positionLin = v; }
    const Vek_1_1::Vec3d<double>& position3D() const { return m_position3D; }
    void position3D(const Vek_1_1::Vec3d<double>& v) { m_position3D = v; }
    std::uint32_t flags() const { return m_flags; }
    void flags(std::uint32_t v) { m_flags = v; }

    // The camera index in bits 20 to 23.
    unsigned cam() const { return (m_flags >> FeatureFlag::CameraShift) & 0xF; }
    void cam(unsigned c);
    void inheritFlags(const Feature& previous) { m_flags |= previous.m_flags & FeatureFlag::Inherited; }

    // Empty until set; set only for the points the descriptor matcher describes.
    const cv::Mat& descriptor() const;
    void descriptor(const cv::Mat& d) { m_descriptor = std::make_unique<cv::Mat>(d.clone()); }

    // Positions and linearised positions agree after rounding their
    // differences in units of `tolerance`; a tolerance that is not positive
    // asks for exact equality.
    bool equal(const Feature* other, double tolerance) const;

    FeatureDataPackage& getData(FeatureDataPackage& package) const;
    int setData(const FeatureDataPackage& package, Observer* info = nullptr);

private:
    Uuid m_frame;
    Uuid m_target;
    Vek_1_1::SVec2d<double> m_position;
    Vek_1_1::SVec2d<double> m_positionLin;
    Vek_1_1::Vec3d<double> m_position3D;
    std::uint32_t m_flags = 0;
    std::unique_ptr<cv::Mat> m_descriptor;  // null while empty: most features never get one
};

} // namespace Tamv6m2p4i30t0
