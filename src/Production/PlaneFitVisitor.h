// A scan-point visitor that measures a frame's scan against a plane, in
// passes over the same scan: crop to a box (mode 2), measure every point's
// signed distance into a matrix laid out like the scan's point grid (mode 1),
// push measured points away from the plane by ten times their distance
// (mode 4), paint every point from a colour image of the same layout
// (mode 3). Other modes only create the matrix.
//
// Units: metres, in the scan's own coordinates. The matrix (not owned) is a
// CV_32F rows x columns matrix of the scan grid (created on the first visit
// when empty) whose cells hold a distance or kNoDistance; in mode 3 the
// caller has replaced it by a CV_8UC3 image of the same size. Points with a
// position of length below 2^-52 are empty and passed over; removed points
// become such empty points (colour bytes 0, 0, 255, flags 1).
//
// The visitor changes the visited scan: the walk must run under the scan's
// point-data lock for writing. One thread at a time.
#pragma once

#include "TamLib/ScanPoints.h"
#include "VekBase/Vec.h"

#include <opencv2/core.hpp>

#include <limits>

namespace Production {

class PlaneFitVisitor : public Tamv6m2p4i30t0::ScanPtVisitor {
public:
    static constexpr float kNoDistance = std::numeric_limits<float>::max();
    static constexpr double kMeasureLimit = 0.02;  // metres: points farther away are removed in mode 1
    enum Mode : int { Measure = 1, Crop = 2, Colour = 3, Exaggerate = 4 };

    explicit PlaneFitVisitor(cv::Mat* matrix);

    // The plane z = a x + b y + c.
    void setPlane(double a, double b, double c);
    void setBoundingBox(const Vek_1_1::Vec3d<double>& low, const Vek_1_1::Vec3d<double>& high);
    void setMode(int mode) { m_mode = mode; }

    int visit(const Tamv6m2p4i30t0::ScanPoint& point) override;

private:
    float m_normal[3] = {0.f, 0.f, 1.f};
    float m_offset = 1.f;
    Vek_1_1::Vec3d<double> m_low, m_high;
    cv::Mat* m_matrix;
    int m_mode = 0;
};

} // namespace Production
