// Robust bundle adjustment of a whole sequence or of a part of it, with
// progress on the progress channel, intermediate poses every tenth iteration
// and a stop by the user. Chooses sparse tables when most frames see few
// targets.
#pragma once

#include <vector>

#include "src/Bundler/BundleProblem.h"
#include "src/Bundler/LevenbergMarquardtParameter.h"
#include "src/Bundler/ResultCode.h"
#include "src/Bundler/SequenceData.h"

namespace Tamv6m2p4i30t0 {

struct BundleWindow;

class Bundler {
public:
    using FramePtr = SequenceData::FramePtr;
    using TargetPtr = SequenceData::TargetPtr;

    // String resources of the progress texts.
    static constexpr unsigned ProgressStepsText = 53023;
    static constexpr unsigned ProgressInitText = 53024;

    Bundler() { iterationMode(0); }

    void iterationMode(int mode) { m_parameter.setThresholdDefaults(mode); }
    void maxIterations(unsigned v) { m_parameter.maxIterations = v; }
    unsigned maxIterations() const { return m_parameter.maxIterations; }
    void robustAdjustments(bool v) { m_parameter.robustAdjustments = v; }
    bool robustAdjustments() const { return m_parameter.robustAdjustments; }
    void robustCutoff(double v) { m_parameter.robustCutoff = v; }
    double robustCutoff() const { return m_parameter.robustCutoff; }
    void expectedAccuracy(double v) { m_parameter.expectedAccuracy = v; }
    double expectedAccuracy() const { return m_parameter.expectedAccuracy; }
    void markOutlier(bool v) { m_markOutlier = v; }
    bool markOutlier() const { return m_markOutlier; }
    void updateTargetAccuracy(bool v) { m_updateTargetAccuracy = v; }
    bool updateTargetAccuracy() const { return m_updateTargetAccuracy; }

    double initialProjectionError() const { return m_initialProjectionError; }
    double unweightedInitialProjectionError() const { return m_unweightedInitialProjectionError; }
    double projectionError() const { return m_projectionError; }
    double unweightedProjectionError() const { return m_unweightedProjectionError; }
    unsigned iterations() const { return m_iterations; }
    unsigned stopReason() const { return m_stopReason; }
    // The tables of the last adjustment that reached the solver.
    BundleTables tables() const { return m_tables; }

    // Ok when the solver ran (whatever its outcome: see iterations() and
    // stopReason()), NotDone with nothing to adjust, MissingInput.
    [[nodiscard]] ResultCode adjust(const SequenceData* seq);
    // The given frames with their usable features and the targets seen by at
    // least two of them.
    [[nodiscard]] ResultCode adjust(const SequenceData* seq, const std::vector<FramePtr>& frames);
    [[nodiscard]] ResultCode adjust(const SequenceData* seq, unsigned start, unsigned stop, unsigned step);
    // Sorts both vectors in place: valid first, fixed first (frames then by index).
    [[nodiscard]] ResultCode adjust(const SequenceData* seq, std::vector<FramePtr>& frames,
                                    std::vector<TargetPtr>& targets);

private:
    void storeResults(const double* info);
    // Runs the solver with progress: 0 when it made an iteration, 1 when it
    // ran out of memory, -1 otherwise (the start poses are back in place).
    int solve(const SequenceData* seq, BundleWindow& window);
    void writeBack(const SequenceData* seq, const BundleWindow& window) const;

    LevenbergMarquardtParameter m_parameter;
    double m_initialProjectionError = 0.0;
    double m_unweightedInitialProjectionError = 0.0;
    double m_projectionError = 0.0;
    double m_unweightedProjectionError = 0.0;
    unsigned m_iterations = 0;
    unsigned m_stopReason = 0;
    bool m_markOutlier = false;
    bool m_updateTargetAccuracy = true;
    BundleTables m_tables = BundleTables::Dense;
};

} // namespace Tamv6m2p4i30t0
