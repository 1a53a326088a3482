#include "src/DataStructures/FrameImages.h"

#include "KyrCore/EdgeDetection.h"
#include "src/DataStructures/CameraGeometry.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <thread>

using namespace Tamv6m2p4i30t0;

namespace {

UndistortionCache::Result testMaps()
{
    CameraParams c;
    c.intrinsic = {300.0, 0, 160.0, 0, 0, 300.0, 120.0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    c.distortion = {0.08, 0, 0, 0, 0};
    c.width = 320;
    c.height = 240;
    UndistortionCache cache;
    return cache.get(c);
}

FrameImages::MapSource mapSource(std::atomic<int>* calls = nullptr)
{
    static const UndistortionCache::Result maps = testMaps();
    return [calls](cv::Mat& m1, cv::Mat& m2) {
        if (calls) {
            ++*calls;
        }
        m1 = maps.map1;
        m2 = maps.map2;
    };
}

// A frame with every image filled and built.
void fill(FrameImages& images)
{
    cv::Mat colour(240, 320, CV_8UC3);
    cv::randu(colour, cv::Scalar::all(0), cv::Scalar::all(255));
    images.colorData()->colorImg() = colour;
    images.depthData()->depthImg() = cv::Mat(240, 320, CV_32FC3, cv::Scalar(0, 0, 1.0));
    images.fbmData()->keys().emplace_back(1.0f, 2.0f, 3.0f);
    images.calcUndistImage(mapSource());
    images.undistTrackingPyramid({});
    FrameImageOps::MaskSettings noCritical;
    noCritical.criticalColor = -1;
    images.mask(noCritical);
}

} // namespace

TEST(FrameImages, ReleaseRules)
{
    struct Case {
        int users;
        bool keepRaw, force;
        bool released, rawKept;
    };
    const Case cases[] = {
        {0, false, false, true, false}, {0, true, false, true, true},   {0, false, true, true, false},
        {0, true, true, true, true},    {1, false, false, false, true}, {1, true, false, false, true},
        {1, false, true, true, false},  {2, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "users " << c.users << " keepRaw " << c.keepRaw << " force " << c.force);
        FrameImages images;
        fill(images);
        for (int i = 0; i < c.users; ++i) {
            images.registerImageUsage();
        }
        EXPECT_EQ(images.releaseAllImages(c.keepRaw, c.force, 7), c.released);
        EXPECT_EQ(images.imageUsers(), c.released ? 0 : c.users);
        // Colour and derived images go with every release that goes ahead.
        EXPECT_EQ(images.colorData()->empty(), c.released);
        EXPECT_EQ(images.undistGreyImg().empty(), c.released);
        EXPECT_EQ(images.undistTrackingPyramid({}).empty(), c.released);
        // Mask, depth and FBM data stay when kept or not released.
        const FrameImageOps::MaskSettings s;
        EXPECT_EQ(images.depthData()->empty(), !c.rawKept);
        EXPECT_EQ(images.fbmData()->empty(), !c.rawKept);
        if (c.rawKept) {
            EXPECT_FALSE(images.mask(s).empty());
        }
    }
}

TEST(FrameImages, UserCountNeverGoesBelowZero)
{
    FrameImages images;
    images.registerImageUsage();
    images.registerImageUsage();
    images.unregisterImageUsage();
    EXPECT_EQ(images.imageUsers(), 1);
    EXPECT_TRUE(images.releaseAllImages(false, true, 0));
    images.unregisterImageUsage(); // the user that was still registered
    EXPECT_EQ(images.imageUsers(), 0);
}

TEST(FrameImages, PyramidLevelZeroIsClaheOfUndistortedGrey)
{
    FrameImages images;
    fill(images);
    const cv::Mat grey = images.undistGreyImg();
    ASSERT_FALSE(grey.empty());
    cv::Mat expected;
    EdgeDetection::clahe(grey, expected);
    const cv::Mat level0 = images.undistEnhancedImg({});
    EXPECT_EQ(cv::norm(level0, expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(images.undistEnhancedGradient({}).data, images.undistTrackingPyramid({})[1].data);
}

TEST(FrameImages, SetUndistImageRebuildsThePyramid)
{
    FrameImages images;
    fill(images);
    const cv::Mat before = images.undistEnhancedImg({}).clone();
    cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(77));
    images.setUndistImage(flat);
    flat.setTo(0); // the frame holds its own copy
    EXPECT_EQ(images.undistGreyImg().at<uchar>(5, 5), 77);
    const cv::Mat after = images.undistEnhancedImg({});
    EXPECT_GT(cv::norm(before, after, cv::NORM_INF), 0.0);
    cv::Mat expected;
    EdgeDetection::clahe(images.undistGreyImg(), expected);
    EXPECT_EQ(cv::norm(after, expected, cv::NORM_INF), 0.0);
}

TEST(FrameImages, EmptyInputsGiveEmptyImages)
{
    FrameImages images;
    images.calcUndistImage(mapSource());
    EXPECT_TRUE(images.undistGreyImg().empty());
    EXPECT_TRUE(images.undistTrackingPyramid({}).empty());
    EXPECT_TRUE(images.undistEnhancedImg({}).empty());
    EXPECT_TRUE(images.undistEnhancedGradient({}).empty());
    EXPECT_TRUE(images.mask({}).empty());
}

TEST(FrameImages, MaskIsBuiltOnce)
{
    FrameImages images;
    images.depthData()->depthImg() = cv::Mat(60, 80, CV_32FC3, cv::Scalar(0, 0, 4.0));
    FrameImageOps::MaskSettings near;
    near.maxDistance = 1.0;
    near.criticalColor = -1;
    const cv::Mat first = images.mask(near);
    EXPECT_EQ(first.at<uchar>(30, 40), 255); // beyond 1 m
    FrameImageOps::MaskSettings far = near;
    far.maxDistance = 10.0;
    const cv::Mat second = images.mask(far);
    EXPECT_EQ(second.data, first.data);
}

// Threads that ask for the same derived images at once get one build.
TEST(FrameImages, FirstBuildsAreSerialised)
{
    for (int round = 0; round < 20; ++round) {
        FrameImages images;
        cv::Mat colour(240, 320, CV_8UC3, cv::Scalar(30, 90, 160));
        images.colorData()->colorImg() = colour;
        std::atomic<int> mapCalls{0};
        const auto source = mapSource(&mapCalls);
        std::atomic<bool> go{false};
        std::vector<const uchar*> seen(6, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                images.calcUndistImage(source);
                seen[static_cast<size_t>(t)] = images.undistEnhancedImg({}).data;
            });
        }
        go = true;
        for (auto& th : threads) {
            th.join();
        }
        EXPECT_EQ(mapCalls.load(), 1);
        for (const uchar* p : seen) {
            EXPECT_EQ(p, seen[0]);
        }
    }
}

// A user that registers between the in-use check and the release does not
// stop it: the release goes ahead and says so in the host log.
TEST(FrameImages, UserArrivingDuringAReleaseIsLogged)
{
    Models::clearLog();
    FrameImages images;
    fill(images);
    images.setReleaseProbe([&] {
        images.registerImageUsage();
        images.registerImageUsage();
    });
    EXPECT_TRUE(images.releaseAllImages(false, false, 7));
    EXPECT_EQ(images.imageUsers(), 0);
    EXPECT_TRUE(images.colorData()->empty());
    const auto lines = Models::logLines();
    const auto hit = std::find_if(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.text == Vek_1_1::String(L"Release used frame 7. Users 2");
    });
    ASSERT_NE(hit, lines.end());
    EXPECT_EQ(hit->level, 1000);

    // A forced release with users says nothing.
    Models::clearLog();
    images.registerImageUsage();
    EXPECT_TRUE(images.releaseAllImages(false, true, 7));
    for (const auto& l : Models::logLines()) EXPECT_EQ(l.text.stringAnsi().find("Release used frame"), std::string::npos);
}
