/*
 * Solves small dense least-squares problems, either in one QR solve or by repeated solves with new
 * row weights. lsq picks the way; the robust loop calls lsqCore for a solution, judges its error,
 * derives weights from the residuals through lsqWeights and solves again. It stops when the error
 * no longer falls, is tiny, or the iteration limit is reached. The error and the outlier list are
 * members, kept until the next robust run.
 */
#include "src/Bundler/Lsq.h"

#include <cmath>

#include <Eigen/Core>
#include <Eigen/QR>

namespace Tamv6m2p4i30t0 {

namespace {

constexpr ResultCode InvalidArguments = ResultCode::MissingInput;

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

bool badSize(const double* a, const double* b, const double* x, int m, int n)
{
    // Fewer equations than unknowns are refused: m = 2 with n = 3 fails.
    return !a || !b || !x || n < 1 || m < 1 || m < n;
}

} // namespace

ResultCode Lsq::lsq(const double* a, const double* b, double* x, int m, int n, unsigned mode, double cutoff,
                    double minScale)
{
    switch (mode) {
    case 0:
        // A plain solve ignores cutoff and minScale and leaves rms and the outliers of an earlier
        // robust run untouched.
        return lsqCore(a, b, x, m, n);
    case 1:
        return lsqRobust(a, b, x, m, n, cutoff, minScale);
    default:
        return InvalidArguments;
    }
}

ResultCode Lsq::lsqCore(const double* a, const double* b, double* x, int m, int n)
{
    if (badSize(a, b, x, m, n)) {
        return InvalidArguments;
    }
    const Eigen::Map<const RowMatrix> A(a, m, n);
    const Eigen::Map<const Eigen::VectorXd> B(b, m);
    const Eigen::ColPivHouseholderQR<RowMatrix> qr(A);
    // Rank 0, such as an all-zero matrix, gives x = 0.
    Eigen::Map<Eigen::VectorXd>(x, n) = qr.rank() == 0 ? Eigen::VectorXd::Zero(n) : Eigen::VectorXd(qr.solve(B));
    return ResultCode::Ok;
}

ResultCode Lsq::lsqRobust(const double* a, const double* b, double* x, int m, int n, double cutoff, double minScale)
{
    // Written as a negation so that a NaN cutoff is refused too.
    if (badSize(a, b, x, m, n) || !(cutoff >= 1.0)) {
        return InvalidArguments;
    }
    const Eigen::Map<const RowMatrix> A(a, m, n);
    const Eigen::Map<const Eigen::VectorXd> B(b, m);
    Eigen::VectorXd w = Eigen::VectorXd::Ones(m);
    RowMatrix Aw = A;
    Eigen::VectorXd bw = B;
    Eigen::VectorXd xk(n);
    // Lets the first finite error pass the comparison below.
    m_rms = DBL_MAX;
    m_outliers = 0;
    ResultCode solved = lsqCore(Aw.data(), bw.data(), xk.data(), m, n);
    for (int k = 0;; ++k) {
        if (solved != ResultCode::Ok || k >= m_maxIterations) {
            return ResultCode::Ok;
        }
        const Eigen::VectorXd r = Aw * xk - bw;
        // The norm divided by m: residuals 3 and 4 give 5 / 2 = 2.5. rms() returns this figure.
        const double e = r.norm() / m;
        // A non-finite error keeps the last accepted solution.
        if (!std::isfinite(e) || e >= m_rms) {
            return ResultCode::Ok;
        }
        // Rebuilt from the weights that produced xk, before new ones are computed, so list and
        // solution match.
        m_outlier.clear();
        for (int i = 0; i < m; ++i) {
            if (w[i] < DBL_EPSILON) {
                m_outlier.push_back(i);
            }
        }
        m_outliers = static_cast<int>(m_outlier.size());
        m_rms = e;
        // x is written only on acceptance; a solution that does not lower the error never reaches
        // the caller.
        Eigen::Map<Eigen::VectorXd>(x, n) = xk;
        if (e <= m_tolerance) {
            return ResultCode::Ok;
        }
        // The residuals and weights are this run's own, m at least 1: it cannot refuse.
        (void)lsqWeights(r.data(), w.data(), m, cutoff, minScale);
        // Weights go onto the original A and b, not onto the previous Aw, or they would multiply
        // from round to round.
        Aw = w.asDiagonal() * A;
        bw = w.cwiseProduct(B);
        solved = lsqCore(Aw.data(), bw.data(), xk.data(), m, n);
    }
}

ResultCode Lsq::lsqWeights(const double* r, double* w, int m, double cutoff, double minScale)
{
    if (!r || !w || m < 1) {
        return InvalidArguments;
    }
    const Eigen::Map<const Eigen::VectorXd> R(r, m);
    Eigen::Map<Eigen::VectorXd> W(w, m);
    const double S = std::max(R.cwiseAbs().mean(), minScale);
    const double T = cutoff * S;
    // Avoids dividing by a scale near zero when the residuals practically vanish.
    if (T <= DBL_EPSILON) {
        W.setOnes();
        return ResultCode::Ok;
    }
    // Residuals 1, 1, 1, 9 with cutoff 2 and a small minScale give S = 3 and T = 6. The ones get
    // (1 - 1/36)^2, about 0.945, the 9 gets 0; after division by the mean the weights are 4/3,
    // 4/3, 4/3, 0.
    const Eigen::VectorXd u = (1.0 - (R.array() / T).square()).max(0.0).square().matrix();
    const double mean = u.mean();
    // The mean is 0 when every residual reaches T, as with residuals 2, 2 and cutoff 1; dividing
    // would give NaN.
    if (mean > 0.0) {
        W = u / mean;
    }
    return ResultCode::Ok;
}

} // namespace Tamv6m2p4i30t0
