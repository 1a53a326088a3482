/*
 * Ranks the candidates of the symmetry test in two passes over the records, first for the best and
 * then for the runner-up among the rest, and forms the ratio on which acceptance depends. The same
 * records can be written out as a table.
 */
#include "src/Projector/SymmetryDecision.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace Kyr::Projector {

SymmetryDecision decideBySymmetry(const std::vector<SymmetryRecord>& records)
{
    SymmetryDecision d;
    // With >= a later record wins a tie: candidates 3 and 7 with 90 matches each give best 7,
    // second 3 and ratio 1.
    for (const SymmetryRecord& r : records)
        if (r.matches >= d.bestCount) {
            d.best = r.index;
            d.bestCount = r.matches;
        }
    for (const SymmetryRecord& r : records)
        if (r.index != d.best && r.matches >= d.secondCount) {
            d.second = r.index;
            d.secondCount = r.matches;
        }
    if (d.secondCount > 0)
        d.ratio = static_cast<float>(d.bestCount) / static_cast<float>(d.secondCount);
    else
        d.ratio = d.bestCount > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    return d;
}

std::string symmetryTableText(const std::vector<SymmetryRecord>& records, const std::vector<cv::Point2f>& candidates)
{
    std::string text = "beamId;x;y;rms;matches\n";
    char row[200];
    for (const SymmetryRecord& r : records) {
        if (r.rms < 0.0 || r.index < 0 || r.index >= static_cast<int>(candidates.size()))
            continue;
        const cv::Point2f c = candidates[static_cast<std::size_t>(r.index)];
        std::snprintf(row, sizeof row, "%d;%f;%f;%f;%d", r.index, c.x, c.y, r.rms, r.matches);
        std::string line(row);
        // Only the finished row is changed, whose points are all decimal points.
        std::replace(line.begin(), line.end(), '.', ',');
        text += line + "\n";
    }
    return text;
}

} // namespace Kyr::Projector
