/*
 * Holds calibrated camera models, the containers they are loaded from, and stereo calibration of
 * two cameras. A container stores matrices, resolution and table values; the table-based model is
 * constructed from the container's field and splits them into the lens model of its base class and
 * a pixel correction table. Undistortion runs the table first and the lens model second, while
 * projection runs them in the opposite order. Both directions must keep this mirrored order to
 * undo each other.
 */
#include "VekCamCal/SingleCameraCalibration.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <stdexcept>

namespace Tamv6m2p4i30t0 {

namespace {

cv::Mat doubles(const cv::Mat& m)
{
    // convertTo fills storage of its own, so the result does not share pixels with m. An empty
    // matrix stays empty.
    cv::Mat out;
    if (!m.empty())
        m.convertTo(out, CV_64F);
    return out;
}

template <class C>
const C* sourceOf(int createType, const AttrContainer* source)
{
    // A null source or one of another type also yields null, and the constructors then keep their
    // defaults.
    return createType == CreateType::NoSource ? nullptr : dynamic_cast<const C*>(source);
}

} // namespace

SingleCameraCalibration::SingleCameraCalibration(cv::InputArray K, cv::InputArray D, cv::InputArray R,
                                                 cv::InputArray T, cv::Size imageSize)
    : CameraSensorSimpleCV(K, D, R, T, imageSize)
{
}

std::shared_ptr<CameraSensor> SingleCameraCalibration::duplicate() const
{
    // Each concrete class overrides this, so that a copy made through a base pointer keeps its
    // full type.
    return std::make_shared<SingleCameraCalibration>(*this);
}

double SingleCameraCalibration::stereoCalibrate(const std::vector<std::vector<cv::Point3f>>& objectPoints,
                                                const std::vector<std::vector<cv::Point2f>>& imagePoints1,
                                                const std::vector<std::vector<cv::Point2f>>& imagePoints2,
                                                const std::shared_ptr<const CameraSensor>& other, cv::Size imageSize,
                                                cv::Mat& R, cv::Mat& T, cv::Mat& E, cv::Mat& F,
                                                const cv::TermCriteria& criteria, int flags) const
{
    if (!other)
        throw std::invalid_argument("stereo calibration: no second camera");
    // Only the number of views is compared here, not the number of points within a view.
    if (objectPoints.empty() || objectPoints.size() != imagePoints1.size() ||
        objectPoints.size() != imagePoints2.size())
        throw std::invalid_argument("stereo calibration: the view lists are empty or of unequal lengths");
    // OpenCV takes the intrinsics as in/out arguments. Unless the flags fix them, refined values
    // land in these locals and are not handed to the caller; only R, T, E, F and the returned
    // reprojection error are.
    cv::Mat K1, D1, K2, D2;
    getBestFitCVModel(K1, D1);
    other->getBestFitCVModel(K2, D2);
    // Damped steps by LU: the SVD path's LAPACK result depends on where its work buffers lie.
    return cv::stereoCalibrate(objectPoints, imagePoints1, imagePoints2, K1, D1, K2, D2, imageSize, R, T, E, F,
                               flags | cv::CALIB_USE_LU, criteria);
}

SingleCalibrationContainer::SingleCalibrationContainer(int createType, const AttrContainer* source)
{
    if (const auto* s = sourceOf<SingleCalibrationContainer>(createType, source))
        m_majorVersion = s->m_majorVersion;
}

SingleCalibrationContainer_01::SingleCalibrationContainer_01(int createType, const AttrContainer* source)
{
    if (const auto* s = sourceOf<SingleCalibrationContainer_01>(createType, source)) {
        m_minorVersion = s->m_minorVersion;
        m_resolution = s->m_resolution;
        m_ptsPerRow = s->m_ptsPerRow;
        m_values = s->m_values;
        // Goes through the setter for deep copies, because plain cv::Mat assignment would share
        // the data with the source.
        setMatDistortionRT(s->m_K, s->m_D, s->m_R, s->m_T);
    }
}

void SingleCalibrationContainer_01::setMatDistortionRT(const cv::Mat& K, const cv::Mat& D, const cv::Mat& R,
                                                       const cv::Mat& T)
{
    m_K = doubles(K);
    m_D = doubles(D);
    m_R = doubles(R);
    m_T = doubles(T);
}

namespace {

// The returned reference points into the container, which must outlive its use.
const SingleCalibrationContainer_01& modelOf(const Vek_1_1::SmartPtr<const SingleCalibrationContainer>& c)
{
    if (!c)
        throw std::invalid_argument("camera model: no container");
    // The cast gives null both for an absent field and for one of another type, so both end in the
    // same exception.
    const auto* model = dynamic_cast<const SingleCalibrationContainer_01*>(c->getField(Vek_1_1::String(L"calib_01")));
    if (!model)
        throw std::invalid_argument("camera model: the container has no field \"calib_01\"");
    return *model;
}

} // namespace

// The order in which arguments are evaluated is unspecified, so the version lookup needs its own
// null test although modelOf throws on null. The by-value container stays alive while the
// delegated constructor reads from it.
SingleCameraCalibration_01::SingleCameraCalibration_01(Vek_1_1::SmartPtr<const SingleCalibrationContainer> container)
    : SingleCameraCalibration_01(modelOf(container), container ? container->majorVersion() : 0)
{
}

// The table's grid is width, height and points per row. A negative point count is raised to 0,
// since the cast to unsigned would make it huge. Without table values the table accepts any grid
// and corrects nothing.
SingleCameraCalibration_01::SingleCameraCalibration_01(const SingleCalibrationContainer_01& c, int major)
    : SingleCameraCalibration(c.cameraMatrix(), c.distortion(), c.rotation(), c.translation(),
                              cv::Size(static_cast<int>(c.sensorResolution().x),
                                       static_cast<int>(c.sensorResolution().y))),
      m_table({c.sensorResolution().x, c.sensorResolution().y, static_cast<unsigned int>(std::max(0, c.tableBasedCorrPtsInOneRow()))},
              c.tableBasedCorrValues()),
      m_major(major), m_minor(c.minorVersion())
{
}

std::shared_ptr<CameraSensor> SingleCameraCalibration_01::duplicate() const
{
    return std::make_shared<SingleCameraCalibration_01>(*this);
}

void SingleCameraCalibration_01::undistortPoints(const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out,
                                                 const std::vector<cv::Point3f>& depths) const
{
    std::vector<cv::Point2f> plain;
    // The table works on pixels, so it must come before the lens model turns them into normalised
    // coordinates. It keeps count and order, so depths still match by index.
    m_table.undistortPoints(in, plain);
    SingleCameraCalibration::undistortPoints(plain, out, depths);
}

void SingleCameraCalibration_01::undistortPoints(const std::vector<cv::Point2d>& in, std::vector<cv::Point2d>& out,
                                                 const std::vector<cv::Point3d>& depths) const
{
    std::vector<cv::Point2d> plain;
    m_table.undistortPoints(in, plain);
    SingleCameraCalibration::undistortPoints(plain, out, depths);
}

void SingleCameraCalibration_01::projectPoints(const std::vector<cv::Point3f>& points, std::vector<cv::Point2f>& out,
                                               bool withDistortion, bool pointsInSensorFrame) const
{
    SingleCameraCalibration::projectPoints(points, out, withDistortion, pointsInSensorFrame);
    // Without distortion the table is skipped too. Passing out as both input and output works
    // because the table builds its result in a separate vector.
    if (withDistortion)
        m_table.distortPoints(out, out);
}

void SingleCameraCalibration_01::projectPoints(const std::vector<cv::Point3d>& points, std::vector<cv::Point2d>& out,
                                               bool withDistortion, bool pointsInSensorFrame) const
{
    SingleCameraCalibration::projectPoints(points, out, withDistortion, pointsInSensorFrame);
    if (withDistortion)
        m_table.distortPoints(out, out);
}

} // namespace Tamv6m2p4i30t0
