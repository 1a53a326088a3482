/*
 * Checks the small helpers with fixed values, and the packing of normals also with random
 * directions and all 65536 codes. The helpers are called directly, so the tests share no state and
 * need no order.
 */
#include "src/Base/SharedHelpers.h"

#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST(SharedHelpers, FilterIOWarnings)
{
    for (int warn : {5, 12, 23, 24, 30, 31, 34, 42, 43, 50, 51, 52, 54, 57, 87, 122, 124, 162, 209, 216, 0x9805, 0x9807,
                     0x980E, 0x980F})
        EXPECT_EQ(filterIOWarnings(warn), 0) << warn;
    // 26, 27 and 0x9806 lie between filtered codes, so the filter must test single values and not
    // ranges.
    for (int keep : {0, 1, 18, 26, 27, 171, 0x9806}) EXPECT_EQ(filterIOWarnings(keep), keep) << keep;
}

TEST(SharedHelpers, PackNormalFixedCases)
{
    struct Case {
        double x, y, z;
        std::uint16_t code;
    };
    // The top three bits hold the signs of x, y and z. For 0.2, 0.3, 0.5, x and y times 126 are
    // cut to 25 and 37, and 25 * 128 + 37 = 3237. For x = 1 the 126 does not fit the upper six
    // bits, so the pair 126, 0 is stored mirrored as 1, 127, which is 255. Length does not matter,
    // and negative zero sets no sign.
    for (const Case& c : {Case{0, 0, 1, 0}, Case{0, 0, -1, 0x2000}, Case{0, 1, 0, 126}, Case{1, 0, 0, 255},
                          Case{-1, 0, 0, 0x8000 | 255}, Case{0, -2, 0, 0x4000 | 126}, Case{-1, -1, 0, 0xDFBF},
                          Case{0.2, 0.3, 0.5, 3237}, Case{0, 0, 0, 0}, Case{-0.0, 0, 1, 0}})
        EXPECT_EQ(packNormal16(c.x, c.y, c.z), c.code) << c.x << " " << c.y << " " << c.z;
    const auto x = unpackNormal16(255);
    EXPECT_DOUBLE_EQ(x.x, 1.0);
    EXPECT_DOUBLE_EQ(x.y, 0.0);
    EXPECT_DOUBLE_EQ(x.z, 0.0);
    EXPECT_DOUBLE_EQ(unpackNormal16(0).z, 1.0);
    EXPECT_THROW(packNormal16(NAN, 0, 1), std::invalid_argument);
    EXPECT_THROW(packNormal16(0, INFINITY, 1), std::invalid_argument);
}

TEST(SharedHelpers, PackNormalRandomDirectionsAndEveryCode)
{
    // A fixed seed gives the same directions on each run.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> n;
    double worst = 0;
    for (int i = 0; i < 100000; ++i) {
        double x = n(rng), y = n(rng), z = n(rng);
        const double len = std::sqrt(x * x + y * y + z * z);
        x /= len, y /= len, z /= len;
        const auto d = unpackNormal16(packNormal16(x, y, z));
        // Rounding can lift the product above 1, where acos gives NaN; std::max would then keep
        // the old worst and hide the sample.
        worst = std::max(worst, std::acos(std::clamp(d.x * x + d.y * y + d.z * z, -1.0, 1.0)));
        EXPECT_NEAR(d.length(), 1.0, 1e-12);
    }
    // Truncation moves a and b by < 1 step and the implied third by < 2 on a
    // vector of length >= 126/sqrt(3): at most sqrt(6)/72.7 = 0.0337 rad.
    EXPECT_LT(worst, 0.0337);
    // The counter is wider than 16 bits, or it would wrap and never end the loop.
    for (unsigned code = 0; code < 0x10000; ++code) ASSERT_NEAR(unpackNormal16(static_cast<std::uint16_t>(code)).length(), 1.0, 1e-12);
}

TEST(SharedHelpers, IdentityGeometryAndClassCast)
{
    const auto& id = identityMatrix4d();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(id(r, c), r == c ? 1.0 : 0.0);
    EXPECT_EQ(&id, &identityMatrix4d());

    using namespace Kyr::Edges;
    // The short way round the period: 0.1 on either side of its end.
    EXPECT_NEAR(periodicDistance(0.1, M_PI - 0.1, M_PI), 0.2, 1e-12);
    EXPECT_NEAR(positiveModulo(-1.0, 3.0), 2.0, 1e-12);
    struct Region {
        double x, y;
        unsigned code;
    };
    // Left adds 1, right 2, below 4 and above 8, so (-1, 11) gives 9. Points on the border count
    // as inside.
    for (const Region& r : {Region{5, 5, 0}, Region{-1, 5, 1}, Region{11, 5, 2}, Region{5, -1, 4}, Region{-1, -1, 5},
                            Region{11, -1, 6}, Region{5, 11, 8}, Region{-1, 11, 9}, Region{11, 11, 10}, Region{0, 10, 0}})
        EXPECT_EQ(clipRegionCode(0, 10, 0, 10, r.x, r.y), r.code) << r.x << "," << r.y;

    using namespace Tamv6m2p4i30t0;
    Vek_1_1::SmartPtr<Transform> t(new Transform());
    t->init();
    const auto before = t->refCount();
    EXPECT_TRUE(classCast<Object>(t.get()));
    EXPECT_FALSE(classCast<Point3d>(t.get()));
    EXPECT_FALSE(classCast<Object>(static_cast<Vek_1_1::BaseNode*>(nullptr)));
    EXPECT_EQ(t->refCount(), before);
}

TEST(SharedHelpers, BoundingBoxGrowsPointByPoint)
{
    BoundingBox box = emptyBoundingBox();
    extendBoundingBox(box, {1, 2, 3});
    // Minimum corner first, then maximum; the first point sets both.
    EXPECT_EQ(box, (BoundingBox{1, 2, 3, 1, 2, 3}));
    extendBoundingBox(box, {0, 5, 3});
    EXPECT_EQ(box, (BoundingBox{0, 2, 3, 1, 5, 3}));
    extendBoundingBox(box, {0.5, 3, -1});
    EXPECT_EQ(box, (BoundingBox{0, 2, -1, 1, 5, 3}));
    // A coordinate that is not a number replaces the minimum's.
    extendBoundingBox(box, {NAN, 4, 2});
    EXPECT_TRUE(std::isnan(box[0]));
    EXPECT_EQ(box[3], 1.0);
    // Only a minimum corner of maxVector marks the box empty.
    BoundingBox half = emptyBoundingBox();
    half[1] = 0.0;
    extendBoundingBox(half, {1, 2, 3});
    EXPECT_EQ(half[1], 0.0);
    EXPECT_EQ(half[4], 2.0);
}

TEST(SharedHelpers, MeanOfPoints)
{
    EXPECT_EQ(meanOfPoints({}), Vek_1_1::Vec3d<double>(0, 0, 0));
    EXPECT_EQ(meanOfPoints({{1, 2, 3}}), Vek_1_1::Vec3d<double>(1, 2, 3));
    // The sums are 4, 12 and 4, divided by 4 points.
    const auto m = meanOfPoints({{1, 0, -3}, {2, 4, 3}, {3, 8, 0}, {-2, 0, 4}});
    EXPECT_DOUBLE_EQ(m.x, 1.0);
    EXPECT_DOUBLE_EQ(m.y, 3.0);
    EXPECT_DOUBLE_EQ(m.z, 1.0);
}
