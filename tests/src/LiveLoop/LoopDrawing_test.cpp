/*
 * Stops a scripted live run at its tenth grab and checks that the loop gave its sink one picture
 * for each frame of the sequence, all of one non-empty size.
 */
#include "tests/support/LoopFixture.h"

#include <opencv2/core.hpp>

#include <vector>

using namespace loop_test;

class LoopDrawing : public LoopFixture {};

// The loop draws every pass itself and hands the picture on.
TEST_F(LoopDrawing, EveryPassHandsOnOnePicture)
{
    const auto sequence = newSequence();
    std::vector<cv::Size> sizes;
    loop->setPictureSink([&sizes](const cv::Mat& picture) { sizes.push_back(picture.size()); });
    ScriptedDevice::Script script;
    script.onGrab = [this](unsigned n) {
        if (n == 10) loop->stop();
    };
    liveCapture(script);
    EXPECT_EQ(loop->run(sequence, LoopState::SensorRun | 0x6, capture.get(), 300), 0);
    EXPECT_EQ(sizes.size(), sequence->frames()->size());
    ASSERT_FALSE(sizes.empty());
    EXPECT_GT(sizes.front().area(), 0);
    for (const cv::Size& s : sizes) EXPECT_EQ(s, sizes.front());
    // The sink writes to the local sizes, so it is taken out before that vector goes away.
    loop->setPictureSink({});
    loop->finish();
}
