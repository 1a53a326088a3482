/*
 * Keeps the deque at a fixed length: the constructor fills it with kEntries blank entries marked
 * kNoFrame, so insert can pop the front without testing for an empty deque, and find scans at most
 * that many entries.
 */
#include "src/Tracking/ImageCache.h"

#include "src/DataStructures/Sequence.h"

namespace Kyr::Tools {

ImageCache::Key ImageCache::Key::of(const Tamv6m2p4i30t0::Sequence& sequence) { return {&sequence, sequence.id()}; }

ImageCache::ImageCache() : m_entries(kEntries) {}

ImageCache& ImageCache::instance()
{
    static ImageCache cache;
    return cache;
}

const ImageCache::Entry* ImageCache::find(const Key& key, std::uint32_t frameIndex) const
{
    for (const Entry& e : m_entries)
        if (e.frameIndex == frameIndex && e.key == key) return &e;
    return nullptr;
}

void ImageCache::insert(const Key& key, std::uint32_t frameIndex, const cv::Mat& image)
{
    m_entries.pop_front();
    m_entries.push_back(Entry{key, frameIndex, image});
}

} // namespace Kyr::Tools
