/*
 * Holds a frame's depth and answers point, normal and mask queries from a surface built over the
 * sparse points. Setting the points starts a background build; the first query collects its
 * result, or builds the surface itself, and keeps it for later ones. The mutex guards that
 * hand-over, and the shared pointer keeps a surface alive for a query still using it.
 */
#include "KyrData/DepthData.h"

#include "platform/KyrData/standin/SparseSurface.h"

#include <opencv2/imgproc.hpp>

#include <system_error>

namespace KyrData {

DepthData::DepthData(Vek_1_1::SmartPtr<const Vek_1_1::RefCounted> options) : m_options(std::move(options)) {}

DepthData::~DepthData() = default;

namespace {

std::shared_ptr<const SparseSurface> buildSurface(const cv::Mat& sparse)
{
    auto surface = std::make_shared<const SparseSurface>(sparse, DepthData::kMaxEdgePixels, DepthData::kMaxDepthStep);
    // Makes the pixel map on the building thread too, so the first query does not pay for it.
    surface->prepare();
    return surface;
}

} // namespace

void DepthData::sparse(const cv::Mat& points)
{
    std::lock_guard lock(m_surfaceMutex);
    // Dropping the last reference to a std::async task waits for its end. The task does not take
    // the mutex, so waiting under the lock cannot deadlock.
    m_building = {};
    m_sparse = points;
    m_surface.reset();
    if (nDepthVals() < 3) return;
    try {
        // Capturing the Mat by value holds a counted reference to its pixels for as long as the
        // build runs.
        m_building = std::async(std::launch::async, [points] { return buildSurface(points); }).share();
    } catch (const std::system_error&) {
        // No thread for it: the first query builds it.
    }
}

void DepthData::reset()
{
    m_depth.release();
    std::lock_guard lock(m_surfaceMutex);
    m_building = {};
    m_sparse.release();
    m_surface.reset();
}

std::shared_ptr<const SparseSurface> DepthData::surface() const
{
    // The lock stays held during a build, so queries arriving together wait for one surface
    // instead of building several.
    std::lock_guard lock(m_surfaceMutex);
    if (m_surface) return m_surface;
    if (m_building.valid()) {
        const auto building = std::move(m_building); // leaves m_building empty
        m_surface = building.get();
    } else {
        m_surface = buildSurface(m_sparse);
    }
    return m_surface;
}

int DepthData::nDepthVals() const
{
    // This check guards the reads of columns 0 to 4 elsewhere; an empty matrix has another type
    // and counts as 0.
    return m_sparse.type() == CV_32F && m_sparse.cols >= 5 ? m_sparse.rows : 0;
}

cv::Vec3d DepthData::depthVal(int index, bool, cv::Vec3d* normal) const
{
    if (normal) *normal = cv::Vec3d(0, 0, 0);
    if (index < 0 || index >= nDepthVals()) return {0, 0, 0};
    const float* row = m_sparse.ptr<float>(index);
    if (normal) *normal = surface()->normalOf(index);
    return {row[2], row[3], row[4]};
}

cv::Vec3d DepthData::depthVal(const cv::Point2d& pixel, cv::Vec3d* normal, cv::Vec3d* reference) const
{
    return surface()->at(pixel, normal, reference);
}

bool DepthData::hasDepthValues() const { return !m_depth.empty() || nDepthVals() > 0; }

cv::Mat DepthData::depthMask(const cv::Size& size) const
{
    if (size.width <= 0 || size.height <= 0 || !hasDepthValues()) return {};
    if (nDepthVals() > 0) return surface()->mask(size);
    cv::Mat mask = cv::Mat::zeros(size, CV_8U);
    cv::Mat z;
    if (m_depth.channels() == 3) cv::extractChannel(m_depth, z, 2);
    else if (m_depth.channels() == 1) z = m_depth;
    else return mask;
    cv::Mat has = z != 0;
    // Nearest-pixel scaling keeps the mask at 0 and 255, with no values between.
    cv::resize(has, mask, size, 0, 0, cv::INTER_NEAREST);
    return mask;
}

cv::Point2d DepthData::pixelVal(int index) const
{
    if (index < 0 || index >= nDepthVals()) return {-1, -1};
    const float* row = m_sparse.ptr<float>(index);
    return {row[0], row[1]};
}

} // namespace KyrData
