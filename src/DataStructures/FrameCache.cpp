/*
 * Loaded frames form one run of list positions, from m_firstLoaded to m_lastLoaded. The
 * constructor fills the current frame and those ahead of it; after that advance() moves one step
 * and asks loadNextFrame for one more, which first evicts the oldest if the cache is full. A frame
 * counted as loaded holds one image registration, given back on eviction or in the destructor.
 */
#include "src/DataStructures/FrameCache.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

namespace {
constexpr int kColourChannel = 10;
const char* const kLoadFunction = "Tamv6m2p4i30t0::FrameCache::loadNextFrame";
} // namespace

FrameCache::FrameCache(SmartPtr<Sequence> sequence, int capacity, int window)
    : m_capacity(std::max(capacity, 1)), m_window(std::max(window, 1))
{
    m_capacity = std::max(m_capacity, m_window);
    if (!sequence) return;
    m_capture = sequence->getImageLoadCapture();
    if (const Frames* all = sequence->frames())
        for (unsigned i = 0; i < all->size(); ++i) m_frames.emplace_back(all->get(i));
    if (m_frames.empty()) return;
    if (m_capture) m_capture->frame(m_frames.front()->index());
    // Loads the current frame and the half window ahead: window 5 gives (5 + 1) / 2 = 3 loads,
    // positions 0, 1 and 2.
    for (int i = 0; i < (m_window + 1) / 2; ++i) loadNextFrame();
}

FrameCache::~FrameCache()
{
    for (int p = m_firstLoaded; p <= m_lastLoaded && m_loaded > 0; ++p) {
        // The registration must go first, since an unforced release is refused while the frame has
        // users; images another user still holds therefore stay.
        m_frames[p]->unregisterImageUsage();
        m_frames[p]->releaseAllImages(false, false);
    }
    if (m_capture && m_capture->isOpened()) m_capture->release();
    m_frames.clear();
}

void FrameCache::evictOldest()
{
    Frame& oldest = *m_frames[m_firstLoaded];
    oldest.unregisterImageUsage();
    oldest.releaseAllImages(false, false);
    --m_loaded;
    if (m_firstLoaded < static_cast<int>(m_frames.size()) - 1) ++m_firstLoaded;
}

void FrameCache::loadNextFrame()
{
    if (m_lastLoaded >= static_cast<int>(m_frames.size()) - 1) return;
    if (m_loaded + 1 > m_capacity) evictOldest();
    if (!m_capture || !m_capture->isOpened()) {
        VgLogging::log(__FILE__, __LINE__, kLoadFunction, 1000, L"capture not open ");
        return;
    }
    // Moves only once the capture is known to be open, so a failed call leaves the same position
    // to be tried again.
    ++m_lastLoaded;
    VgLogging::log(__FILE__, __LINE__, kLoadFunction, 1000, L"max frame index loaded = %d", m_lastLoaded);
    Frame& next = *m_frames[m_lastLoaded];
    if (!next.colorData() || next.colorData()->empty()) loadColour(next);
    next.registerImageUsage();
    ++m_loaded;
}

void FrameCache::loadColour(Frame& frame)
{
    // The recording is addressed by the frame's own index, not by its position in m_frames.
    m_capture->frame(frame.index());
    if (!m_capture->grab(true) || !frame.colorData()) return;
    cv::Mat image;
    m_capture->retrieve(image, kColourChannel);
    frame.colorData()->colorImg() = image;
    double exposure = 0.0, gain = 0.0;
    m_capture->getColorExposureInfo(&exposure, &gain);
    frame.colorExposureTime(exposure);
    frame.colorExposureGain(gain);
}

bool FrameCache::advance()
{
    // The cast keeps an empty list at -1 instead of wrapping around, so the call returns false.
    if (m_current >= static_cast<int>(m_frames.size()) - 1) return false;
    ++m_current;
    loadNextFrame();
    return true;
}

SmartPtr<Frame> FrameCache::frame(int position) const
{
    return position >= 0 && position < static_cast<int>(m_frames.size()) ? m_frames[position] : SmartPtr<Frame>();
}

std::vector<SmartPtr<Frame>> FrameCache::neighbours() const
{
    const int h = m_window / 2;
    const int count = static_cast<int>(m_frames.size());
    std::vector<SmartPtr<Frame>> out;
    for (int p = std::max(0, m_current - h); p < std::min(count, m_current + 1 + h); ++p)
        if (p != m_current) out.push_back(m_frames[p]);
    return out;
}

} // namespace Tamv6m2p4i30t0
