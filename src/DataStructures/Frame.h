// One recorded image set of a sequence: its pose (the host transform of the
// scan object, world to camera), persistent attributes, flag bits and images.
#pragma once

#include "plugin/SpinRWLock.h"
#include "src/DataStructures/FrameImages.h"
#include "src/DataStructures/FramePose.h"

#include "TamBase/Uuid.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/Vec.h"

namespace Tamv6m2p4i30t0 {

class Frame : public PtSetObject {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();

    Frame() = default;
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return 33; }

    Uuid id() const;
    void id(const Uuid& v);
    std::uint32_t index() const;
    void index(std::uint32_t v);
    double accuracy() const;
    void accuracy(double v);
    std::uint64_t timestamp() const;
    void timestamp(std::uint64_t v);
    std::uint32_t flags() const;
    void flags(std::uint32_t v);
    int scanColor() const;
    void scanColor(int v);

    Vek_1_1::Vec3d<double> position() const;
    void position(const Vek_1_1::Vec3d<double>& c);
    void position(double x, double y, double z, double omega, double phi, double kappa);
    Vek_1_1::Mat4d<double> rotation() const;
    void rotation(const Vek_1_1::Mat4d<double>& n);
    Vek_1_1::Vec4d<double> quaternion() const;
    // Normalises q; refuses (false, pose unchanged) a quaternion without length.
    bool quaternion(const Vek_1_1::Vec4d<double>& q);
    Vek_1_1::Vec3d<double> angles() const;
    Vek_1_1::Vec3d<double> to(const Vek_1_1::Vec3d<double>& p) const;
    Vek_1_1::Vec3d<double> from(const Vek_1_1::Vec3d<double>& x) const;
    double distance(const Frame* other) const;
    double angle(const Frame* other) const;
    bool equal(const Frame* other, double eps) const;

    // "Frame_%06d" of the index.
    Vek_1_1::String frameName() const;

    FrameImages& images() { return m_images; }

private:
    FramePose::Matrix4 pose() const;
    void writePose(const FramePose::Matrix4& m);

    mutable SpinRWLock m_poseLock;
    FrameImages m_images;
};

} // namespace Tamv6m2p4i30t0
