// The corner-response cache of new-feature detection: the minimum-eigenvalue
// response of the last 10 searched frames, so that both detection passes of
// a frame (and any later search of it while it is among the 10) compute it
// once.
//
// An entry is keyed on the sequence object (its address together with its
// id, so a sequence created later at the same address does not find the
// entries of one deleted before; two sequences of equal name never share
// entries) and the frame's index. The entry holds a reference to the response
// image (CV_32F, the size of the searched pyramid entry), not a copy; users
// work on copies so the cached image stays the raw response. The detector
// takes an entry of another size than the searched image as a miss (the
// frame was searched on another pyramid entry before).
//
// One instance serves the process (instance()); it is used only by new-
// feature detection on the thread of the per-frame program and has no lock.
// Entries leave only by ageing: each insertion removes the oldest of the 10.
#pragma once

#include "TamBase/Uuid.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <deque>

namespace Tamv6m2p4i30t0 {
class Sequence;
}

namespace Kyr::Tools {

class ImageCache {
public:
    static constexpr std::size_t kEntries = 10;
    static constexpr std::uint32_t kNoFrame = 0xFFFFFFFFu;

    struct Key {
        const void* sequence = nullptr;
        Tamv6m2p4i30t0::Uuid id;

        static Key of(const Tamv6m2p4i30t0::Sequence& sequence);
        bool operator==(const Key& other) const { return sequence == other.sequence && id == other.id; }
    };

    struct Entry {
        Key key;
        std::uint32_t frameIndex = kNoFrame;
        cv::Mat image;
    };

    ImageCache();
    virtual ~ImageCache() = default;

    static ImageCache& instance();

    // The first entry, oldest to newest, of that key and frame; null when none.
    const Entry* find(const Key& key, std::uint32_t frameIndex) const;
    // Drops the oldest entry and appends one holding `image` (shared, not copied).
    void insert(const Key& key, std::uint32_t frameIndex, const cv::Mat& image);

    const std::deque<Entry>& entries() const { return m_entries; }

private:
    std::deque<Entry> m_entries;
};

} // namespace Kyr::Tools
