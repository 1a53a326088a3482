// The stray-point filters: the window filter's neighbour count, the
// sequence filter's distance-scaled radii and keep-best groups, the pairing
// of collected rows with the points deleted, the window selection and the
// queueing rule, and the score on surfaces of the simulated world seen from
// 1.0, 1.1 and 2.0 m with injected stray points.
#include "tests/support/FrameScanFixture.h"

#include "src/ScanPoints/PointTree.h"
#include "src/ScanPoints/StrayPointFilter.h"

#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Frames.h"
#include "TamLib/ScanDataXYZ.h"
#include "sim/world/Scene.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <random>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using namespace scanpoints_test;

namespace {

// `n` points (at most 8) around `centre`, each at most `spread` / 2 from it
// in its own direction, so that any two lie within `spread`.
std::vector<cv::Vec3d> cluster(const cv::Vec3d& centre, int n, double spread)
{
    static const cv::Vec3d directions[] = {{1, 0, 0}, {-0.5, 0.8, 0.2}, {-0.4, -0.7, 0.5}, {0.1, 0.2, -1},
                                           {0.6, 0.6, 0.5}, {-0.7, 0.1, -0.6}, {0.3, -0.8, -0.4}, {-0.2, 0.4, 0.9}};
    std::vector<cv::Vec3d> out;
    for (int i = 0; i < n; ++i) out.push_back(centre + cv::normalize(directions[i]) * (spread / 2));
    return out;
}

} // namespace

TEST_F(FrameScanTest, WindowFilterDeletesClustersBelowTheNeighbourCount)
{
    // Clusters far apart, each point within 0.015 of the rest of its cluster.
    struct Case {
        int clusterSize;
        int number;  // "StrayPointNumber"
        bool kept;
    } cases[] = {
        {1, 3, false}, {3, 3, false}, {4, 3, true}, {6, 3, true},
        {2, 1, true},  {1, 0, true},  {4, 4, false}, {5, 4, true},
        {8, 1000, false},  // a count the result buffer cannot hold: nothing passes
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<cv::Vec3d> world;
        for (int k = 0; k < 3; ++k)
            for (const cv::Vec3d& p : cluster({0.5 * k, 0, 1}, c.clusterSize, 0.012)) world.push_back(p);
        const SmartPtr<Frame> f = addFrame(1, worldToCamera({0, 0, 0}), world);
        const StrayFilterResult r = filterStrayPointsWindow({f}, {0.015, c.number});
        SCOPED_TRACE(testing::Message() << "cluster " << c.clusterSize << " number " << c.number);
        EXPECT_EQ(r.collected, 3 * c.clusterSize);
        EXPECT_EQ(f->getScanDataInterf()->rows(), c.kept ? 3 * c.clusterSize : 0);
        EXPECT_EQ(r.deleted, c.kept ? 0 : 3 * c.clusterSize);
    }
}

TEST(WindowMarking, TheParallelMarksAreTheSerialOnesRowForRow)
{
    // A wavy sheet dense enough to pass, sparse points around it that fail,
    // and points at the edge of passing, in shuffled order so that rows
    // confirm rows of other blocks. Some rows arrive confirmed or invalid.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int n = 60000;
    cv::Mat positions(n, 3, CV_32F);
    for (int i = 0; i < n; ++i) {
        const float x = unit(rng) * 0.6f, y = unit(rng) * 0.6f;
        const float kind = unit(rng);
        const float z = kind < 0.8f   ? 0.02f * std::sin(20.0f * x)
                        : kind < 0.9f ? 0.05f + 0.3f * unit(rng)
                                      : 0.012f * unit(rng);
        positions.at<cv::Vec3f>(i) = {x, y, z};
    }
    cv::Mat start(n, 1, CV_8U, cv::Scalar(0));
    for (int i = 0; i < n; i += 997) start.at<std::uint8_t>(i) = StrayFlag::Confirmed;
    for (int i = 5; i < n; i += 1009) start.at<std::uint8_t>(i) = StrayFlag::Invalid;
    const PointTree tree(positions);
    for (const int number : {3, 8}) {
        const WindowFilterSettings settings{0.008, number};
        cv::Mat serial = start.clone();
        const int invalid = markWindowStrays(tree, positions, serial, settings, 0);
        EXPECT_GT(invalid, n / 20) << "number " << number;
        EXPECT_GT(cv::countNonZero(serial & StrayFlag::Confirmed), n / 2);
        for (const int block : {1, 97, 4096, kWindowParallelBlock}) {
            cv::Mat parallel = start.clone();
            EXPECT_EQ(markWindowStrays(tree, positions, parallel, settings, block), invalid)
                << "number " << number << " block " << block;
            EXPECT_EQ(cv::countNonZero(parallel != serial), 0) << "number " << number << " block " << block;
        }
    }
}

TEST_F(FrameScanTest, WindowFilterComparesFramesInOneCoordinateSystem)
{
    // Two frames at different poses see the same two points of a pair: alone
    // each pair fails the count of 3, together (4 points) they pass. In the
    // frames' own coordinates the pairs would lie far apart.
    const std::vector<cv::Vec3d> pair = cluster({0.2, 0.1, 1.0}, 2, 0.004);
    const std::vector<cv::Vec3d> other = cluster({0.2, 0.1, 1.006}, 2, 0.004);
    const SmartPtr<Frame> a = addFrame(1, worldToCamera({0, 0, 0}), pair);
    const SmartPtr<Frame> b = addFrame(2, worldToCamera({0.5, 0.2, -0.3}, 0.4), other);
    const StrayFilterResult r = filterStrayPointsWindow({a, b}, {0.015, 3});
    EXPECT_EQ(r.deleted, 0);
    EXPECT_EQ(a->getScanDataInterf()->rows(), 2);
    EXPECT_EQ(b->getScanDataInterf()->rows(), 2);
}

TEST_F(FrameScanTest, DeletionPairsRowsPerFrame)
{
    // Frame a: a kept cluster, then a lone point; frame b: a lone point, then
    // a kept cluster. Each frame loses exactly its own lone point, also when a
    // frame without scan data sits between them.
    std::vector<cv::Vec3d> wa = cluster({0, 0, 1}, 5, 0.01);
    wa.push_back({0.3, 0, 1});
    std::vector<cv::Vec3d> wb{{-0.3, 0, 1}};
    for (const cv::Vec3d& p : cluster({0.1, 0.2, 1}, 5, 0.01)) wb.push_back(p);
    const SmartPtr<Frame> a = addFrame(1, worldToCamera({0, 0, 0}), wa);
    SmartPtr<Frame> empty(new Frame());
    empty->init();
    empty->index(2);
    empty->flags(kDense);
    sequence->add(empty);
    const SmartPtr<Frame> b = addFrame(3, worldToCamera({0.1, 0, 0}), wb);
    const StrayFilterResult r = filterStrayPointsWindow({a, empty, b}, {0.015, 3});
    EXPECT_EQ(r.collected, 12);
    EXPECT_EQ(r.deleted, 2);
    EXPECT_EQ(keptIds(*a), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(keptIds(*b), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(FrameScanTest, FramesWithoutScanBitsOrPointsAreLeftAlone)
{
    const SmartPtr<Frame> noBits = addFrame(1, worldToCamera({0, 0, 0}), {{0, 0, 1}}, 0x1);
    EXPECT_EQ(filterStrayPointsWindow({noBits}).collected, 0);
    EXPECT_EQ(doFilterStrayPoints(sequence).collected, 0);
    EXPECT_EQ(noBits->getScanDataInterf()->rows(), 1);
    EXPECT_EQ(doFilterStrayPoints(SmartPtr<Sequence>()).collected, 0);
    const SmartPtr<Frame> none = addFrame(2, worldToCamera({0, 0, 0}), {});
    EXPECT_EQ(doFilterStrayPoints(sequence).collected, 0);
}

TEST_F(FrameScanTest, SequenceFilterRadiusGrowsWithDistance)
{
    // Two points 0.008 apart with a count of 1: within the stray radius
    // max(0.005, 0.005 * d) only from 1.6 m on.
    struct Case {
        double distance;
        bool kept;
    } cases[] = {{0.5, false}, {1.0, false}, {1.5, false}, {1.7, true}, {2.0, true}};
    for (const Case& c : cases) {
        SetUp();
        const SmartPtr<Frame> f =
            addFrame(1, worldToCamera({0, 0, 0}), {{0, 0, c.distance}, {0.008, 0, c.distance}});
        SequenceFilterSettings s;
        s.number = 1;
        doFilterStrayPoints(sequence, s);
        SCOPED_TRACE(testing::Message() << "at " << c.distance << " m");
        EXPECT_EQ(f->getScanDataInterf()->rows(), c.kept ? 2 : 0);
    }
}

TEST_F(FrameScanTest, SequenceFilterCountAtTheBufferLimitRemovesEverything)
{
    std::vector<cv::Vec3d> grid;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) grid.push_back({0.001 * i, 0.001 * j, 1.0});
    const SmartPtr<Frame> f = addFrame(1, worldToCamera({0, 0, 0}), grid);
    SequenceFilterSettings s;
    s.number = 5000;
    EXPECT_EQ(doFilterStrayPoints(sequence, s).deleted, 400);
    EXPECT_EQ(f->getScanDataInterf()->rows(), 0);
}

namespace {

// A flat patch of points on the plane z = depth (world), spacing `step`, in x, y of [-half, half].
std::vector<cv::Vec3d> patch(double depth, double half, double step)
{
    std::vector<cv::Vec3d> out;
    for (double x = -half; x <= half + 1e-12; x += step)
        for (double y = -half; y <= half + 1e-12; y += step) out.push_back({x, y, depth});
    return out;
}

} // namespace

TEST_F(FrameScanTest, KeepBestKeepsNearViewsAndDropsTheSurplusOfFarOnes)
{
    // One wall seen from 1.0 m, 1.1 m and 2.0 m, each view's points spaced as
    // its distance scales them (2.5 mm at 1 m). 1.1^2 <= 1.15^2 * 1.0^2: both
    // near views stay; the far view's points where the near ones cover the
    // wall exceed the expected count and go.
    const SmartPtr<Frame> near = addFrame(1, worldToCamera({0, 0, 0}), patch(1.0, 0.02, 0.0025));
    const SmartPtr<Frame> mid = addFrame(2, worldToCamera({0, 0, -0.1}), patch(1.0, 0.02, 0.00275));
    const SmartPtr<Frame> far = addFrame(3, worldToCamera({0, 0, -1.0}), patch(1.0, 0.02, 0.005));
    const int nearCount = near->getScanDataInterf()->rows(), midCount = mid->getScanDataInterf()->rows();
    const int farCount = far->getScanDataInterf()->rows();
    const StrayFilterResult r = doFilterStrayPoints(sequence);
    EXPECT_EQ(near->getScanDataInterf()->rows(), nearCount);
    EXPECT_EQ(mid->getScanDataInterf()->rows(), midCount);
    EXPECT_LT(far->getScanDataInterf()->rows(), farCount / 10);
    EXPECT_EQ(r.deleted, farCount - far->getScanDataInterf()->rows());

    // A sparser near view (3.5 mm) and the far view: the near view's points
    // within the ray cylinder stay below the expected count, the far view keeps its points.
    SetUp();
    const SmartPtr<Frame> near2 = addFrame(1, worldToCamera({0, 0, 0}), patch(1.0, 0.02, 0.0035));
    const int near2Count = near2->getScanDataInterf()->rows();
    const SmartPtr<Frame> far2 = addFrame(3, worldToCamera({0, 0, -1.0}), patch(1.0, 0.02, 0.005));
    const int far2Count = far2->getScanDataInterf()->rows();
    doFilterStrayPoints(sequence);
    EXPECT_EQ(near2->getScanDataInterf()->rows(), near2Count);
    EXPECT_EQ(far2->getScanDataInterf()->rows(), far2Count);
}

TEST_F(FrameScanTest, AStopBeforeTheDeletionLeavesTheScansUnchanged)
{
    const SmartPtr<Frame> f = addFrame(1, worldToCamera({0, 0, 0}), {{0, 0, 1}, {0.3, 0, 1}});
    setProgressStatus(1);
    const StrayFilterResult r = doFilterStrayPoints(sequence);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.deleted, 0);
    EXPECT_EQ(f->getScanDataInterf()->rows(), 2);
}

TEST_F(FrameScanTest, WindowRunsTakeTheFramesBehindTheNewest)
{
    sequence->flags(Sequence::Started3D | Sequence::DepthDelivered | Sequence::Sparse3DChannel);
    std::vector<SmartPtr<Frame>> frames;
    for (std::uint32_t i = 1; i <= 40; ++i)
        frames.push_back(addFrame(i, worldToCamera({0, 0, 0}), {{0, 0, 1}}, i % 4 == 0 ? 0x1u : kDense | 0x1u));
    // 30 scan-carrying frames up to frame 40: skip the 10 newest, take the next 20.
    FilterStrayPoints run(sequence, frames[39], 20);
    const std::vector<SmartPtr<Frame>> w = run.window();
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(w.front()->index(), 26u);
    EXPECT_EQ(w.back()->index(), 1u);
    // Up to frame 30 there are only 23.
    EXPECT_TRUE(FilterStrayPoints(sequence, frames[29], 20).window().empty());
    // The end-of-recording run takes the newest 20.
    const std::vector<SmartPtr<Frame>> end = FilterStrayPoints(sequence, SmartPtr<Frame>(), 20).window();
    ASSERT_EQ(end.size(), 20u);
    EXPECT_EQ(end.front()->index(), 39u);
    EXPECT_TRUE(FilterStrayPoints(sequence, SmartPtr<Frame>(), 1).window().empty());
    // A run holds the sequence as a pending task for its life.
    EXPECT_EQ(sequence->pendingTasks(), 1);
    {
        FilterStrayPoints held(sequence, frames[0], 20);
        EXPECT_EQ(sequence->pendingTasks(), 2);
    }
    EXPECT_EQ(sequence->pendingTasks(), 1);
}

TEST_F(FrameScanTest, FrameRunsAreDueEveryHalfWindow)
{
    sequence->flags(Sequence::Started3D | Sequence::DepthDelivered | Sequence::Sparse3DChannel);
    SmartPtr<Frame> f(new Frame());
    f->init();
    f->flags(0x1);
    auto due = [&](std::uint32_t index, std::uint32_t window) {
        f->index(index);
        return FilterStrayPoints::queueForFrame(sequence, f, window);
    };
    due(0, 20);  // a lower index than any before starts a new recording
    std::vector<std::uint32_t> queued;
    for (std::uint32_t i = 1; i <= 35; ++i)
        if (due(i, 20)) queued.push_back(i);
    EXPECT_EQ(queued, (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_FALSE(due(5, 20));  // new recording: from 0 again
    EXPECT_TRUE(due(10, 20));
    EXPECT_FALSE(due(40, 1));
    EXPECT_FALSE(due(40, 0));
    f->flags(0);
    EXPECT_FALSE(due(40, 20));
    f->flags(0x1);
    sequence->flags(Sequence::Started3D | Sequence::DepthDelivered);
    EXPECT_FALSE(due(40, 20));
}

// --- score on the simulated world ------------------------------------------

namespace {

struct ViewPoints {
    std::vector<cv::Vec3d> world;
    std::vector<bool> stray;
};

// Rays of a camera at `centre` (looking along +z, turned by `yaw`) over a
// w x h grid of focal `focal` pixels; each hit is a surface point with depth
// noise, and one point in a hundred is a stray point between the scanner and
// the surface or behind it.
ViewPoints viewOf(const sim::Scene& scene, const cv::Vec3d& centre, double yaw, std::mt19937& rng)
{
    const int w = 240, h = 180;
    const double focal = 400.0;
    const cv::Matx33d toWorld(std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw));
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ViewPoints out;
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const cv::Vec3d dir = cv::normalize(toWorld * cv::Vec3d((u - w / 2) / focal, (v - h / 2) / focal, 1.0));
            const sim::Hit hit = scene.intersect(centre, dir);
            if (!hit.valid()) continue;
            const double d = hit.distance;
            if (unit(rng) < 0.01) {
                // Off the surface by 5 cm to 30 % of the distance, in front or behind.
                const double off = (0.05 + unit(rng) * 0.3 * d) * (unit(rng) < 0.7 ? -1.0 : 1.0);
                out.world.push_back(centre + dir * (d + off));
                out.stray.push_back(true);
            } else {
                out.world.push_back(hit.point + dir * (0.0002 * d * d * noise(rng)));
                out.stray.push_back(false);
            }
        }
    return out;
}

} // namespace

// The three views of the simulated world, their frames and, after a filter
// run, the shares it removed, scored against which points were injected.
class StrayFilterWorld : public FrameScanTest {
protected:
    void SetUp() override { build(); }

    // A new sequence with the frames of the three views.
    void build()
    {
        FrameScanTest::SetUp();
        scene = sim::Scene();
        seen.clear();
        frames.clear();
        // A wall with a box and a ball in front of it, seen from 1.0, 1.1 and 2.0 m.
        scene.addPlane({0, 0, 1.0}, {0, 0, -1}, 0.5);
        scene.addBox({0.15, 0.05, 0.9}, {0.08, 0.08, 0.1}, 0.5);
        scene.addSphere({-0.15, -0.05, 0.9}, 0.07, 0.5);
        std::mt19937 rng(7);
        const struct {
            cv::Vec3d centre;
            double yaw;
        } views[] = {{{0, 0, 0}, 0.0}, {{0.1, 0.02, -0.1}, -0.05}, {{-0.2, 0, -1.0}, 0.08}};
        std::uint32_t index = 1;
        for (const auto& v : views) {
            seen.push_back(viewOf(scene, v.centre, v.yaw, rng));
            frames.push_back(addFrame(index++, worldToCamera(v.centre, v.yaw), seen.back().world));
        }
    }

    struct Score {
        int stray = 0, strayRemoved = 0, truePoints = 0, trueRemoved = 0, trueLost = 0;
        std::vector<int> trueOfView, trueRemovedOfView;
        double strayShare() const { return double(strayRemoved) / stray; }
        double trueShare() const { return double(trueRemoved) / truePoints; }
        double lostShare() const { return double(trueLost) / truePoints; }
        double viewShare(std::size_t k) const { return double(trueRemovedOfView[k]) / trueOfView[k]; }
    };

    // A removed true point leaves the surface bare when no kept true point of
    // any view lies within 4 mm of it.
    Score score() const
    {
        std::vector<std::vector<bool>> kept(seen.size());
        for (std::size_t k = 0; k < seen.size(); ++k) {
            kept[k].assign(seen[k].world.size(), false);
            for (const int id : keptIds(*frames[k])) kept[k][static_cast<std::size_t>(id)] = true;
        }
        std::vector<cv::Vec3f> keptTrue;
        for (std::size_t k = 0; k < seen.size(); ++k)
            for (std::size_t i = 0; i < kept[k].size(); ++i)
                if (kept[k][i] && !seen[k].stray[i]) keptTrue.push_back(cv::Vec3f(seen[k].world[i]));
        const cv::Mat keptMat = cv::Mat(keptTrue).reshape(1);
        const PointTree keptTree(keptMat);
        PointTree::Matches scratch;
        int row = 0;
        float dist = 0;
        Score s;
        s.trueOfView.assign(seen.size(), 0);
        s.trueRemovedOfView.assign(seen.size(), 0);
        for (std::size_t k = 0; k < seen.size(); ++k)
            for (std::size_t i = 0; i < kept[k].size(); ++i) {
                if (seen[k].stray[i]) {
                    ++s.stray;
                    s.strayRemoved += !kept[k][i];
                    continue;
                }
                ++s.truePoints;
                ++s.trueOfView[k];
                if (kept[k][i]) continue;
                ++s.trueRemoved;
                ++s.trueRemovedOfView[k];
                s.trueLost +=
                    keptTree.radiusSearch(cv::Vec3f(seen[k].world[i]), 0.004f * 0.004f, 1, scratch, &row, &dist) == 0;
            }
        std::printf("stray removed %d of %d (%.2f %%); true removed %d of %d (%.3f %%), surface left bare %d (%.3f %%)\n",
                    s.strayRemoved, s.stray, 100 * s.strayShare(), s.trueRemoved, s.truePoints, 100 * s.trueShare(),
                    s.trueLost, 100 * s.lostShare());
        for (std::size_t k = 0; k < seen.size(); ++k)
            std::printf("  view %zu: true removed %d of %d (%.2f %%)\n", k, s.trueRemovedOfView[k], s.trueOfView[k],
                        100 * s.viewShare(k));
        return s;
    }

    sim::Scene scene;
    std::vector<ViewPoints> seen;
    std::vector<SmartPtr<Frame>> frames;
};

TEST_F(StrayFilterWorld, SequenceFilterRemovesTheStrayPointsAndKeepsTheSurface)
{
    // The neighbour count alone (no keep-best group far enough to lose its
    // points) removes the strays and almost no true point. With the keep-best
    // test the 2 m view's points where the near views see the surface go too,
    // by design; they count in the true points removed of that view, not in
    // the surface left bare, and the near views keep their points.
    SequenceFilterSettings countOnly;
    countOnly.validDistanceFactor = 1e3;
    const struct {
        const char* name;
        SequenceFilterSettings settings;
        bool keepBest;
    } cases[] = {{"neighbour count only", countOnly, false}, {"with keep-best", SequenceFilterSettings{}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keepBest) build();  // fresh scans for the second run
        std::printf("%s: ", c.name);
        const StrayFilterResult result = doFilterStrayPoints(sequence, c.settings);
        const Score s = score();
        EXPECT_EQ(result.deleted, s.strayRemoved + s.trueRemoved);
        EXPECT_GE(s.strayShare(), 0.95);
        EXPECT_LT(s.lostShare(), 0.005);
        for (const std::size_t near : {0u, 1u}) EXPECT_LT(s.viewShare(near), 0.005) << "view " << near;
        if (c.keepBest)
            EXPECT_GT(s.viewShare(2), 0.2) << "the near views cover about a quarter of the far view";
        else
            EXPECT_LT(s.trueShare(), 0.005);
    }
}

TEST_F(StrayFilterWorld, WindowFilterRemovesTheStrayPointsAndKeepsTheSurface)
{
    const StrayFilterResult result = filterStrayPointsWindow(frames);
    const Score s = score();
    EXPECT_EQ(result.deleted, s.strayRemoved + s.trueRemoved);
    EXPECT_GE(s.strayShare(), 0.95);
    EXPECT_LT(s.trueShare(), 0.005);
}

TEST(DeleteVisitor, ListsLoseRowsAndGridsKeepTheirShape)
{
    // Rows 1 and 4 of six are marked; rows from the end row on are not touched.
    cv::Mat flags = (cv::Mat_<std::uint8_t>(6, 1) << 0, StrayFlag::Invalid, 0, 0, StrayFlag::Invalid, StrayFlag::Invalid);
    std::vector<ScanPoint> points(6);
    for (int i = 0; i < 6; ++i) points[static_cast<std::size_t>(i)].z = 1.0f + static_cast<float>(i);
    struct Case {
        int rows, cols;
    } cases[] = {{6, 1}, {3, 2}};
    for (const Case& c : cases) {
        SmartPtr<ScanDataInterf> data(new ScanDataInterf(points, c.rows, c.cols));
        data->load(-1);
        DeleteVisitor remover(flags, 0, 5);
        {
            PtDataAccessLock lock(&data->ptDataAccess(), PtDataAccess::Delete, 2);
            data->runScanPtVisitor(remover, ScanDataInterf::AllPoints);
        }
        EXPECT_EQ(remover.visited(), 6);
        EXPECT_EQ(remover.deleted(), 2);
        std::vector<float> z;
        for (int r = 0; r < data->rows(); ++r)
            for (int col = 0; col < data->cols(); ++col) {
                ScanPoint p;
                data->readPoint(col, r, p);
                z.push_back(p.z);
                if (p.z == 0.0f) {
                    EXPECT_EQ(p.b, 255);  // a filler record in the grid
                }
            }
        const std::vector<float> expected =
            c.cols == 1 ? std::vector<float>{1, 3, 4, 6} : std::vector<float>{1, 0, 3, 4, 0, 6};
        EXPECT_EQ(z, expected);
    }
}
