// Holes in the bright lattice around the projector image's centre: where the
// central beam left no dot, the lattice (25 px pitch, axes turned by 6
// degrees, 35 px diagonals) misses a position.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace Kyr::Projector {

// Looks for holes among `positions` (projector image pixels) and appends the
// mean of every hole cluster found at the end; existing entries stay.
// Returns 0 (no hole, list unchanged), 2 (exactly one hole, one position
// appended) or 1 (several holes, one position each, in the order found).
int tryFillMissingCentralBeam(std::vector<cv::Point2f>& positions);

// Direction class of d against an axis pair: 1 within 7 degrees of the
// first axis (either way), else 2 within 7 degrees of the second, else 0.
int directionClass(cv::Point2f d, cv::Point2f a1, cv::Point2f a2);

} // namespace Kyr::Projector
