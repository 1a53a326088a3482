// Stereo calibration of a camera pair and the three-camera initialisation.
#include "src/FactoryCalibration/BundlerExt.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"

#include <opencv2/calib3d.hpp>

namespace Tamv6m2p4i30t0 {

// Estimates the pose of one camera relative to another from targets both see in the same frame,
// and chains two such poses to place three cameras. For each frame stereoCalibrate gathers the
// common targets into three parallel lists and passes them to OpenCV. It returns the RMS error, or
// -1 with R and T emptied when no view is usable. initializeCams must therefore check the sign
// before it uses a pose.
double BundlerExt::stereoCalibrate(cv::Mat& R, cv::Mat& T, int cam1, int cam2, Vek_1_1::SmartPtr<Sequence> seq,
                                   CameraList& cameras)
{
    KYR_LOG(1000, " new stereocalibrate cam %d cam %d ", cam1, cam2);
    std::vector<std::vector<cv::Point3f>> objectPoints;
    std::vector<std::vector<cv::Point2f>> imagePoints1, imagePoints2;
    int dropped = 0;
    for (unsigned i = 0; i < seq->frames()->size(); ++i) {
        const Vek_1_1::SmartPtr<Frame> frame(seq->frames()->get(i));
        const std::vector<Sequence::FeaturePtr> features = seq->featuresOf(frame);
        std::vector<cv::Point3f> object;
        std::vector<cv::Point2f> image1, image2;
        for (std::uint32_t j = 0; j < seq->targets()->size(); ++j) {
            const Target* target = seq->target(j);
            const Feature* first = nullptr;
            const Feature* second = nullptr;
            for (const Sequence::FeaturePtr& f : features) {
                if (!(f->target() == target->id())) continue;
                // If a camera has several features of one target, the last one in the list is
                // used.
                if (static_cast<int>(f->cam()) == cam1) first = f.get();
                if (static_cast<int>(f->cam()) == cam2) second = f.get();
            }
            // Object and image points are added together or not at all, since OpenCV matches them
            // by index.
            if (!first || !second) continue;
            image1.emplace_back(static_cast<float>(first->position().x), static_cast<float>(first->position().y));
            image2.emplace_back(static_cast<float>(second->position().x), static_cast<float>(second->position().y));
            const Vek_1_1::Vec3d<double>& P = target->position();
            object.emplace_back(static_cast<float>(P.x), static_cast<float>(P.y), static_cast<float>(P.z));
        }
        // A view with (nearly) no common points makes OpenCV's calibration
        // throw or fail its homography start: left out.
        if (static_cast<int>(object.size()) < kMinStereoPoints) {
            ++dropped;
            continue;
        }
        objectPoints.push_back(std::move(object));
        imagePoints1.push_back(std::move(image1));
        imagePoints2.push_back(std::move(image2));
    }
    if (dropped > 0) KYR_LOG(1000, " stereo calibrate %d - %d: %d views without common points left out", cam1, cam2, dropped);
    if (objectPoints.empty()) {
        KYR_LOG(1, " stereo calibrate %d - %d: no view with common points", cam1, cam2);
        R.release();
        T.release();
        return -1.0;
    }

    // The cameras' models are only the start values. OpenCV refines these local matrices, and they
    // are not written back; difference merely logs how far the focal lengths moved.
    cv::Mat K1, D1, K2, D2;
    cameras[cam1]->getBestFitCVModel(K1, D1);
    cameras[cam2]->getBestFitCVModel(K2, D2);
    cv::Mat E, F;
    const double rms = cv::stereoCalibrate(objectPoints, imagePoints1, imagePoints2, K1, D1, K2, D2,
                                           cv::Size(1280, 1020), R, T, E, F,
                                           cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO,
                                           cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 1e-6));
    KYR_LOG(1000, " stereo calibrate %d - %d rms: %f", cam1, cam2, rms);
    const auto difference = [&](int cam, const cv::Mat& refined) {
        cv::Mat K, D;
        cameras[cam]->getBestFitCVModel(K, D);
        KYR_LOG(1000, " intrinsic differences: cam %d  fx: %f  fy: %f ", cam,
                K.at<double>(0, 0) - refined.at<double>(0, 0), K.at<double>(1, 1) - refined.at<double>(1, 1));
    };
    difference(cam1, K1);
    difference(cam2, K2);
    return rms;
}

int BundlerExt::initializeCams(CameraList& cameras, Vek_1_1::SmartPtr<Sequence> seq)
{
    if (cameras.size() != 3) {
        KYR_LOG(1000, " cams has to be size 3 (intrinsics should be availabel already ");
        return -1;
    }
    cv::Mat R12, T12, R01, T01, R02, T02;
    const double e12 = stereoCalibrate(R12, T12, 1, 2, seq, cameras);
    const double e01 = stereoCalibrate(R01, T01, 0, 1, seq, cameras);
    stereoCalibrate(R02, T02, 0, 2, seq, cameras); // logged only
    // A pair without common views (-1) has no pose to chain.
    if (e12 < 0.0 || e01 < 0.0) return -1;
    if (e12 > 0.5 && e01 > 0.5) return -1;
    // Camera 0 defines the common coordinate system. Extrinsics are set only after the checks
    // above, so a return of -1 leaves those of all three cameras as they were.
    cameras[0]->setExtrinsicParameters(cv::Mat::eye(3, 3, CV_64F), cv::Mat::zeros(3, 1, CV_64F));
    cameras[1]->setExtrinsicParameters(R01, T01);
    // Inserting x1 = R01 x0 + T01 into x2 = R12 x1 + T12 gives R12 R01 as rotation and R12 T01 +
    // T12 as translation. Without rotation, T01 = (-100, 0, 0) and T12 = (-50, 0, 0) add up to
    // (-150, 0, 0).
    const cv::Mat R2 = R12 * R01;
    const cv::Mat T2 = R12 * T01 + T12;
    cameras[2]->setExtrinsicParameters(R2, T2);
    return 0;
}

} // namespace Tamv6m2p4i30t0
