// Where the zero-order (central) dot of the laser pattern lies in the two
// infrared images, from the triangulated dots near the pattern's centre:
// the beams of the design pattern are point-symmetric about the zero-order
// beam, beam k opposite beam 11664 - k, so the mean image position of the
// dots of such pairs estimates the zero-order dot's.
//
// Units: projector image pixels relative to its centre (the "laser_beams"
// columns 1 and 2); camera dots in ideal pinhole pixels relative to the
// principal point. Threads: any; nothing is kept.
#pragma once

#include "src/Projector/PatternCalibrationTools.h"

#include "VekCamCal/CameraSensor.h"

#include <opencv2/core.hpp>

#include <vector>

namespace Kyr::Projector {

// Two beams whose indices (rows of "laser_beams") add up to this are
// point-symmetric about the zero-order beam.
inline constexpr int kSymmetricBeamIndexSum = 11664;
// Beams closer than this to the projector image centre are near it (pixels).
inline constexpr double kNearCentreRadius = 200.0;

// A triangulated point and the projector beam its correspondence assigned.
struct PointBeam {
    int point = 0;
    int beam = 0;
};

// The points whose beam lies strictly within kNearCentreRadius of the
// projector image centre, in point order; `beamOfPoint` holds each point's
// beam (a point without a row of `laserBeams` is left out).
std::vector<PointBeam> nearCentrePoints(const std::vector<int>& beamOfPoint, const cv::Mat& laserBeams);

// For every two entries u before v whose beams add up to
// kSymmetricBeamIndexSum: the point of u, then the point of v.
std::vector<int> symmetricPoints(const std::vector<PointBeam>& nearCentre);

// The dots undistorted by `sensor` into normalised coordinates and scaled by
// the mean focal length of its best-fit pinhole model.
std::vector<cv::Point2f> idealPinholeDots(const Tamv6m2p4i30t0::CameraSensor& sensor,
                                          const std::vector<cv::Point2f>& dots);

// Mean of the ideal dots of the symmetric points in each camera: (x0, y0,
// x1, y1); a point's dots are (left: camera 0, right: camera 1). Not a number
// when no point takes part (0 / 0); a point whose dot indices lie outside the
// lists is left out.
cv::Vec4d zeroOrderPosition(const std::vector<int>& symmetric, const std::vector<DotPair>& dotsOfPoint,
                            const std::vector<cv::Point2f>& ideal0, const std::vector<cv::Point2f>& ideal1);

} // namespace Kyr::Projector
