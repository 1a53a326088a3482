// Surface normals of a point cloud from the neighbourhood of each point: the
// normal of the plane fitted (least squares) to the point's nearest points
// within a radius, itself included, turned towards the viewpoint that saw the
// point (the scanner's position for that point). A point with fewer than
// three neighbours within the radius gets the direction towards its viewpoint.
//
// Units and frames: positions, viewpoints and the radius in metres, all in
// one coordinate system; normals are unit vectors in it. Runs on the caller's
// thread with the project's parallel loops inside; nothing is thrown.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0 {

// The defaults suit the scanner's clouds (points a few millimetres apart,
// about half a millimetre of noise): 64 neighbours span about a centimetre,
// where the noise tilts a fit by a degree or two and a 9 cm ball's curve by
// nothing (the fit is centred on the point).
struct NormalFitSettings {
    int neighbours = 64;  // points fitted per normal, the point itself included (at least 3)
    double radius = 0.02; // metres; farther points are not neighbours
};

// `positions`: n x 3 CV_32F; `viewOf[i]`: the index into `viewpoints` of the
// point at row i. Returns one normal per row; an empty list when the
// arguments do not fit together (sizes, type, an index out of range).
std::vector<cv::Vec3f> fitNormals(const cv::Mat& positions, const std::vector<std::uint32_t>& viewOf,
                                  const std::vector<cv::Vec3d>& viewpoints, const NormalFitSettings& settings = {});

} // namespace Tamv6m2p4i30t0
