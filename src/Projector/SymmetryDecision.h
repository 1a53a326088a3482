// The decision of the central-beam search by point symmetry: which candidate
// found the most mirror partners, whether it found enough of them (80) and
// enough more than the runner-up (twice as many), and the diagnostic table.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace Kyr::Projector {

struct SymmetryRecord {
    int index = -1;   // candidate
    double rms = -1.0; // -1.0: the test failed
    int matches = 0;
};

struct SymmetryDecision {
    static constexpr int kMinMatches = 80;
    static constexpr float kMinRatio = 2.0f;
    int best = -1, bestCount = 0;     // the last of the candidates with the most matches
    int second = -1, secondCount = 0; // the last of the others with the most
    float ratio = 0.0f;               // best / second; infinite without a runner-up
    bool tooFew() const { return best < 0 || bestCount < kMinMatches; }
    bool ratioPasses() const { return ratio >= kMinRatio; }
    bool accepted() const { return !tooFew() && ratioPasses(); }
};

SymmetryDecision decideBySymmetry(const std::vector<SymmetryRecord>& records);

// "beamId;x;y;rms;matches" and one "%d;%f;%f;%f;%d" row per record whose test
// did not fail, with a decimal comma; each line ends with a line break.
std::string symmetryTableText(const std::vector<SymmetryRecord>& records, const std::vector<cv::Point2f>& candidates);

} // namespace Kyr::Projector
