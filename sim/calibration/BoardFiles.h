// The board files of the calibration world, in the system's own formats
// (OpenCV file storage, YAML), written from a BoardLayout (BoardLayout.h).
// Lengths in metres, board coordinates (z = 0 on the board).
//
// One writer serves every board file ("calibParams.yml", "board_%02d.cpd",
// the in-field board file): it writes the keys of each format the layout
// fills, and the readers take the keys they know.
//   Board coordinate file (circle-grid boards, layouts with gridSize):
//     "exactBoardCoordinates"      N x 3 doubles, the printed grid circles in
//                                  model order (row i, column j: k = i w + j)
//     "additionalBoardCoordinates" M x 3 doubles, the additional circles by id
//     "board_width", "board_height" (int), "board_scale" (double),
//     "board_type" (int, 1), "ch_20_width", "ch_20_height" (int, the
//     infrared image size)
//   Board description file (every layout):
//     "boardID"                    int node
//     "codedMarkerCoordinates"     N x 4 doubles: code, x, y, z of each ring
//                                  marker, then id, x, y, z of each frame dot
//     "circleGridMarkerCoordinates" N x 4 doubles: id, x, y, z of each grid circle
//     "additionalMarkerCoordinates" N x 3 doubles: the plain circles and the
//                                  additional circles, by id (their ids follow
//                                  the coded and grid ids)
//     "coordinateSystemDefinition" 3 x 1 int32: origin, x-axis, xy-plane
//                                  marker (only when the layout defines them)
//   "creation_date"                text "MM/DD/YY", the board's measuring
//                                  date (when given)
// Missing matrices are left out, not written empty.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "sim/calibration/BoardLayout.h"

namespace sim {

struct BoardFileOptions {
    std::string creationDate; // "MM/DD/YY"; empty: no "creation_date"
    cv::Size imageSize{1280, 1024};
};

// Throws std::runtime_error when the file cannot be written and
// std::invalid_argument for a creation date not of the form MM/DD/YY.
void writeBoardFile(const std::string& path, const BoardLayout& layout, const BoardFileOptions& options = {});

// "MM/DD/YY" of an ISO date "YYYY-MM-DD" (years 2000 to 2099); throws
// std::invalid_argument for another form.
std::string boardDate(const std::string& isoDate);

} // namespace sim
