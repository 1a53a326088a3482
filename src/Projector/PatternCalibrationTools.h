// Small routines of the projector pattern calibration loops: the progress
// callback of the transfer into the device memory, the command handlers of
// the device button and the snapshot and view commands, the selection of the
// laser dots on the board's white areas, the left-right pairing of the dots
// through the board plane and the plane test of the triangulated points.
//
// Units and frames: dots in image pixels (centres at integer coordinates);
// planes and points in metres in the device frame (the frame the cameras'
// extrinsic parameters map from). Threads: the handlers run on the thread
// that fires the command and only set a flag of the device; the rest runs on
// the calibration thread. Nothing throws for bad input.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "KyrDevice/VgCaptureCalibration.h"
#include "src/Devices/VgOrvandineBaseMemory.h"

namespace Kyr::Projector {

// Progress of a device-memory transfer: posts "%d of %d kB written." on the
// "pie:" channel at the end and at every multiple of 100 bytes; logs the end.
void eepromAccessCb(VgOrvandineBaseMemory::EepromAccessCallbackData& data);
// Dispatcher handlers; `device` is the VgOrvandine they were registered with.
void nextFrameCB(int id, void* device);
void useFrameCB(int id, void* device);

// Appends to onWhite0 / onWhite1 the indices of the dots of camera 20 / 21
// whose board-plane point (plane point p, normal n) projects into the colour
// image on a bright area inside the first contour (the outline in the colour
// image); always true. The calibration needs cameras 10, 20 and 21.
bool getPointsOnWhiteAreas(const VgCaptureCalibration& calibration, const cv::Mat& image,
                           std::vector<cv::Point2f> dots0, const cv::Vec3d& p, const cv::Vec3d& n,
                           std::vector<cv::Point2f> dots1, std::vector<int>& onWhite0,
                           std::vector<int>& onWhite1, const std::vector<std::vector<cv::Point>>& contours);

// The viewing rays of `dots` of `camera` hit the plane (p, n): one point per
// dot, NaN where the ray runs parallel to the plane.
std::vector<cv::Point3f> planeIntersections(const Tamv6m2p4i30t0::CameraSensor& camera,
                                            const std::vector<cv::Point2f>& dots, const cv::Vec3d& p,
                                            const cv::Vec3d& n);

// One left-right pair: the left dot, the right dot.
struct DotPair {
    int left, right;
};
// Pairs every right dot with the left dot whose predicted position (the left
// dot's board-plane point projected into the right camera) lies within
// `radius` pixels, when exactly one does; a right dot with none or with two
// or more candidates is dropped. A left dot may pair with several right dots.
// A kd-tree (nanoflann) over the predicted positions, built per call.
std::vector<DotPair> pairDots(const std::vector<cv::Point2f>& predictedLeft, const std::vector<cv::Point2f>& right,
                              double radius = 2.0);

// Marks of one shape, cv::circle(image, centre, radius, colour, thickness,
// lineType), at many centres of an 8-bit three-channel image: the shape is
// rendered once as coverage and blended at each centre (rounded to the
// nearest pixel, as cv::circle takes it); marks drawn later lie over earlier
// ones. Inside the image the pixels differ from cv::circle's by at most two
// levels per channel (its own rounding), at a fraction of its cost per mark
// (thousands per frame); a mark that the image's border cuts is drawn by
// cv::circle itself. A centre that is not finite draws nothing.
class DotMarks {
public:
    DotMarks(int radius, int thickness, int lineType);
    void draw(cv::Mat& image, const cv::Point2f& centre, const cv::Scalar& colour) const;
    void draw(cv::Mat& image, const std::vector<cv::Point2f>& centres, const cv::Scalar& colour) const;

private:
    struct Tap {
        int dx, dy;
        int coverage; // 1 .. 255
    };
    int m_radius, m_thickness, m_lineType;
    int m_half; // the taps lie within m_half pixels of the centre
    std::vector<Tap> m_taps;
};

// The plane test of a triangulated point: its distance from the plane at
// distance d (|n . P| against d, n of unit length) below max(0.01, 0.01 d^2) metres.
bool nearBoardPlane(const cv::Point3f& point, const cv::Vec3d& n, double d);

} // namespace Kyr::Projector
