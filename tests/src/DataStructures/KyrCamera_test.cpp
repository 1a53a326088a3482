#include "src/DataStructures/KyrCamera.h"
#include "tests/support/ScratchFolder.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <filesystem>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

SmartPtr<KyrCamera> newCamera()
{
    SmartPtr<KyrCamera> c(new KyrCamera());
    c->init();
    return c;
}

void makeReal(KyrCamera& c)
{
    Vek_1_1::Mat4d<double> k = c.intrinsic();
    k(0, 0) = 520.0;
    k(1, 1) = 522.0;
    k(0, 2) = 318.5;
    k(1, 2) = 242.25;
    c.intrinsic(k);
    ASSERT_TRUE(c.distortion({0.15, 0.02, 0.0, 0.0, 0.0}));
}

} // namespace

TEST(KyrCamera, NewCameraDefaults)
{
    const auto c = newCamera();
    EXPECT_EQ(c->width(), 640u);
    EXPECT_EQ(c->height(), 480u);
    EXPECT_EQ(c->pixelwidth(), 2.4e-05);
    EXPECT_EQ(c->pixelheight(), 2.4e-05);
    EXPECT_EQ(c->distortion(), std::vector<double>(5, 0.0));
    EXPECT_TRUE(c->source().isEmpty());
    EXPECT_TRUE(c->sensor().isEmpty());
    EXPECT_FALSE(c->id().empty());
    EXPECT_NE(c->id(), newCamera()->id());
    EXPECT_EQ(c->getName(), Vek_1_1::String(L"KyrCamera"));
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) {
            EXPECT_EQ(c->intrinsic()(r, col), r == col ? 1.0 : 0.0);
        }
    }
    EXPECT_TRUE(c->visible(Vek_1_1::SVec2d<double>{640, 480}));
    EXPECT_EQ(c->pixel(Vek_1_1::Vec3d<double>(2, 4, 2)).x, 1.0);
}

TEST(KyrCamera, DistortionOfOtherThanFiveValuesIsRefused)
{
    const auto c = newCamera();
    EXPECT_FALSE(c->distortion({0.1, 0.2}));
    EXPECT_FALSE(c->distortion(std::vector<double>(8, 0.1)));
    EXPECT_EQ(c->distortion(), std::vector<double>(5, 0.0));
}

TEST(KyrCamera, MapsAndRegionFollowChangesOfTheCamera)
{
    const auto c = newCamera();
    makeReal(*c);
    const cv::Rect first = c->getValidPixelRoi();
    EXPECT_LT(first.width, 640);
    cv::Mat m1, m2;
    c->getUndistortMaps(m1, m2);
    EXPECT_EQ(m1.size(), cv::Size(640, 480));

    ASSERT_TRUE(c->distortion({0.3, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_NE(c->getValidPixelRoi(), first);
    c->width(320);
    c->height(240);
    c->getUndistortMaps(m1, m2);
    EXPECT_EQ(m1.size(), cv::Size(320, 240));

    const auto other = newCamera();
    other->getValidPixelRoi(); // built for the identity camera
    other->copy(c.get());
    EXPECT_EQ(other->getValidPixelRoi(), c->getValidPixelRoi()) << "a copied camera does not keep stale maps";
    EXPECT_EQ(other->id(), c->id());
    EXPECT_TRUE(other->equal(c.get(), 1e-9));
    EXPECT_FALSE(c->equal(nullptr, 1e-9));

    // The camera itself is equal without comparing: so even with a focal
    // length that is not a number, which no comparison passes.
    Vek_1_1::Mat4d<double> k = other->intrinsic();
    k(0, 0) = std::nan("");
    other->intrinsic(k);
    const auto twin = newCamera();
    twin->copy(other.get());
    EXPECT_FALSE(twin->equal(other.get(), 1.0));
    EXPECT_TRUE(other->equal(other.get(), 1.0));
}

TEST(KyrCamera, OnePixelCameraGivesTheWholeImage)
{
    const auto c = newCamera();
    makeReal(*c);
    c->width(1);
    EXPECT_EQ(c->getValidPixelRoi(), cv::Rect(0, 0, 1, 480));
}

TEST(KyrCamera, AttributesSurviveWriteAndRead)
{
    const auto c = newCamera();
    makeReal(*c);
    c->sensor(Vek_1_1::String(L"ORVANDINE_A000042"));
    const scratch_test::ScratchFolder folder("kyrcamera");
    const auto path = folder.path() / "kyrcamera_roundtrip.txt";
    std::string message;
    ASSERT_EQ(writeModelFile(*c, path, ModelFormat::Tagged, &message), 0) << message;
    const auto back = newCamera();
    ASSERT_EQ(readModelFile(*back, path, ModelFormat::Tagged, &message), 0) << message;
    EXPECT_EQ(back->id(), c->id());
    EXPECT_EQ(back->distortion(), c->distortion());
    EXPECT_EQ(back->sensor(), c->sensor());
    EXPECT_TRUE(back->equal(c.get(), 1e-12));
    EXPECT_EQ(back->getValidPixelRoi(), c->getValidPixelRoi());
}

TEST(KyrCamera, DegenerateRegionIsReportedInTheHostLog)
{
    Models::clearLog();
    const auto c = newCamera();
    makeReal(*c);
    c->height(1);
    EXPECT_EQ(c->getValidPixelRoi(), cv::Rect(0, 0, 640, 1));
    const auto lines = Models::logLines();
    const auto hit = std::find_if(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.text == Vek_1_1::String(L"Failed to calculate valid pixel ROI of undistorted image");
    });
    ASSERT_NE(hit, lines.end());
    EXPECT_EQ(hit->level, 1000);
}
