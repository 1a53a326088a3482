/*
 * Computes a unit normal for each row of a position matrix by fitting planes to neighbours found
 * in a k-d tree. fitNormals checks its arguments, builds one PointTree over the matrix and lets
 * parallel ranges of rows query it; planeNormal fits the rows found and unit scales the result.
 * The ranges share the tree for reading only, while each owns its neighbour buffers and writes
 * only its own rows of the result.
 */
#include "src/ScanPoints/PointNormals.h"

#include "src/Base/ParallelLoop.h"
#include "src/ScanPoints/PointTree.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>

namespace Tamv6m2p4i30t0 {

namespace {

// A zero or non-finite length gives (0, 0, 0) instead of NaN, as for a point that lies on its
// viewpoint and has too few neighbours.
cv::Vec3f unit(const cv::Vec3d& v)
{
    const double length = cv::norm(v);
    return length > 0.0 && std::isfinite(length) ? cv::Vec3f(v / length) : cv::Vec3f(0, 0, 0);
}

// The normal of the least-squares plane through the rows (the eigenvector of
// the smallest eigenvalue of their scatter about their mean).
cv::Vec3d planeNormal(const cv::Mat& positions, const int* rows, int count)
{
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (int k = 0; k < count; ++k) {
        const cv::Vec3f& p = positions.at<cv::Vec3f>(rows[k]);
        mean += Eigen::Vector3d(p[0], p[1], p[2]);
    }
    mean /= count;
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (int k = 0; k < count; ++k) {
        const cv::Vec3f& p = positions.at<cv::Vec3f>(rows[k]);
        const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - mean;
        scatter += d * d.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
    // The closed-form 3 x 3 solver sorts its eigenvalues in increasing order, so column 0 is the
    // direction of least spread.
    solver.computeDirect(scatter);
    const Eigen::Vector3d n = solver.eigenvectors().col(0);
    return {n.x(), n.y(), n.z()};
}

} // namespace

std::vector<cv::Vec3f> fitNormals(const cv::Mat& positions, const std::vector<std::uint32_t>& viewOf,
                                  const std::vector<cv::Vec3d>& viewpoints, const NormalFitSettings& settings)
{
    const int n = positions.rows;
    // PointTree asserts the same matrix layout, so testing it here turns a bad matrix into an
    // empty list.
    if (positions.type() != CV_32FC1 || positions.cols != 3 || !positions.isContinuous() ||
        viewOf.size() != static_cast<std::size_t>(n) || settings.neighbours < 3 || !(settings.radius > 0.0))
        return {};
    // Checked once up front because the parallel loop indexes viewpoints without a test.
    if (std::any_of(viewOf.begin(), viewOf.end(), [&](std::uint32_t v) { return v >= viewpoints.size(); })) return {};
    std::vector<cv::Vec3f> normals(static_cast<std::size_t>(n));
    if (n == 0) return normals;
    const PointTree tree(positions);
    // The tree compares squared distances: a radius of 0.02 becomes 0.0004.
    const float radius2 = static_cast<float>(settings.radius * settings.radius);
    const int limit = settings.neighbours;
    Kyr::Tools::forEachRange(
        static_cast<std::size_t>(n),
        [&](std::size_t begin, std::size_t end) {
            std::vector<int> rows(static_cast<std::size_t>(limit));
            std::vector<float> dists(static_cast<std::size_t>(limit));
            for (std::size_t i = begin; i < end; ++i) {
                const cv::Vec3f& p = positions.at<cv::Vec3f>(static_cast<int>(i));
                const cv::Vec3d towardsView = viewpoints[viewOf[i]] - cv::Vec3d(p);
                const int found = tree.nearestWithin(p, radius2, limit, rows.data(), dists.data());
                cv::Vec3d normal = found >= 3 ? planeNormal(positions, rows.data(), found) : towardsView;
                // An eigenvector's sign is arbitrary: (0, 0, 1) with the view towards (0, 0, -2)
                // has dot product -2 and is flipped.
                if (normal.dot(towardsView) < 0.0) normal = -normal;
                normals[i] = unit(normal);
            }
        },
        4096);
    return normals;
}

} // namespace Tamv6m2p4i30t0
