/*
 * Checks the folder that holds frames in order and also finds them by id. Its frames are reachable
 * through an index, by position or id, and through the field list that is written to files;
 * positions() compares the two after a change. The object tree is a third place, which a frame
 * enters only through addChild(). Most cases use a fixture with five frames and a scan repository
 * that records which scans were reported as deleted. The rest cover copying, files, parent rules
 * and one thread adding frames while another looks them up.
 */
#include "src/DataStructures/Frames.h"

#include "src/DataStructures/FrameFlag.h"

#include "TamLib/HostValues.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

SmartPtr<Frames> newFolder()
{
    SmartPtr<Frames> f(new Frames());
    f->init();
    return f;
}

// The pose depends on the index, so frames at different positions also differ in comparisons.
// Index 3 gives the centre (3, 6, 0.5) and the angles (0.03, 0, 0.2).
SmartPtr<Frame> newFrame(std::uint32_t index, std::uint32_t flags = 0)
{
    SmartPtr<Frame> f(new Frame());
    f->init();
    f->index(index);
    f->flags(flags);
    f->position(index, 2.0 * index, 0.5, 0.01 * index, 0.0, 0.2);
    return f;
}

// A fresh folder of the running test (ctest runs tests side by side).
std::filesystem::path scratch(const std::string& name)
{
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const auto dir = std::filesystem::path(KYR_BINARY_DIR) / "test-scratch" / "frames" / test->name() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Five frames (odd ones are key frames) in a folder, with a scan repository
// on the current model context.
struct FiveFrames : testing::Test {
    SmartPtr<Frames> folder = newFolder();
    std::vector<SmartPtr<Frame>> frames;
    ScanDataRepository* repository = nullptr;

    void SetUp() override
    {
        auto owned = std::make_unique<ScanDataRepository>(scratch("repository"));
        // The plain pointer is taken before ownership moves to the model context. It is meant for
        // use within the test body, as TearDown() takes the repository out of the context again.
        repository = owned.get();
        Models::instance().context(-1)->setScanRepository(std::move(owned));
        for (std::uint32_t i = 0; i < 5; ++i) {
            frames.push_back(newFrame(i, i % 2 ? KeyFrame : 0u));
            ASSERT_TRUE(folder->add(frames.back()));
        }
    }
    void TearDown() override { Models::instance().context(-1)->setScanRepository(nullptr); }

    // Indices of the frames by position, through the index and the field list.
    std::vector<std::uint32_t> positions() const
    {
        std::vector<std::uint32_t> out;
        for (unsigned i = 0; i < folder->size(); ++i) out.push_back(folder->get(i)->index());
        std::vector<std::uint32_t> fields;
        // The qualified call is needed to reach the stored field list, because the folder has a
        // fields() of its own that takes a predicate. Each field is named after its frame's id,
        // and its order must match the order by position.
        for (const auto& f : folder->AttrContainer::fields()) {
            auto* frame = dynamic_cast<Frame*>(f.container.get());
            EXPECT_EQ(f.name, frame->id().str());
            fields.push_back(frame->index());
        }
        EXPECT_EQ(out, fields);
        return out;
    }
};

using Indices = std::vector<std::uint32_t>;

} // namespace

TEST_F(FiveFrames, RemovingTheMiddleFrameClosesTheGap)
{
    EXPECT_TRUE(folder->remove(frames[2]));
    EXPECT_EQ(positions(), (Indices{0, 1, 3, 4}));
    // -1 as an unsigned number is the largest value, which get() takes to mean the last frame. Any
    // other position past the end gives null, such as 4 once four frames are left.
    EXPECT_EQ(folder->get(static_cast<unsigned>(-1)), frames[4].get());
    EXPECT_EQ(folder->get(4u), nullptr);
    EXPECT_EQ(folder->get(frames[2]->id()), nullptr);
    EXPECT_EQ(folder->get(frames[3]->id()), frames[3].get());
    EXPECT_EQ(frames[2]->getOwner(), nullptr);
    // Removing a single frame reports its scan as deleted. The list form takes a second argument
    // for this, and with false, as in the next test, the repository hears nothing.
    EXPECT_EQ(repository->deletedScans(), (std::vector<Uuid>{frames[2]->id()}));
}

TEST_F(FiveFrames, RemoveCases)
{
    const auto foreign = newFrame(9);
    const auto other = newFolder();
    ASSERT_TRUE(other->add(foreign));

    // A foreign frame makes the result false; the others still go.
    EXPECT_FALSE(folder->remove({frames[1], foreign, frames[3]}, false));
    EXPECT_EQ(positions(), (Indices{0, 2, 4}));
    EXPECT_EQ(other->get(foreign->id()), foreign.get());
    EXPECT_TRUE(repository->deletedScans().empty());

    // Nothing to remove counts as success, for a null frame as well as an empty list. A frame that
    // is no longer in the folder gives false.
    EXPECT_TRUE(folder->remove(SmartPtr<Frame>()));
    EXPECT_TRUE(folder->remove(std::vector<SmartPtr<Frame>>{}, true));
    EXPECT_FALSE(folder->remove(frames[1]));  // already gone
    EXPECT_EQ(positions(), (Indices{0, 2, 4}));

    EXPECT_TRUE(folder->remove(frames[4]));  // the last one only
    EXPECT_EQ(positions(), (Indices{0, 2}));
}

TEST_F(FiveFrames, RemovedFramesLeaveTheTreeToo)
{
    // add() alone does not put a frame into the tree, so two frames are placed there by hand.
    // Removing one must detach it from the tree and leave the other where it is.
    ASSERT_TRUE(folder->addChild(frames[1], ChildFlag::Quiet | ChildFlag::KeepName));
    ASSERT_TRUE(folder->addChild(frames[2], ChildFlag::Quiet | ChildFlag::KeepName));
    EXPECT_TRUE(folder->remove({frames[1]}, true));
    EXPECT_EQ(frames[1]->getParent(), nullptr);
    EXPECT_EQ(frames[2]->getParent(), folder.get());
    EXPECT_EQ(folder->children(nullptr).size(), 1u);
}

TEST_F(FiveFrames, RepeatedIdOrNullIsRefusedAndChangesNothing)
{
    const auto twin = newFrame(7);
    // The twin is a different object with an id already in the folder. The refusal must come
    // before anything is changed: order, lookup by id and the twin's empty owner all stay as they
    // were.
    twin->id(frames[0]->id());
    EXPECT_FALSE(folder->add(twin));
    EXPECT_FALSE(folder->add(SmartPtr<Frame>()));
    EXPECT_FALSE(folder->add(frames[3]));
    EXPECT_EQ(positions(), (Indices{0, 1, 2, 3, 4}));
    EXPECT_EQ(folder->get(frames[0]->id()), frames[0].get());
    EXPECT_EQ(twin->getOwner(), nullptr);
}

TEST_F(FiveFrames, QueriesByFlagsPredicateAndTree)
{
    EXPECT_EQ(folder->size(), 5u);
    EXPECT_EQ(folder->size(KeyFrame), 2u);
    // A frame counts when it shares a bit with the given flags. Zero shares none, so the result is
    // 0 although three of the frames have no flags set.
    EXPECT_EQ(folder->size(0u), 0u);
    // A null predicate selects nothing here, whereas children(nullptr) below returns every frame
    // in the tree.
    EXPECT_TRUE(folder->fields(nullptr).empty());
    const auto keys = folder->fields([](Frame* f) { return (f->flags() & KeyFrame) != 0; });
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], frames[1]);
    EXPECT_EQ(keys[1], frames[3]);

    // children() visits the tree, which holds only the frames placed there.
    EXPECT_TRUE(folder->children(nullptr).empty());
    for (const auto& f : frames) ASSERT_TRUE(folder->addChild(f, ChildFlag::Quiet | ChildFlag::KeepName));
    EXPECT_EQ(folder->children(nullptr).size(), 5u);
    EXPECT_EQ(folder->children([](Frame* f) { return f->index() >= 3; }).size(), 2u);
}

TEST(Frames, MiddleFrame)
{
    const auto folder = newFolder();
    EXPECT_EQ(folder->getMiddle(), nullptr);
    std::vector<SmartPtr<Frame>> frames;
    for (std::uint32_t i = 0; i < 4; ++i) {
        frames.push_back(newFrame(i));
        folder->add(frames.back());
        // The middle is the position size / 2, rounded down: three frames give position 1 and four
        // give position 2. An empty folder gives null.
        if (i == 2) {
            EXPECT_EQ(folder->getMiddle(), frames[1].get());
        }
    }
    EXPECT_EQ(folder->getMiddle(), frames[2].get());
}

TEST_F(FiveFrames, ResetTellsTheRepositoryOfEveryFrame)
{
    EXPECT_TRUE(folder->reset());
    EXPECT_EQ(folder->size(), 0u);
    EXPECT_TRUE(folder->AttrContainer::fields().empty());
    for (const auto& f : frames) EXPECT_EQ(folder->get(f->id()), nullptr);
    // A reset reports all five scans, just as if the frames had been removed singly.
    EXPECT_EQ(repository->deletedScans().size(), 5u);
}

TEST(Frames, NewFolderDefaultsAndParentRules)
{
    const auto folder = newFolder();
    EXPECT_EQ(folder->AttrContainer::getName(), String(L"Frames"));
    EXPECT_EQ(folder->getName(), String(L"Frames"));
    EXPECT_EQ(folder->ObjectHideType(), 1);
    EXPECT_EQ(folder->getAttrToken(String(L"ObjectHideType")), 11u);
    EXPECT_EQ(Frames::Class()->parent(), PtSetFolder::Class());

    SmartPtr<Object> plain(new Object());
    plain->init();
    EXPECT_FALSE(folder->isMatchingParent(nullptr));
    EXPECT_FALSE(folder->isMatchingParent(plain.get()));
    EXPECT_FALSE(folder->mayMoveTo(folder.get()));
    // The two questions differ: a plain object is not a matching parent, yet the folder may be
    // moved to it.
    EXPECT_TRUE(folder->mayMoveTo(plain.get()));
    EXPECT_FALSE(folder->mayCopyTo(plain.get()));
}

TEST_F(FiveFrames, EqualComparesFramesByPosition)
{
    const auto copy = folder->duplicate().cast<Frames>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->size(), 5u);
    // The copy's index holds its own frames.
    EXPECT_NE(copy->get(frames[0]->id()), frames[0].get());
    EXPECT_EQ(copy->get(frames[0]->id())->index(), 0u);
    EXPECT_TRUE(folder->equal(copy.get(), 1e-9));
    EXPECT_FALSE(folder->equal(nullptr, 1.0));

    // The centre of frame 3 was (3, 6, 0.5), so only z changes, by 0.000001. That lies between the
    // two tolerances: too much for 1e-9 and little enough for 1e-3.
    copy->get(3u)->position(Vek_1_1::Vec3d<double>(3.0, 6.0, 0.5 + 1e-6));
    EXPECT_FALSE(folder->equal(copy.get(), 1e-9));
    EXPECT_TRUE(folder->equal(copy.get(), 1e-3));
    // With one frame fewer, the folders are unequal at the same tolerance that passed a moment
    // ago.
    copy->remove(SmartPtr<Frame>(copy->get(0u)));
    EXPECT_FALSE(folder->equal(copy.get(), 1e-3));

    // The folder itself is equal without comparing: so even when a frame's
    // pose is not a number, which no comparison of frames passes.
    frames[2]->position(Vek_1_1::Vec3d<double>(std::nan(""), 0.0, 0.0));
    const auto twin = folder->duplicate().cast<Frames>();
    ASSERT_TRUE(twin);
    EXPECT_FALSE(folder->equal(twin.get(), 1.0));
    EXPECT_TRUE(folder->equal(folder.get(), 1.0));
}

// The project file stores the field list; reading it back rebuilds the index.
TEST_F(FiveFrames, IndexIsRebuiltAfterReadingAFile)
{
    // Taking out a frame first makes position and frame index differ in the file: position 2 now
    // holds the frame with index 3. A reader that mixed the two up would fail below.
    folder->remove(frames[2]);
    SmartPtr<Object> root(new Object());
    root->init();
    ASSERT_TRUE(root->addChild(folder));
    const auto dir = scratch("file");
    for (auto format : {ModelFormat::Tagged, ModelFormat::Plain}) {
        const auto file = dir / ("project." + std::to_string(format));
        std::string message;
        ASSERT_EQ(writeModelFile(*root, file, format, &message), 0) << message;

        // Each format is read into a new root, so nothing from the first pass can hide a failure
        // in the second.
        SmartPtr<Object> readRoot(new Object());
        readRoot->init();
        ASSERT_EQ(readModelFile(*readRoot, file, format, &message), 0) << message;
        ASSERT_EQ(readRoot->childCount(), 1u);
        const auto read = readRoot->children()[0].cast<Frames>();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->ObjectHideType(), 1);
        ASSERT_EQ(read->size(), 4u);
        EXPECT_TRUE(read->equal(folder.get(), 1e-7));
        for (unsigned i = 0; i < 4; ++i) {
            const Frame* original = folder->get(i);
            Frame* back = read->get(original->id());
            ASSERT_NE(back, nullptr);
            // Lookup by id and by position must lead to the same object, which shows that the
            // rebuilt index points at the frames just read.
            EXPECT_EQ(back, read->get(i));
            EXPECT_EQ(back->index(), original->index());
            EXPECT_EQ(back->flags(), original->flags());
            EXPECT_EQ(back->timestamp(), original->timestamp());
            EXPECT_EQ(back->getScanId(), original->id());
        }
        EXPECT_EQ(read->get(frames[2]->id()), nullptr);
    }
}

// Reading into a folder that already holds frames keeps index and fields alike.
TEST_F(FiveFrames, ReadingIntoAFilledFolderMirrorsItsFields)
{
    const auto file = scratch("merge") / "frames.txt";
    const auto saved = newFolder();
    const auto extra = newFrame(8);
    ASSERT_TRUE(saved->add(extra));
    ASSERT_EQ(writeModelFile(*saved, file, ModelFormat::Tagged), 0);
    ASSERT_EQ(readModelFile(*folder, file, ModelFormat::Tagged), 0);
    // Reading appends to what is there: the saved frame follows the five existing ones, and
    // positions() confirms that index and field list agree.
    EXPECT_EQ(positions(), (Indices{0, 1, 2, 3, 4, 8}));
    EXPECT_NE(folder->get(extra->id()), nullptr);
}

// Two frames of one id in a file both keep their place; the index keeps the first.
TEST_F(FiveFrames, RepeatedIdInAFileKeepsBothPositions)
{
    // The id is changed after the frame was added, because add() refuses a repeated id.
    frames[3]->id(frames[1]->id());
    const auto file = scratch("twins") / "frames.txt";
    ASSERT_EQ(writeModelFile(*folder, file, ModelFormat::Tagged), 0);
    const auto read = newFolder();
    ASSERT_EQ(readModelFile(*read, file, ModelFormat::Tagged), 0);
    ASSERT_EQ(read->size(), 5u);
    EXPECT_EQ(read->get(frames[1]->id()), read->get(1u));
    EXPECT_EQ(read->get(3u)->id(), frames[1]->id());
    // Removing the second twin leaves the first one's index entry alone.
    EXPECT_TRUE(read->remove({SmartPtr<Frame>(read->get(3u))}, false));
    EXPECT_EQ(read->get(frames[1]->id()), read->get(1u));
}

// The live loop adds frames on one worker while another reads them.
TEST(Frames, AddsAndLookupsFromTwoThreads)
{
    const auto folder = newFolder();
    std::vector<SmartPtr<Frame>> frames;
    // All frames are made before the reader starts, so the main thread does nothing but add while
    // lookups run. Every third one, starting with 0, is a key frame, which makes 100 of 300.
    for (std::uint32_t i = 0; i < 300; ++i) frames.push_back(newFrame(i, i % 3 ? 0u : KeyFrame));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const unsigned n = folder->size();
            if (n == 0) continue;
            // More frames may arrive between two calls, so the reader compares nothing with n. It
            // takes whichever frame is last and looks it up by its own id, so a frame visible by
            // position must already be findable by id.
            const Frame* last = folder->get(static_cast<unsigned>(-1));
            if (!last || folder->get(last->id()) != last) ADD_FAILURE() << "lookup of an added frame failed";
            folder->size(KeyFrame);
            folder->getMiddle();
        }
    });
    for (const auto& f : frames) ASSERT_TRUE(folder->add(f));
    // Set after the last add, so the reader keeps looking up frames during the whole loop; the
    // final counts are read once it has joined.
    done = true;
    reader.join();
    EXPECT_EQ(folder->size(), 300u);
    EXPECT_EQ(folder->size(KeyFrame), 100u);
}
