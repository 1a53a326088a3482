// One recorded image set of a sequence: its pose (the host transform of the
// scan object, world to camera), persistent attributes, flag bits and images.
#pragma once

#include "src/Base/SpinRWLock.h"
#include "src/DataStructures/FrameImages.h"
#include "src/DataStructures/FramePose.h"

#include "TamBase/Uuid.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/Vec.h"

#include <atomic>

class KyrCamera;

namespace Tamv6m2p4i30t0 {

class Frame : public PtSetObject {
public:
    // Keeps the images of a frame for the life of the scope.
    class ImageUseScope : public Object {
    public:
        explicit ImageUseScope(Vek_1_1::SmartPtr<Frame> frame);
        ~ImageUseScope() override;

    private:
        Vek_1_1::SmartPtr<Frame> m_frame;
    };

    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const AttrTable& attrTable();

    Frame() = default;
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return 33; }
    // A command text of action number 0 clears all flag bits.
    int changedNotify(Observer* changed, Observer* info) override;

    // The parent must be a frames folder or a transform.
    bool isMatchingParent(const Object* parent) const;
    bool mayMoveTo(const Object* target) const { return target && target != this; }
    bool mayCopyTo(const Object*) const { return false; }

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
    int ObjectHideType() const;
    void ObjectHideType(int v);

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

    // "Frame_%06d" of the index; the stored name (AttrContainer::getName)
    // stays the class name.
    Vek_1_1::String getName() const;
    // getName(), "-" and the short text of the id without "=".
    Vek_1_1::String getFileNameBase() const override;

    // Images (see FrameImages); the derived images use the current options.
    FrameImages& images() { return m_images; }
    const Vek_1_1::SmartPtr<KyrData::ColorData>& colorData() const { return m_images.colorData(); }
    const Vek_1_1::SmartPtr<KyrData::DepthData>& depthData() const { return m_images.depthData(); }
    const Vek_1_1::SmartPtr<KyrData::FbmData>& fbmData() const { return m_images.fbmData(); }
    void registerImageUsage() { m_images.registerImageUsage(); }
    void unregisterImageUsage() { m_images.unregisterImageUsage(); }
    int imageUsers() const { return m_images.imageUsers(); }
    bool releaseAllImages(bool keepRaw, bool force) { return m_images.releaseAllImages(keepRaw, force, index()); }
    // Builds the undistorted grey image with the camera's maps unless it is built.
    void calcUndistImage(const ::KyrCamera* camera);
    void setUndistImage(const cv::Mat& image) { m_images.setUndistImage(image); }
    cv::Mat undistGreyImg() const { return m_images.undistGreyImg(); }
    const std::vector<cv::Mat>& undistTrackingPyramid();
    cv::Mat undistEnhancedImg();
    cv::Mat undistEnhancedGradient();
    // The exclusion mask, built on the first call (later distances are ignored).
    cv::Mat mask(double maxDistance);

    double colorExposureTime() const { return m_colorExposureTime.load(); }
    void colorExposureTime(double v) { m_colorExposureTime.store(v); }
    double colorExposureGain() const { return m_colorExposureGain.load(); }
    void colorExposureGain(double v) { m_colorExposureGain.store(v); }
    double irExposureTime() const { return m_irExposureTime.load(); }
    void irExposureTime(double v) { m_irExposureTime.store(v); }
    double irExposureGain() const { return m_irExposureGain.load(); }
    void irExposureGain(double v) { m_irExposureGain.store(v); }
    double speed() const { return m_speed.load(); }
    void speed(double v) { m_speed.store(v); }

protected:
    int readBody(ReadContext& context) override;
    void adoptRead(AttrContainer& staging) override;

private:
    // The "dummy" point set carries the frame's id as its scan id.
    void syncScanId();

    FramePose::Matrix4 pose() const;
    void writePose(const FramePose::Matrix4& m);

    mutable SpinRWLock m_poseLock;
    FrameImages m_images;
    std::atomic<double> m_colorExposureTime{0.0};
    std::atomic<double> m_colorExposureGain{0.0};
    std::atomic<double> m_irExposureTime{0.0};
    std::atomic<double> m_irExposureGain{0.0};
    std::atomic<double> m_speed{0.0};
};

// Keeps the images of several frames (null ones are skipped) for the life of the scope.
class FramesImageUseScope {
public:
    explicit FramesImageUseScope(const Vek_1_1::SmartPtr<Frame>& frame);
    FramesImageUseScope(const Vek_1_1::SmartPtr<Frame>& first, const Vek_1_1::SmartPtr<Frame>& second);
    explicit FramesImageUseScope(const std::vector<Vek_1_1::SmartPtr<Frame>>& frames);
    ~FramesImageUseScope();
    FramesImageUseScope(const FramesImageUseScope&) = delete;
    FramesImageUseScope& operator=(const FramesImageUseScope&) = delete;

private:
    void hold(const Vek_1_1::SmartPtr<Frame>& frame);
    std::vector<Vek_1_1::SmartPtr<Frame>> m_frames;
};

} // namespace Tamv6m2p4i30t0
