// The re-colouring functor: the sequence of the first listed object is
// coloured whole, an empty list or an object outside any sequence leaves
// everything as it was, and the step leaves no history or state behind.
#include "tests/support/ColorizerFixture.h"

#include "src/Processing/ProcessingSteps.h"

#include <algorithm>
#include <tuple>

using namespace colorizer_test;

namespace {

// Points of the plane z = 1 that the virtual camera at the origin sees in the pixel box.
std::vector<cv::Vec3d> planeSeen(int u0, int u1, int v0, int v1)
{
    std::vector<cv::Vec3d> points;
    for (int v = v0; v < v1; v += 4)
        for (int u = u0; u < u1; u += 4) points.emplace_back((u - 640) / 1000.0, (v - 512) / 1000.0, 1.0);
    return points;
}

std::vector<std::tuple<int, int, int>> coloursOf(const Tam::Frame& frame)
{
    std::vector<std::tuple<int, int, int>> out;
    for (const Tam::ScanPoint& p : records(frame)) out.emplace_back(p.r, p.g, p.b);
    return out;
}

} // namespace

TEST_F(ColorizerFixture, ColorizeAllByFramesColoursTheSequenceOfTheFirstObject)
{
    // Two frames at one pose: one images the scene in one colour, the other's
    // scan is the same plane. Only the second is listed.
    const SmartPtr<Tam::Frame> first = addFrame(Pose{}, colourImage({40, 80, 120}), planeSeen(500, 780, 400, 620));
    const SmartPtr<Tam::Frame> second = addFrame(Pose{}, colourImage({40, 80, 120}), planeSeen(520, 760, 420, 600));
    SmartPtr<Tam::PtSetObject> outside = render_test::scanObject(
        1, 1, [](int, int) { return cv::Vec3d(0, 0, 1); }, [](int, int) { return cv::Vec3b(7, 8, 9); });
    folder->addChild(outside, Tam::ChildFlag::Quiet);
    const auto before = std::make_pair(coloursOf(*first), coloursOf(*second));
    const std::uint32_t state = sequence->processState();

    struct Case {
        const char* name;
        std::vector<SmartPtr<Tam::Object>> objects;
    };
    const Case untouched[] = {{"an empty list", {}},
                              {"an object outside any sequence", {SmartPtr<Tam::Object>(outside.get())}}};
    for (const Case& c : untouched) {
        SCOPED_TRACE(c.name);
        Tam::ColorizeAllByFrames(c.objects).call();
        EXPECT_EQ(std::make_pair(coloursOf(*first), coloursOf(*second)), before);
        EXPECT_EQ(logged(L" start colorization"), 0);
    }

    Tam::ColorizeAllByFrames({SmartPtr<Tam::Object>(second.get())}).call();
    for (const SmartPtr<Tam::Frame>& frame : {first, second}) {
        const auto colours = coloursOf(*frame);
        ASSERT_FALSE(colours.empty());
        EXPECT_EQ(std::count(colours.begin(), colours.end(), std::make_tuple(120, 80, 40)),
                  static_cast<std::ptrdiff_t>(colours.size()))
            << "frame " << frame->index() << ", listed or not, takes the image's colour";
    }
    EXPECT_EQ(logged(L" start colorization from 1 frames"), 1);
    EXPECT_EQ(sequence->processState(), state);
}
