/*
 * Builds derived images lazily and caches them until a release or replacement empties them. The
 * path runs from colour image to undistorted grey to pyramid, while the mask comes from depth and
 * colour. One recursive lock guards builds and releases, but the user count is a separate atomic
 * that threads change without taking it.
 */
#include "src/DataStructures/FrameImages.h"

#include "src/Base/VgLogging.h"

namespace Tamv6m2p4i30t0 {

namespace {

bool hasData(const cv::Mat& m)
{
    return m.data != nullptr && m.total() != 0;
}

size_t bytesOf(const cv::Mat& m)
{
    if (m.empty()) {
        return 0;
    }
    // A pyramid level may be a view into a larger image with a border.
    cv::Size whole;
    // Counts the whole parent buffer: an 8-bit 640 x 480 level with a 21-pixel border on each side
    // takes 682 x 522 = 356004 bytes, not 307200.
    cv::Point offset;
    m.locateROI(whole, offset);
    return static_cast<size_t>(whole.area()) * m.elemSize();
}

} // namespace

FrameImages::FrameImages(Vek_1_1::SmartPtr<const Vek_1_1::RefCounted> options)
    : m_fbm(new KyrData::FbmData()), m_color(new KyrData::ColorData()),
      m_depth(new KyrData::DepthData(std::move(options)))
{
}

void FrameImages::registerImageUsage() noexcept
{
    m_users.fetch_add(1);
}

void FrameImages::unregisterImageUsage() noexcept
{
    int current = m_users.load();
    // A failed exchange reloads current, so the test against zero is repeated with the fresh
    // count. This matters after a forced release, which zeroes the count while users may still
    // unregister.
    while (current > 0 && !m_users.compare_exchange_weak(current, current - 1)) {
    }
}

bool FrameImages::releaseAllImages(bool keepRaw, bool force, unsigned int frameIndex)
{
    std::lock_guard lock(m_lock);
    if (!force && m_users.load() != 0) {
        return false;
    }
    if (m_releaseProbe) {
        m_releaseProbe();
    }
    // Registration takes no lock, so a user can arrive after the check above. The exchange picks
    // up that count for the log, and the release still goes ahead.
    const int users = m_users.exchange(0);
    if (!force && users != 0) {
        KYR_LOG(1000, L"Release used frame %d. Users %d", static_cast<int>(frameIndex), users);
    }
    m_color->reset();
    m_undistGrey.release();
    for (auto& level : m_pyramid) {
        level.release();
    }
    m_pyramid.clear();
    if (!keepRaw) {
        m_mask.release();
        m_depth->reset();
        m_fbm->reset();
    }
    return true;
}

void FrameImages::calcUndistImage(const MapSource& maps)
{
    std::lock_guard lock(m_lock);
    if (hasData(m_undistGrey)) {
        return;
    }
    cv::Mat map1, map2;
    maps(map1, map2);
    // Stays empty if the colour image or the first map is empty, so a later call tries again.
    m_undistGrey = FrameImageOps::undistortedGrey(m_color->colorImg(), map1, map2);
}

void FrameImages::setUndistImage(const cv::Mat& image)
{
    std::lock_guard lock(m_lock);
    m_undistGrey = image.clone();
    // The levels were built from the previous grey image; the next request rebuilds them.
    m_pyramid.clear();
}

cv::Mat FrameImages::undistGreyImg() const
{
    std::lock_guard lock(m_lock);
    return m_undistGrey;
}

const std::vector<cv::Mat>& FrameImages::undistTrackingPyramid(const FrameImageOps::PyramidSettings& settings)
{
    std::lock_guard lock(m_lock);
    // Settings count only when the pyramid is built; later ones have no effect until it is
    // cleared. The returned reference is to the member itself, so a release or setUndistImage
    // empties what the caller sees.
    if (m_pyramid.empty() && !m_undistGrey.empty()) {
        FrameImageOps::buildTrackingPyramid(m_undistGrey, settings, m_pyramid);
    }
    return m_pyramid;
}

cv::Mat FrameImages::undistEnhancedImg(const FrameImageOps::PyramidSettings& settings)
{
    std::lock_guard lock(m_lock);
    // Locks m_lock a second time on this thread, which is why the mutex must be recursive.
    const auto& pyramid = undistTrackingPyramid(settings);
    return pyramid.empty() ? cv::Mat() : pyramid[0];
}

cv::Mat FrameImages::undistEnhancedGradient(const FrameImageOps::PyramidSettings& settings)
{
    std::lock_guard lock(m_lock);
    const auto& pyramid = undistTrackingPyramid(settings);
    return pyramid.size() < 2 ? cv::Mat() : pyramid[1];
}

cv::Mat FrameImages::mask(const FrameImageOps::MaskSettings& settings)
{
    std::lock_guard lock(m_lock);
    if (!hasData(m_mask)) {
        m_mask = FrameImageOps::exclusionMask(m_depth->depthImg(), m_color->colorImg(), settings);
    }
    return m_mask;
}

size_t FrameImages::memoryBytes() const
{
    std::lock_guard lock(m_lock);
    size_t total = bytesOf(m_color->colorImg()) + bytesOf(m_depth->depthImg()) + bytesOf(m_mask)
                   + bytesOf(m_undistGrey);
    for (const auto& level : m_pyramid) {
        total += bytesOf(level);
    }
    return total;
}

} // namespace Tamv6m2p4i30t0
