// The pinhole camera model of a sequence: image and pixel size, intrinsic
// matrix and five distortion coefficients, persisted as host attributes.
#pragma once

#include "src/DataStructures/CameraGeometry.h"

#include "TamBase/Uuid.h"
#include "TamLib/AttrContainer.h"
#include "VekBase/Vec.h"

#include <opencv2/core.hpp>

#include <vector>

class KyrCamera : public Tamv6m2p4i30t0::AttrContainer {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;
    static const Tamv6m2p4i30t0::AttrTable& attrTable();

    KyrCamera() = default;
    void init(int createType = Tamv6m2p4i30t0::CreateType::Default,
              const Tamv6m2p4i30t0::AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return 9; }

    Tamv6m2p4i30t0::Uuid id() const;
    void id(const Tamv6m2p4i30t0::Uuid& v);
    std::uint32_t width() const;
    void width(std::uint32_t v);
    std::uint32_t height() const;
    void height(std::uint32_t v);
    double pixelwidth() const;
    void pixelwidth(double v);
    double pixelheight() const;
    void pixelheight(double v);
    Vek_1_1::Mat4d<double> intrinsic() const; // element (r, c) = K(r, c)
    void intrinsic(const Vek_1_1::Mat4d<double>& v);
    std::vector<double> distortion() const;
    // Refuses (false) a list of other than five coefficients.
    bool distortion(const std::vector<double>& v);
    Vek_1_1::String source() const;
    void source(const Vek_1_1::String& v);
    Vek_1_1::String sensor() const;
    void sensor(const Vek_1_1::String& v);

    Vek_1_1::SVec2d<double> pixel(const Vek_1_1::Vec3d<double>& p) const;
    Vek_1_1::SVec2d<double> to(const Vek_1_1::Vec3d<double>& p) const;
    Vek_1_1::SVec2d<double> undistort(const Vek_1_1::SVec2d<double>& q) const;
    bool visible(const Vek_1_1::SVec2d<double>& q) const;
    bool visible(const Vek_1_1::Vec3d<double>& p) const;
    double focallength() const;
    double focallengthPixel() const;
    Vek_1_1::SVec2d<double> principalpoint() const;

    void getIntrinsicsOpenCV(cv::Mat& distCoeffs, cv::Mat& cameraMatrix) const;
    // Built on first use and again after intrinsics, distortion or size changed.
    void getUndistortMaps(cv::Mat& map1, cv::Mat& map2) const;
    cv::Rect getValidPixelRoi() const;

    void copy(const KyrCamera* source);
    bool equal(const KyrCamera* other, double tolerance) const;

    // The geometry parameters as read now.
    Tamv6m2p4i30t0::CameraParams params() const;

private:
    mutable Tamv6m2p4i30t0::UndistortionCache m_undistortion;
};
