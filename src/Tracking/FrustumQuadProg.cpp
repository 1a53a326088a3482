// The dual active-set method of Goldfarb and Idnani for dense strictly
// convex quadratic programs. J and R factor the active constraints' normals
// (J = L^-T rotated by Givens steps, R upper triangular); u holds the
// multipliers, A the active set (equalities as -(i + 1)).
#include "src/Tracking/Frustum.h"

#include <Eigen/Cholesky>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace Tamv6m2p4i30t0 {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Threshold below which a squared direction length, or a new diagonal entry of R relative to
// rNorm, counts as zero.
constexpr double kEps = DBL_EPSILON;

// sqrt(a^2 + b^2) without overflow.
double distance(double a, double b)
{
    const double a1 = std::fabs(a);
    const double b1 = std::fabs(b);
    if (a1 > b1) return a1 * std::sqrt(1.0 + (b1 / a1) * (b1 / a1));
    if (b1 > a1) return b1 * std::sqrt(1.0 + (a1 / b1) * (a1 / b1));
    return a1 * std::sqrt(2.0);
}

// A Givens rotation that zeroes b against a; false when both are zero.
// On return a holds the rotated length (sign chosen so that cc >= 0).
bool givens(double& a, double& b, double& cc, double& ss)
{
    const double h = distance(a, b);
    if (h == 0.0) return false;
    cc = a / h;
    ss = b / h;
    b = 0.0;
    // The sign moves into the length so that callers can divide by 1 + cc, which is then at least
    // 1. For a = -3, b = 4: h = 5, cc turns from -0.6 to 0.6, ss from 0.8 to -0.8, and a becomes
    // -5.
    if (cc < 0.0) {
        cc = -cc;
        ss = -ss;
        a = -h;
    } else {
        a = h;
    }
    return true;
}

// Between calls, J' times the active normals equals R in the first q rows and zero below, so a
// move along the last n - q columns of J leaves the active constraints' values unchanged. Slot q
// of u and A, just past the active set, belongs to the candidate constraint.
class ActiveSet {
public:
    // The extra slot beyond m + p leaves room for the candidate. R and n are sized from the member
    // J, as the parameter has been moved from, so J must stay declared before them.
    ActiveSet(Eigen::MatrixXd j, int p, int m)
        : J(std::move(j)), R(Eigen::MatrixXd::Zero(J.rows(), J.rows())), u(Eigen::VectorXd::Zero(m + p + 1)),
          A(static_cast<std::size_t>(m + p + 1), 0), n(static_cast<int>(J.rows())), p(p)
    {
    }

    // d = J' np, z = J2 d2, r = R1^-1 d1.
    void directions(const Eigen::VectorXd& np, Eigen::VectorXd& d, Eigen::VectorXd& z, Eigen::VectorXd& r) const
    {
        // z is the direction for x that keeps the active constraints' values, r the rate at which
        // their multipliers fall. With q = n no columns are left and z is zero.
        d = J.transpose() * np;
        z = J.rightCols(n - q) * d.tail(n - q);
        r = R.topLeftCorner(q, q).triangularView<Eigen::Upper>().solve(d.head(q));
    }

    // Makes the candidate in slot q active: the rotations gather d(q) to d(n - 1) into d(q), J
    // turning with them, and the leading entries become R's new column. q has grown even when
    // false reports a dependent normal, so a caller that goes on must remove the constraint again.
    bool add(Eigen::VectorXd& d)
    {
        for (int j = n - 1; j >= q + 1; --j) {
            double cc = 0.0, ss = 0.0;
            if (!givens(d(j - 1), d(j), cc, ss)) continue;
            const double xny = ss / (1.0 + cc);
            for (int k = 0; k < n; ++k) {
                const double t1 = J(k, j - 1);
                const double t2 = J(k, j);
                J(k, j - 1) = t1 * cc + t2 * ss;
                J(k, j) = xny * (t1 + J(k, j - 1)) - t2;
            }
        }
        ++q;
        R.col(q - 1).head(q) = d.head(q);
        if (std::fabs(d(q - 1)) <= kEps * rNorm) return false;
        rNorm = std::max(rNorm, std::fabs(d(q - 1)));
        return true;
    }

    // Searches from p on, so equalities stay active, and an unknown l changes nothing. With p = 0,
    // A = {4, 7, 2} and candidate 9 in slot 3, removing 7 gives {4, 2, 9} and q = 2, so the
    // candidate sits in slot q again.
    void remove(int l)
    {
        int qq = -1;
        for (int i = p; i < q; ++i)
            if (A[static_cast<std::size_t>(i)] == l) {
                qq = i;
                break;
            }
        if (qq < 0) return;
        // Shift down, the entry after the active set (the candidate's) included.
        for (int i = qq; i < q; ++i) {
            A[static_cast<std::size_t>(i)] = A[static_cast<std::size_t>(i) + 1];
            u(i) = u(i + 1);
            if (i + 1 < n) R.col(i) = R.col(i + 1);
        }
        A[static_cast<std::size_t>(q)] = 0;
        u(q) = 0.0;
        R.col(q - 1).setZero();
        --q;
        // The shift left one entry below the diagonal in each column from qq on. Each is rotated
        // away, and J gets the same rotation so that it still matches R.
        for (int j = qq; j < q; ++j) {
            double cc = 0.0, ss = 0.0;
            if (!givens(R(j, j), R(j + 1, j), cc, ss)) continue;
            const double xny = ss / (1.0 + cc);
            for (int k = j + 1; k < q; ++k) {
                const double t1 = R(j, k);
                const double t2 = R(j + 1, k);
                R(j, k) = t1 * cc + t2 * ss;
                R(j + 1, k) = xny * (t1 + R(j, k)) - t2;
            }
            for (int k = 0; k < n; ++k) {
                const double t1 = J(k, j);
                const double t2 = J(k, j + 1);
                J(k, j) = t1 * cc + t2 * ss;
                J(k, j + 1) = xny * (J(k, j) + t1) - t2;
            }
        }
    }

    Eigen::MatrixXd J;
    Eigen::MatrixXd R;
    Eigen::VectorXd u;
    std::vector<int> A;
    const int n;
    const int p;
    int q = 0;
    double rNorm = 1.0;
};

} // namespace

// Starts at the unconstrained minimiser, takes in the equalities, then repeatedly the most
// violated inequality. Example: minimise 0.5 x^2 with x - 2 >= 0. xs starts at 0 with slack -2, z
// = 1 gives t2 = 2, xs becomes 2, and f = 2 * 1 * (0.5 * 2 + 0) = 2.
double Frustum::solveQuadProg(const Eigen::MatrixXd& G, const Eigen::VectorXd& g0, const Eigen::MatrixXd& CE,
                              const Eigen::VectorXd& ce0, const Eigen::MatrixXd& CI, const Eigen::VectorXd& ci0,
                              Eigen::VectorXd& x)
{
    const auto n = static_cast<int>(G.rows());
    const auto p = static_cast<int>(CE.cols());
    const auto m = static_cast<int>(CI.cols());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (n == 0 || G.cols() != n || g0.size() != n || (p > 0 && CE.rows() != n) || ce0.size() != p ||
        (m > 0 && CI.rows() != n) || ci0.size() != m)
        return nan;

    const Eigen::LLT<Eigen::MatrixXd> llt(G);
    if (llt.info() != Eigen::Success) return nan;
    const double c1 = G.trace();
    const Eigen::MatrixXd L = llt.matrixL();
    Eigen::MatrixXd J = L.transpose().triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(n, n));
    const double c2 = J.trace();
    ActiveSet act(std::move(J), p, m);

    Eigen::VectorXd xs = -llt.solve(g0);
    double f = 0.5 * g0.dot(xs);
    Eigen::VectorXd d, z, r;

    for (int i = 0; i < p; ++i) {
        const Eigen::VectorXd np = CE.col(i);
        act.directions(np, d, z, r);
        double t2 = 0.0;
        // A vanishing z offers no direction to move in, so t2 stays 0. Otherwise t2 may have
        // either sign, as an equality's multiplier is free.
        if (std::fabs(z.dot(z)) > kEps) t2 = (-np.dot(xs) - ce0(i)) / z.dot(np);
        xs += t2 * z;
        act.u(act.q) = t2;
        act.u.head(act.q) -= t2 * r;
        f += 0.5 * t2 * t2 * z.dot(np);
        act.A[static_cast<std::size_t>(act.q)] = -i - 1;
        if (!act.add(d)) {
            x = xs;
            return f;
        }
    }

    // iai[i] is i while inequality i is inactive and -1 while it is active.
    std::vector<int> iai(static_cast<std::size_t>(m));
    std::vector<char> allowed(static_cast<std::size_t>(m), 1);
    for (int i = 0; i < m; ++i) iai[static_cast<std::size_t>(i)] = i;
    Eigen::VectorXd s(m);
    std::vector<int> savedA;
    Eigen::VectorXd savedU, savedX;
    // Tolerance for the summed violations. With G the 3 x 3 identity and m = 12, both traces are 3
    // and the limit is about 2.4e-12.
    const double psiLimit = m * kEps * c1 * c2 * 100.0;

    const auto finish = [&](double value) {
        x = xs;
        return value;
    };

    for (;;) {
        // Step 1: slacks of the inactive inequalities.
        for (int k = p; k < act.q; ++k) iai[static_cast<std::size_t>(act.A[static_cast<std::size_t>(k)])] = -1;
        double psi = 0.0;
        for (int i = 0; i < m; ++i) {
            allowed[static_cast<std::size_t>(i)] = 1;
            s(i) = CI.col(i).dot(xs) + ci0(i);
            psi += std::min(0.0, s(i));
        }
        if (std::fabs(psi) <= psiLimit) return finish(f);
        savedA.assign(act.A.begin(), act.A.begin() + act.q);
        savedU = act.u.head(act.q);
        savedX = xs;

        bool restart = false;
        while (!restart) {
            // Step 2: the most violated allowed inequality.
            int ip = -1;
            double ss = 0.0;
            for (int i = 0; i < m; ++i)
                if (s(i) < ss && iai[static_cast<std::size_t>(i)] != -1 && allowed[static_cast<std::size_t>(i)]) {
                    ss = s(i);
                    ip = i;
                }
            if (ip < 0) return finish(f);
            const Eigen::VectorXd np = CI.col(ip);
            act.u(act.q) = 0.0;
            act.A[static_cast<std::size_t>(act.q)] = ip;

            for (;;) {
                // Step 2a/2b: directions and step lengths.
                act.directions(np, d, z, r);
                // t1 is the longest step before an active inequality's multiplier reaches 0, and l
                // is that inequality; t2 below is the step that brings the candidate's slack to 0.
                double t1 = kInf;
                int l = -1;
                for (int k = p; k < act.q; ++k)
                    if (r(k) > 0.0 && act.u(k) / r(k) < t1) {
                        t1 = act.u(k) / r(k);
                        l = act.A[static_cast<std::size_t>(k)];
                    }
                const double t2 = std::fabs(z.dot(z)) > kEps ? -s(ip) / z.dot(np) : kInf;
                const double t = t1 <= t2 ? t1 : t2;
                // Step 2c.
                if (t == kInf) return finish(kInf);
                // No direction is left for x, so only the multipliers move. t is finite here,
                // hence l names a constraint to drop.
                if (t2 == kInf) {
                    act.u.head(act.q) -= t * r;
                    act.u(act.q) += t;
                    iai[static_cast<std::size_t>(l)] = l;
                    act.remove(l);
                    continue;
                }
                xs += t * z;
                // Needs the candidate's multiplier from before the step, so it must precede the
                // update of u.
                f += t * z.dot(np) * (0.5 * t + act.u(act.q));
                act.u.head(act.q) -= t * r;
                act.u(act.q) += t;
                if (t == t2) {
                    if (!act.add(d)) {
                        // Dependent normal: drop it, go back to the saved point and choose again.
                        allowed[static_cast<std::size_t>(ip)] = 0;
                        act.remove(ip);
                        for (int i = 0; i < m; ++i) iai[static_cast<std::size_t>(i)] = i;
                        const int keep = std::min<int>(act.q, static_cast<int>(savedA.size()));
                        for (int k = p; k < keep; ++k) {
                            act.A[static_cast<std::size_t>(k)] = savedA[static_cast<std::size_t>(k)];
                            act.u(k) = savedU(k);
                            iai[static_cast<std::size_t>(act.A[static_cast<std::size_t>(k)])] = -1;
                        }
                        xs = savedX;
                        break;
                    }
                    iai[static_cast<std::size_t>(ip)] = -1;
                    restart = true;
                    break;
                }
                // Partial step: l's multiplier reached 0, so it leaves and the candidate tries
                // again. Only the candidate's slack is needed until step 1 recomputes all of them.
                iai[static_cast<std::size_t>(l)] = l;
                act.remove(l);
                s(ip) = np.dot(xs) + ci0(ip);
            }
        }
    }
}

} // namespace Tamv6m2p4i30t0
