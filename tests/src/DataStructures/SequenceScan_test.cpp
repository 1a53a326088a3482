// The sequence scan: the normal vote over the frames' scanner positions,
// handing the sequence back to the pipeline, and what it takes from its sequence.
#include "src/DataStructures/SequenceScan.h"

#include "src/Base/AttrAccess.h"

#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"
#include "tests/src/DataStructures/TreeFixture.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/MainThreadIdContainer.h"

#include <fstream>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

// Elements 12 to 14 hold the translation, so the result is a frame pose with identity rotation
// whose scanner sits at (x, y, z).
Mat4d<double> scannerAt(double x, double y, double z)
{
    Mat4d<double> m = Mat4d<double>::identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

TEST(SequenceScanVote, NormalFlipsOnlyWhenMoreThanHalfFaceAway)
{
    // The normal points along +z from the origin, so a scanner at z = -1 is behind the surface and
    // one at z = 1 in front of it.
    const Vec3d<double> n(0, 0, 1), p(0, 0, 0);
    // Frame 0 owns points 0..9 and sees the surface from below (it votes to
    // flip), frame 1 owns 10..19 and sees it from above.
    const std::vector<std::int64_t> offsets{0, 10};
    // Parallel to offsets: entry i is the pose of the frame whose points start at offsets[i]. With
    // 20 points, index 12 falls in the range starting at 10 and so votes with the scanner at z =
    // 1.
    const std::vector<Mat4d<double>> trafos{scannerAt(0, 0, -1), scannerAt(0, 0, 1)};
    struct Case {
        const char* what;
        std::vector<std::int64_t> indices;
        bool flips;
    };
    // The majority is strict: two flip votes of four keep the normal, three of five turn it. For
    // {1, 2, 25, 26} the last two lie beyond the 20 points and cast no vote, yet the result is
    // still no flip: the two flip votes are measured against all four selected indices, not
    // against the two that voted.
    for (const Case& c : {Case{"all from above", {10, 11, 12}, false}, Case{"all from below", {1, 2, 3}, true},
                          Case{"exactly half", {1, 2, 11, 12}, false}, Case{"three of five", {1, 2, 3, 11, 12}, true},
                          Case{"past the point count do not vote", {1, 2, 25, 26}, false},
                          Case{"none selected", {}, false}})
        EXPECT_EQ(SequenceScan::facesAway(n, p, c.indices, offsets, trafos, 20), c.flips) << c.what;
    EXPECT_FALSE(SequenceScan::facesAway(n, p, {1, 2}, {}, {}, 20)) << "no frames";
}

class SequenceScanTest : public kyrtest::TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        // The test thread becomes the main thread, so calls made from a std::thread count as
        // coming from a worker and their user-interface work waits for pumpUi().
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        scan = SmartPtr<SequenceScan>(new SequenceScan());
        scan->init();
        folder->addChild(scan);
    }
    // Links a new sequence to the scan through the reference field "Scan". Tests that need the
    // state without a sequence must make those checks before calling this.
    SmartPtr<Sequence> attachSequence()
    {
        SmartPtr<Sequence> s(new Sequence());
        s->init();
        s->setName(Sequence::decorateName(String(L"Take")));
        scan->addField(s, String(L"Scan"), FieldFlag::Reference);
        return s;
    }
    SmartPtr<SequenceScan> scan;
};

TEST_F(SequenceScanTest, NewScanAndItsSequence)
{
    EXPECT_EQ(scan->getName(), String(L"SequenceScan"));
    EXPECT_EQ(scan->getDisplayName(), String(L"SequenceScan"));
    EXPECT_TRUE(scan->frameTrafos().empty());
    EXPECT_TRUE(scan->frameOffsets().empty());
    attachSequence();
    EXPECT_EQ(scan->getDisplayName(), String(L"Take"));
}

TEST_F(SequenceScanTest, NormalToScannerFallsBackWhenItCannotDecide)
{
    const Vec3d<double> n(0, 0, 1), p(0, 0, 0);
    // No point data.
    EXPECT_EQ(scan->getNormalToScanner(n, p, {1}), n);
    std::vector<ScanPoint> points(20);
    SmartPtr<ScanDataInterf> data(new ScanDataInterf(points));
    data->load(-1);
    scan->setScanDataInterf(data);
    // Empty lists of equal length: no frame votes.
    EXPECT_EQ(scan->getNormalToScanner(n, p, {1, 2}), n);
    // One offset against no transforms: the lists no longer pair up, so the normal comes back
    // unchanged.
    scan->frameOffsets({0});
    EXPECT_EQ(scan->getNormalToScanner(n, p, {1, 2}), n) << "lists of unequal length";
    scan->frameTrafos({scannerAt(0, 0, -1)});
    // Now one offset matches one transform, and frame 0 owns every point from 0 on. All three
    // indices see the surface from z = -1, so the normal turns; the indices need not be sorted.
    EXPECT_EQ(scan->getNormalToScanner(n, p, {3, 1, 2}), n * -1.0);
    // The point data locked by a writer: the default.
    ASSERT_TRUE(data->ptDataAccess().lock(PtDataAccess::ReadWrite, 0));
    // The same data would turn the normal for these indices, as the check before shows, so getting
    // n back proves that the fallback was taken.
    EXPECT_EQ(scan->getNormalToScanner(n, p, {1, 2}), n);
    data->ptDataAccess().unlock(PtDataAccess::ReadWrite);
}

TEST_F(SequenceScanTest, ProcessNeedsASequenceAndWorkerFour)
{
    EXPECT_EQ(scan->process(), 27);
    const auto sequence = attachSequence();
    sequence->processAddState(Sequence::Captured | Sequence::Replayed);
    // The test program runs without the plug-in's workers.
    EXPECT_EQ(scan->process(), 3);
    EXPECT_FALSE(scan->areNormalsAvailable());
    std::vector<ScanPoint> points(3);
    // Only the last of three points has a normal; a single non-zero one is enough.
    points[2].normal = 0x1234;
    SmartPtr<ScanDataInterf> data(new ScanDataInterf(points));
    data->load(-1);
    scan->setScanDataInterf(data);
    EXPECT_TRUE(scan->areNormalsAvailable());
    // The failed process() left the state bits alone. A successful hand-over resets them to 0, so
    // the worker has to be found before the state is touched.
    EXPECT_EQ(sequence->processState(), static_cast<std::uint32_t>(Sequence::Captured | Sequence::Replayed));
}

TEST_F(SequenceScanTest, ReadingTakesTheSensorIdOfItsSequence)
{
    const auto sequence = attachSequence();
    // The id is set on the sequence only; the scan that is written has none of its own.
    setAttrValue<String>(*sequence, String(L"SensorID"), String(L"orv-9"));
    const auto path = scratchDir() / "scan.kyrs";
    ASSERT_EQ(KyrFile::write(*scan, String(path.string()), ModelFormat::Tagged, false), 0);
    SmartPtr<SequenceScan> back(new SequenceScan());
    back->init(CreateType::Read);
    std::string message;
    ASSERT_EQ(KyrFile::read(*back, String(path.string()), &message), 0) << message;
    EXPECT_EQ(back->findAttr<Attr<String>>(String(L"SensorID"))->value(), String(L"orv-9"));
    ASSERT_TRUE(back->sequence());

    // A scan with an id of its own keeps it.
    back->findAttr<Attr<String>>(String(L"SensorID"))->setValue(String(L"mine"));
    ASSERT_EQ(KyrFile::write(*back, String(path.string()), ModelFormat::Tagged, false), 0);
    SmartPtr<SequenceScan> again(new SequenceScan());
    again->init(CreateType::Read);
    ASSERT_EQ(KyrFile::read(*again, String(path.string()), &message), 0) << message;
    // The sequence read along with the scan still supplies "orv-9", so "mine" shows that the
    // fallback fills only a missing id.
    EXPECT_EQ(again->findAttr<Attr<String>>(String(L"SensorID"))->value(), String(L"mine"));
}

TEST_F(SequenceScanTest, RecordingTimeFromTheSequence)
{
    // 86400 s is one day, giving 2 January; 3600 s is hour 1, and 62 s is 1 minute 2 seconds. The
    // fields are not zero-padded.
    EXPECT_EQ(SequenceScan::recordingTimeText(86400 + 3600 + 62), String(L"2.1.1970 1:1:2:0"));
    // Without a sequence there is no time to take over; the call must simply return.
    scan->updateRecordingTime();
    const auto sequence = attachSequence();
    sequence->timestamp(1000);
    scan->updateRecordingTime();
    EXPECT_DOUBLE_EQ(dynamic_cast<Attr<double>*>(scan->getAttribute(19))->value(), 1000.0);
}

TEST_F(SequenceScanTest, PreviewFromTheVideoBelowTheScan)
{
    SmartPtr<BitmapPS> preview;
    std::int64_t modified = 0;
    EXPECT_EQ(scan->getPreviewImage(preview, {10, 10}), 27);
    EXPECT_EQ(scan->getPreviewImageLastModified(modified), 27);

    SmartPtr<Video> video = Videogrammetry::getFolder<Video>(scan, String(L"Video"), true);
    EXPECT_EQ(scan->getPreviewImage(preview, {10, 10}), 27) << "no bitmap";
    SmartPtr<BitmapPS> picture(new BitmapPS(40, 20, 32));
    picture->fill(0x336699);
    video->exchangeBitmap(picture);
    ASSERT_EQ(scan->getPreviewImage(preview, {10, 10}), 0);
    ASSERT_TRUE(preview);
    // 40 x 20 fitted into 10 x 10 is scaled by 1/4 on both axes, which keeps the proportions and
    // gives 10 x 5.
    EXPECT_EQ(preview->width(), 10);
    EXPECT_EQ(preview->height(), 5);
    EXPECT_EQ(preview->pixel(3, 2) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(scan->getPreviewImage(preview, {0, 10}), 26);

    const String extension = video->findAttr<Attr<String>>(String(L"extension"))->value();
    // The modification time comes from a file in the repository folder, named after the scan with
    // the video's extension, so the bitmap in memory is not enough for it.
    std::ofstream(repositoryDir() / ("SequenceScan." + extension.stringAnsi())) << "bitmap";
    ASSERT_EQ(scan->getPreviewImageLastModified(modified), 0);
    EXPECT_GT(modified, 1700000000);
}

TEST_F(SequenceScanTest, ThreeDViewFromAWorkerIsQueuedThenReused)
{
    std::thread worker([&] { scan->executeAction(String(L"Kyr:3DView")); });
    // Joining first makes the count below reliable: the request is queued by then, and no view has
    // been opened on the worker.
    worker.join();
    EXPECT_EQ(pendingUi(), 1u);
    pumpUi();
    EXPECT_EQ(ViewHost::instance().openedViews(), 1);
    scan->executeAction(String(L"Kyr:3DView"));
    pumpUi();
    // The second request finds the view already open, so the count stays at 1.
    EXPECT_EQ(ViewHost::instance().openedViews(), 1);

    std::thread properties([&] { scan->executeAction(String(AttrStrings::key(13))); });
    properties.join();
    // The dialog, too, must not appear on the worker; it is shown once the main thread pumps the
    // single queued call.
    EXPECT_TRUE(DlgBase::shownDialogs().empty());
    EXPECT_EQ(pumpUi(), 1u);
    ASSERT_EQ(DlgBase::shownDialogs().size(), 1u);
    EXPECT_EQ(DlgBase::shownDialogs()[0].object.get(), scan.get());
}

} // namespace
