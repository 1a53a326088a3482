// The depth of one frame: a dense depth image and/or the sparse 3-D points of
// the laser dots, with the sensor model of the camera it is expressed in.
// The options and the sensor are held as counted references; their classes
// belong to other libraries.
//
// Sparse points: one row per dot, CV_32F, at least 5 columns: the dot's pixel
// in the colour image (x, y), then its 3-D position (x, y, z) in the frame's
// coordinates, in metres. Further columns are the device's.
//
// Depth at any colour pixel is interpolated from the sparse points: the dots
// are triangulated in the colour image (Delaunay) and a pixel inside a
// triangle gets the point of the triangle's 3-D plane with the pixel's
// barycentric weights, and the triangle's normal. Triangles that span more
// than kMaxEdgePixels in the image or a depth step of more than
// kMaxDepthStep of their mean depth join points of different surfaces and
// give no depth. The interpolation is built on a thread of its own as soon as
// the sparse points are set (a query that comes earlier waits for it; one
// that finds no build running builds it), and dropped when they change;
// queries may run on several threads at once. Setting or dropping the sparse
// points, and the destructor, wait for a build that is still running.
#pragma once

#include "VekBase/SmartPtr.h"

#include <opencv2/core/mat.hpp>

#include <future>
#include <memory>
#include <mutex>

namespace KyrData {

class SparseSurface;

class DepthData : public Vek_1_1::RefCounted {
public:
    static constexpr double kMaxEdgePixels = 40.0;
    static constexpr double kMaxDepthStep = 0.1;

    explicit DepthData(Vek_1_1::SmartPtr<const Vek_1_1::RefCounted> options);
    ~DepthData() override;

    cv::Mat& depthImg() noexcept { return m_depth; }
    const cv::Mat& depthImg() const noexcept { return m_depth; }
    bool empty() const noexcept { return m_depth.empty(); }

    // The camera sensor of the depth image (null until given).
    template <class Sensor>
    void camera(const Vek_1_1::SmartPtr<const Sensor>& sensor)
    {
        m_camera = sensor;
    }
    template <class Sensor>
    Vek_1_1::SmartPtr<const Sensor> camera() const
    {
        return Vek_1_1::SmartPtr<const Sensor>(dynamic_cast<const Sensor*>(m_camera.get()));
    }

    const Vek_1_1::SmartPtr<const Vek_1_1::RefCounted>& options() const noexcept { return m_options; }

    // The sparse 3-D points of the frame, one row per point (see above).
    void sparse(const cv::Mat& points);
    const cv::Mat& sparse() const noexcept { return m_sparse; }

    // The number of sparse points.
    int nDepthVals() const;
    // Sparse point `index` in frame coordinates; (0, 0, 0) outside the list.
    // `normal`, when given, gets the mean normal of the triangles that meet at
    // the point, facing the frame's origin; (0, 0, 0) for a point no valid
    // triangle uses. `flag` is unused.
    cv::Vec3d depthVal(int index, bool flag, cv::Vec3d* normal) const;
    // The interpolated point at a colour-image pixel (x right, y down), in
    // frame coordinates; (0, 0, 0) where there is no depth. `normal` gets the
    // surface normal there (unit, facing the origin), `reference` the measured
    // dot nearest to the interpolated point; both (0, 0, 0) without depth.
    cv::Vec3d depthVal(const cv::Point2d& pixel, cv::Vec3d* normal, cv::Vec3d* reference) const;
    // Whether the frame has depth: a dense depth image or sparse points.
    bool hasDepthValues() const;
    // 8-bit mask of `size` (colour-image pixels): 255 where depthVal finds a
    // point (inside the kept triangles of the sparse points), else 0. With no
    // sparse points, the pixels of the dense depth image (nearest pixel when
    // the sizes differ) that hold a depth (non-zero; for three-channel
    // camera points, a non-zero z). Empty for an empty size and for a frame
    // without depth (hasDepthValues false).
    cv::Mat depthMask(const cv::Size& size) const;
    // The colour-image pixel of sparse point `index`; (-1, -1) outside the list.
    cv::Point2d pixelVal(int index) const;

    // Drops the depth image and the sparse points; the options and the sensor stay.
    void reset();

private:
    std::shared_ptr<const SparseSurface> surface() const;

    Vek_1_1::SmartPtr<const Vek_1_1::RefCounted> m_options;
    Vek_1_1::SmartPtr<const Vek_1_1::RefCounted> m_camera;
    cv::Mat m_depth;
    cv::Mat m_sparse;
    mutable std::mutex m_surfaceMutex;
    mutable std::shared_ptr<const SparseSurface> m_surface;
    mutable std::shared_future<std::shared_ptr<const SparseSurface>> m_building; // started by sparse()
};

} // namespace KyrData
