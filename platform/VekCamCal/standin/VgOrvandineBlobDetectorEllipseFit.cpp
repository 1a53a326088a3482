#include "VgOrvandineBlobDetectorEllipseFit.h"

#include <Eigen/Eigenvalues>

#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>
#include <optional>

namespace Tamv6m2p4i30t0::blobdetail {

namespace {

// Normal equations of a least-squares problem with N unknowns.
template <int N>
struct Normal {
    Eigen::Matrix<double, N, N> ata = Eigen::Matrix<double, N, N>::Zero();
    Eigen::Matrix<double, N, 1> atb = Eigen::Matrix<double, N, 1>::Zero();

    // The lower half of ata gains row * row^T, as Eigen's rank update adds it
    // (entry (k, i) gains row(i) * row(k)), without its call per row.
    void add(const Eigen::Matrix<double, N, 1>& row, double rhs)
    {
        for (int i = 0; i < N; ++i)
            for (int k = i; k < N; ++k)
                ata(k, i) += row(i) * row(k);
        atb += rhs * row;
    }
    // The solution when the point matrix's singular values (the square roots
    // of the eigenvalues here) spread by less than `spread`; else empty.
    std::optional<Eigen::Matrix<double, N, 1>> solve(double spread) const
    {
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, N, N>> eig(ata);
        if (eig.info() != Eigen::Success)
            return std::nullopt;
        const auto& values = eig.eigenvalues(); // ascending
        if (!(values(0) > 0.0) || !(values(N - 1) < values(0) * spread * spread))
            return std::nullopt;
        const Eigen::Matrix<double, N, 1> projected = eig.eigenvectors().transpose() * atb;
        return eig.eigenvectors() * projected.cwiseQuotient(values);
    }
};

// Far inside the singular values' spread at which OpenCV moves the points
// (1 / FLT_EPSILON), and within what the normal equations resolve.
constexpr double kMaxSpread = 1e5;

std::optional<cv::RotatedRect> fitByNormalEquations(const std::vector<cv::Point2f>& points)
{
    const int n = static_cast<int>(points.size());
    cv::Point2f c(0, 0);
    for (const cv::Point2f& p : points)
        c += p;
    c.x /= static_cast<float>(n);
    c.y /= static_cast<float>(n);
    double s = 0;
    for (const cv::Point2f& q : points) {
        const cv::Point2f p = q - c;
        s += std::fabs(p.x) + std::fabs(p.y);
    }
    const double scale = 100. / (s > FLT_EPSILON ? s : FLT_EPSILON);
    const auto local = [&](const cv::Point2f& q) {
        const cv::Point2f p = q - c;
        return Eigen::Vector2d(p.x * scale, p.y * scale);
    };

    // The conic -A x^2 - B y^2 - C x y + D x + E y = 10000.
    Normal<5> conic;
    for (const cv::Point2f& q : points) {
        const Eigen::Vector2d p = local(q);
        Eigen::Matrix<double, 5, 1> row;
        row << -p.x() * p.x(), -p.y() * p.y(), -p.x() * p.y(), p.x(), p.y();
        conic.add(row, 10000.0);
    }
    const std::optional<Eigen::Matrix<double, 5, 1>> gfp = conic.solve(kMaxSpread);
    if (!gfp)
        return std::nullopt;

    // Its centre, where both derivatives vanish.
    Eigen::Matrix2d a;
    a << 2 * (*gfp)(0), (*gfp)(2), (*gfp)(2), 2 * (*gfp)(1);
    const Eigen::JacobiSVD<Eigen::Matrix2d> centreSvd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Vector2d sv = centreSvd.singularValues();
    if (!(sv(1) > 0.0) || !(sv(0) < sv(1) * kMaxSpread))
        return std::nullopt;
    const Eigen::Vector2d rp = centreSvd.solve(Eigen::Vector2d((*gfp)(3), (*gfp)(4)));

    // The axes about that centre: A (x-cx)^2 + B (y-cy)^2 + C (x-cx)(y-cy) = 1.
    Normal<3> axes;
    for (const cv::Point2f& q : points) {
        const Eigen::Vector2d p = local(q) - rp;
        axes.add(Eigen::Vector3d(p.x() * p.x(), p.y() * p.y(), p.x() * p.y()), 1.0);
    }
    const std::optional<Eigen::Vector3d> g = axes.solve(kMaxSpread);
    if (!g)
        return std::nullopt;

    constexpr double minEps = 1e-8;
    const double angle = -0.5 * std::atan2((*g)(2), (*g)(1) - (*g)(0));
    const double t = std::fabs((*g)(2)) > minEps ? (*g)(2) / std::sin(-2.0 * angle) : (*g)(1) - (*g)(0);
    double width = std::fabs((*g)(0) + (*g)(1) - t);
    if (width > minEps)
        width = std::sqrt(2.0 / width);
    double height = std::fabs((*g)(0) + (*g)(1) + t);
    if (height > minEps)
        height = std::sqrt(2.0 / height);

    cv::RotatedRect box;
    box.center.x = static_cast<float>(rp(0) / scale) + c.x;
    box.center.y = static_cast<float>(rp(1) / scale) + c.y;
    box.size.width = static_cast<float>(width * 2 / scale);
    box.size.height = static_cast<float>(height * 2 / scale);
    if (box.size.width > box.size.height) {
        std::swap(box.size.width, box.size.height);
        box.angle = static_cast<float>(90 + angle * 180 / CV_PI);
    }
    if (box.angle < -180)
        box.angle += 360;
    if (box.angle > 360)
        box.angle -= 360;
    return box;
}

} // namespace

cv::RotatedRect fitEllipse(const std::vector<cv::Point2f>& points)
{
    if (points.size() >= 5)
        if (const std::optional<cv::RotatedRect> box = fitByNormalEquations(points))
            return *box;
    return cv::fitEllipse(points);
}

} // namespace Tamv6m2p4i30t0::blobdetail
