// A point cloud of ten million points: saved as 40 frame scans, filed into
// the octree database, built into the cloud's spatial scan and reopened from
// the repository's files.
#include "tests/src/Processing/SavingFixture.h"

#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/SequencePointCloud.h"

#include <algorithm>
#include <sstream>

using namespace saving_test;

namespace {

constexpr int kFrames = 40, kRows = 250, kCols = 1000;
constexpr std::int64_t kFramePoints = std::int64_t{kRows} * kCols;

class LargeCloudTest : public SavingFixture {};

TEST_F(LargeCloudTest, TenMillionPointsAreBuiltAndReopened)
{
    sequence->flags(sequence->flags() | Tam::Sequence::Started3D | Tam::Sequence::DepthDelivered |
                    Tam::Sequence::Sparse3DChannel);
    sequence->processState(Tam::Sequence::Replayed);
    std::vector<SmartPtr<Tam::Frame>> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(addScanFrame(static_cast<std::uint32_t>(i + 1), {0.05 * i, 0.01 * i, 0}, kRows, kCols));
    Tam::SaveSequence save(sequence);
    save.call();
    ASSERT_EQ(save.outcome().saved, static_cast<unsigned>(kFrames));

    Tam::SequencePointCloud step(sequence, false);
    step.call();
    ASSERT_TRUE(step.outcome().created) << step.outcome().result;
    SmartPtr<Tam::SequenceScan> cloud;
    for (const auto& child : folder->children())
        if (auto* s = dynamic_cast<Tam::SequenceScan*>(child.get())) cloud = SmartPtr<Tam::SequenceScan>(s);
    ASSERT_TRUE(cloud);
    ASSERT_EQ(cloud->frameOffsets().size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(cloud->frameOffsets().back(), (kFrames - 1) * kFramePoints);
    for (const auto& f : frames) f->getScanDataInterf()->unload();

    // The cloud's points come back from its file, each frame's points at their place.
    ASSERT_EQ(cloud->loadData(-1), 0);
    const SmartPtr<Tam::ScanDataInterf> points = cloud->getScanDataInterf();
    // Point n of the cloud (frames in identifier order, each frame's grid column by column) sits
    // at row n % rows, column n / rows; cells past the last point hold no data.
    const std::int64_t rows = points->rows(), cells = rows * points->cols();
    ASSERT_GE(cells, kFrames * kFramePoints);
    ASSERT_LT(cells - kFrames * kFramePoints, rows);
    std::vector<SmartPtr<Tam::Frame>> byId = frames;
    std::sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a->id() < b->id(); });
    double worst = 0;
    std::int64_t fillers = 0, checked = 0;
    for (std::size_t i = 0; i < byId.size(); ++i) {
        for (int c = 0; c < kCols; ++c)
            for (int r = 0; r < kRows; ++r) {
                const std::int64_t n = r + std::int64_t{c} * kRows + kFramePoints * static_cast<std::int64_t>(i);
                Tam::ScanPoint got;
                ASSERT_TRUE(points->readPoint(static_cast<int>(n / rows), static_cast<int>(n % rows), got));
                const Tam::ScanPoint source = testRecord(c, r, kRows, kCols, static_cast<int>(byId[i]->index()));
                if (source.x == 0 && source.y == 0 && source.z == 0) {
                    fillers += creator_test::isFiller(got);
                    continue;
                }
                ASSERT_EQ(got.r, source.r) << n;
                ASSERT_EQ(got.b, source.b) << n;
                if ((r + c) % 97 != 0) continue;  // positions of a sample
                const cv::Vec3d expected = toSequence(byId[i]->index(), {source.x, source.y, source.z});
                worst = std::max({worst, std::abs(got.x - expected[0]), std::abs(got.y - expected[1]),
                                  std::abs(got.z - expected[2])});
                ++checked;
            }
    }
    EXPECT_EQ(fillers, kFrames);
    for (std::int64_t n = kFrames * kFramePoints; n < cells; ++n) {
        Tam::ScanPoint got;
        ASSERT_TRUE(points->readPoint(static_cast<int>(n / rows), static_cast<int>(n % rows), got));
        ASSERT_TRUE(creator_test::isFiller(got)) << n;
    }
    EXPECT_GT(checked, kFrames * kFramePoints / 100);
    RecordProperty("worst_position_error_m", (std::ostringstream() << worst).str());
    EXPECT_LT(worst, 1e-6);  // two float steps at 5 m from the origin: carried to the root and back

    // A repository opened afresh on the folder finds the cloud by its identifier.
    const std::vector<Tam::ScanPoint> loaded = gridRecords(*points);
    cloud->getScanDataInterf()->unload();
    const Tam::ScanDataRepository reopened(project);
    const String file = reopened.getRawScanFileName(cloud->getScanId());
    ASSERT_FALSE(file.isEmpty());
    Tam::ScanDataInterf again{std::filesystem::path(file.stringAnsi())};
    ASSERT_EQ(again.load(-1), 0);
    EXPECT_TRUE(sameRecords(gridRecords(again), loaded));
}

} // namespace
