/*
 * Checks the colour, shape and size of drawn feature markers. The colour rules are tested directly
 * on featureColor, while the rest is judged from pixels: OneFeature builds a small sequence around
 * a feature at (50, 50), its draw() paints onto a fresh black image and inkBox() measures the
 * result. The options are shared through PluginServices::opts(), so a block that turns one on
 * turns it off again before the next block draws.
 */
#include "src/DataStructures/FeatureDrawing.h"

#include "tests/support/OptionsOnly.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

// Channel order is blue, green, red, as in the image, so kGreen can be compared with a pixel as
// Vec3b(122, 201, 67).
const cv::Scalar kGrey(128, 128, 128), kLightBlue(255, 176, 59), kBlue(255, 29, 37), kBrown(0, 80, 136),
    kGreen(122, 201, 67);

Tam::Feature featureWith(std::uint32_t flags)
{
    Tam::Feature f;
    f.init();
    f.flags(flags);
    return f;
}

// A sequence with one frame holding one feature at (50, 50) on a target of `age` in-use observations.
struct OneFeature {
    OneFeature(std::uint32_t featureFlags, std::uint32_t targetFlags, int age, std::uint32_t sequenceFlags)
    {
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        sequence->flags(sequenceFlags);
        // One feature per target and frame: the older observations get frames of their own.
        std::vector<SmartPtr<Tam::Frame>> older;
        // With age 0 this adds no frames, and the target then has no in-use observation unless the
        // drawn feature itself is in use.
        for (int k = 0; k < age; ++k) {
            older.emplace_back(new Tam::Frame());
            older.back()->init();
            sequence->add(older.back());
        }
        frame = SmartPtr<Tam::Frame>(new Tam::Frame());
        frame->init();
        frame->index(1);
        sequence->add(frame);
        SmartPtr<Tam::Target> t(new Tam::Target());
        t->init();
        t->flags(targetFlags);
        sequence->add(t);
        SmartPtr<Tam::Feature> f(new Tam::Feature());
        f->init();
        f->flags(featureFlags);
        f->position(Vek_1_1::SVec2d<double>(50, 50));
        sequence->add(f, frame, t);
        // A drawn feature with bit 0x1 counts towards the age itself, so one older observation
        // fewer is added. Flags 0x3 and age 20 give 19 older features plus the drawn one, and
        // older[0] stays without a feature. Flags 0x2 would give all 20 older ones.
        for (int k = (featureFlags & 0x1) ? 1 : 0; k < age; ++k) {
            SmartPtr<Tam::Feature> o(new Tam::Feature());
            o->init();
            o->flags(0x1);
            sequence->add(o, older[static_cast<std::size_t>(k)], t);
        }
    }
    cv::Mat draw(double scale)
    {
        // A new black image for each call: any pixel that is not black was drawn by this call, and
        // two draws with different options don't mix.
        cv::Mat img(100, 100, CV_8UC3, cv::Scalar::all(0));
        RenderTools::drawFeatures(img, sequence.get(), frame.get(), scale);
        return img;
    }
    SmartPtr<Tam::Sequence> sequence;
    SmartPtr<Tam::Frame> frame;
};

// The smallest box around all pixels that are not black. An image with nothing drawn gives an
// empty box, so area 0 means that the feature was hidden.
cv::Rect inkBox(const cv::Mat& image)
{
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    return cv::boundingRect(grey);
}

} // namespace

TEST(FeatureDrawing, ColourRulesInOrder)
{
    struct Case {
        std::uint32_t flags;
        int age;
        bool sequence3d;
        cv::Scalar colour;
        const char* what;
    };
    // The order of the rules shows where two could apply: flags 0x1 at age 0 stay grey before 3-D,
    // while flags 0x0 at age 0 are light blue. With the limit of 3.0 passed below, an age of
    // exactly 3 already counts as old enough.
    const Case cases[] = {
        {0x1, 1, false, kGrey, "young, in use, sequence not 3-D"},
        {0x1, 0, false, kGrey, "rule 1 before age 0"},
        {0x3, 0, true, kLightBlue, "age 0"},
        {0x0, 0, false, kLightBlue, "age 0 whatever the flags"},
        {0x2, 5, true, kBlue, "not in use"},
        {0x1, 5, true, kBrown, "not used by the pose"},
        {0x3, 5, true, kGreen, "used by the pose"},
        {0x3, 3, false, kGreen, "old enough before 3-D"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderTools::featureColor(featureWith(c.flags), c.age, 3.0, c.sequence3d), c.colour) << c.what;
}

TEST(FeatureDrawing, ShapeAndSizeFollowFlagsAgeAndScale)
{
    tracking_test::OptionsOnly services;
    // A 3-D sequence: radius round(min(age, 20) / 4 * scale * 2).
    {
        OneFeature f(0x3, 0x1, 20, 0x1);
        const cv::Rect box = inkBox(f.draw(1.0));
        // min(20, 20) / 4 * 1 * 2 is 10. The arms reach from 40 to 60, and the thickness adds a
        // pixel on each side: 39 to 61, which is 23 pixels.
        EXPECT_EQ(box, cv::Rect(39, 39, 23, 23)) << "radius 10, a cross of thickness 2";
    }
    {
        OneFeature f(0x3, 0x1, 20, 0x1);
        // 20 / 4 * 0.25 * 2 is 2.5, which rounds to the even 2. The width of 5 leaves no room for
        // an extra pixel of thickness.
        EXPECT_EQ(inkBox(f.draw(0.25)).width, 2 * 2 + 1) << "radius round(2.5) = 2 at scale 0.25";
    }
    {
        // Target flags 0x0 lack the bit 0x1 that the visible cases set, and the sequence flag 0x1
        // makes the sequence 3-D.
        OneFeature f(0x1, 0x0, 5, 0x1);
        EXPECT_EQ(inkBox(f.draw(1.0)).area(), 0) << "no 3-D target on a 3-D sequence is hidden";
        setOptionByName<bool>(*PluginServices::opts(), Vek_1_1::String(L"ShowAllFeatures"), true);
        EXPECT_GT(inkBox(f.draw(1.0)).area(), 0) << "shown with \"ShowAllFeatures\"";
        setOptionByName<bool>(*PluginServices::opts(), Vek_1_1::String(L"ShowAllFeatures"), false);
    }
    {
        // Target bit 0x40 turns the cross into a circle. Age 8 gives 8 / 4 * 1 * 2 = 4 as radius,
        // so the ring passes through row 46, column 50, four pixels above the centre.
        OneFeature f(0x3, 0x41, 8, 0x1);
        setOptionByName<bool>(*PluginServices::opts(), Vek_1_1::String(L"ShowAllFeatures"), true);
        const cv::Mat img = f.draw(1.0);
        EXPECT_EQ(img.at<cv::Vec3b>(50, 50), cv::Vec3b(0, 0, 0)) << "a circle leaves its centre";
        EXPECT_EQ(img.at<cv::Vec3b>(46, 50), cv::Vec3b(122, 201, 67)) << "radius 4 in green";
        setOptionByName<bool>(*PluginServices::opts(), Vek_1_1::String(L"ShowAllFeatures"), false);
    }
    {
        OneFeature f(0x3, 0x1, 8, 0x0);
        setOptionByName<bool>(*PluginServices::opts(), Vek_1_1::String(L"ShowTargetIds"), true);
        const cv::Mat img = f.draw(1.0);
        // x plus width is the column just past the last ink. The marker is centred on column 50,
        // so ink beyond 60 is taken as the label.
        EXPECT_GT(inkBox(img).x + inkBox(img).width, 60) << "the label runs right of the marker";
        setOptionByName<bool>(*PluginServices::opts(), Vek_1_1::String(L"ShowTargetIds"), false);
    }
    cv::Mat img(10, 10, CV_8UC3, cv::Scalar::all(0));
    // Without a sequence and a frame the call must return with the image untouched.
    RenderTools::drawFeatures(img, nullptr, nullptr, 1.0);
    EXPECT_EQ(inkBox(img).area(), 0);
}
