// The ring-marker code scheme, and rendered markers read back the way the
// scheme's header tells a detector to read them.
#include "sim/world/RingMarker.h"

#include "sim/world/GroundTruth.h"
#include "tests/support/SimWorldFixture.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace {

// std::rotl turns within the width of its argument's type, so the 16-bit type is what brings bit
// 15 back round to bit 0.
std::uint16_t rotl(std::uint16_t w, int k) { return static_cast<std::uint16_t>(std::rotl(w, k)); }

double sample(const cv::Mat& grey, cv::Point2d p)
{
    cv::Mat patch;
    // A 1x1 patch centred on p gives the bilinearly interpolated grey value at a sub-pixel
    // position; the float output keeps its fraction.
    cv::getRectSubPix(grey, cv::Size(1, 1), cv::Point2f(p), patch, CV_32F);
    return patch.at<float>(0, 0);
}

// Steps 2-4 of the reading: sample the code ring through the dot's ellipse.
std::optional<int> readCode(const cv::Mat& grey, const cv::RotatedRect& dot)
{
    using G = sim::RingMarkerGeometry;
    const double t = dot.angle * std::numbers::pi / 180.0;
    // A maps the unit circle onto the dot's image ellipse, so radii below are in dot radii. With a
    // 20 by 10 pixel dot at angle 0, radius 2 at phi 0 lands 20 pixels right of the centre and at
    // phi 90 degrees 10 pixels below it.
    const cv::Matx22d A = cv::Matx22d(std::cos(t), -std::sin(t), std::sin(t), std::cos(t)) *
                          cv::Matx22d(dot.size.width / 2.0, 0, 0, dot.size.height / 2.0);
    const cv::Point2d c(dot.center);
    const auto at = [&](double radius, double phi) {
        const cv::Vec2d v = A * cv::Vec2d(std::cos(phi), std::sin(phi)) * radius;
        return sample(grey, c + cv::Point2d(v[0], v[1]));
    };
    // The threshold comes from the marker itself: the mean of 32 samples inside the dot and the
    // mean of 32 in the white gap around it. Means of 30 and 190 would put it at 110.
    double dark = 0, light = 0;
    for (int k = 0; k < 32; ++k) {
        dark += at(0.4, k * std::numbers::pi / 16) / 32;
        light += at(1.3, k * std::numbers::pi / 16) / 32;
    }
    const double threshold = (dark + light) / 2, sector = 2 * std::numbers::pi / G::kSectors;
    double bestScore = -1;
    std::uint16_t word = 0;
    // Where the sectors start in the image is unknown, so eight offsets of an eighth of a sector
    // (about 2.8 degrees) are tried. One sector's span is enough, since a whole-sector turn only
    // rotates the word and decodeRingWord accepts every rotation. The score is highest where the
    // samples lie farthest from the threshold, away from sector borders.
    for (int phase = 0; phase < 8; ++phase) {
        double score = 0;
        std::uint16_t w = 0;
        for (int k = 0; k < G::kSectors; ++k) {
            const double v = at(G::kReadRadius, (k + phase / 8.0) * sector);
            score += std::abs(v - threshold);
            // Dark reads as 1, and the first sector sampled ends up in bit 15, the same order
            // ringMarkerInk uses.
            w = static_cast<std::uint16_t>((w << 1) | (v < threshold ? 1 : 0));
        }
        if (score > bestScore) {
            bestScore = score;
            word = w;
        }
    }
    return sim::decodeRingWord(word);
}

} // namespace

TEST(RingCode, ValidCodesAndTheirRotations)
{
    const std::vector<int>& codes = sim::validRingCodes();
    // Fatal on failure, because codes[123] is indexed below.
    ASSERT_GT(codes.size(), 1000u);
    EXPECT_GE(codes.front(), sim::kMinRingCode);
    // Every rotation of a valid code reads as the code.
    for (int code : {codes.front(), codes[123], codes.back()})
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(sim::decodeRingWord(rotl(static_cast<std::uint16_t>(code), k)), code) << code << " " << k;
    struct Case {
        int code;
        bool valid;
        const char* why;
    };
    const Case cases[] = {
        {999, false, "below 1000"},
        {1000, false, "0000001111101000 rotates to 125: not its own smallest rotation"},
        {0x0F0F, false, "periodic: turned by 8 sectors it is the same"},
        {0x07FF, false, "eleven set bits: odd parity"},
        {0x0000, false, "no ring at all"},
        {0x10000, false, "more than 16 bits"},
        {codes.front(), true, "the smallest valid code"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::isValidRingCode(c.code), c.valid) << c.code << ": " << c.why;
    // 0x5555 has eight set bits, so its parity is even and the repeat every two sectors must rule
    // it out.
    EXPECT_FALSE(sim::decodeRingWord(0x5555)); // periodic
    EXPECT_FALSE(sim::decodeRingWord(0x0001)); // odd parity
}

TEST(RingCode, InkOfTheRingsAndSectors)
{
    const int code = sim::validRingCodes()[7];
    using G = sim::RingMarkerGeometry;
    EXPECT_TRUE(sim::ringMarkerInk(code, 0, 0));
    EXPECT_TRUE(sim::ringMarkerInk(code, 0.99, 0));
    EXPECT_FALSE(sim::ringMarkerInk(code, 1.3, 0));
    EXPECT_FALSE(sim::ringMarkerInk(code, 2.9, 0));
    EXPECT_FALSE(sim::ringMarkerInk(code, 0, 5.0));
    // Sector k at angle (k + 0.5) * 22.5 degrees holds bit 15 - k.
    for (int k = 0; k < G::kSectors; ++k) {
        // The half sector aims at the middle of each sector: 11.25 degrees for bit 15, 348.75
        // degrees for bit 0.
        const double a = (k + 0.5) * 2 * std::numbers::pi / G::kSectors;
        EXPECT_EQ(sim::ringMarkerInk(code, G::kReadRadius * std::cos(a), G::kReadRadius * std::sin(a)),
                  ((code >> (15 - k)) & 1) == 1)
            << k;
    }
    EXPECT_THROW(sim::ringMarkerInk(999, 0, 0), std::invalid_argument);
}

class RenderedMarkers : public SimWorldTest {};

TEST_F(RenderedMarkers, ReadBackFromTheColourImageAlongThePath)
{
    // Every complete marker view of the path's frames, its dot's ellipse taken from the truth.
    int read = 0, seen = 0;
    for (int frame = 0; frame < SimWorld::kPathFrames; frame += 20) {
        const sim::Pose pose = world.pose(frame);
        const auto views = sim::visibleMarkers(world.scene, world.colour.camera(), pose);
        if (views.empty())
            continue;
        const cv::Mat grey = SimWorld::grey(world.colour.render(world.scene, pose, {}).image);
        for (const sim::MarkerView& v : views) {
            // At a width of 8 pixels the dot's radius is 4, so along that axis the gap sample at
            // 1.3 radii lies only 1.2 pixels outside the dot's edge.
            if (!v.complete || v.dot.size.width < 8)
                continue;
            ++seen;
            const std::optional<int> code = readCode(grey, v.dot);
            // An empty result compares unequal to the code, so an unreadable marker counts as seen
            // but not read.
            read += code == v.code;
            EXPECT_EQ(code, v.code) << "frame " << frame << " marker " << v.marker;
        }
    }
    // Without this lower bound the test would pass when no view got through the filters above.
    EXPECT_GT(seen, 15);
    RecordProperty("markers_read", read);
    RecordProperty("markers_seen", seen);
}
