/*
 * Checks how saved frame scans become one point cloud that takes the sequence's place in the
 * project. The first tests need no sequence: they cover the arithmetic of the merged grid and
 * small octree databases, built in a temporary folder and read back through Final. The fixture
 * tests save frames first, because the step collects just frames with saved scans, then run the
 * step and compare the cloud with the test records carried into the sequence's coordinates. Other
 * tests make writing fail, take away preconditions or switch to PC2 output, and check the outcome,
 * the log and the tree. The PC2 settings are shared state, so the fixture clears them before and
 * after each test.
 */
#include "tests/src/Processing/SavingFixture.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/SharedHelpers.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/FinalPointCloudInterface.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/SequencePointCloud.h"

#include "TamLib/AppInterface.h"
#include "TamLib/IOMessages.h"
#include "TamLib/TempDirectory.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace saving_test;

namespace {

using Final = Tam::SequencePointCloud::ScanInterfOctreeFromOctreeFinalPointCloudConstruction;

// The expected sizes follow one pattern: up to 65535 rows, and points / 65535 + 1 columns, with no
// cells for no points. 200000 / 65535 is 3, giving 4 columns; exactly 65535 points already give a
// second column.
TEST(PointCloudGrid, RowsAndColumnsOfTheMergedGrid)
{
    struct Case {
        std::int64_t points, rows, cols;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{65534, 65534, 1}, Case{65535, 65535, 2},
                          Case{200000, 65535, 4}, Case{3'000'000'000, 65535, 45778}}) {
        const Tam::PointCloudGrid grid = Tam::PointCloudGrid::of(c.points);
        EXPECT_EQ(grid.rows, c.rows) << c.points;
        EXPECT_EQ(grid.cols, c.cols) << c.points;
    }
    const Tam::PointCloudGrid large = Tam::PointCloudGrid::of(3'000'000'000);
    // place returns column first, then row. 45777 full columns hold 2,999,995,695 points, so the
    // last of the three thousand million points lies in column 45777 at row 4304.
    EXPECT_EQ(large.place(2'999'999'999), (std::pair<int, int>{45777, 2'999'999'999 % 65535}));
    // The grid has 65535 x 45778 = 3,000,061,230 cells, so this number lies beyond the last one
    // and gets the pair that means no place.
    EXPECT_EQ(large.place(3'000'000'000ll * 2), (std::pair<int, int>{-1, -1}));
    EXPECT_EQ(Tam::PointCloudGrid::of(0).place(0), (std::pair<int, int>{-1, -1}));  // an empty grid places nothing
}

// A source scan outside any tree: a point set with the given identifier over rows x columns records.
SmartPtr<Tam::ScanDataXYZ> sourceScan(std::uint8_t idByte, int rows, int cols)
{
    Tam::Uuid::Bytes bytes{};
    // The first byte differs between sources, so a larger idByte gives a larger identifier. That
    // lets the tests set identifier order against database order.
    bytes[0] = idByte;
    bytes[15] = 1;
    SmartPtr<Tam::ScanDataXYZ> scan(new Tam::ScanDataXYZ(String(L"Tolvane"), 10000.0));
    // An idByte of 0 gives a scan without identity, the input that load has to refuse.
    scan->setUuid(idByte ? Tam::Uuid(bytes) : Tam::Uuid());
    if (rows == 0) {  // loaded, with nothing in it
        scan->setScanDataInterf(SmartPtr<Tam::ScanDataInterf>(new Tam::ScanDataBlockInterf(*scan)));
        return scan;
    }
    std::vector<Tam::ScanPoint> records;
    // The records are handed over row by row, whereas the merged cloud numbers a scan's points
    // column by column. The two orders must not be mixed up when working out expected positions.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) records.push_back(testRecord(c, r, rows + 1, cols + 1, idByte));
    scan->setScanDataInterf(SmartPtr<Tam::ScanDataInterf>(new Tam::ScanDataInterf(records, rows, cols)));
    scan->getScanDataInterf()->load(-1);
    return scan;
}

// Builds an octree database from the given scans in a temporary folder and puts a Final over it.
// Members are released in reverse order, so the references to cloud and database go before the one
// to the folder with their files.
struct BuiltCloud {
    std::vector<SmartPtr<Tam::ScanDataXYZ>> scans;  // the point sets the database's scans belong to
    SmartPtr<Tam::TempDirectory> directory{new Tam::TempDirectory()};
    SmartPtr<Tam::ScanPointOctDataBase> database;
    SmartPtr<Final> cloud;
    // Starts at -1, so that it cannot be taken for a successful build, which gives 0.
    int built = -1;

    // A constructor cannot use the ASSERT macros, so the build's result is kept in built and each
    // test checks it before relying on the cloud.
    explicit BuiltCloud(std::vector<SmartPtr<Tam::ScanDataXYZ>> sources) : scans(std::move(sources))
    {
        SmartPtr<Tam::OctreeBuilderParameters> parameters(new Tam::OctreeBuilderParameters());
        parameters->init();
        auto* references = dynamic_cast<Tam::Attr<bool>*>(parameters->getAttribute(20));
        references->setValue(true);
        std::vector<SmartPtr<Tam::ScanDataInterf>> list;
        for (const auto& s : scans) list.push_back(s->getScanDataInterf());
        built = Tam::OctreeBuilder(*parameters, nullptr).buildDataBase(list, directory->getDirectory().path(), database);
        // Made whatever the build returned, because the test with an empty source goes on to check
        // what load says about such a cloud. The identity matrix leaves the points where they are.
        cloud = SmartPtr<Final>(new Final(database, Tam::BoundingBox3d(), Vek_1_1::Mat4d<double>::identity()));
    }
};

TEST(FinalPointCloud, ScansArePlacedInTheDatabasesOrderWhateverTheirIdentifiers)
{
    // The scan with 100 rows comes first in the database but has the larger
    // identifier: the database's order (the frames') decides, so that the
    // same frames give the same cloud whatever identifiers they drew.
    const auto first = sourceScan(9, 100, 3), second = sourceScan(2, 1000, 1);
    // The order of this list becomes the order in the database, and with it the scan indices 0 and
    // 1 used below.
    BuiltCloud built({first, second});
    ASSERT_EQ(built.built, 0);
    ASSERT_EQ(built.cloud->load(-1), 0);
    // 100 x 3 + 1000 x 1 = 1300 points, which is below 65535 and so fits into one column.
    EXPECT_EQ(built.cloud->gridRows(), 1300);
    EXPECT_EQ(built.cloud->gridCols(), 1);
    EXPECT_EQ(built.cloud->scanOffsets().at(first->getUuid()), 0);
    EXPECT_EQ(built.cloud->scanOffsets().at(second->getUuid()), 300);
    // Column 2, row 5 of the 100-row scan with offset 0: point 205; row 5 of the one-column scan at 300: 305.
    const std::uint16_t at[2] = {2, 5}, inSecond[2] = {0, 5};
    // The input is {column, row} within the source scan, and the result is also column first, then
    // row.
    EXPECT_EQ(built.cloud->toRowCol(0, at), (std::pair<int, int>{0, 205}));
    EXPECT_EQ(built.cloud->toRowCol(1, inSecond), (std::pair<int, int>{0, 305}));
    // A scan index the database does not have cannot be placed.
    EXPECT_EQ(built.cloud->toRowCol(7, at), (std::pair<int, int>{-1, -1}));
}

TEST(FinalPointCloud, LoadRefusesSourcesWithoutIdentityAndAnEmptyCloud)
{
    BuiltCloud nil({sourceScan(3, 4, 4), sourceScan(0, 4, 4)});
    ASSERT_EQ(nil.built, 0);
    // The build accepts a scan without identifier, but load does not, since offsets are looked up
    // by identifier. The refusal leaves no offsets behind, not even for the first scan, which has
    // one.
    EXPECT_EQ(nil.cloud->load(-1), 3);
    EXPECT_TRUE(nil.cloud->scanOffsets().empty());

    BuiltCloud empty({sourceScan(5, 0, 0)});
    EXPECT_EQ(empty.built, 23);  // the builder had nothing to file
    // The database object is handed out even though the build filed nothing, so load has something
    // to refuse.
    ASSERT_TRUE(empty.database);
    EXPECT_EQ(empty.cloud->load(-1), 27);
    EXPECT_EQ(empty.cloud->gridRows(), 0);
}

// The store's files are written whole: a build over an older store
// replaces it and leaves no temporary file, and a store that lost its header
// (a kill between the files and the header) is refused, not misread.
TEST(FinalPointCloud, TheStoreIsReplacedWholeAndItsHeaderCommitsIt)
{
    BuiltCloud older({sourceScan(4, 3, 3)});
    ASSERT_EQ(older.built, 0);
    const std::filesystem::path folder = older.directory->getDirectory().path();
    SmartPtr<Tam::OctreeBuilderParameters> parameters(new Tam::OctreeBuilderParameters());
    parameters->init();
    dynamic_cast<Tam::Attr<bool>*>(parameters->getAttribute(20))->setValue(true);
    SmartPtr<Tam::ScanPointOctDataBase> database;
    const auto newer = sourceScan(6, 20, 5);
    // Builds into the folder that already holds the older store, which is what makes this a
    // replacement.
    ASSERT_EQ(Tam::OctreeBuilder(*parameters, nullptr).buildDataBase({newer->getScanDataInterf()}, folder, database), 0);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before the comparison. The
    // exact list also shows up a temporary file left over from the build.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"leaves.dat", "nodes.dat", "octree.hdr"}));
    Final cloud(database, Tam::BoundingBox3d(), Vek_1_1::Mat4d<double>::identity());
    ASSERT_EQ(cloud.load(-1), 0);
    // The older store held 3 x 3 = 9 points, so 100 rows can come just from the newer one.
    EXPECT_EQ(cloud.gridRows(), 100) << "the newer scan's 20 x 5 points";

    std::filesystem::remove(folder / "octree.hdr");
    // A fresh object is needed, because the one from the build may answer from memory without
    // opening the files.
    SmartPtr<Tam::ScanPointOctDataBase> reopened(new Tam::ScanPointOctDataBase(folder, {newer->getScanDataInterf()}));
    EXPECT_EQ(reopened->loadDataBase(true, true), Tam::IOMessages::CannotOpenRead);
}

TEST(FinalPointCloud, VisitorRunGivesEveryPointItsGridPosition)
{
    // The scans have 7 x 6 = 42 and 5 x 9 = 45 points, together the 87 rows. Again the scan with
    // the larger identifier comes first.
    const auto a = sourceScan(4, 7, 6), b = sourceScan(1, 5, 9);
    BuiltCloud built({a, b});
    ASSERT_EQ(built.cloud->load(-1), 0);
    ASSERT_EQ(built.cloud->getDataBase()->loadNodeStructure(), 0);
    struct Collect : Tam::ScanPtVisitor {
        Collect() : ScanPtVisitor(0, -1) {}
        int visit(const Tam::ScanPoint& p) override
        {
            // Two points given the same position would overwrite each other here, and the count at
            // the end would then be too small.
            placed[{col(), row()}] = p;
            return 0;
        }
        std::map<std::pair<int, int>, Tam::ScanPoint> placed;
    } collect;
    ASSERT_EQ(built.cloud->runScanPtVisitor(collect, 1), 0);
    // a comes first in the database: offset 0; b follows at 42. Grid: one column of 87 rows.
    std::size_t expected = 0;
    for (const auto& [scan, offset] : {std::pair{a, 0}, std::pair{b, 42}}) {
        const auto data = scan->getScanDataInterf();
        for (int r = 0; r < data->rows(); ++r)
            for (int c = 0; c < data->cols(); ++c) {
                Tam::ScanPoint p;
                data->readPoint(c, r, p);
                // A record at the origin stands for no data. The visitor does not deliver it, so
                // it is not counted as expected.
                if (p.x == 0 && p.y == 0 && p.z == 0) continue;
                ++expected;
                // Example: row 3, column 2 of b is 3 + 2 x 5 + 42 = 55.
                const int n = r + c * data->rows() + offset;
                const auto it = collect.placed.find({0, n});
                ASSERT_NE(it, collect.placed.end()) << "point " << n;
                EXPECT_EQ(float(it->second.x), float(p.x));
                EXPECT_EQ(float(it->second.z), float(p.z));
                EXPECT_EQ(it->second.r, p.r);
            }
    }
    // The loop proves that each expected point arrived; the equal count adds that nothing else
    // did.
    EXPECT_EQ(collect.placed.size(), expected);
    // The slot lookup: a key beyond every bound names no scan.
    const Tam::CompactScanPtContainer* leaf = nullptr;
    Tam::CollectLeafNodesVisitor leaves;
    leaves.apply(built.cloud->getDataBase()->getRootNode());
    leaf = leaves.leaves().front()->compactPoints();
    ASSERT_NE(leaf, nullptr);
    Tam::SequencePointCloud::OctreePointsAsScanPointsVisitor lookup(collect, Tam::BoundingBox3d(),
                                                                   *leaves.leaves().front(), *leaf, *built.cloud);
    // 0xFFFFFFFF is the answer for no scan. The key asked for is a different number, so a lookup
    // that merely returned its key would fail.
    EXPECT_EQ(lookup.scanOf(0xFFFFFFF0u), 0xFFFFFFFFu);
}

// Prepares a replayed sequence with its own pose and two extra children, but saves no frames;
// tests call addSavedFrames when they need some.
class SequencePointCloudTest : public SavingFixture {
protected:
    void SetUp() override
    {
        SavingFixture::SetUp();
        sequence->flags(sequence->flags() | Tam::Sequence::Started3D | Tam::Sequence::DepthDelivered |
                        Tam::Sequence::Sparse3DChannel);
        sequence->processState(Tam::Sequence::Replayed);
        // The pose turns and shifts the sequence by (2, -1, 0), with the shift in elements 12 and
        // 13. With an identity pose, points left in the project's coordinates would look the same
        // as points in the sequence's.
        Vek_1_1::Mat4d<double> pose = Vek_1_1::Mat4d<double>::identity();
        pose(1, 1) = pose(2, 2) = 0;
        pose(1, 2) = 1;
        pose(2, 1) = -1;  // -90 degrees about x
        pose[12] = 2.0;
        pose[13] = -1.0;
        sequence->setTrafoOut(pose);
        sequence->inQUARN();
        // The two containers have different fates: Marker moves directly under the cloud, while
        // LineContainer ends up under the cloud's AutoFeatures.
        marker = SmartPtr<Tam::Object>(new Tam::Container());
        marker->init();
        marker->setName(String(L"Marker"));
        sequence->addChild(marker);
        lines = SmartPtr<Tam::Object>(new Tam::Container());
        lines->init();
        lines->setName(String(L"LineContainer"));
        sequence->addChild(lines);
        // Without PC2 settings the step takes the octree way, so tests of the other way must set
        // them.
        AppInterface::setPC2Settings({});
    }
    void TearDown() override
    {
        // Settings left behind would make later tests build a multi-scan cloud.
        Tam::AppInterface::setPC2Settings({});
        SavingFixture::TearDown();
    }
    using AppInterface = Tam::AppInterface;

    // Frame i has its camera at (0.1 i, 0.02 i, 0) and 4 x 5 = 20 cells, one of them without data.
    // The ASSERT leaves just this helper when it fails; the calling test goes on.
    void addSavedFrames(int count)
    {
        for (int i = 0; i < count; ++i)
            frames.push_back(addScanFrame(static_cast<std::uint32_t>(i + 1), {0.1 * i, 0.02 * i, 0}, 4, 5));
        Tam::SaveSequence save(sequence);
        save.call();
        ASSERT_EQ(save.outcome().saved, static_cast<unsigned>(count));
    }
    // Gives an empty pointer when the folder holds no cloud, which the rollback tests rely on.
    SmartPtr<Tam::SequenceScan> cloudObject() const
    {
        for (const auto& child : folder->children())
            if (auto* scan = dynamic_cast<Tam::SequenceScan*>(child.get())) return SmartPtr<Tam::SequenceScan>(scan);
        return {};
    }
    bool sequenceIsInFolder() const
    {
        for (const auto& child : folder->children())
            if (child.get() == sequence.get()) return true;
        return false;
    }

    std::vector<SmartPtr<Tam::Frame>> frames;
    SmartPtr<Tam::Object> marker, lines;
};

TEST_F(SequencePointCloudTest, TheCloudTakesTheSequencesPlaceAndHoldsEveryPoint)
{
    addSavedFrames(3);
    // Read before the step, so the cloud's name is compared with what the sequence was called
    // beforehand.
    const String name = sequence->getName();
    Tam::SequencePointCloud step(sequence, true);
    step.call();
    ASSERT_TRUE(step.outcome().created) << step.outcome().result;
    EXPECT_TRUE(sequence->processState() & Tam::Sequence::PointCloudCreated);

    const SmartPtr<Tam::SequenceScan> cloud = cloudObject();
    ASSERT_TRUE(cloud);
    EXPECT_FALSE(sequenceIsInFolder());
    EXPECT_EQ(cloud->sequence(), sequence.get());
    EXPECT_EQ(cloud->getName(), name);
    EXPECT_EQ(cloud->getTrafoOut(), sequence->getTrafoOut());
    EXPECT_EQ(getAttrValue<String>(*cloud, String(L"SensorID"), String(L"")), String(L"unknown"));
    EXPECT_EQ(sequence->findAttribute(String(L"SensorID")), nullptr);  // not created on the sequence
    // These children change owner, so each must be found under the cloud and no longer under the
    // sequence. The recording stays, since a later conversion back needs it.
    for (const wchar_t* moved : {L"Marker", L"Video"}) {
        EXPECT_NE(cloud->findChild(String(moved)), nullptr) << moved;
        EXPECT_EQ(sequence->findChild(String(moved)), nullptr) << moved;
    }
    EXPECT_NE(sequence->findChild(String(L"Recording")), nullptr);
    Tam::Object* autoFeatures = cloud->findChild(String(L"AutoFeatures"));
    ASSERT_NE(autoFeatures, nullptr);
    EXPECT_EQ(autoFeatures->findChild(String(L"LineContainer")), lines.get());

    // Frames in the sequence's order, 20 grid cells each; their transforms place the cameras in the cloud.
    const std::vector<SmartPtr<Tam::Frame>>& inOrder = frames;
    // The offsets step by 20 and not 19, because cells without data keep their places.
    EXPECT_EQ(cloud->frameOffsets(), (std::vector<std::int64_t>{0, 20, 40}));
    ASSERT_EQ(cloud->frameTrafos().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The camera's own origin carried into the sequence must equal the shift in elements 12 to
        // 14 of the frame's transform.
        const cv::Vec3d centre = toSequence(inOrder[i]->index(), {0, 0, 0});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(cloud->frameTrafos()[i][12 + k], centre[k], 1e-12);
    }

    // The cloud's points come from the repository's spatial scan, in the sequence's coordinates.
    EXPECT_TRUE(repository->hasSpatialScan(cloud->getScanId()));
    // Nothing is in memory yet, so the points read below must come from the repository's file.
    EXPECT_FALSE(cloud->getScanDataInterf());
    ASSERT_EQ(cloud->loadData(-1), 0);
    const SmartPtr<Tam::ScanDataInterf> points = cloud->getScanDataInterf();
    // 3 frames x 20 cells = 60, which fits into a single column.
    ASSERT_EQ(points->rows(), 60);
    ASSERT_EQ(points->cols(), 1);
    double worst = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c) {
                const Tam::ScanPoint source = testRecord(c, r, 4, 5, static_cast<int>(inOrder[i]->index()));
                Tam::ScanPoint got;
                // Example: row 3, column 2 of the second frame is at 3 + 2 x 4 + 20 = 31.
                ASSERT_TRUE(points->readPoint(0, r + c * 4 + 20 * static_cast<int>(i), got));
                // A cell without data becomes a filler instead of being dropped. Dropping it would
                // shift all later points and make the frame offsets wrong.
                if (source.x == 0 && source.y == 0 && source.z == 0) {
                    EXPECT_TRUE(creator_test::isFiller(got));
                    continue;
                }
                const cv::Vec3d expected = toSequence(inOrder[i]->index(), {source.x, source.y, source.z});
                // The largest deviation on any axis is gathered over all points and held against
                // one bound after the loops.
                worst = std::max({worst, std::abs(got.x - expected[0]), std::abs(got.y - expected[1]),
                                  std::abs(got.z - expected[2])});
                EXPECT_EQ(got.r, source.r);
                EXPECT_EQ(got.flags, source.flags);
            }
    }
    EXPECT_LT(worst, 2e-6);  // float positions carried through the root and back

    // A second run finds the bit and does nothing.
    Tam::SequencePointCloud again(sequence, true);
    // With true again and unchanged conditions, the PointCloudCreated bit from the first run is
    // what stops this one.
    again.call();
    EXPECT_FALSE(again.outcome().attempted);
}

// Four frames 2 cm apart, turned a little each, see one wall at z = 1.2 of
// the sequence (their scans hold its points 4 mm apart, in each frame's own
// coordinates, with no normals): every point of the cloud gets the wall's
// normal on the scanners' side, (0, 0, -1), up to the packed code's steps.
TEST_F(SequencePointCloudTest, EveryPointOfTheCloudGetsItsSurfacesNormalFacingTheScanners)
{
    for (std::uint32_t i = 1; i <= 4; ++i) {
        const creator_test::Pose pose = creator_test::lookingFrom({0.02 * i, 0, 0}, 0.05 * i);
        SmartPtr<Tam::Frame> f = addFrame(pose, Tam::PoseValid | Tam::SparseScan, i);
        constexpr int kSide = 40;
        const SmartPtr<Tam::ScanDataXYZ> scan = Tam::FrameBasedScanCreator::newScan(L"Tolvane", kSide * kSide, 1, false);
        for (int k = 0; k < kSide * kSide; ++k) {
            // The point number k runs along x first. k = 41 gives (-0.076, -0.076, 1.2), and both
            // axes span -0.08 to 0.076.
            const cv::Vec3d wall(0.004 * (k % kSide) - 0.08, 0.004 * (k / kSide) - 0.08, 1.2);
            // Takes the wall point from the sequence's coordinates into the frame's, since a frame
            // scan holds its points in the camera's system.
            const cv::Vec3d local = pose.apply(wall);
            Tam::ScanPoint p;
            p.x = static_cast<float>(local[0]);
            p.y = static_cast<float>(local[1]);
            p.z = static_cast<float>(local[2]);
            p.r = p.g = p.b = 100;
            p.flags = 1;
            scan->getScanDataInterf()->writePoint(0, k, p);
        }
        scan->setMaxDistance(5.0);
        // The scan must be attached before the save step, which otherwise has nothing to write for
        // this frame.
        Tam::FrameBasedScanCreator::attachScan(SmartPtr<Tam::Object>(sequence->frames()), f, scan, String());
    }
    Tam::SaveSequence save(sequence);
    save.call();
    ASSERT_EQ(save.outcome().saved, 4u);
    Tam::SequencePointCloud step(sequence, false);
    step.call();
    ASSERT_TRUE(step.outcome().created) << step.outcome().result;
    const SmartPtr<Tam::SequenceScan> cloud = cloudObject();
    ASSERT_TRUE(cloud);
    ASSERT_EQ(cloud->loadData(-1), 0);
    // The source scans had no normals, so they must have been worked out while the cloud was
    // built.
    EXPECT_TRUE(cloud->getPointSet()->normalsAvailable());
    // The cloud keeps its points (and normals) in the sequence's coordinates, those of the wall above.
    int points = 0;
    double worst = 0.0;
    for (const Tam::ScanPoint& p : gridRecords(*cloud->getScanDataInterf())) {
        const Vek_1_1::Vec3d<double> n = unpackNormal16(p.normal);
        // Angle between the normal and (0, 0, -1). Rounding can push -n.z slightly past 1, where
        // acos gives NaN, hence the clamp. A normal on the wrong side would give about 180
        // degrees, so the facing is checked too.
        worst = std::max(worst, std::acos(std::clamp(-n.z, -1.0, 1.0)) * 180.0 / CV_PI);
        ++points;
    }
    // 6400 points: none may be lost where the four views overlap.
    EXPECT_EQ(points, 4 * 1600);
    EXPECT_LT(worst, 1.0) << "degrees";
}

TEST_F(SequencePointCloudTest, AnInjectedFailureRollsTheTreeBackAndSaysSo)
{
    addSavedFrames(2);
    // Writing is made to fail at the cloud's scan file and at the scan index, so the rollback is
    // tried for both files.
    for (const char* failing : {".cloud.scan", "scans.index"}) {
        SCOPED_TRACE(failing);
        repository->failWhen = nameHolds(failing);
        // Reports add up over the rounds, so the difference is checked. The log is emptied
        // instead, which allows an exact count of 1.
        const int reportedBefore = reported(0x9802);
        Tam::Models::clearLog();
        Tam::SequencePointCloud step(sequence, true);
        step.call();
        EXPECT_TRUE(step.outcome().attempted);
        EXPECT_FALSE(step.outcome().created);
        EXPECT_EQ(step.outcome().result, Tam::IOMessages::CannotOpenWrite);
        EXPECT_EQ(reported(0x9802), reportedBefore + 1);
        EXPECT_EQ(logged(L"No point cloud of"), 1);
        // As before: the sequence in its folder with its children, no cloud object, no state bit.
        EXPECT_FALSE(cloudObject());
        EXPECT_TRUE(sequenceIsInFolder());
        // No owner means that the sequence no longer hangs on the discarded cloud.
        EXPECT_EQ(sequence->getOwner(), nullptr);
        for (const wchar_t* child : {L"Marker", L"Video", L"LineContainer", L"Recording"})
            EXPECT_NE(sequence->findChild(String(child)), nullptr) << child;
        // A bit left set would make the next run skip the step, and the retry at the end would
        // create nothing.
        EXPECT_FALSE(sequence->processState() & Tam::Sequence::PointCloudCreated);
    }
    // Once writing works again the step can run.
    repository->failWhen = {};
    Tam::SequencePointCloud step(sequence, true);
    step.call();
    EXPECT_TRUE(step.outcome().created);
    EXPECT_TRUE(cloudObject());
}

TEST_F(SequencePointCloudTest, PreconditionsThatStopTheStep)
{
    // With a saved frame present, the sequence lacks nothing but what each case takes away.
    addSavedFrames(1);
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
    };
    // The original flags are kept, so undo restores exactly these and the cases do not build on
    // one another.
    const std::uint32_t flags = sequence->flags();
    const Case cases[] = {
        {"no depth", [&] { sequence->flags(flags & ~Tam::Sequence::DepthDelivered); }, [&] { sequence->flags(flags); }},
        {"not tracked", [&] { sequence->flags(flags & ~Tam::Sequence::Started3D); }, [&] { sequence->flags(flags); }},
        {"stop pending", [] { setProgressStatus(ProgressStatus::UserStop); },
         [] { setProgressStatus(ProgressStatus::Continue); }},
    };
    for (const Case& c : cases) {
        c.change();
        Tam::SequencePointCloud step(sequence, false);
        step.call();
        // Undone straight after the call, so that a pending stop does not reach the checks or the
        // next case.
        c.undo();
        EXPECT_FALSE(step.outcome().attempted) << c.what;
        EXPECT_FALSE(cloudObject()) << c.what;
    }
    // A null sequence is accepted and leads to no attempt.
    Tam::SequencePointCloud none({}, false);
    none.call();
    EXPECT_FALSE(none.outcome().attempted);
}

TEST_F(SequencePointCloudTest, NothingSavedMakesNoCloudAndWithPc2SaysSo)
{
    addScanFrame(1, {0, 0, 0}, 3, 3);  // never saved
    const int reportedBefore = reported(0x9802);
    Tam::SequencePointCloud octree(sequence, false);
    octree.call();
    EXPECT_EQ(octree.outcome().result, Tam::IOMessages::OlderVersion);  // nothing to build: not a failure
    EXPECT_FALSE(octree.outcome().created);
    EXPECT_EQ(logged(L"No point cloud of"), 0);

    SmartPtr<Tam::PC2Settings> pc2(new Tam::PC2Settings());
    pc2->init();
    // This setting switches the step to the multi-scan way. On the same empty input that way gives
    // another result code and does write the log line.
    dynamic_cast<Tam::Attr<bool>*>(pc2->getAttribute(Tam::PC2Settings::CreatePC2PointCloud))->setValue(true);
    AppInterface::setPC2Settings(pc2);
    Tam::SequencePointCloud multi(sequence, false);
    multi.call();
    EXPECT_EQ(multi.outcome().result, Tam::IOMessages::NoContext);
    EXPECT_EQ(logged(L"No point cloud of"), 1);
    // Unlike a failed write, having nothing to build is not reported under 0x9802 by either way.
    EXPECT_EQ(reported(0x9802), reportedBefore);
    EXPECT_FALSE(cloudObject());
    // No history entry may claim a cloud that was not made. The size is tested first, because an
    // empty history has no last entry to look at.
    EXPECT_TRUE(sequence->history().size() == 0 ||
                sequence->history().back()->getAttribute(3)->getValueAsString() != String(L"Point cloud creation"));
}

TEST_F(SequencePointCloudTest, Pc2SettingBuildsAMultiScanCloud)
{
    addSavedFrames(2);
    SmartPtr<Tam::PC2Settings> pc2(new Tam::PC2Settings());
    pc2->init();
    dynamic_cast<Tam::Attr<bool>*>(pc2->getAttribute(Tam::PC2Settings::CreatePC2PointCloud))->setValue(true);
    AppInterface::setPC2Settings(pc2);
    Tam::SequencePointCloud step(sequence, false);
    step.call();
    ASSERT_TRUE(step.outcome().created) << step.outcome().result;
    const SmartPtr<Tam::SequenceScan> cloud = cloudObject();
    ASSERT_TRUE(cloud);
    ASSERT_EQ(cloud->loadData(-1), 0);
    // Every point but the two no-data ones, in the sequence's coordinates.
    const auto points = gridRecords(*cloud->getScanDataInterf());
    // 2 x 20 cells less one without data per frame.
    ASSERT_EQ(points.size(), 38u);
    // The closing 1 is the index of the first frame, and point 0 is its cell at column 0, row 0.
    const cv::Vec3d first = toSequence(frames[0]->index(),
        {testRecord(0, 0, 4, 5, 1).x, testRecord(0, 0, 4, 5, 1).y, testRecord(0, 0, 4, 5, 1).z});
    EXPECT_NEAR(points[0].x, first[0], 2e-6);
    EXPECT_NEAR(points[0].z, first[2], 2e-6);
}

TEST_F(SequencePointCloudTest, SavedScansAreCollectedAndBoxedInTheSequence)
{
    addSavedFrames(2);
    // Its camera at x = 1 would add a third scan and widen the box if unsaved frames were
    // collected.
    addScanFrame(9, {1, 0, 0}, 2, 2);  // not saved: no file
    const auto scans = Tam::SequencePointCloud::collectSavedScans(Tam::Models::instance().context(-1), sequence);
    ASSERT_EQ(scans.size(), 2u);
    const Tam::BoundingBox3d box = Tam::SequencePointCloud::scanBoundingBox(scans, sequence);
    // Each camera centre (0.1 i, 0.02 i, 0) extended by its scan's extent, the farthest point's distance.
    const double r0 = frames[0]->getPointSet()->getExtent(), r1 = frames[1]->getPointSet()->getExtent();
    // Makes sure that the extents are real distances; with zeros the box checks below would say
    // little.
    EXPECT_GT(r0, 1.0);
    // The first camera is at x = 0 and the second at 0.1, so the lower bound is -r0 as long as r1
    // is not larger than r0 + 0.1.
    EXPECT_NEAR(box.min.x, -r0, 1e-9);
    EXPECT_NEAR(box.max.x, 0.1 + r1, 1e-9);
    EXPECT_NEAR(box.max.y, std::max(r0, 0.02 + r1), 1e-9);
    // Both cameras lie at z = 0, so the larger extent alone sets this bound.
    EXPECT_NEAR(box.min.z, -std::max(r0, r1), 1e-9);
    // No scans must give an empty box, not one that holds the origin.
    EXPECT_TRUE(Tam::SequencePointCloud::scanBoundingBox({}, sequence).isEmpty());
}

} // namespace
