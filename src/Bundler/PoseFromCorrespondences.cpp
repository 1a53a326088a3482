/*
 * Recovers camera poses from matched points along two separate routes. With known 3-D points,
 * OpenCV's perspective-n-point solvers give a rotation vector and a translation, written to the
 * caller only once accepted. With two images alone, essentialStart picks inliers, estimates the
 * matrix again on them and hands it to poseFromEssential, which tests four candidate poses through
 * triangulateRays.
 */
#include "src/Bundler/PoseFromCorrespondences.h"

#include <Eigen/Dense>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>

namespace Tamv6m2p4i30t0 {

namespace {

constexpr int MinimalInliers = 5;
constexpr int RansacIterations = 100;
constexpr double Confidence = 0.99;

const cv::Mat& identityCamera()
{
    static const cv::Mat k = cv::Mat::eye(3, 3, CV_64F);
    return k;
}

const cv::Mat& noDistortion()
{
    static const cv::Mat d = cv::Mat::zeros(5, 1, CV_64F);
    return d;
}

Eigen::Vector2d toEigen(const cv::Point2f& p) { return {p.x, p.y}; }

} // namespace

bool pnpRansac(const std::vector<cv::Point3f>& objectPoints, const std::vector<cv::Point2f>& imagePoints,
               float reprojectionError, PnPPose& pose)
{
    if (objectPoints.size() != imagePoints.size() || objectPoints.size() < static_cast<std::size_t>(MinimalInliers))
        return false;
    // RANSAC reads its start pose from these matrices and overwrites them, so copies keep the
    // caller's pose intact on failure.
    cv::Mat rvec(pose.rvec), tvec(pose.tvec);
    rvec = rvec.clone();
    tvec = tvec.clone();
    std::vector<int> inliers;
    bool found = false;
    try {
        // The camera is the identity, so reprojectionError is in linearised units: 2 pixels at a
        // focal length of 1000 pixels is 0.002.
        found = cv::solvePnPRansac(objectPoints, imagePoints, identityCamera(), noDistortion(), rvec, tvec, true,
                                   RansacIterations, reprojectionError, Confidence, inliers, cv::SOLVEPNP_ITERATIVE);
    } catch (const cv::Exception&) {
        return false;
    }
    if (!found || inliers.size() < static_cast<std::size_t>(MinimalInliers)) return false;

    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
    object.reserve(inliers.size());
    image.reserve(inliers.size());
    for (const int i : inliers) {
        object.push_back(objectPoints[static_cast<std::size_t>(i)]);
        image.push_back(imagePoints[static_cast<std::size_t>(i)]);
    }
    try {
        cv::solvePnP(object, image, identityCamera(), noDistortion(), rvec, tvec, true, cv::SOLVEPNP_ITERATIVE);
    } catch (const cv::Exception&) {
        // The RANSAC pose stands.
    }
    pose.rvec = cv::Vec3d(rvec);
    pose.tvec = cv::Vec3d(tvec);
    pose.inliers = std::move(inliers);
    return true;
}

bool pnp(const std::vector<cv::Point3d>& objectPoints, const std::vector<cv::Point2f>& imagePoints, cv::Vec3d& rvec,
         cv::Vec3d& tvec)
{
    cv::Mat r, t;
    try {
        cv::solvePnP(objectPoints, imagePoints, identityCamera(), noDistortion(), r, t, false, cv::SOLVEPNP_ITERATIVE);
    } catch (const cv::Exception&) {
        return false;
    }
    if (r.total() != 3 || t.total() != 3) return false;
    rvec = cv::Vec3d(r.reshape(1, 3));
    tvec = cv::Vec3d(t.reshape(1, 3));
    return true;
}

Eigen::Vector3d triangulateRays(const Eigen::Vector2d& x1, const Eigen::Vector2d& x2, const Eigen::Matrix3d& R,
                                const Eigen::Vector3d& t)
{
    const Eigen::Vector3d d1 = Eigen::Vector3d(x1.x(), x1.y(), 1.0).normalized();
    const Eigen::Vector3d d2 = (R.transpose() * Eigen::Vector3d(x2.x(), x2.y(), 1.0)).normalized();
    // P1 and P2 project onto the planes perpendicular to the rays. Minimising |P1 X|^2 + |P2 (X -
    // c2)|^2 gives (P1 + P2) X = P2 c2, solvable while the two directions differ.
    const Eigen::Matrix3d P1 = Eigen::Matrix3d::Identity() - d1 * d1.transpose();
    const Eigen::Matrix3d P2 = Eigen::Matrix3d::Identity() - d2 * d2.transpose();
    // Centre of the frame camera in reference coordinates. With R the identity, t = (-1, 0, 0), x1
    // = (0.5, 0) and x2 = (-0.5, 0), c2 is (1, 0, 0) and the rays meet at (0.5, 0, 1).
    const Eigen::Vector3d c2 = -R.transpose() * t;
    return (P1 + P2).inverse() * (P2 * c2);
}

bool poseFromEssential(const Eigen::Matrix3d& E, const Eigen::Vector2d& x1, const Eigen::Vector2d& x2,
                       Eigen::Matrix3d& R, Eigen::Vector3d& t)
{
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(E, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d& U = svd.matrixU();
    const Eigen::Matrix3d& V = svd.matrixV();
    Eigen::Matrix3d W;
    W << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    // The left null vector of E is the translation direction; E leaves its sign open, hence the
    // candidates with u3 and -u3.
    const Eigen::Vector3d u3 = U.col(2).normalized();

    Eigen::Matrix3d Ra = U * W * V.transpose();
    Eigen::Matrix3d Rb = U * W.transpose() * V.transpose();
    // E is known only up to sign, so a product can come out as a reflection; negating a 3x3 matrix
    // flips its determinant and restores a rotation.
    if (Ra.determinant() < 0) Ra = -Ra;
    if (Rb.determinant() < 0) Rb = -Rb;
    const std::pair<Eigen::Matrix3d, Eigen::Vector3d> candidates[4] = {{Ra, u3}, {Ra, -u3}, {Rb, u3}, {Rb, -u3}};

    int passed = 0;
    for (const auto& [Rc, tc] : candidates) {
        const Eigen::Vector3d X = triangulateRays(x1, x2, Rc, tc);
        if (X.z() > 0 && (Rc * X + tc).z() > 0) {
            // Each passing candidate overwrites R and t, so they hold the chosen pose only when
            // the function returns true.
            R = Rc;
            t = tc;
            ++passed;
        }
    }
    return passed == 1;
}

EssentialStart essentialStart(const std::vector<cv::Point2f>& reference, const std::vector<cv::Point2f>& frame,
                              double accuracy)
{
    EssentialStart result;
    const std::size_t n = reference.size();
    // The outcome starts as TooFewCorrespondences, so 29 pairs or lists of unequal length return
    // with it and an empty inlier list.
    if (frame.size() != n || n < static_cast<std::size_t>(MinimalEssentialCorrespondences)) return result;

    result.inlier.assign(n, 1);
    cv::findFundamentalMat(reference, frame, cv::FM_LMEDS, accuracy, Confidence, result.inlier);
    std::vector<cv::Point2f> ref, frm;
    for (std::size_t i = 0; i < n; ++i) {
        if (!result.inlier[i]) continue;
        ref.push_back(reference[i]);
        frm.push_back(frame[i]);
    }
    result.kept = static_cast<int>(ref.size());
    // The 8-point method needs eight pairs: 7 kept pairs stop here, 8 go on.
    if (result.kept <= 7) {
        result.outcome = EssentialStart::TooFewInliers;
        return result;
    }
    const cv::Mat F = cv::findFundamentalMat(ref, frm, cv::FM_8POINT, 3.0, Confidence);
    if (F.rows != 3 || F.cols != 3) {
        result.outcome = EssentialStart::NoDecomposition;
        return result;
    }
    // In linearised coordinates the fundamental matrix is the essential matrix, so it is
    // decomposed as it stands.
    Eigen::Matrix3d E;
    cv::cv2eigen(F, E);
    result.outcome = poseFromEssential(E, toEigen(ref.front()), toEigen(frm.front()), result.R, result.t)
                         ? EssentialStart::Posed
                         : EssentialStart::NoDecomposition;
    return result;
}

} // namespace Tamv6m2p4i30t0
