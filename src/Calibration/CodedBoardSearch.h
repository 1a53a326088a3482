// What the in-field and projector runs share to find a board of dark coded
// dots in a colour image: the blob detector's settings and the board's outline.
//
// Units: the board file's (metres); the outline lies in the board frame.
// Threads: pure functions.
#pragma once

#include "VekCamCal/VgOrvandineBlobDetector.h"

#include <opencv2/core.hpp>

#include <map>

namespace CodedBoardSearch {

// Dark coded dots seen from 0.2 to 1.3 m, searched at half size: the dots stay
// 4 px and more across there, and a full-size search of a textured scene takes
// seconds.
Tamv6m2p4i30t0::VgOrvandineBlobDetector::Params blobParams();

// The rectangle around the board's markers widened by half the smallest marker
// pitch (by nothing with a single marker); an empty board leaves min and max
// at +inf and -inf.
void outline(const std::map<int, cv::Point3d>& board, cv::Point2d& min, cv::Point2d& max);

} // namespace CodedBoardSearch
