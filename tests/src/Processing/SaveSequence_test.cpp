/*
 * Runs Tam::SaveSequence on small generated scans and checks what it writes, merges, removes and
 * reports. A test first sets the sequence's processing state, because Captured on its own makes
 * the save merge the sparse frames and Replayed prevents that. It then fills the sequence, runs
 * call() and compares outcome() with the history texts, the repository's files and the frames' own
 * state. The fixture's repository is shared by all steps of a test, and its failWhen predicate
 * makes chosen file writes fail.
 */
#include "tests/src/Processing/SavingFixture.h"

#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/Processing/MergeScansCreator.h"
#include "src/Processing/SaveSequence.h"

#include "TamLib/IOMessages.h"

using namespace saving_test;
using creator_test::Pose;

namespace {

class SaveSequenceTest : public SavingFixture {
protected:
    // The history entries' texts.
    std::vector<std::wstring> historyTexts() const
    {
        std::vector<std::wstring> out;
        // An entry whose attribute 4 is absent or not a String attribute is skipped, so the result
        // can be shorter than the history.
        for (const auto& entry : sequence->history())
            if (auto* text = dynamic_cast<Tam::Attr<String>*>(entry->getAttribute(4)))
                out.emplace_back(text->value().view());
        return out;
    }
    static bool fileExists(const String& path)
    {
        // The repository answers an empty name for a scan it does not know, so that case is
        // settled before the path is built; a directory does not count as a file.
        return !path.isEmpty() && std::filesystem::is_regular_file(std::filesystem::path(path.stringAnsi()));
    }
};

TEST_F(SaveSequenceTest, WritesEveryChangedScanSoThatItReloadsBitExact)
{
    sequence->processState(Tam::Sequence::Replayed);  // no merged scan
    std::vector<SmartPtr<Tam::Frame>> frames;
    // The index also seeds the points: it shifts x by 0.0001 per step and red by 40, so a file
    // stored under the wrong frame would not compare equal.
    for (std::uint32_t i = 0; i < 3; ++i) frames.push_back(addScanFrame(i + 1, {0.1 * i, 0, 0}, 4, 5));
    std::vector<std::vector<Tam::ScanPoint>> before;
    // gridRecords copies the points by value, so the reference stays as it was whatever the save
    // does to the frames' memory.
    for (const auto& f : frames) before.push_back(gridRecords(*f->getScanDataInterf()));

    Tam::SaveSequence save(sequence);
    save.call();
    EXPECT_TRUE(save.outcome().ran);
    EXPECT_EQ(save.outcome().scans, 3u);
    EXPECT_EQ(save.outcome().saved, 3u);
    EXPECT_EQ(save.outcome().failed, 0u);
    // An assertion that ends the test, since back() on an empty vector is undefined.
    ASSERT_FALSE(historyTexts().empty());
    EXPECT_NE(historyTexts().back().find(L"Save 3 scans"), std::wstring::npos);

    // A repository opened afresh on the folder finds each scan by its id alone.
    Tam::ScanDataRepository reopened(project);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Tam::Frame& f = *frames[i];
        EXPECT_FALSE(f.getPointSet()->isModified());
        const String file = reopened.getRawScanFileName(f.id());
        ASSERT_TRUE(fileExists(file));
        EXPECT_EQ(file, f.getFileInfo().dataPath);
        EXPECT_TRUE(fileExists(reopened.getScanMetaDataFileName(f.id())));
        Tam::ScanDataInterf stored(std::filesystem::path(file.stringAnsi()));
        ASSERT_EQ(stored.load(-1), 0);
        EXPECT_EQ(stored.rows(), 4);
        EXPECT_EQ(stored.cols(), 5);
        // The records are compared byte by byte without tolerance, including the no-data point in
        // the last cell (column 4, row 3).
        EXPECT_TRUE(sameRecords(gridRecords(stored), before[i])) << "frame " << i;
    }
    // The frame's own points: dropped from memory and read back from the file.
    frames[1]->getScanDataInterf()->unload();
    // Frame::load answers true on success, whereas ScanDataInterf::load above answers 0.
    ASSERT_TRUE(frames[1]->load(-1));
    EXPECT_TRUE(sameRecords(gridRecords(*frames[1]->getScanDataInterf()), before[1]));
}

TEST_F(SaveSequenceTest, LeavesOutFramesWithoutPoseOrChange)
{
    sequence->processState(Tam::Sequence::Replayed);
    const SmartPtr<Tam::Frame> saved = addScanFrame(1, {0, 0, 0}, 3, 3);
    // With 0 for the flags the frame carries only the SparseScan bit; PoseValid is missing
    // although a pose is set.
    const SmartPtr<Tam::Frame> noPose = addScanFrame(2, {0.1, 0, 0}, 3, 3, Tam::SparseScan, 0);
    const SmartPtr<Tam::Frame> unchanged = addScanFrame(3, {0.2, 0, 0}, 3, 3);
    // Apart from index and position, the cleared modified flag is all that sets this frame apart
    // from the saved one.
    unchanged->getPointSet()->setModified(false);
    const SmartPtr<Tam::Frame> noScan = addFrame(creator_test::lookingFrom({0.3, 0, 0}), Tam::PoseValid, 4);
    // Both frames get images so that the release after the save can be told from images that were
    // never there.
    for (const auto& f : {noPose, saved}) f->colorData()->colorImg() = cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(7));

    Tam::SaveSequence save(sequence);
    save.call();
    EXPECT_EQ(save.outcome().scans, 3u);  // the frame without a scan is not one
    EXPECT_EQ(save.outcome().saved, 1u);
    // The history text counts the scans saved, here 1, not the 3 scans found.
    EXPECT_NE(historyTexts().back().find(L"Save 1 scans"), std::wstring::npos);
    EXPECT_FALSE(repository->getRawScanFileName(saved->id()).isEmpty());
    for (const auto& f : {noPose, unchanged, noScan}) EXPECT_TRUE(repository->getRawScanFileName(f->id()).isEmpty());
    // The saved frame's images are released, the left-out frame's are not.
    EXPECT_TRUE(saved->colorData()->empty());
    EXPECT_FALSE(noPose->colorData()->empty());
}

TEST_F(SaveSequenceTest, RemovesTheFeaturesAndTargetsItsRulesDoNotKeep)
{
    sequence->processState(Tam::Sequence::Replayed);
    const SmartPtr<Tam::Frame> a = addFrame(Pose{}, Tam::PoseValid, 1), b = addFrame(Pose{}, Tam::PoseValid, 2);
    // Builds a target with the given flags and number of features. The first feature hangs on
    // frame a and later ones on b, so two features mean sightings from two frames.
    const auto target = [&](std::uint32_t flags, int features, std::uint32_t featureFlags = 0x1) {
        SmartPtr<Tam::Target> t(new Tam::Target());
        t->init();
        t->flags(flags);
        sequence->add(t);
        for (int i = 0; i < features; ++i) {
            SmartPtr<Tam::Feature> f(new Tam::Feature());
            f->init();
            f->flags(featureFlags);
            sequence->add(f, i == 0 ? a : b, t);
        }
        return t;
    };
    struct Case {
        std::uint32_t flags;
        int features;
        bool kept;
    };
    // Flag 0x1 makes the feature count matter: one feature loses the target, two keep it. Flag 0x2
    // loses it even with two, while 0x20 keeps it with none.
    const Case cases[] = {{0x0, 1, true}, {0x20, 0, true}, {0x1, 1, false}, {0x1, 2, true}, {0x2, 2, false}};
    std::vector<SmartPtr<Tam::Target>> targets;
    for (const Case& c : cases) targets.push_back(target(c.flags, c.features));
    // Feature rules, on a target that stays.
    struct FeatureCase {
        std::uint32_t flags;
        bool kept;
    };
    // Bits 0x2 and 0x8 remove a feature; 0x4 and 0x100 do not. The holders use target flags 0x0
    // with one feature, the first kept case above.
    const FeatureCase featureCases[] = {{0x0, true}, {0x2, false}, {0x8, false}, {0x4, true}, {0x100, true}};
    std::vector<SmartPtr<Tam::Target>> holders;
    for (const FeatureCase& c : featureCases) holders.push_back(target(0x0, 1, c.flags));

    Tam::SaveSequence(sequence).call();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The smart pointers in targets keep removed objects alive, so id() can still be asked
        // after the save.
        EXPECT_EQ(sequence->target(targets[i]->id()) != nullptr, cases[i].kept) << "target flags " << cases[i].flags;
        // A removed target takes its features with it.
        if (!cases[i].kept) {
            EXPECT_TRUE(sequence->featuresOf(targets[i]).empty());
        }
    }
    for (std::size_t i = 0; i < std::size(featureCases); ++i)
        EXPECT_EQ(sequence->featuresOf(holders[i]).size(), featureCases[i].kept ? 1u : 0u)
            << "feature flags " << featureCases[i].flags;
}

TEST_F(SaveSequenceTest, MergesTheSparseFramesOnlyRightAfterACapture)
{
    // The second state holds the Captured bit as well, which shows that the merge depends on
    // Replayed being absent and not just on Captured being present.
    for (const std::uint32_t state : {std::uint32_t{Tam::Sequence::Captured}, Tam::Sequence::Captured | Tam::Sequence::Replayed}) {
        SCOPED_TRACE(state);
        // Empties the folder so that the second round does not start with the merged and dense
        // frames of the first.
        sequence->frames()->reset();
        sequence->processState(state);
        std::vector<SmartPtr<Tam::Frame>> sparse;
        for (std::uint32_t i = 0; i < 3; ++i) sparse.push_back(addScanFrame(i + 1, {0.05 * i, 0, 0}, 6, 1));
        addScanFrame(4, {0.2, 0, 0}, 3, 3, Tam::DenseScan);

        Tam::SaveSequence save(sequence);
        save.call();
        const bool merging = state == Tam::Sequence::Captured;
        EXPECT_EQ(save.outcome().merged, merging);
        const Tam::Frames& frames = *sequence->frames();
        if (merging) {
            // The merged frame and the dense one are saved; the sparse frames left the sequence and,
            // now that the merged scan is stored, their points too.
            EXPECT_EQ(frames.size(), 2u);
            EXPECT_EQ(save.outcome().saved, 2u);
            const auto merged = frames.fields([](Tam::Frame* f) { return (f->flags() & Tam::MergedScan) != 0; });
            ASSERT_EQ(merged.size(), 1u);
            EXPECT_FALSE(repository->getRawScanFileName(merged[0]->id()).isEmpty());
            for (const auto& f : sparse) EXPECT_FALSE(f->hasValidData());
        } else {
            // Without a merge the three sparse frames and the dense one stay and are saved one by
            // one; with it, 4 - 3 + 1 leaves two.
            EXPECT_EQ(frames.size(), 4u);
            EXPECT_EQ(save.outcome().saved, 4u);
            for (const auto& f : sparse) EXPECT_FALSE(repository->getRawScanFileName(f->id()).isEmpty());
        }
    }
}

TEST_F(SaveSequenceTest, AFailedWriteIsReportedAndNotCountedAsSaved)
{
    sequence->processState(Tam::Sequence::Replayed);
    std::vector<SmartPtr<Tam::Frame>> frames;
    for (std::uint32_t i = 0; i < 4; ++i) frames.push_back(addScanFrame(i + 1, {0.1 * i, 0, 0}, 3, 4));
    // Matches the frame of index 3, which is frames[2]; the other three writes go through.
    repository->failWhen = nameHolds("Frame_000003");
    // The root may already hold errors of this code, so only the difference is checked.
    const int reportedBefore = reported(0x9802);

    Tam::SaveSequence save(sequence);
    save.call();
    EXPECT_EQ(save.outcome().saved, 3u);
    EXPECT_EQ(save.outcome().failed, 1u);
    EXPECT_NE(historyTexts().back().find(L"Save 3 scans"), std::wstring::npos);
    EXPECT_EQ(reported(0x9802), reportedBefore + 1);
    EXPECT_EQ(logged(L"Saving "), 1);
    // The failed frame has no files and keeps its changed points for a later save.
    EXPECT_TRUE(repository->getRawScanFileName(frames[2]->id()).isEmpty());
    EXPECT_FALSE(std::filesystem::exists(frames[2]->getFileName(String(L""), 1).stringAnsi()));
    EXPECT_TRUE(frames[2]->getPointSet()->isModified());
    EXPECT_TRUE(frames[2]->hasValidData());

    // A later save stores it.
    repository->failWhen = {};
    Tam::SaveSequence again(sequence);
    again.call();
    // The other three frames lost their modified flag in the first save, so only the failed one is
    // written now.
    EXPECT_EQ(again.outcome().saved, 1u);
    EXPECT_FALSE(repository->getRawScanFileName(frames[2]->id()).isEmpty());
}

TEST_F(SaveSequenceTest, ARefusedRegistrationIsReported)
{
    sequence->processState(Tam::Sequence::Replayed);
    addScanFrame(1, {0, 0, 0}, 3, 3);
    // Only the index write fails; the scan's own files do not match this name. A scan that is
    // written but not registered must still count as failed.
    repository->failWhen = nameHolds("scans.index");
    const int reportedBefore = reported(0x9802);
    Tam::SaveSequence save(sequence);
    save.call();
    EXPECT_EQ(save.outcome().saved, 0u);
    EXPECT_EQ(save.outcome().failed, 1u);
    EXPECT_EQ(logged(L"Cannot add scan"), 1);
    EXPECT_EQ(reported(0x9802), reportedBefore + 1);
    EXPECT_NE(historyTexts().back().find(L"Save 0 scans"), std::wstring::npos);
}

TEST_F(SaveSequenceTest, MergedFramesKeepTheirPointsWhileTheMergedScanIsNotSaved)
{
    sequence->processState(Tam::Sequence::Captured);
    std::vector<SmartPtr<Tam::Frame>> sparse;
    for (std::uint32_t i = 0; i < 3; ++i) sparse.push_back(addScanFrame(i + 1, {0.05 * i, 0, 0}, 5, 1));
    // The sparse frames have indices 1 to 3, so this name matches only the merged frame's files.
    repository->failWhen = nameHolds("Frame_999999");

    Tam::SaveSequence save(sequence);
    save.call();
    EXPECT_TRUE(save.outcome().merged);
    EXPECT_EQ(save.outcome().saved, 0u);
    // Until the merged scan is on disk, the sparse frames must not drop their points, or a failed
    // write would lose them.
    for (const auto& f : sparse) EXPECT_TRUE(f->hasValidData());
    const auto merged = sequence->frames()->fields([](Tam::Frame* f) { return (f->flags() & Tam::MergedScan) != 0; });
    ASSERT_EQ(merged.size(), 1u);
    // Still being marked as modified lets a later save pick the merged scan up again.
    EXPECT_TRUE(merged[0]->getPointSet()->isModified());
    EXPECT_TRUE(merged[0]->hasValidData());
}

TEST_F(SaveSequenceTest, DoesNothingWithAutoSaveOffOrAStopPending)
{
    sequence->processState(Tam::Sequence::Replayed);
    const SmartPtr<Tam::Frame> f = addScanFrame(1, {0, 0, 0}, 3, 3);
    SmartPtr<Tam::Target> t(new Tam::Target());
    t->init();
    // A save that runs would remove a target with this flag, so its survival shows that the
    // clean-up was skipped too.
    t->flags(0x2);
    sequence->add(t);

    setOption(L"AutoSave", false);
    Tam::SaveSequence off(sequence);
    off.call();
    EXPECT_FALSE(off.outcome().ran);
    EXPECT_NE(sequence->target(t->id()), nullptr);

    setOption(L"AutoSave", true);
    setProgressStatus(ProgressStatus::UserStop);
    Tam::SaveSequence stopped(sequence);
    stopped.call();
    // Put back at once so that the pending stop does not outlast this run.
    setProgressStatus(ProgressStatus::Continue);
    EXPECT_FALSE(stopped.outcome().ran);
    EXPECT_TRUE(repository->getRawScanFileName(f->id()).isEmpty());
    EXPECT_TRUE(historyTexts().empty());
}

TEST_F(SaveSequenceTest, WithoutRepositoryOnlyTheCleanUpHappens)
{
    sequence->processState(Tam::Sequence::Replayed);
    addScanFrame(1, {0, 0, 0}, 3, 3);
    SmartPtr<Tam::Target> t(new Tam::Target());
    t->init();
    t->flags(0x2);
    sequence->add(t);
    // The context owns the repository, so replacing it destroys the object; the fixture's raw
    // pointer is cleared next because it would dangle.
    Tam::Models::instance().context(-1)->setScanRepository(nullptr);
    repository = nullptr;

    Tam::SaveSequence save(sequence);
    save.call();
    // The clean-up does not set ran: it stays false although a target was removed.
    EXPECT_FALSE(save.outcome().ran);
    EXPECT_EQ(save.outcome().removedTargets, 1u);
    EXPECT_TRUE(historyTexts().empty());
}

TEST_F(SaveSequenceTest, WithoutSequenceTheLatestTrackedOneIsSaved)
{
    sequence->processState(Tam::Sequence::Replayed);
    sequence->flags(sequence->flags() | Tam::Sequence::Started3D);
    sequence->timestamp(2000);
    const SmartPtr<Tam::Sequence> older = newSequence(L"Scan-00");
    older->flags(older->flags() | Tam::Sequence::Started3D);
    older->timestamp(1000);
    const SmartPtr<Tam::Sequence> untracked = newSequence(L"Scan-02");
    // The newest of the three at 3000, but without Started3D it is passed over; of the tracked
    // ones, 2000 beats 1000.
    untracked->timestamp(3000);
    addScanFrame(1, {0, 0, 0}, 3, 3);

    // Braces are needed here: with parentheses the line would declare a function instead of an
    // object.
    Tam::SaveSequence save{SmartPtr<Tam::Sequence>()};
    save.call();
    EXPECT_EQ(save.sequence(), sequence);
    EXPECT_EQ(save.outcome().saved, 1u);
}

} // namespace
