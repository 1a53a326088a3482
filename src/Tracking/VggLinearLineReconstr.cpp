/*
 * Stacks one unit plane per usable segment into a matrix and reads the 3-D line from the two right
 * singular vectors with the smallest singular values. The public checks and reconstruct() all
 * start from planeMatrix(), which sizes the matrix and has buildMatrixOfPlaneEqs() fill it, so
 * they grade the same rows. No results are kept between calls; the object holds only a reference
 * to its parameters, which must outlive it.
 */
#include "src/Tracking/VggLinearLineReconstr.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/LineFeature.h"
#include "src/Tracking/LineGeometry.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

namespace Kyr::Edges {

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kHuge = 1e200;

bool finiteAndSmall(const Eigen::Vector4d& v)
{
    // NaN fails the comparison too, so this rejects undefined entries as well as huge ones.
    return (v.array().abs() < kHuge).all();
}

bool unitNormal(const PlaneMatrix& A, int row, Eigen::Vector3d& n)
{
    n = A.row(row).head<3>().transpose();
    const double sq = n.squaredNorm();
    // A plane with almost no normal part lies near infinity and has no usable direction; dividing
    // by its length would blow up.
    if (sq < 5e-17) return false;
    n /= std::sqrt(sq);
    return true;
}

} // namespace

// T moves the image centre to the origin and divides by the mean side; Tinv undoes it. For 1920 x
// 1080, s is 1500 and the corner (0, 0) maps to (-0.64, -0.36).
void VggLinearLineReconstr::calcConditioner(unsigned width, unsigned height, Eigen::Matrix3d& T, Eigen::Matrix3d& Tinv)
{
    const double w = width, h = height, s = (w + h) / 2.0;
    T << 1.0 / s, 0.0, -w / (2.0 * s), //
        0.0, 1.0 / s, -h / (2.0 * s),  //
        0.0, 0.0, 1.0;
    Tinv << s, 0.0, w / 2.0, //
        0.0, s, h / 2.0,     //
        0.0, 0.0, 1.0;
}

bool VggLinearLineReconstr::buildMatrixOfPlaneEqs(const LineFeatureList& features, const LineFrameList& frames,
                                                  const KyrCamera* camera, PlaneMatrix& A, int& rows) const
{
    // The number of features passed in decides this, not the number that prove usable. The camera
    // is then dereferenced, so a direct caller must not pass null; planeMatrix() tests it.
    const bool condition = features.size() >= 3;
    Eigen::Matrix3d T, Tinv;
    if (condition) calcConditioner(camera->width(), camera->height(), T, Tinv);
    rows = 0;
    for (std::size_t i = 0; i < features.size() && i < frames.size() && rows < A.rows(); ++i) {
        const auto& s = features[i]->segment();
        Geometry::Matrix34d P = Geometry::egFullProjectionMat3x4(frames[i].get(), camera);
        // Cross product of the two homogeneous end points. Its first two entries squared and
        // summed give the squared segment length, so the test below drops segments shorter than
        // 0.01 pixel.
        Eigen::Vector3d l(s[1] - s[3], s[2] - s[0], s[0] * s[3] - s[2] * s[1]);
        if (l[0] * l[0] + l[1] * l[1] < 1e-4) continue;
        if (condition) {
            P = T * P;
            // Lines transform with the inverse transpose of the point transform, which keeps the
            // product with the conditioned P the same plane up to scale.
            l = Tinv.transpose() * l;
            if (l[0] * l[0] + l[1] * l[1] < 1e-4) continue;
        }
        l /= std::sqrt(l[0] * l[0] + l[1] * l[1]);
        const Eigen::Vector4d plane = P.transpose() * l;
        A.row(rows) = plane.transpose();
        // The row counts only when the plane is long enough to normalise; otherwise rows stays put
        // and the next observation overwrites it.
        if (plane.squaredNorm() >= 1e-4) {
            A.row(rows).normalize();
            ++rows;
        }
    }
    if (rows < 2) return false;
    // resize() leaves new entries uninitialised and the SVD reads the whole matrix, so the unused
    // rows must be zeroed; zero rows do not change its singular values or null space.
    if (rows < A.rows()) A.bottomRows(A.rows() - rows).setZero();
    return true;
}

bool VggLinearLineReconstr::doCheckAngles(const PlaneMatrix& A, int rows, double minAngle)
{
    const double c = std::cos(minAngle);
    if (rows < 2) return false;
    for (int i = 0; i + 1 < rows; ++i) {
        Eigen::Vector3d ni, nj;
        if (!unitNormal(A, i, ni)) continue;
        // The absolute value makes opposite normals count as parallel. With minAngle 0.1 the
        // cosine is about 0.995, so a pair whose dot product is 0.9 or -0.9 passes, and one such
        // pair is enough.
        for (int j = rows - 1; j > i; --j)
            if (unitNormal(A, j, nj) && std::abs(ni.dot(nj)) < c) return true;
    }
    return false;
}

bool VggLinearLineReconstr::checkSingValues(const std::vector<double>& s, std::size_t) const
{
    if (s.size() < 3) return false;
    // The first two values must be of similar size: a ratio above 100 means the planes nearly
    // coincide and do not fix a line.
    if (s[0] < kEps || s[1] < kEps || s[0] / s[1] > 100.0) return false;
    if (s[2] <= kEps) return true;
    // The third value must be clearly smaller than the second. With strictness 1, values 0.5 and
    // 0.04 give 12.5 and pass; 0.5 and 0.1 give 5 and fail.
    return !(s[1] / s[2] < 10.0 * m_params.sValueStrictness);
}

bool VggLinearLineReconstr::planeMatrix(const LineFeatureList& features, const LineFrameList& frames,
                                        const KyrCamera* camera, PlaneMatrix& A, int& rows) const
{
    if (features.size() < 2 || !camera) return false;
    // At least four rows, because a matrix with fewer would yield fewer than the four singular
    // values the callers read.
    A.resize(std::max<Eigen::Index>(static_cast<Eigen::Index>(features.size()), 4), 4);
    rows = 0;
    return buildMatrixOfPlaneEqs(features, frames, camera, A, rows);
}

bool VggLinearLineReconstr::checkAngles(const LineFeatureList& features, const LineFrameList& frames,
                                        const KyrCamera* camera) const
{
    PlaneMatrix A;
    int rows = 0;
    if (!planeMatrix(features, frames, camera, A, rows)) return false;
    if (!(m_params.minPlaneAngle > 0.0)) return true;
    return doCheckAngles(A, rows, m_params.minPlaneAngle);
}

bool VggLinearLineReconstr::checkSingularvalues(const LineFeatureList& features, const LineFrameList& frames,
                                                const KyrCamera* camera) const
{
    PlaneMatrix A;
    int rows = 0;
    if (!planeMatrix(features, frames, camera, A, rows)) return false;
    const Eigen::Vector4d sv = Eigen::JacobiSVD<PlaneMatrix>(A).singularValues();
    return checkSingValues({sv[0], sv[1], sv[2], sv[3]}, 4);
}

bool VggLinearLineReconstr::reconstruct(const LineFeatureList& features, const LineFrameList& frames,
                                        const KyrCamera* camera, Line3d& out, unsigned& status) const
{
    PlaneMatrix A;
    int rows = 0;
    if (!planeMatrix(features, frames, camera, A, rows)) return false;
    if (m_params.minPlaneAngle > 0.0 && !doCheckAngles(A, rows, m_params.minPlaneAngle)) return false;

    const Eigen::JacobiSVD<PlaneMatrix> svd(A, Eigen::ComputeFullV);
    const Eigen::Vector4d sv = svd.singularValues();
    if (!checkSingValues({sv[0], sv[1], sv[2], sv[3]}, 4)) status |= LineStatus::SingularValues;

    const Eigen::Matrix4d& V = svd.matrixV();
    // Both columns span the line. The one with the larger fourth coordinate becomes p, so the
    // division by p[3] is the better conditioned of the two and q[3] / p[3] stays within -1 to 1.
    const bool col2 = std::abs(V(3, 2)) >= std::abs(V(3, 3));
    const Eigen::Vector4d p = V.col(col2 ? 2 : 3);
    const Eigen::Vector4d q = V.col(col2 ? 3 : 2);
    if (!finiteAndSmall(p) || !finiteAndSmall(q)) return false;
    if (std::abs(p[3]) <= 1e-9) return false;

    // This combination cancels the fourth coordinate, leaving the line's point at infinity, whose
    // first three entries are its direction.
    const Eigen::Vector3d d = q.head<3>() - (q[3] / p[3]) * p.head<3>();
    if (d.squaredNorm() < 1e-4) return false;
    const Eigen::Vector3d dir = d.normalized();
    const Eigen::Vector3d point = p.head<3>() / p[3];
    if (!((point.array().abs() < kHuge).all() && (dir.array().abs() < kHuge).all())) return false;
    // The output is written only here, so a false return leaves it untouched, though status may
    // already carry the singular-value bit.
    out.point = {point.x(), point.y(), point.z()};
    out.direction = {dir.x(), dir.y(), dir.z()};
    return true;
}

} // namespace Kyr::Edges
