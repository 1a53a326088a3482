// A bundle adjustment on plain data, shared by the sequence and the local
// bundler: frames (fixed ones first), targets (fixed ones first) and their
// image and 3-D observations. `solveBundle` loads the unknowns, enters the
// equations in the given order, runs the solver and, when it made at least one
// iteration, writes free poses, free positions and the final observation
// weights back into the problem.
#pragma once

#include <vector>

#include "src/Bundler/LevenbergMarquardtParameter.h"

namespace Tamv6m2p4i30t0 {

struct BundleFrame {
    double quaternion[4] = {1.0, 0.0, 0.0, 0.0};  // scalar first
    double position[3] = {0.0, 0.0, 0.0};
};

struct BundleTarget {
    double position[3] = {0.0, 0.0, 0.0};
};

struct BundleObservation {
    int frame = 0;
    int target = 0;
    double value[3] = {0.0, 0.0, 0.0};  // image: 10 × linearised position; 3-D: camera coordinates
    double weight = 1.0;                 // start weight; the solver's final weight afterwards
};

struct BundleProblem {
    std::vector<BundleFrame> frames;
    int fixedFrames = 0;
    std::vector<BundleTarget> targets;
    int fixedTargets = 0;
    std::vector<BundleObservation> image;
    std::vector<BundleObservation> points;
};

enum class BundleTables { Dense, Sparse };

// Sparse tables when both equation counts are below 6 % of frames × targets.
BundleTables chooseTables(int frames, int targets, long long imageEquations, long long pointEquations);

struct BundleOutcome {
    int solverResult = 0;          // iterations, or -1 for codes 7, 12 and 13
    double info[10] = {};          // the solver's result record
    BundleTables tables = BundleTables::Dense;
    LeastSquares::Summary summary; // the record's iterations, costs and stop code as a termination reason

    // At least one iteration and no failure: the unknowns written back are the result.
    bool solved() const { return summary.iterations > 0 && !LeastSquares::failed(summary.termination); }
};

// Runs the solver with the given tables. A sparse request for more frames than
// the sparse table can key falls back to dense tables.
BundleOutcome solveBundle(BundleProblem& problem, const LevenbergMarquardtParameter& parameter, BundleTables tables);

} // namespace Tamv6m2p4i30t0
