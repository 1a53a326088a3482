#include "src/Reconstruction/Similarity2D.h"

#include <Eigen/Geometry>

Eigen::Matrix3d similarity2D(const std::vector<cv::Point2d>& src, const std::vector<cv::Point2d>& dst)
{
    const Eigen::Index n = static_cast<Eigen::Index>(src.size());
    // Dynamic sizes: the fixed 2-row form trips a false array-bounds warning in g++ 12.
    Eigen::MatrixXd a(2, n), b(2, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        a(0, i) = src[i].x;
        a(1, i) = src[i].y;
        b(0, i) = dst[i].x;
        b(1, i) = dst[i].y;
    }
    return Eigen::umeyama(a, b, true);
}
