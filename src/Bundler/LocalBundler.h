// Robust bundle adjustment of a small window of frames and targets over the
// dense observation tables: frame pose refinement, target refinement and the
// key-frame window of tracking. One bundler per adjustment: configure, call a
// `setup` (which chooses the window) and `bundle`, or `adjust` for both.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/Bundler/LevenbergMarquardtParameter.h"
#include "src/Bundler/ResultCode.h"
#include "src/Bundler/SequenceData.h"

namespace Tamv6m2p4i30t0 {

struct BundleWindow;

class LocalBundler {
public:
    using FramePtr = SequenceData::FramePtr;
    using TargetPtr = SequenceData::TargetPtr;
    using FeaturePtr = SequenceData::FeaturePtr;
    using FeatureList = SequenceData::FeatureList;
    using FrameList = std::vector<FramePtr>;
    using TargetList = std::vector<TargetPtr>;

    LocalBundler();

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
    void printInfo(bool v) { m_printInfo = v; }
    bool printInfo() const { return m_printInfo; }
    // 0x1 admits image equations, 0x2 3-D equations.
    void usedDataMode(unsigned v) { m_usedDataMode = v; }
    void minFeasPerTrg(unsigned v) { m_minFeasPerTrg = v; }

    double initialProjectionError() const { return m_initialProjectionError; }
    double projectionError() const { return m_projectionError; }
    unsigned iterations() const { return m_iterations; }
    unsigned stopReason() const { return m_stopReason; }
    const LevenbergMarquardtParameter& parameter() const { return m_parameter; }

    // Each setup takes the sequence (null: the one held; refused with 27 when
    // one is held already), starts with empty lists and ends with the check
    // that there are frames, targets and at least as many equations as free
    // frames plus free targets (MissingInput otherwise).
    //
    // The frames with flags 0x1 and 0x4 (consuming 0x4 and 0x2) and their
    // targets of sufficient age.
    ResultCode setup(const SequenceData* seq);
    [[nodiscard]] ResultCode setup(const SequenceData* seq, const FrameList& fixedFrames, const FrameList& freeFrames);
    [[nodiscard]] ResultCode setup(const SequenceData* seq, const FramePtr& fixedFrame, const FramePtr& freeFrame,
                                   const FeatureList& features);
    // The frame alone against fixed targets.
    [[nodiscard]] ResultCode setup(const SequenceData* seq, const FramePtr& frame, const FeatureList& features);
    // The target alone seen from fixed frames.
    [[nodiscard]] ResultCode setup(const SequenceData* seq, const TargetPtr& target, const FeatureList& features);

    // MissingInput without a window; otherwise Ok, whatever the solver
    // reached (see iterations() and stopReason()). With the set-up of the
    // flagged frames, droppable: callers may go by those figures alone.
    ResultCode bundle();
    [[nodiscard]] ResultCode adjust(const SequenceData* seq);

    const FrameList& fixedFrames() const { return m_fixedFrames; }
    const FrameList& freeFrames() const { return m_freeFrames; }
    const TargetList& fixedTargets() const { return m_fixedTargets; }
    const TargetList& freeTargets() const { return m_freeTargets; }
    const FeatureList& imageFeatures() const { return m_imageFeatures; }
    const FeatureList& pointFeatures() const { return m_pointFeatures; }

private:
    // Takes the sequence and empties the lists; false when refused.
    bool begin(const SequenceData* seq);
    ResultCode finalCheck() const;
    bool hasData() const;
    // Into the feature lists by the used data mode.
    void addFeature(const FeaturePtr& feature);
    bool inTargets(const Target* target) const { return m_inTargets.count(target) != 0; }
    bool inFrames(const Uuid& frame) const;
    // The target's age, counted once per setup.
    int ageOf(const Target* target);
    void takeTarget(Target* target, bool fixed);
    // The frame, its features whose targets are valid and old enough, and
    // their targets (fixed ones by flags 0x2 and 0x40).
    void add(const FramePtr& frame, FrameList& list, unsigned minimalAge);
    // Takes the frame's usable features of valid targets at least minimalAge
    // old, with their targets; releaseFixed clears their Fixed flag.
    void addFeaturesOf(const FramePtr& frame, unsigned minimalAge, bool releaseFixed);
    void addTarget(Target* target);
    void writeBack(const BundleWindow& window) const;

    const SequenceData* m_seq = nullptr;
    FrameList m_fixedFrames, m_freeFrames;
    TargetList m_fixedTargets, m_freeTargets;
    FeatureList m_imageFeatures, m_pointFeatures;
    std::unordered_set<const Target*> m_inTargets;
    std::unordered_map<const Target*, int> m_ages;
    unsigned m_usedDataMode = 3;
    unsigned m_minFeasPerTrg = 3;
    LevenbergMarquardtParameter m_parameter;
    double m_initialProjectionError = 0.0;
    double m_projectionError = 0.0;
    unsigned m_iterations = 0;
    unsigned m_stopReason = 0;
    bool m_markOutlier = false;
    bool m_updateTargetAccuracy = true;
    bool m_printInfo = false;
};

} // namespace Tamv6m2p4i30t0
