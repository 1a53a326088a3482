// The measurement equations of the extended calibration bundle adjustment
// and the result record of its solver.
//
// Equation n relates intrinsic set intrinsicIdx[n], extrinsic set
// extrinsicIdx[n], frame frameIdx[n] and target targetIdx[n] of a
// VariablesExt; a negative intrinsicIdx marks a 3-D equation (3 rows: a
// measured point), any other an image equation (2 rows). `values` and
// `weights` stack the rows of all equations in equation order. Indices are
// not tested against a VariablesExt. Value type, one thread at a time.
#pragma once

#include "src/FactoryCalibration/VariablesExt.h"

#include <Eigen/Core>

#include <iosfwd>

namespace Tamv6m2p4i30t0 {

class EquationsExt {
public:
    Eigen::VectorXd values;
    Eigen::VectorXd weights;
    Eigen::VectorXi intrinsicIdx;
    Eigen::VectorXi extrinsicIdx;
    Eigen::VectorXi frameIdx;
    Eigen::VectorXi targetIdx;

    // Number of equations; number of rows (2 per image, 3 per 3-D equation).
    int numMeasurements() const;
    int numActive() const;
    // Rows of equation n.
    int rowsOf(int n) const { return intrinsicIdx[n] < 0 ? 3 : 2; }

    // The model values of every row at `vars`, aligned with `values`.
    Eigen::VectorXd estimates(const VariablesExt& vars) const;

    // Trace log (level 1000) of every image equation's residual.
    void printErr(const Eigen::VectorXd& estimates) const;

    // Robust reweighting by the biweight of each equation's squared residual
    // e2: s = max(mean e2, minMeanSquare) * factor, w = (max(0, 1 - (e2/s)^2))^2,
    // normalised to mean 1 and written into each of the equation's rows. All
    // weights 1 when s is not above DBL_EPSILON, or when every equation
    // reaches s (no weight left to normalise).
    void updateWeights(const Eigen::VectorXd& estimates, double minMeanSquare, double factor);
};

// What the solver returns. initialRms and finalRms are weighted sums of
// squares, sum (w_i r_i)^2 (the names are the stored ones; no root is taken).
class ResultExt {
public:
    int code = 0;
    int iterations = 0;
    double initialRms;
    double finalRms;

    ResultExt();
    // What the two fields hold.
    double initialSumOfSquares() const { return initialRms; }
    double finalSumOfSquares() const { return finalRms; }
    // Same code and iterations, both sums within 1e-8 (strictly).
    bool operator==(const ResultExt& other) const;
    bool equal(const ResultExt& other, double tolerance) const;
};

// "code C iterations I initial RMS A final RMS B", no line end.
std::ostream& operator<<(std::ostream& os, const ResultExt& r);

} // namespace Tamv6m2p4i30t0
