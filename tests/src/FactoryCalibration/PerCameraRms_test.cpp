// The factory record's largest RMS, which the single-board verdict compares
// with its limits: a value that is not a number (a measure over no
// observation) must never pass as good.
#include "src/FactoryCalibration/PerCameraRms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FactoryRmsValues, TheLargestValueCountsANotANumberAsInfinite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        FactoryCalib::RmsValues values;
        double largest;
    };
    const Case cases[] = {
        {{0.05, 0.04, 0.1, 0.06}, 0.1},
        {{0.2, 0.04, 0.1, 0.06}, 0.2},
        {{0.0, 0.0, 0.0, 0.0}, 0.0},
        {{nan, 0.0, 0.0, 0.0}, inf},
        {{0.05, 0.04, 0.1, nan}, inf},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.values.largest(), c.largest) << c.values.overallRms << " " << c.values.colorRms;
}

} // namespace
