// The paced path: at rest on its start until paced, continuous through pace
// changes, at rest on its end after it.
#include "sim/scanner/PacedPath.h"
#include "sim/scanner/ScanTrajectory.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Compares the two centres only; rotation does not enter.
double distance(const KyrSim::ScannerPose& a, const KyrSim::ScannerPose& b) { return (a.centre() - b.centre()).norm(); }

TEST(PacedPath, RestsUntilPacedFollowsThePaceAndStopsAtTheEnd)
{
    KyrSim::ScanPathConfig config;
    config.frames = 80; // 10 s of path
    const auto path = std::make_shared<KyrSim::ScanTrajectory>(config);
    KyrSim::PacedPath paced(path, 10.0);

    // A speed is path seconds per second and holds until the next step; the -1.0 leaves the path
    // standing at 4.0, not running back.
    struct Step {
        double at, speed;
    } steps[] = {{5.0, 0.5}, {9.0, 2.0}, {10.0, -1.0}, {12.0, 1.0}};
    // 0.5 over 5 to 9 s gives 2.0, then 2.0 for one second gives 4.0; from 12 s at 1.0 the sum
    // would reach 22 by 30 s, but stops at 10.0.
    struct Check {
        double at, pathSeconds;
    } checks[] = {{0.0, 0.0}, {5.0, 0.0}, {7.0, 1.0}, {9.0, 2.0}, {9.5, 3.0}, {10.0, 4.0}, {11.0, 4.0}, {14.0, 6.0}, {30.0, 10.0}};
    std::size_t next = 0;
    for (const Check& c : checks) {
        // Steps due at the check's own time go in first, so the check at 9 s shows that a new pace
        // causes no jump.
        while (next < std::size(steps) && steps[next].at <= c.at) {
            paced.setPace(steps[next].at, steps[next].speed);
            ++next;
        }
        EXPECT_NEAR(paced.pathSeconds(c.at), c.pathSeconds, 1e-12) << c.at;
        EXPECT_LT(distance(paced.pose(c.at), path->pose(c.pathSeconds)), 1e-12) << c.at;
    }
}

TEST(PacedPath, NeedsAPathAndAnEnd)
{
    EXPECT_THROW(KyrSim::PacedPath(nullptr, 1.0), std::invalid_argument);
    const auto path = std::make_shared<KyrSim::ScanTrajectory>();
    EXPECT_THROW(KyrSim::PacedPath(path, -1.0), std::invalid_argument);
}

} // namespace
