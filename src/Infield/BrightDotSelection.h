// Tells the projector pattern's bright laser dots of one infrared image apart
// from the others: the candidates' brightness value (value 4 of the dot
// finder's six values) is split into two clusters by k-means.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Appends to `result` (kept as it was) the candidates of the brighter cluster,
// in candidate order (a candidate listed twice is sampled and appended twice).
// Needs at least kMinBrightDotCandidates candidates; with fewer, or with a
// candidate that is no index into `dotValues`, it returns false and changes
// nothing. The k-means uses k-means++ seeding, 3 attempts, at most 1000
// iterations or a centre movement below 0.001. The seeding starts from one
// fixed state of OpenCV's random generator on every call, so one input gives
// one answer whatever ran before on the thread; the calling thread's generator
// is given back its own state.
constexpr int kMinBrightDotCandidates = 50;
bool getBrightDotIdx(const std::vector<cv::Vec<float, 6>>& dotValues, const std::vector<int>& candidates,
                     std::vector<int>& result);
