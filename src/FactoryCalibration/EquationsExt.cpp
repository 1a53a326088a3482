/*
 * Stacks measurements of mixed size into one vector, computes their estimates and weights them by
 * their error. A negative intrinsic index marks a measurement of three rows, any other one of two.
 * No row offsets are stored: each method walks the measurements in index order and adds up the
 * rows, so values, weights and estimates must share this order and rowsOf must agree with the
 * sizes written in estimates.
 */
#include "src/FactoryCalibration/EquationsExt.h"

#include "src/Base/VgLogging.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace Tamv6m2p4i30t0 {

int EquationsExt::numMeasurements() const { return static_cast<int>(intrinsicIdx.size()); }

int EquationsExt::numActive() const
{
    int rows = 0;
    // Intrinsic indices 0, -1, 1 give 2 + 3 + 2 = 7 rows, starting at 0, 2 and 5.
    for (Eigen::Index n = 0; n < intrinsicIdx.size(); ++n) rows += rowsOf(static_cast<int>(n));
    return rows;
}

Eigen::VectorXd EquationsExt::estimates(const VariablesExt& vars) const
{
    Eigen::VectorXd f(numActive());
    int row = 0;
    for (int n = 0; n < numMeasurements(); ++n) {
        if (intrinsicIdx[n] < 0) {
            f.segment<3>(row) = vars.projectionC(extrinsicIdx[n], frameIdx[n], targetIdx[n]);
            row += 3;
        } else {
            f.segment<2>(row) = vars.projectionC(intrinsicIdx[n], extrinsicIdx[n], frameIdx[n], targetIdx[n]);
            row += 2;
        }
    }
    return f;
}

void EquationsExt::printErr(const Eigen::VectorXd& estimates) const
{
    int row = 0;
    for (int n = 0; n < numMeasurements(); ++n) {
        if (intrinsicIdx[n] >= 0)
            KYR_LOG(1000, "eqn %4d ext %2d frm %2d trg %3d err %.4f %.4f", n, extrinsicIdx[n], frameIdx[n],
                    targetIdx[n], values[row] - estimates[row], values[row + 1] - estimates[row + 1]);
        // Three-row measurements are not printed, but their rows must still be passed over.
        row += rowsOf(n);
    }
}

void EquationsExt::updateWeights(const Eigen::VectorXd& estimates, double minMeanSquare, double factor)
{
    const int m = numMeasurements();
    std::vector<double> e2(static_cast<std::size_t>(m));
    double mean = 0.0;
    int row = 0;
    for (int n = 0; n < m; ++n) {
        const int rows = rowsOf(n);
        e2[n] = (values.segment(row, rows) - estimates.segment(row, rows)).squaredNorm();
        mean += e2[n];
        row += rows;
    }
    if (m > 0) mean /= m;
    // The floor keeps a nearly perfect fit from rejecting measurements over tiny errors.
    const double s = std::max(mean, minMeanSquare) * factor;
    std::vector<double> w(e2.size(), 1.0);
    if (s > DBL_EPSILON) {
        double wMean = 0.0;
        for (int n = 0; n < m; ++n) {
            const double r = e2[n] / s;
            // Errors of s or more get weight 0. Squared errors 1, 1, 4 with factor 2 and a low
            // floor give s = 4 and raw weights 0.879, 0.879, 0; dividing by their mean 0.586 makes
            // them 1.5, 1.5, 0, so the mean weight stays 1.
            const double b = std::max(0.0, 1.0 - r * r);
            w[n] = b * b;
            wMean += w[n];
        }
        wMean = m > 0 ? wMean / m : 0.0;
        // Every equation rejected (only with a factor below 1): no scale to keep.
        if (wMean > 0.0)
            for (double& x : w) x /= wMean;
        else
            std::fill(w.begin(), w.end(), 1.0);
    }
    row = 0;
    for (int n = 0; n < m; ++n) {
        const int rows = rowsOf(n);
        // All rows of a measurement share one weight; weights must already have numActive()
        // entries.
        weights.segment(row, rows).setConstant(w[n]);
        row += rows;
    }
}

// The largest double stands for an RMS not yet computed; two fresh results still compare equal, as
// their difference is 0.
ResultExt::ResultExt() : initialRms(std::numeric_limits<double>::max()), finalRms(std::numeric_limits<double>::max())
{
}

bool ResultExt::operator==(const ResultExt& other) const { return equal(other, 1e-8); }

bool ResultExt::equal(const ResultExt& other, double tolerance) const
{
    // The comparison is strict, so a tolerance of 0 makes even identical results unequal.
    return code == other.code && iterations == other.iterations &&
           std::fabs(initialRms - other.initialRms) < tolerance && std::fabs(finalRms - other.finalRms) < tolerance;
}

std::ostream& operator<<(std::ostream& os, const ResultExt& r)
{
    return os << "code " << r.code << " iterations " << r.iterations << " initial RMS " << r.initialRms
              << " final RMS " << r.finalRms;
}

} // namespace Tamv6m2p4i30t0
