// Operations on a sequence's content: lookups, processing state, history,
// names, sub-sequences, the split into a new sequence and the wait for tasks.
#include "src/DataStructures/Sequence.h"

#include "src/DataStructures/Features.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"
#include "tests/src/DataStructures/TreeFixture.h"
#include "tests/support/WaitUntil.h"

#include "TamLib/Line.h"
#include "TamLib/MainThreadIdContainer.h"

#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Gives each test an empty sequence "Scan" in the tree. The helpers set an object's flags before
// adding it and expect the sequence to accept it, so a refused object is reported where it is
// added.
class SequenceOps : public kyrtest::TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        // Set before the first sequence exists, so code that asks for the main thread finds the
        // one running the test.
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        sequence = newSequence(L"Scan");
        folder->addChild(sequence);
    }

    // The new sequence has no parent. A test that needs it in the tree has to add it to a folder
    // itself.
    static SmartPtr<Sequence> newSequence(const wchar_t* name)
    {
        SmartPtr<Sequence> s(new Sequence());
        s->init();
        s->setName(String(name));
        return s;
    }
    // `count` frames; positions in `keys` are key frames.
    std::vector<SmartPtr<Frame>> addFrames(Sequence& s, unsigned count, std::initializer_list<unsigned> keys = {})
    {
        std::vector<SmartPtr<Frame>> out;
        for (unsigned i = 0; i < count; ++i) {
            SmartPtr<Frame> f(new Frame());
            f->init();
            // Indices start at 1 while positions start at 0: the frame at position 2 has index 3.
            // Expectations on indices and on positions therefore differ by one.
            f->index(i + 1);
            // A frame gets one flag or the other, so key frames do not carry PoseValid here.
            f->flags(std::find(keys.begin(), keys.end(), i) != keys.end() ? KeyFrame : PoseValid);
            EXPECT_TRUE(s.add(f));
            out.push_back(f);
        }
        return out;
    }
    SmartPtr<Target> addTarget(Sequence& s, std::uint32_t flags = TargetFlag::Valid)
    {
        SmartPtr<Target> t(new Target());
        t->init();
        t->flags(flags);
        EXPECT_TRUE(s.add(t));
        return t;
    }
    // Records that target t is seen in frame f. The flags decide later whether lookups and
    // sub-sequences count the observation.
    SmartPtr<Feature> observe(Sequence& s, const SmartPtr<Frame>& f, const SmartPtr<Target>& t,
                              std::uint32_t flags = FeatureFlag::Valid)
    {
        SmartPtr<Feature> feature(new Feature());
        feature->init();
        feature->flags(flags);
        EXPECT_TRUE(s.add(feature, f, t));
        return feature;
    }
    static std::vector<std::uint32_t> indicesOf(const Sequence& s)
    {
        std::vector<std::uint32_t> out;
        // Collects the stored indices and not the positions, so gaps and the original numbering
        // remain visible.
        for (unsigned i = 0; i < s.frames()->size(); ++i) out.push_back(s.frames()->get(i)->index());
        return out;
    }

    SmartPtr<Sequence> sequence;
};

TEST_F(SequenceOps, KeyFramesCountBackwardsFromTheNewest)
{
    addFrames(*sequence, 10, {2, 7});
    struct Case {
        int n;
        int position;  // -1: none
    };
    // With key frames at positions 2 and 7, -1 finds 7, -2 finds 2 and -3 has run out. Zero and
    // positive numbers find nothing, even though key frames exist.
    for (const Case& c : {Case{-1, 7}, Case{-2, 2}, Case{-3, -1}, Case{0, -1}, Case{1, -1}}) {
        int position = -1;
        Frame* found = sequence->keyframe(c.n, &position);
        if (c.position < 0) {
            EXPECT_EQ(found, nullptr) << c.n;
            // When nothing is found, the caller's position still reads -1.
            EXPECT_EQ(position, -1) << c.n;
        } else {
            ASSERT_NE(found, nullptr) << c.n;
            EXPECT_EQ(position, c.position) << c.n;
            EXPECT_EQ(found, sequence->frames()->get(static_cast<unsigned>(c.position)));
        }
    }
}

TEST_F(SequenceOps, NeighboursAndLookups)
{
    const auto frames = addFrames(*sequence, 3);
    // The flag is added to the existing ones, so the frame keeps its PoseValid.
    frames[1]->flags(frames[1]->flags() | FinderFrame);
    EXPECT_EQ(sequence->predecessor(frames[0].get()), nullptr);
    EXPECT_EQ(sequence->predecessor(frames[2].get()), frames[1].get());
    EXPECT_EQ(sequence->successor(frames[2].get()), nullptr);
    EXPECT_EQ(sequence->successor(frames[0].get()), frames[1].get());
    EXPECT_EQ(sequence->finderFrame(), frames[1].get());

    const auto a = addTarget(*sequence, TargetFlag::Valid);
    const auto b = addTarget(*sequence, TargetFlag::Loop);
    observe(*sequence, frames[0], a);
    // Without Valid this observation does not count as a match, although b is seen validly in the
    // second frame.
    observe(*sequence, frames[0], b, FeatureFlag::Has3D);
    observe(*sequence, frames[1], a, FeatureFlag::Valid | FeatureFlag::Has3D);
    observe(*sequence, frames[1], b);
    // The plain observation in the first frame adds 1, the one with Has3D in the second adds 5.
    EXPECT_EQ(sequence->age(a.get()), 1 + 5);
    EXPECT_EQ(sequence->age(nullptr), 0);
    // Both targets are listed, so b counts here even though its feature lacks Valid.
    EXPECT_EQ(sequence->targetsOf(frames[0]).size(), 2u);
    const auto loops = sequence->targetsOf(frames[0], [](const Target* t) { return (t->flags() & TargetFlag::Loop) != 0; });
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0], b);
    // Only a is seen with flag 0x1 in both frames.
    const auto pairs = sequence->correspondingFeaturesOf(frames[0], frames[1]);
    // The result is a flat list in which each match takes two entries, first the feature of the
    // first frame and then that of the second. One common target thus gives size 2.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0]->frame(), frames[0]->id());
    EXPECT_EQ(pairs[1]->frame(), frames[1]->id());
    // A feature without a target is refused, whereas removing a null feature counts as success.
    EXPECT_FALSE(sequence->add(SmartPtr<Feature>(new Feature()), frames[0], nullptr));
    EXPECT_TRUE(sequence->remove(SmartPtr<Feature>()));
    EXPECT_TRUE(sequence->remove(a));
    // Removing a target also removes its features: the second frame had one of a and one of b, and
    // only b's is left.
    EXPECT_EQ(sequence->featuresOf(frames[1]).size(), 1u);
}

TEST_F(SequenceOps, ProcessingStateAndFrameRemoval)
{
    const auto frames = addFrames(*sequence, 3);
    const auto t = addTarget(*sequence);
    observe(*sequence, frames[1], t);
    sequence->flags(Sequence::DynamicDisplay | 0x0F000000u);
    sequence->processAddState(Sequence::Captured | Sequence::PointCloudCreated);
    // The state is the upper half of the flags: 0x0F000000 with 0x10000 and 0x200000 added gives
    // 0x0F210000. DynamicDisplay lies in the lower half and does not appear.
    EXPECT_EQ(sequence->processState(), 0x0F210000u);
    sequence->processClearState(0x0F000000u);
    EXPECT_EQ(sequence->processState(), 0x210000u);
    // Adding and clearing states must leave the lower 16 bits as they were.
    EXPECT_EQ(sequence->flags() & 0xFFFFu, static_cast<std::uint32_t>(Sequence::DynamicDisplay));
    EXPECT_EQ(dynamic_cast<Attr<String>*>(sequence->getAttribute(BaseToken::Action))->value(),
              String(AttrStrings::key(130)));
    EXPECT_FALSE(sequence->processDone());
    // The two states set before are not enough, and processDone turns true only once the whole
    // mask is set.
    sequence->processAddState(Sequence::kProcessedMask);
    EXPECT_TRUE(sequence->processDone());

    ASSERT_TRUE(sequence->remove(frames[1]));
    EXPECT_EQ(sequence->frames()->size(), 2u);
    // The only feature belonged to the removed frame and goes with it.
    EXPECT_EQ(sequence->features()->size(), 0u);
    // Taking out a frame also withdraws the point cloud state, since that cloud was made with the
    // frame.
    EXPECT_EQ(sequence->processState() & Sequence::PointCloudCreated, 0u);
    // The last argument is false, so the lookup does not create the line. Finding it shows that
    // removing the frame has updated the scan path.
    EXPECT_TRUE(Videogrammetry::getFolder<Line>(sequence, String(L"ScanPath"), false));
}

TEST_F(SequenceOps, HistoryKeepsEveryEntryTruncatedTo1023Characters)
{
    const std::wstring longText(2000, L'x');
    // The long text goes in as an argument of %s, so the limit applies to the formatted result:
    // 2000 characters are cut to 1023, and the call still succeeds.
    ASSERT_TRUE(sequence->history(L"Capture", L"%s", longText.c_str()));
    ASSERT_TRUE(sequence->history(L"Replay scan capture", L"%d frames", 12));
    const auto entries = sequence->history();
    ASSERT_EQ(entries.size(), 2u);
    // Token 3 holds the entry's title and token 4 its formatted text.
    auto text = [](const SmartPtr<const ScanHistoryEntry>& e, std::uint32_t token) {
        return dynamic_cast<const Attr<String>*>(e->getAttribute(token))->value();
    };
    EXPECT_EQ(text(entries[0], 3), String(L"Capture"));
    EXPECT_EQ(text(entries[0], 4).length(), 1023u);
    EXPECT_EQ(text(entries[1], 4), String(L"12 frames"));
}

TEST_F(SequenceOps, NameDecoration)
{
    const String decorated = Sequence::decorateName(String(L"Scan"));
    // Four letters, one separator and the 36 characters of a UUID in text form make 41.
    EXPECT_EQ(decorated.length(), 4u + 1 + 36);
    EXPECT_EQ(Sequence::undecorateName(decorated), String(L"Scan"));
    // The last name has a dash and a long tail that is not a UUID. It must come back whole, so the
    // form of the tail has to be checked before anything is cut.
    for (const wchar_t* plain : {L"Scan", L"", L"Scan-not-a-uuid-at-all-xxxxxxxxxxxxxxxxxxx"})
        EXPECT_EQ(Sequence::undecorateName(String(plain)), String(plain));
    sequence->setName(decorated);
    EXPECT_EQ(sequence->getDisplayName(), String(L"Scan"));
}

TEST_F(SequenceOps, SubsequenceByRange)
{
    const auto frames = addFrames(*sequence, 6);
    // Bits in both halves of the flags, to show that settings and processing state are both taken
    // over.
    sequence->flags(0x30010u);
    sequence->filterMaxDistance(2.5);
    struct Case {
        std::uint32_t start, stop, step;
        std::vector<std::uint32_t> indices;
    };
    // Start and stop are positions, and stop is included: 2 to 3 gives indices 3 and 4. A stop
    // beyond the end is limited to the last frame, a step of 0 acts like 1, and a start after the
    // stop gives no frames but still returns 0.
    for (const Case& c : {Case{5, 2, 1, {}}, Case{0, 0xFFFFFFFFu, 0, {1, 2, 3, 4, 5, 6}}, Case{1, 100, 2, {2, 4, 6}},
                          Case{2, 3, 1, {3, 4}}}) {
        SmartPtr<Sequence> sub = newSequence(L"Other");
        ASSERT_EQ(sub->subsequence(sequence.get(), c.start, c.stop, c.step, 0), 0);
        EXPECT_EQ(indicesOf(*sub), c.indices) << c.start << " " << c.stop << " " << c.step;
        // The name "Other" is replaced by the source's, and this holds for the empty range as
        // well.
        EXPECT_EQ(sub->getName(), String(L"Scan"));
        EXPECT_EQ(sub->flags(), 0x30010u);
        EXPECT_DOUBLE_EQ(sub->filterMaxDistance(), 2.5);
    }
    // The frames are shared, not copied.
    SmartPtr<Sequence> sub = newSequence(L"Other");
    // Start and stop both 0 take exactly one frame, as stop is included.
    sub->subsequence(sequence.get(), 0, 0, 1, 0);
    EXPECT_EQ(sub->frames()->get(0u), frames[0].get());
    EXPECT_EQ(sequence->frames()->size(), 6u);
}

TEST_F(SequenceOps, SubsequenceTakesTargetsSeenOftenEnough)
{
    const auto frames = addFrames(*sequence, 3);
    const auto twice = addTarget(*sequence);
    const auto once = addTarget(*sequence);
    const auto weak = addTarget(*sequence);
    observe(*sequence, frames[0], twice);
    observe(*sequence, frames[1], twice);
    observe(*sequence, frames[0], once);
    observe(*sequence, frames[2], once);  // frame 2 is not taken
    observe(*sequence, frames[0], weak);
    // Only one of weak's two observations in the taken frames has Valid, so it stays below the
    // required two.
    observe(*sequence, frames[1], weak, FeatureFlag::Has3D);
    // An arbitrary value that would change if counting for the sub-sequence wrote into the shared
    // target.
    twice->frameCount(42);

    SmartPtr<Sequence> sub = newSequence(L"Sub");
    sub->subsequence(sequence.get(), {frames[0], frames[1]}, 2);
    ASSERT_EQ(sub->targets()->size(), 1u);
    // The target is the same object as in the source and not a copy.
    EXPECT_EQ(sub->targets()->get(0u), twice.get());
    // Valid features of the taken frames come along even when their target does not: two of twice,
    // one of once and one of weak. The one with only Has3D is left out.
    EXPECT_EQ(sub->features()->size(), 4u);
    // The source's targets are left as they were.
    EXPECT_EQ(twice->frameCount(), 42);
}

TEST_F(SequenceOps, CutOffMovesFramesIntoAUniquelyNamedSequence)
{
    SmartPtr<Sequence> sibling = newSequence(L"x");
    // Both the lower case and the added UUID must be seen through when names are compared. Then
    // "Scan.1" counts as taken, and the cut part becomes "Scan.2".
    sibling->setName(Sequence::decorateName(String(L"scan.1")));
    folder->addChild(sibling);
    const auto frames = addFrames(*sequence, 5);
    const auto seen = addTarget(*sequence);
    // Seen in all five frames, so both parts need the target after the cut.
    for (const auto& f : frames) observe(*sequence, f, seen);
    SmartPtr<RecordingFile> recording =
        Videogrammetry::getFolder<RecordingFile>(sequence, String(L"Recording"), true);
    recording->setFilePath(String(L"/captures/take.qvr"));
    sequence->processAddState(Sequence::Captured | Sequence::Replayed | Sequence::PointCloudCreated);
    SmartPtr<BitmapPS> picture(new BitmapPS(4, 3, 24));
    picture->fill(0x102030);
    ASSERT_TRUE(Videogrammetry::getFolder<Video>(sequence, String(L"Video"), true)->createDataFromBitmap(picture));

    // An empty list gives null, and the source must stay complete for the real cut that follows.
    EXPECT_EQ(sequence->cutOffSubSequence({}), nullptr);
    const SmartPtr<Sequence> cut = sequence->cutOffSubSequence({frames[3], frames[4]});
    ASSERT_TRUE(cut);
    // The new sequence is not in the tree yet, so placing it is left to the caller.
    EXPECT_EQ(cut->getParent(), nullptr);
    EXPECT_EQ(cut->getDisplayName(), String(L"Scan.2"));
    // The stored name carries a UUID, and only the display name is plain.
    EXPECT_NE(cut->getName(), String(L"Scan.2"));
    // Capture and replay hold for both parts, but the point cloud state is dropped from both
    // because neither has the old set of frames any more.
    EXPECT_EQ(cut->processState(), static_cast<std::uint32_t>(Sequence::Captured | Sequence::Replayed));
    EXPECT_EQ(sequence->processState(), static_cast<std::uint32_t>(Sequence::Captured | Sequence::Replayed));
    EXPECT_EQ(indicesOf(*sequence), (std::vector<std::uint32_t>{1, 2, 3}));
    // Frames keep their indices when they move: the new sequence starts at 4 and is not
    // renumbered.
    EXPECT_EQ(indicesOf(*cut), (std::vector<std::uint32_t>{4, 5}));
    EXPECT_EQ(cut->frames()->get(0u), frames[3].get());
    // The moved frames belong to the new sequence: their place and pose follow it.
    for (const auto& f : {frames[3], frames[4]}) EXPECT_EQ(f->treeParent(), cut->frames());
    // The five observations are divided along with their frames, three staying and two moving.
    EXPECT_EQ(sequence->features()->size(), 3u);
    EXPECT_EQ(cut->features()->size(), 2u);
    // Both keep the target, each its own object.
    ASSERT_EQ(cut->targets()->size(), 1u);
    EXPECT_EQ(cut->targets()->get(0u)->id(), seen->id());
    // The copy shares the id, by which features refer to their target, but is an object of its
    // own. A change to the target in one part therefore does not reach the other.
    EXPECT_NE(cut->targets()->get(0u), seen.get());
    EXPECT_EQ(sequence->targets()->get(0u), seen.get());
    const auto copied = Videogrammetry::getFolder<RecordingFile>(cut, String(L"Recording"), false);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->getFileInfo().dataPath, String(L"/captures/take.qvr"));
    EXPECT_EQ(cut->getTrafoOut(), sequence->getTrafoOut());
    const auto video = Videogrammetry::getFolder<Video>(cut, String(L"Video"), false);
    ASSERT_TRUE(video);
    ASSERT_TRUE(video->hasValidData());
    EXPECT_EQ(video->getData()->pixel(1, 1), 0x102030u);
    // The copied picture counts as modified, although its pixels equal the source's.
    EXPECT_TRUE(video->isModified());
    // The moved frames can be removed from their new sequence.
    EXPECT_TRUE(cut->remove(frames[4]));
}

TEST_F(SequenceOps, ResetEmptiesContentButKeepsSettings)
{
    const auto frames = addFrames(*sequence, 2);
    observe(*sequence, frames[0], addTarget(*sequence));
    // One flag of each kind: reset clears Started3D and keeps DepthDelivered.
    sequence->flags(Sequence::Started3D | Sequence::DepthDelivered);
    sequence->scanColor(3);
    // Creates one cell in the grid, so that the count of 0 after the reset means something.
    ++sequence->getPointDensityGrid().count(Vek_1_1::Vec3d<double>(0, 0, 0));
    // The marker folder becomes a child of the sequence, which reset has to remove as well.
    Videogrammetry::getFolder<Markers>(sequence, String(L"Marker"), true);
    sequence->updateScanPath();
    sequence->reset();
    EXPECT_EQ(sequence->frames()->size(), 0u);
    EXPECT_EQ(sequence->targets()->size(), 0u);
    EXPECT_EQ(sequence->features()->size(), 0u);
    EXPECT_EQ(sequence->flags(), static_cast<std::uint32_t>(Sequence::DepthDelivered));
    EXPECT_EQ(sequence->scanColor(), 3);
    EXPECT_EQ(sequence->getPointDensityGrid().cellCount(), 0u);
    EXPECT_EQ(sequence->childCount(), 0u);
}

TEST_F(SequenceOps, WaitForFunctorsWaitsUntilTheTasksEnd)
{
    // Nothing pending: only the redisplay request.
    Models::clearLog();
    sequence->waitForFunctors(0);
    EXPECT_TRUE(logLinesStartingWith(L"1 pending").empty());
    EXPECT_EQ(pumpUi(), 1u);

    // Every live handle counts as a pending task, copies included, so two handles give 2. The
    // pointer allows the thread to end the first one by destroying it.
    auto handle = std::make_unique<SequenceTaskHandle>(sequence);
    SequenceTaskHandle copy = *handle;
    EXPECT_EQ(sequence->pendingTasks(), 2);
    // The tasks end once the wait has reported them.
    std::thread task([&] {
        // The handles are released only after the log line has appeared. Otherwise both tasks
        // could end before the wait begins, and nothing would be reported.
        EXPECT_TRUE(KyrTestSupport::waitUntil([] { return !logLinesStartingWith(L"2 pending task").empty(); }));
        handle.reset();
        // Assigning an empty handle gives up the task that copy stood for, which brings the count
        // to 0.
        copy = SequenceTaskHandle();
    });
    sequence->waitForFunctors(0);
    // The thread uses handle and copy by reference, so it must have ended before they go out of
    // scope.
    task.join();
    EXPECT_EQ(sequence->pendingTasks(), 0);
    const auto lines = logLinesStartingWith(L"2 pending task not finished.");
    // Exactly one line is expected, so the wait must not repeat its report while the number of
    // tasks stays the same.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 3);
}

} // namespace
