// The images of one frame: the colour, depth and FBM containers of the
// capture, and the images derived from them on first use (undistorted grey
// image, tracking pyramid, exclusion mask). A count of registered users keeps
// the images of a frame that a thread still works on from unforced releases.
#pragma once

#include "src/DataStructures/FrameImageOps.h"

#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"
#include "KyrData/FbmData.h"
#include "VekBase/SmartPtr.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace Tamv6m2p4i30t0 {

class FrameImages {
public:
    // Hands out the undistortion maps of the camera; called only when the
    // undistorted image has to be built.
    using MapSource = std::function<void(cv::Mat& map1, cv::Mat& map2)>;

    explicit FrameImages(Vek_1_1::SmartPtr<const Vek_1_1::RefCounted> options = {});
    FrameImages(const FrameImages&) = delete;
    FrameImages& operator=(const FrameImages&) = delete;

    const Vek_1_1::SmartPtr<KyrData::FbmData>& fbmData() const noexcept { return m_fbm; }
    const Vek_1_1::SmartPtr<KyrData::ColorData>& colorData() const noexcept { return m_color; }
    const Vek_1_1::SmartPtr<KyrData::DepthData>& depthData() const noexcept { return m_depth; }

    void registerImageUsage() noexcept;
    // A count of zero stays zero.
    void unregisterImageUsage() noexcept;
    int imageUsers() const noexcept { return m_users.load(); }

    // Drops the derived images and the colour data, and unless keepRaw also
    // the mask, depth and FBM data. Without force nothing happens while the
    // frame has users. Returns whether the release went ahead; `frameIndex`
    // names the frame in the log.
    bool releaseAllImages(bool keepRaw, bool force, unsigned int frameIndex);
    // Runs inside a release between the in-use check and the release itself,
    // where another thread may register; lets a test stand in for that thread.
    void setReleaseProbe(std::function<void()> probe) { m_releaseProbe = std::move(probe); }

    // Builds the undistorted grey image from the colour image unless it is built.
    void calcUndistImage(const MapSource& maps);
    // Replaces the undistorted grey image by a copy and drops the pyramid.
    void setUndistImage(const cv::Mat& image);
    // The undistorted grey image, possibly empty.
    cv::Mat undistGreyImg() const;

    // Built on first use from the undistorted grey image; empty while that is empty.
    const std::vector<cv::Mat>& undistTrackingPyramid(const FrameImageOps::PyramidSettings& settings);
    // Level 0 image and derivatives; empty while the pyramid is.
    cv::Mat undistEnhancedImg(const FrameImageOps::PyramidSettings& settings);
    cv::Mat undistEnhancedGradient(const FrameImageOps::PyramidSettings& settings);

    // Built on first use; later calls return it whatever their settings.
    cv::Mat mask(const FrameImageOps::MaskSettings& settings);

    // Bytes held by the colour, grey, pyramid, mask and depth images.
    size_t memoryBytes() const;

private:
    Vek_1_1::SmartPtr<KyrData::FbmData> m_fbm;
    Vek_1_1::SmartPtr<KyrData::ColorData> m_color;
    Vek_1_1::SmartPtr<KyrData::DepthData> m_depth;
    cv::Mat m_mask;
    cv::Mat m_undistGrey;
    std::vector<cv::Mat> m_pyramid;
    std::atomic<int> m_users{0};
    std::function<void()> m_releaseProbe;
    // Serialises releases and the first builds of the derived images.
    mutable std::recursive_mutex m_lock;
};

} // namespace Tamv6m2p4i30t0
