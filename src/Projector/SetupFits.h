// The fits of the scanner's set-up and test loops: the reference spheres of
// the test scene found in a frame's triangulated laser points, one sphere fit,
// a plane fit with two passes of outlier rejection, and the plane of the
// points whose projector beams lie in a window of the pattern.
//
// Units and frames: the points' own (metres in the device frame for the
// scanner's triangulated points); beam positions in projector image pixels
// relative to the pattern's centre (columns 1 and 2 of "laser_beams").
// Threads: pure functions, any thread. Errors: results (-1, empty lists, an
// invalid plane record).
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>
#include <opencv2/core.hpp>

class VgCaptureCalibration;
class Reconstructor_laserdots_3D;
namespace Tamv6m2p4i30t0 {
class AttrContainer;
}

namespace Kyr::Projector {

// A least-squares plane: a point on it (the points' mean), its unit normal,
// a value these fits leave 0, and the RMS distance of the fitted points.
struct PlaneParam {
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    Eigen::Vector3d normal = Eigen::Vector3d::Zero();
    double unused = 0.0;
    double rms = 0.0;
    bool valid = false; // false for fewer than three points or points on one line

    // The plane's distance from the origin, -(point . normal).
    double distance() const { return -point.dot(normal); }
};

// The least-squares plane through the points (normal: the direction of least
// spread, turned to face the origin).
PlaneParam fitPlane(const std::vector<Eigen::Vector3d>& points);

// Algebraic least-squares sphere (Householder QR); the RMS of the radial
// residuals, or -1 with centre and radius unchanged for fewer than four points.
double fitSphere(Eigen::Vector3d& centre, double& radius, const std::vector<Eigen::Vector3d>& points);

// Spheres of radius 0.06 to 0.08 among the points: per point a radius search
// of 0.05 (at most 101 neighbours) and a sphere fit, accepted below an RMS of
// 0.002 with more than 25 neighbours and a plane fit's RMS above twice the
// sphere's (a flat patch is no sphere); accepted centres closer than 0.05 to a
// cluster's reference centre join it. Each cluster is refitted over its query
// points (the first twice); a cluster of fewer than four entries keeps the
// fit of its first accepted neighbourhood. spheres: centre x, y, z, radius;
// queryIndices: the accepted query points. Returns the number of spheres.
int findSpheres(const std::vector<cv::Point3f>& points, std::vector<cv::Vec4f>& spheres,
                std::vector<int>& queryIndices);

// Fits all points; refits those nearer than 2 x RMS; selects from all points
// those nearer than 10 x the new RMS, appends their ids to outIds (in point
// order) and returns the fit through that selection (the third fit).
PlaneParam fitPlaneRobust(const std::vector<Eigen::Vector3d>& points, std::vector<int>& outIds,
                          const std::vector<int>& ids);

// The robust plane of the points whose beam (flags[i] & beam mask, a row of
// "laser_beams") lies strictly inside PlaneFitOffX +- PlaneFitWidth and
// PlaneFitOffY +- PlaneFitHeight (int options, defaults 0, 0, 300, 200, read
// for every point). outIds (cleared first): indices of the kept inliers.
PlaneParam fitPlaneInBeamWindow(const std::vector<cv::Point3f>& points, const std::vector<std::int32_t>& flags,
                                const cv::Mat& laserBeams, Tamv6m2p4i30t0::AttrContainer& options,
                                std::vector<int>& outIds);

} // namespace Kyr::Projector
