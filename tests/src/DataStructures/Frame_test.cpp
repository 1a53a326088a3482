/*
 * Checks a frame's defaults, pose, copying, names, parent rules, image use counts, mask,
 * undistorted image and attribute table. The tests set a few values on a frame and read them back,
 * often by a second path such as a copy, a matrix or the scan object. The mask and undistortion
 * tests build the expected image with OpenCV and KyrCore calls and compare it pixel by pixel. The
 * mask test alone starts a plug-in run, because its values come from the plug-in's options, and
 * one pose test writes to a single frame from two threads.
 */
#include "src/DataStructures/Frame.h"

#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "tests/support/PluginFixture.h"

#include "KyrCore/EdgeDetection.h"
#include "KyrCore/KyrCore.h"
#include "TamLib/HostValues.h"
#include "TamLib/ScanDataXYZ.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

namespace {

// Construction and init() are separate steps, and the defaults checked below are those of a frame
// after both.
SmartPtr<Frame> newFrame()
{
    SmartPtr<Frame> f(new Frame());
    f->init();
    return f;
}

} // namespace

TEST(Frame, NewFrameDefaults)
{
    const auto f = newFrame();
    EXPECT_EQ(f->index(), 0u);
    EXPECT_EQ(f->accuracy(), 0.0);
    EXPECT_EQ(f->flags(), 0u);
    EXPECT_EQ(f->scanColor(), 1040);
    EXPECT_FALSE(f->id().empty());
    EXPECT_GT(f->timestamp(), 0u);
    // The qualified call reads the stored name, while the frame's own getName() adds the index in
    // six digits. That second name follows the current index, so after index(42) it ends in
    // 000042.
    EXPECT_EQ(f->AttrContainer::getName(), Vek_1_1::String(L"Frame"));
    EXPECT_EQ(f->getName(), Vek_1_1::String(L"Frame_000000"));
    f->index(42);
    EXPECT_EQ(f->getName(), Vek_1_1::String(L"Frame_000042"));
}

TEST(Frame, PoseTable)
{
    const auto f = newFrame();
    f->position(1, 2, 3, 0, 0, 0);
    // The outgoing matrix is the inverse of the pose: with no rotation, a centre of (1, 2, 3)
    // gives the translation (-1, -2, -3), held in elements 12 to 14. The two calls after it go
    // opposite ways: to() takes the origin to the centre and from() takes the centre back to the
    // origin.
    const auto m = f->getTrafoOut();
    EXPECT_EQ(m.data()[12], -1.0);
    EXPECT_EQ(m.data()[13], -2.0);
    EXPECT_EQ(m.data()[14], -3.0);
    EXPECT_EQ(f->to({0, 0, 0}), (Vec3d<double>(1, 2, 3)));
    EXPECT_EQ(f->from({1, 2, 3}), (Vec3d<double>(0, 0, 0)));
    // No rotation reads as (1, 0, 0, 0), so the real part of the quaternion comes first, in the
    // member called x.
    EXPECT_EQ(f->quaternion(), (Vek_1_1::Vec4d<double>(1, 0, 0, 0)));

    f->position(4, 5, 6, 0.1, 0.2, 0.3);
    const auto a = f->angles();
    EXPECT_NEAR(a.x, 0.1, 1e-12);
    EXPECT_NEAR(a.y, 0.2, 1e-12);
    EXPECT_NEAR(a.z, 0.3, 1e-12);
    EXPECT_NEAR(f->position().y, 5.0, 1e-12);

    const auto g = newFrame();
    const auto q = f->quaternion();
    // A quaternion and its negative describe the same rotation, so the angle between the two
    // frames must come out as exactly zero. Four zeros describe no rotation, and the setter
    // refuses them by returning false.
    ASSERT_TRUE(g->quaternion({-q.x, -q.y, -q.z, -q.w}));
    EXPECT_EQ(f->angle(g.get()), 0.0);
    EXPECT_FALSE(g->quaternion({0, 0, 0, 0}));
    EXPECT_FALSE(f->equal(nullptr, 1.0));

    // The frame itself is equal without comparing: so even at a tolerance
    // that no difference is below, where an exact copy is not equal.
    const auto copy = f->duplicate().cast<Frame>();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->equal(f.get(), 1e-15));
    EXPECT_FALSE(copy->equal(f.get(), 0.0));
    EXPECT_TRUE(f->equal(f.get(), 0.0));
}

TEST(Frame, RotationKeepsTheCentreUnderConcurrentWrites)
{
    const auto f = newFrame();
    f->position(1, 2, 3, 0, 0, 0);
    // Both threads change parts of one pose: this one writes back the rotation it has just read,
    // the other sets the centre. A rotation setter that stored an old centre along with the
    // rotation could undo the other thread's write. All centre writes use (7, 8, 9), so the
    // expected result does not depend on which thread ends last.
    std::thread rot([&] {
        for (int i = 0; i < 2000; ++i) {
            f->rotation(f->rotation());
        }
    });
    for (int i = 0; i < 2000; ++i) {
        f->position(Vec3d<double>(7, 8, 9));
    }
    rot.join();
    const auto c = f->position();
    EXPECT_NEAR(c.x, 7.0, 1e-12);
    EXPECT_NEAR(c.z, 9.0, 1e-12);
}

TEST(Frame, CreatedByClassNameAndDuplicated)
{
    // The class is found by its name at run time, so this passes only if Frame is registered under
    // exactly that text. The cast result is asserted because the lines below dereference it.
    const auto created = AttrContainer::createByClassName(Vek_1_1::String(L"Frame")).cast<Frame>();
    ASSERT_TRUE(created);
    EXPECT_EQ(Frame::Class()->parent(), PtSetObject::Class());
    EXPECT_EQ(created->getPointSet()->name(), Vek_1_1::String(L"dummy"));

    const auto f = newFrame();
    f->index(12);
    f->flags(KeyFrame | PoseValid);
    f->accuracy(0.25);
    f->position(1, 2, 3, 0.1, 0.2, 0.3);
    // A plain duplicate keeps the identity too: the copy has the same id, and its scan id matches
    // the source frame's. With NoSource, further down, the new frame gets its own id and the
    // default index, colour and name.
    const auto copy = f->duplicate().cast<Frame>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->id(), f->id());
    EXPECT_EQ(copy->index(), 12u);
    EXPECT_EQ(copy->flags(), KeyFrame | PoseValid);
    EXPECT_EQ(copy->accuracy(), 0.25);
    EXPECT_TRUE(copy->equal(f.get(), 1e-15));
    EXPECT_EQ(copy->getScanId(), f->id());

    const auto fresh = f->duplicate(CreateType::NoSource).cast<Frame>();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id(), f->id());
    EXPECT_EQ(fresh->index(), 0u);
    EXPECT_EQ(fresh->scanColor(), 1040);
    EXPECT_EQ(fresh->AttrContainer::getName(), Vek_1_1::String(L"Frame"));
}

TEST(Frame, ScanIdFollowsTheFrameId)
{
    const auto f = newFrame();
    const auto pointSet = f->getPointSet();
    ASSERT_TRUE(pointSet);
    EXPECT_EQ(pointSet->storageFactor(), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT);
    EXPECT_EQ(f->getScanId(), f->id());
    const Uuid other = Uuid::generate();
    // The scan object carries the frame's id as well, so setting a new id has to reach both, or
    // the frame and its scan would no longer match.
    f->id(other);
    EXPECT_EQ(f->getScanId(), other);
}

TEST(Frame, CommandOfActionZeroClearsTheFlags)
{
    const auto f = newFrame();
    // 0x7FFFF sets the 19 lowest bits. The command made from key 13 must leave them all alone, and
    // only the one made from key 0 clears them.
    f->flags(0x7FFFF);
    f->executeAction(Vek_1_1::String(AttrStrings::key(13)));
    EXPECT_EQ(f->flags(), 0x7FFFFu);
    f->executeAction(Vek_1_1::String(AttrStrings::key(0)));
    EXPECT_EQ(f->flags(), 0u);
}

TEST(Frame, NamesHideTypeAndExposures)
{
    const auto f = newFrame();
    f->index(7);
    const Vek_1_1::String base = f->getFileNameBase();
    const std::string text = base.stringAnsi();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The prefix has 13 characters and 22 more follow, 35 in all. 22 is the length of 16 bytes in
    // Base64 without the two padding signs, hence the check for an equals sign.
    EXPECT_EQ(text.rfind("Frame_000007-", 0), 0u) << text;
    EXPECT_EQ(text.find('='), std::string::npos);
    EXPECT_EQ(text.size(), std::string("Frame_000007-").size() + 22);

    EXPECT_EQ(f->ObjectHideType(), 0);
    f->ObjectHideType(2);
    EXPECT_EQ(f->ObjectHideType(), 2);

    f->colorExposureTime(12.5);
    f->colorExposureGain(3);
    f->irExposureTime(4.25);
    f->irExposureGain(2);
    f->speed(0.75);
    EXPECT_EQ(f->colorExposureTime(), 12.5);
    EXPECT_EQ(f->colorExposureGain(), 3.0);
    EXPECT_EQ(f->irExposureTime(), 4.25);
    EXPECT_EQ(f->irExposureGain(), 2.0);
    EXPECT_EQ(f->speed(), 0.75);
}

TEST(Frame, ParentMoveAndCopyRules)
{
    const auto f = newFrame();
    SmartPtr<Object> plain(new Object());
    plain->init();
    SmartPtr<Transform> transform(new Transform());
    transform->init();
    SmartPtr<Frames> folder(new Frames());
    folder->init();
    EXPECT_FALSE(f->isMatchingParent(nullptr));
    EXPECT_FALSE(f->isMatchingParent(plain.get()));
    EXPECT_TRUE(f->isMatchingParent(transform.get()));
    EXPECT_TRUE(f->isMatchingParent(folder.get()));
    // Moving and copying follow different rules: a frame may move to a folder but not be copied
    // there, and it can't become its own parent.
    EXPECT_FALSE(f->mayMoveTo(f.get()));
    EXPECT_TRUE(f->mayMoveTo(folder.get()));
    EXPECT_FALSE(f->mayCopyTo(folder.get()));
}

TEST(Frame, ImageUseScopes)
{
    const auto a = newFrame();
    const auto b = newFrame();
    {
        SmartPtr<Frame::ImageUseScope> scope(new Frame::ImageUseScope(a));
        EXPECT_EQ(a->imageUsers(), 1);
        EXPECT_FALSE(a->releaseAllImages(false, false));
        {
            const FramesImageUseScope pair(a, b);
            // Each entry of the list counts by itself and null entries are skipped. Frame b gets
            // one use from the pair and two from this list, which makes three; frame a has one
            // from the outer scope and one from the pair.
            const FramesImageUseScope withNull(std::vector<SmartPtr<Frame>>{b, SmartPtr<Frame>(), b});
            const FramesImageUseScope none{SmartPtr<Frame>()};
            EXPECT_EQ(a->imageUsers(), 2);
            EXPECT_EQ(b->imageUsers(), 3);
        }
        EXPECT_EQ(a->imageUsers(), 1);
        EXPECT_EQ(b->imageUsers(), 0);
        // The same call without force returned false above while a user was present. Forcing it
        // succeeds and sets the count to zero although the outer scope is still open.
        EXPECT_TRUE(a->releaseAllImages(false, true));
        EXPECT_EQ(a->imageUsers(), 0);
    }
    // The scope's end after a forced release leaves the count at zero.
    EXPECT_EQ(a->imageUsers(), 0);
    const Frame::ImageUseScope nullScope{SmartPtr<Frame>()};
}

// The mask reads the crop border and the critical colour from the plug-in's options.
TEST(Frame, MaskUsesTheFilterOptions)
{
    PluginTest::isolateSettings("frame-mask");
    const PluginTest::PluginRun run;
    ASSERT_EQ(run.initResult(), 1);
    const SmartPtr<Options> options = PluginServices::opts();
    ASSERT_TRUE(options);
    // With -1 the expected mask below needs no colour term. The crop width of 3 does return there,
    // as the argument of KyrCore::crop.
    options->filterCriticalColor(-1);
    options->filterCropFrame(3);

    const auto f = newFrame();
    cv::Mat depth(40, 60, CV_32FC3, cv::Scalar(0, 0, 1.0));
    // This patch lies at distance 9, beyond the limit of 2.0 passed to mask(), while the rest of
    // the image lies at 1.
    depth(cv::Rect(10, 10, 5, 5)).setTo(cv::Scalar(0, 0, 9.0));
    f->depthData()->depthImg() = depth;
    f->colorData()->colorImg() = cv::Mat(40, 60, CV_8UC3, cv::Scalar::all(0));
    const cv::Mat m = f->mask(2.0);

    cv::Mat expected = KyrCore::length(depth, 2.0) | KyrCore::crop(depth.size(), 3) | KyrCore::circle(depth.size(), 30);
    ASSERT_EQ(m.size(), depth.size());
    EXPECT_EQ(cv::countNonZero(m != expected), 0);
    // The mask is built once and kept. A limit of 0.5 would put the points at distance 1 on the
    // other side, yet the same pixel buffer comes back.
    EXPECT_EQ(f->mask(0.5).data, m.data);
}

// The frame builds its undistorted image with its camera's maps and its
// pyramid with the default options (no pre-filter, contrast-limited equalisation).
TEST(Frame, UndistortedImageAndPyramidFromTheCamera)
{
    SmartPtr<KyrCamera> camera(new KyrCamera());
    camera->init();
    camera->width(320);
    camera->height(240);
    Vek_1_1::Mat4d<double> k = camera->intrinsic();
    k(0, 0) = 300.0;
    k(1, 1) = 300.0;
    k(0, 2) = 160.0;
    k(1, 2) = 120.0;
    camera->intrinsic(k);
    // A first coefficient other than zero makes the maps move pixels. With no distortion the
    // undistorted image would hardly differ from the plain grey one, and the test could not tell
    // them apart.
    ASSERT_TRUE(camera->distortion({0.1, 0.0, 0.0, 0.0, 0.0}));

    const auto f = newFrame();
    cv::Mat colour(240, 320, CV_8UC3);
    cv::randu(colour, cv::Scalar::all(0), cv::Scalar::all(255));
    f->colorData()->colorImg() = colour;
    // Without a camera the call leaves both results empty, and it must not stop the later call
    // with a camera from filling them.
    f->calcUndistImage(nullptr);
    EXPECT_TRUE(f->undistGreyImg().empty());
    EXPECT_TRUE(f->undistTrackingPyramid().empty());

    f->calcUndistImage(camera.get());
    cv::Mat grey, map1, map2, expected, equalised;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    camera->getUndistortMaps(map1, map2);
    // Interpolation and border must be the same as in the frame's own remap, because the
    // comparison below allows no difference in any pixel.
    cv::remap(grey, expected, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    ASSERT_EQ(f->undistGreyImg().size(), expected.size());
    EXPECT_EQ(cv::norm(f->undistGreyImg(), expected, cv::NORM_INF), 0.0);

    EdgeDetection::clahe(expected, equalised);
    EXPECT_EQ(f->undistTrackingPyramid().size(), 8u);  // levels 0 to 3, each with derivatives
    EXPECT_EQ(cv::norm(f->undistEnhancedImg(), equalised, cv::NORM_INF), 0.0);
    EXPECT_EQ(f->undistEnhancedGradient().type(), CV_16SC2);
}

// The frame's own table first, the scan object's for the other names.
TEST(Frame, AttributeTableWithItsBaseFallback)
{
    const auto f = newFrame();
    struct Row {
        const wchar_t* name;
        std::uint32_t token, type, flags;
    };
    for (const Row& r : {Row{L"id", 27, 46, 16}, Row{L"index", 28, 6, 16}, Row{L"accuracy", 29, 9, 16},
                         Row{L"timestamp", 30, 8, 32}, Row{L"ObjectHideType", 31, 0, 16}, Row{L"flags", 32, 6, 16},
                         Row{L"scanColor", 33, 5, 16}, Row{L"trafo", 5, 25, 0}, Row{L"recordingTime", 19, 9, 0}}) {
        SCOPED_TRACE(Vek_1_1::String(r.name).stringAnsi());
        EXPECT_EQ(f->getAttrToken(Vek_1_1::String(r.name)), r.token);
        EXPECT_EQ(f->getAttrName(r.token), Vek_1_1::String(r.name));
        const AttrDefinition* d = f->getAttrDefinition(r.token);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type, r.type);
        EXPECT_EQ(d->flags, r.flags);
    }
    EXPECT_EQ(f->getAttrToken(Vek_1_1::String(L"nothing")), KeyTable::kMissing);
    // The frame's own tokens run from 27 to 33 and the two inherited names in the table have lower
    // ones, so the last token is that of scanColor.
    EXPECT_EQ(f->getLastAttrToken(), 33u);
}
