// The creator protocol (prepare, create here or on worker 0, then unloading),
// the organised-scan filler and the frame creator's shared operations.
#include "tests/support/CreatorFixture.h"
#include "tests/support/HangBound.h"

#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/FrameBasedScanCreator.h"
#include "src/Processing/UnloadScans.h"

#include "TamLib/LayerManager.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace creator_test;
using namespace Tamv6m2p4i30t0;

namespace {

// Records where and when its creation ran; the scan it "creates" is a flag.
class ProbeCreator : public FrameBasedScanCreator {
public:
    ProbeCreator(SmartPtr<Sequence> s, std::vector<SmartPtr<Frame>> frames, bool prepare)
        : FrameBasedScanCreator(std::move(s), std::move(frames)), m_prepare(prepare)
    {
    }
    bool syncedPrepare() override
    {
        ++prepared;
        return m_prepare;
    }
    void createScanImpl() override
    {
        thread = std::this_thread::get_id();
        firstStillLoaded = !scanFrames.empty() && scanFrames.front()->hasValidData();
        created = true;
    }
    std::atomic<int> prepared{0};
    std::atomic<bool> created{false};
    std::atomic<bool> firstStillLoaded{false};
    std::thread::id thread;
    std::vector<SmartPtr<Frame>> scanFrames;

private:
    bool m_prepare;
};

// A functor that holds worker 0 until released.
class Gate : public GenericFunctor {
public:
    void call() override
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

} // namespace

class ScanCreatorBase : public CreatorFixture {
protected:
    // 25 frames with loaded, stored (unmodified) sparse scans: enough for the
    // current sequence to be thinned when memory is low.
    std::vector<SmartPtr<Frame>> addScanFrames(int n = 25)
    {
        std::vector<SmartPtr<Frame>> frames;
        for (int i = 0; i < n; ++i) {
            SmartPtr<Frame> f = addFrame(lookingFrom({0.01 * i, 0, 0}), PoseValid | SparseScan, static_cast<std::uint32_t>(i + 1));
            SmartPtr<ScanDataInterf> data(new ScanDataInterf(std::vector<ScanPoint>(10)));
            data->load(-1);
            f->setScanDataInterf(data);
            frames.push_back(f);
        }
        return frames;
    }
    static int loadedCount(const std::vector<SmartPtr<Frame>>& frames)
    {
        int n = 0;
        for (const auto& f : frames) n += f->hasValidData();
        return n;
    }
};

TEST_F(ScanCreatorBase, DecliningPreparationCreatesNothingAndUnloadsNothing)
{
    const auto frames = addScanFrames();
    app().simulateMemory(1ull << 20, 8ull << 30); // low
    for (bool synchronous : {true, false}) {
        SmartPtr<ProbeCreator> probe(new ProbeCreator(sequence, {frames.back()}, false));
        probe->start(synchronous);
        ASSERT_TRUE(worker().waitUntilIdle(KyrTest::kHangBound));
        EXPECT_EQ(probe->prepared, 1);
        EXPECT_FALSE(probe->created);
    }
    EXPECT_EQ(loadedCount(frames), 25);
    EXPECT_EQ(logged(L"Free memory"), 0); // the memory was not even asked
}

TEST_F(ScanCreatorBase, SynchronousStartCreatesThenUnloadsBeforeReturning)
{
    const auto frames = addScanFrames();
    app().simulateMemory(1ull << 29, 8ull << 30); // 0.5 GiB free, below the 1.5 GiB default
    SmartPtr<ProbeCreator> probe(new ProbeCreator(sequence, {frames.back()}, true));
    probe->scanFrames = frames;
    probe->start(true);
    EXPECT_TRUE(probe->created);
    EXPECT_EQ(probe->thread, std::this_thread::get_id());
    EXPECT_TRUE(probe->firstStillLoaded);
    // Every 7th loaded scan of the 25 (more than 20): 1, 8, 15, 22.
    EXPECT_EQ(loadedCount(frames), 21);
    for (int i : {0, 7, 14, 21}) EXPECT_FALSE(frames[static_cast<std::size_t>(i)]->hasValidData()) << i;
    EXPECT_EQ(logged(L"Free memory 0.50 GB min free 1.50 GB total memory 8.00 GB"), 1);
    EXPECT_TRUE(sequence->flags() & Sequence::ScansUnloaded);

    // With enough memory no unloading follows.
    SmartPtr<ProbeCreator> second(new ProbeCreator(sequence, {frames.back()}, true));
    app().simulateMemory(2ull << 30, 8ull << 30);
    second->start(true);
    EXPECT_EQ(loadedCount(frames), 21);
}

TEST_F(ScanCreatorBase, QueuedStartReturnsFirstAndTheUnloadingFollowsTheCreation)
{
    const auto frames = addScanFrames();
    app().simulateMemory(1ull << 20, 8ull << 30);
    SmartPtr<Gate> gate(new Gate());
    ASSERT_TRUE(worker().addFunctorToQueue(gate));
    SmartPtr<ProbeCreator> probe(new ProbeCreator(sequence, {frames.back()}, true));
    probe->scanFrames = frames;
    probe->start(false);
    EXPECT_EQ(probe->prepared, 1); // prepared here, at once
    EXPECT_FALSE(probe->created);
    EXPECT_EQ(loadedCount(frames), 25);
    EXPECT_EQ(worker().pendingFunctors(), 3u); // the gate, the creator, the unloading
    // The creator holds its sequence until it has run.
    EXPECT_EQ(sequence->pendingTasks(), 2); // the creator and the queued unloading
    gate->open();
    ASSERT_TRUE(worker().waitUntilIdle(KyrTest::kHangBound));
    EXPECT_TRUE(probe->created);
    EXPECT_NE(probe->thread, std::this_thread::get_id());
    EXPECT_TRUE(probe->firstStillLoaded); // the unloading ran after the creation
    EXPECT_EQ(loadedCount(frames), 21);
    probe.reset();
    EXPECT_EQ(sequence->pendingTasks(), 0);

    // A creator nobody else holds lives in the queue until it has run.
    (new ProbeCreator(sequence, {frames.back()}, true))->start(false);
    ASSERT_TRUE(worker().waitUntilIdle(KyrTest::kHangBound));
    EXPECT_EQ(sequence->pendingTasks(), 0);

    // While an unloading is queued no second one is queued.
    SmartPtr<Gate> gate2(new Gate());
    worker().addFunctorToQueue(gate2);
    SmartPtr<ProbeCreator> a(new ProbeCreator(sequence, {frames.back()}, true));
    SmartPtr<ProbeCreator> b(new ProbeCreator(sequence, {frames.back()}, true));
    a->start(false);
    b->start(false);
    EXPECT_EQ(worker().pendingFunctors(), 4u); // gate, a, its unloading, b
    gate2->open();
    ASSERT_TRUE(worker().waitUntilIdle(KyrTest::kHangBound));
    EXPECT_TRUE(a->created);
    EXPECT_TRUE(b->created);
    EXPECT_NE(a->thread, std::this_thread::get_id());
}

TEST_F(ScanCreatorBase, QueuedStartWithoutAWorkingQueueRunsAtOnce)
{
    worker().stopThread();
    SmartPtr<ProbeCreator> probe(new ProbeCreator(sequence, {}, true));
    probe->start(false);
    EXPECT_TRUE(probe->created);
    EXPECT_EQ(probe->thread, std::this_thread::get_id());
    EXPECT_EQ(logged(L"No worker thread for the scan creation"), 1);
}

TEST_F(ScanCreatorBase, FrameCreatorHoldsImagesAndSequenceAndLogsWhatItCreates)
{
    const SmartPtr<Frame> f = addFrame(lookingFrom({0, 0, 0}), PoseValid, 42);
    {
        SmartPtr<ProbeCreator> probe(new ProbeCreator(sequence, {f, SmartPtr<Frame>()}, true));
        EXPECT_EQ(f->imageUsers(), 1);
        EXPECT_EQ(sequence->pendingTasks(), 1);
        EXPECT_EQ(logged(L"Create scan for frame 42"), 1);
    }
    EXPECT_EQ(f->imageUsers(), 0);
    EXPECT_EQ(sequence->pendingTasks(), 0);
    { SmartPtr<ProbeCreator> probe(new ProbeCreator(sequence, {}, true)); }
    EXPECT_EQ(logged(L"Create scan for sequence Scan-01"), 1);
    { SmartPtr<ProbeCreator> probe(new ProbeCreator(SmartPtr<Sequence>(), {}, true)); }
    EXPECT_EQ(logged(L"Create scan for"), 2);
}

TEST_F(ScanCreatorBase, StereoSchedulingWalksBackOverValidFramesWithinReach)
{
    // Predecessors, newest first, at 0.01, 0.03, 0.06 and 0.5 m from the given frame.
    const SmartPtr<Frame> far = addFrame(lookingFrom({-0.5, 0, 0}), PoseValid, 1);
    const SmartPtr<Frame> f06 = addFrame(lookingFrom({-0.06, 0, 0}), PoseValid, 2);
    const SmartPtr<Frame> f03 = addFrame(lookingFrom({-0.03, 0, 0}), PoseValid, 3);
    const SmartPtr<Frame> f01 = addFrame(lookingFrom({-0.01, 0, 0}), PoseValid, 4);
    const SmartPtr<Frame> given = addFrame(lookingFrom({0, 0, 0}), PoseValid, 5);
    for (int mode : {0, 1, 2}) {
        SmartPtr<ProbeCreator> c(new ProbeCreator(sequence, {given}, true));
        ASSERT_TRUE(c->addMoreFrames(mode)) << mode;
        EXPECT_EQ(c->frames(), (std::vector<SmartPtr<Frame>>{f06, given})) << mode;
        EXPECT_EQ(f06->imageUsers(), 1);
    }
    EXPECT_EQ(f06->imageUsers(), 0);
    EXPECT_EQ(logged(L"Stereo: Schedule from 2 to 5 for 2 frames"), 3);

    // Three accepted frames: mode 2 takes [middle, farthest, given], mode 1 two, others all.
    SmartPtr<Sequence> line = newSequence(L"Line");
    std::vector<SmartPtr<Frame>> at;
    for (int i = 0; i < 4; ++i) at.push_back(addFrame(lookingFrom({0.1 * i, 0, 0}), PoseValid, 10 + i, line));
    const auto schedule = [&](int mode) {
        SmartPtr<ProbeCreator> c(new ProbeCreator(line, {at[3]}, true));
        EXPECT_TRUE(c->addMoreFrames(mode));
        return c->frames();
    };
    EXPECT_EQ(schedule(2), (std::vector<SmartPtr<Frame>>{at[2], at[0], at[3]})); // the list's entry size / 2
    EXPECT_EQ(schedule(1), (std::vector<SmartPtr<Frame>>{at[0], at[3]}));
    EXPECT_EQ(schedule(7), (std::vector<SmartPtr<Frame>>{at[0], at[1], at[2], at[3]}));

    // A predecessor without a valid pose stops the walk; two frames or none given: refused.
    at[2]->flags(0);
    SmartPtr<ProbeCreator> blocked(new ProbeCreator(line, {at[3]}, true));
    EXPECT_FALSE(blocked->addMoreFrames(1));
    EXPECT_EQ(blocked->frames().size(), 1u);
    SmartPtr<ProbeCreator> two(new ProbeCreator(line, {at[0], at[3]}, true));
    EXPECT_FALSE(two->addMoreFrames(1));
    SmartPtr<ProbeCreator> orphan(new ProbeCreator(SmartPtr<Sequence>(), {at[3]}, true));
    EXPECT_FALSE(orphan->addMoreFrames(1));
}

TEST_F(ScanCreatorBase, AttachingPlacesTheScanOnceUnderItsName)
{
    setCamera(640, 480, 500.0);
    const SmartPtr<Frame> f = addFrame(lookingFrom({0, 0, 0}), PoseValid, 7);
    Frames* frames = sequence->frames();
    for (int round = 0; round < 2; ++round) {
        SmartPtr<ScanDataXYZ> scan = FrameBasedScanCreator::newScan(L"Tolvane", 2, 3, true);
        SmartPtr<Frame> carrier = f;
        EXPECT_EQ(FrameBasedScanCreator::attachScan(SmartPtr<Object>(frames), carrier, scan, String(L"InterpolatedScans")), 0);
        EXPECT_EQ(f->getPointSet(), scan);
    }
    EXPECT_EQ(frames->size(), 1u);
    EXPECT_EQ(f->getScanId(), f->id());
    for (std::uint32_t token : {PtSetObject::ScanShown, PtSetObject::ScanListed})
        EXPECT_EQ(dynamic_cast<Attr<int>*>(f->getAttribute(token))->value(), 1);
    const LayerManager* layers = Models::instance().context(-1)->getLayerManager();
    EXPECT_EQ(dynamic_cast<Attr<std::uint32_t>*>(f->getAttribute(BaseToken::Layer))->value(),
              static_cast<std::uint32_t>(layers->getID(String(L"InterpolatedScans"))));

    // A new frame of the same name replaces the one in the folder.
    const SmartPtr<Frame> stranger = addFrame(lookingFrom({1, 0, 0}), PoseValid, 8, newSequence(L"Other"));
    stranger->index(7);
    SmartPtr<Frame> newcomer = stranger;
    FrameBasedScanCreator::attachScan(SmartPtr<Object>(frames), newcomer, FrameBasedScanCreator::newScan(L"Tolvane", 1, 1, false), String());
    EXPECT_EQ(frames->size(), 1u);
    EXPECT_EQ(frames->get(0u), stranger.get());
    EXPECT_EQ(dynamic_cast<Attr<std::uint32_t>*>(stranger->getAttribute(BaseToken::Layer))->value(),
              static_cast<std::uint32_t>(layers->getID(String(ObjNames::key(0)))));

    // In a plain folder the scan is its one child of that name; without a folder it is only prepared.
    SmartPtr<Object> plain(new Container());
    plain->init();
    for (int round = 0; round < 2; ++round) {
        SmartPtr<Frame> carrier = f;
        if (f->getParent()) f->getParent()->rmChild(f.get(), ChildFlag::KeepObject);
        FrameBasedScanCreator::attachScan(plain, carrier, FrameBasedScanCreator::newScan(L"Tolvane", 1, 1, false), String());
    }
    EXPECT_EQ(plain->childCount(), 1u);
    SmartPtr<Frame> loose(new Frame());
    loose->init();
    EXPECT_EQ(FrameBasedScanCreator::attachScan(SmartPtr<Object>(), loose, FrameBasedScanCreator::newScan(L"Tolvane", 1, 1, false), String()), 0);
    EXPECT_NE(loose->getPointSet(), nullptr);
    EXPECT_EQ(loose->getParent(), nullptr);
}

TEST_F(ScanCreatorBase, HeaderTakesTheCameraExtentRangeIdentityAndStatistics)
{
    setCamera(640, 480, 320.0);
    sequence->filterMaxDistance(3.5);
    const SmartPtr<Frame> f = addFrame(lookingFrom({0, 0, 0}), PoseValid, 3);
    const SmartPtr<ScanDataXYZ> scan = FrameBasedScanCreator::newScan(L"Tolvane", 1, 1, true);
    EXPECT_EQ(scan->storageFactor(), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT);
    EXPECT_TRUE(scan->isDataValid());
    EXPECT_TRUE(scan->isModified());
    EXPECT_TRUE(scan->normalsAvailable());
    FrameBasedScanCreator::initScanHeader(sequence, f, scan, 0.4, 2.5, 16, 4000);
    EXPECT_DOUBLE_EQ(scan->startPhi(), -std::atan(1.0));
    EXPECT_DOUBLE_EQ(scan->endPhi(), std::atan(1.0));
    EXPECT_DOUBLE_EQ(scan->startTheta(), std::atan(0.75));
    EXPECT_DOUBLE_EQ(scan->endTheta(), -std::atan(0.75));
    EXPECT_EQ(scan->maxDistance(), 3.5);
    EXPECT_EQ(scan->getUuid(), f->id());
    EXPECT_EQ(scan->description().name, f->getFileNameBase());
    EXPECT_EQ(scan->description().fileName, f->getFileNameBase());
    EXPECT_TRUE(scan->description().id.empty());
    EXPECT_EQ(scan->reflStat().min, 16);
    EXPECT_EQ(scan->reflStat().max, 4000);
    EXPECT_DOUBLE_EQ(scan->distStat().max, 2.5);
}

TEST_F(ScanCreatorBase, OrganisedFillerFlipsRowsAndMarksMissingPoints)
{
    // 2 x 3: a point beyond the maximum distance, one at the origin, the rest measured.
    cv::Mat points(2, 3, CV_32FC3), colours(2, 3, CV_8UC3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            points.at<cv::Vec3f>(i, j) = cv::Vec3f(0.1f * static_cast<float>(j), 0.1f * static_cast<float>(i), 1.0f);
            colours.at<cv::Vec3b>(i, j) = cv::Vec3b(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j), 100);
        }
    points.at<cv::Vec3f>(0, 2) = cv::Vec3f(0, 0, 9.0f);
    points.at<cv::Vec3f>(1, 0) = cv::Vec3f(0, 0, 0);
    SmartPtr<ScanDataXYZ> scan = FrameBasedScanCreator::newScan(L"Tolvane", 0, 0, false);
    SmartPtr<ScanDataInterf> grid = scan->getScanDataInterf();
    SequenceBasedScanCreator::fillOrganizedScan(grid.get(), points, colours, 5.0);
    ASSERT_EQ(scan->sizeRows(), 2);
    ASSERT_EQ(scan->sizeCols(), 3);
    ScanPoint p;
    // Image row 0 is the last scan row; the far point is a blue origin.
    grid->readPoint(2, 1, p);
    EXPECT_TRUE(isFiller(p));
    grid->readPoint(0, 0, p); // image (1, 0): at the origin
    EXPECT_TRUE(isFiller(p));
    grid->readPoint(1, 1, p); // image (0, 1)
    EXPECT_FLOAT_EQ(float(p.x), 0.1f);
    EXPECT_EQ(float(p.y), 0.0f);
    EXPECT_EQ(p.r, 100); // blue-green-red reversed
    EXPECT_EQ(p.g, 1);
    EXPECT_EQ(p.b, 0);
    EXPECT_EQ(p.flags, 1);
    // The centre cell (column 1, row 1) keeps its point.
    EXPECT_NE(float(p.z), 0.0f);
    EXPECT_EQ(scan->distStat().min, 0.0);          // the origins count
    EXPECT_NEAR(scan->distStat().max, std::sqrt(1.0 + 0.04 + 0.01), 1e-4);
    EXPECT_EQ(scan->reflStat().min, 100 * 8);      // (100 + 0) * 8
    EXPECT_EQ(scan->reflStat().max, 255 * 8);      // the fillers

    // 1 x 1: the centre point stays; a smaller colour image leaves points without colour.
    SequenceBasedScanCreator::fillOrganizedScan(grid.get(), cv::Mat(1, 1, CV_32FC3, cv::Scalar(0, 0, 2)),
                                                cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)), 5.0);
    grid->readPoint(0, 0, p);
    EXPECT_EQ(float(p.z), 2.0f);
    EXPECT_EQ(p.r, 3);
    SequenceBasedScanCreator::fillOrganizedScan(grid.get(), cv::Mat(3, 2, CV_32FC3, cv::Scalar(0, 0, 2)),
                                                cv::Mat(2, 1, CV_8UC3, cv::Scalar(1, 2, 3)), 5.0);
    grid->readPoint(1, 0, p); // image (2, 1): beyond both colour rows and columns
    EXPECT_EQ(float(p.z), 2.0f);
    EXPECT_EQ(p.flags, 0);
    grid->readPoint(0, 2, p); // image (0, 0)
    EXPECT_EQ(p.flags, 1);

    // Without a scan, a point set or float points nothing happens.
    SequenceBasedScanCreator::fillOrganizedScan(nullptr, points, colours, 5.0);
    ScanDataInterf bare(std::vector<ScanPoint>(3));
    SequenceBasedScanCreator::fillOrganizedScan(&bare, points, colours, 5.0);
    EXPECT_EQ(bare.rows(), 0);
    SequenceBasedScanCreator::fillOrganizedScan(grid.get(), cv::Mat(4, 4, CV_8UC3), colours, 5.0);
    EXPECT_EQ(scan->sizeRows(), 3);
}
