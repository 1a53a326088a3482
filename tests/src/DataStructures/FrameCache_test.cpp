// The frame cache over a recording played back from memory.
#include "src/DataStructures/FrameCache.h"

#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "tests/support/PlaybackDevice.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

class FrameCacheTest : public ::testing::Test {
protected:
    // A sequence of `count` frames (indices 1 to count) whose recording plays back from memory.
    void makeSequence(unsigned count)
    {
        sequence = SmartPtr<Sequence>(new Sequence());
        sequence->init();
        for (unsigned i = 1; i <= count; ++i) {
            SmartPtr<Frame> f(new Frame());
            f->init();
            f->index(i);
            ASSERT_TRUE(sequence->add(f));
        }
        auto owned = std::make_unique<kyrtest::PlaybackDevice>(count);
        device = owned.get();
        ASSERT_TRUE(sequence->getImageLoadCapture()->open(std::move(owned), Vek_1_1::String(L"memory")));
    }
    Frame* at(unsigned position) const { return sequence->frames()->get(position); }
    bool loaded(unsigned position) const
    {
        const Frame* f = at(position);
        return f->imageUsers() == 1 && !f->colorData()->empty();
    }
    std::vector<unsigned> loadedPositions() const
    {
        std::vector<unsigned> out;
        for (unsigned p = 0; p < sequence->frames()->size(); ++p)
            if (loaded(p)) out.push_back(p);
        return out;
    }
    static std::vector<std::uint32_t> indices(const std::vector<SmartPtr<Frame>>& frames)
    {
        std::vector<std::uint32_t> out;
        for (const auto& f : frames) out.push_back(f->index());
        return out;
    }

    SmartPtr<Sequence> sequence;
    kyrtest::PlaybackDevice* device = nullptr;
};

TEST_F(FrameCacheTest, SlidingWindowOfFiveOverTenFrames)
{
    makeSequence(10);
    {
        SmartPtr<FrameCache> cache(new FrameCache(sequence, 5, 5));
        EXPECT_TRUE(cache->isValid());
        EXPECT_EQ(loadedPositions(), (std::vector<unsigned>{0, 1, 2}));
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(cache->advance());
        EXPECT_EQ(cache->current(), 3);
        EXPECT_EQ(loadedPositions(), (std::vector<unsigned>{1, 2, 3, 4, 5}));
        EXPECT_EQ(at(0)->imageUsers(), 0);
        EXPECT_TRUE(at(0)->colorData()->empty());
        // Positions 1, 2, 4 and 5 (frame indices one higher).
        EXPECT_EQ(indices(cache->neighbours()), (std::vector<std::uint32_t>{2, 3, 5, 6}));
        EXPECT_EQ(cache->currentFrame().get(), at(3));
        // The colour image and exposure come from the recorded frame.
        EXPECT_EQ(at(4)->colorData()->colorImg().at<cv::Vec3b>(0, 0)[0], 5);
        EXPECT_DOUBLE_EQ(at(4)->colorExposureTime(), 50.0);
        EXPECT_DOUBLE_EQ(at(4)->colorExposureGain(), 2.0);
    }
    // The cache leaves no registration behind and closes the recording.
    for (unsigned p = 0; p < 10; ++p) EXPECT_EQ(at(p)->imageUsers(), 0) << p;
    EXPECT_FALSE(sequence->getImageLoadCapture()->isOpened());
}

TEST_F(FrameCacheTest, WalkToTheEndNeverExceedsTheCapacity)
{
    makeSequence(10);
    SmartPtr<FrameCache> cache(new FrameCache(sequence, 3, 5));
    EXPECT_EQ(cache->capacity(), 5);  // raised to the window
    int steps = 0;
    do {
        EXPECT_LE(cache->loaded(), cache->capacity());
        EXPECT_LE(loadedPositions().size(), 5u);
        EXPECT_FALSE(cache->currentFrame()->colorData()->empty());
        ++steps;
    } while (cache->advance());
    EXPECT_EQ(steps, 10);
    const int grabs = device->grabs;
    EXPECT_FALSE(cache->advance());
    cache->loadNextFrame();
    EXPECT_EQ(device->grabs, grabs);
    EXPECT_EQ(cache->lastLoaded(), 9);
}

TEST_F(FrameCacheTest, EvenWindowReturnsANeighbourNotLoadedYet)
{
    makeSequence(6);
    SmartPtr<FrameCache> cache(new FrameCache(sequence, 4, 4));
    const auto around = cache->neighbours();
    EXPECT_EQ(indices(around), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_TRUE(around.back()->colorData()->empty());
    EXPECT_EQ(FrameCache(sequence, 0, 0).window(), 1);
}

TEST_F(FrameCacheTest, ClosedCaptureLoadsNothing)
{
    makeSequence(4);
    sequence->getImageLoadCapture()->release();
    Models::clearLog();
    SmartPtr<FrameCache> cache(new FrameCache(sequence, 5, 5));
    EXPECT_FALSE(cache->isValid());
    EXPECT_EQ(cache->loaded(), 0);
    EXPECT_EQ(cache->lastLoaded(), -1);
    bool logged = false;
    for (const LogLine& line : Models::logLines()) logged |= line.text == L"capture not open " && line.level == 1000;
    EXPECT_TRUE(logged);
}

} // namespace
