/*
 * Checks that a point cloud can be turned back into the sequence it was built from through
 * KyrCmdTools::convertFrom. The shared SetUp adds three frames, saves them, builds the cloud and
 * unloads the points, so the tests that load a frame again read its scan from the project. The
 * second argument of convertFrom decides whether a lost raw scan stops the conversion, and the
 * optional third receives the reason as text. Success swaps cloud and sequence in the folder,
 * while a refusal has to leave the tree and the link between the two as they were. Derived
 * fixtures override hooks to change the project path or to add frames that are not saved.
 */
#include "tests/src/Processing/SavingFixture.h"

#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/SequencePointCloud.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace saving_test;

namespace {

class SequenceConversionTest : public SavingFixture {
protected:
    void SetUp() override
    {
        SavingFixture::SetUp();
        // Both flags are needed: the cloud step is not attempted on a sequence that lacks
        // Started3D or DepthDelivered.
        sequence->flags(sequence->flags() | Tam::Sequence::Started3D | Tam::Sequence::DepthDelivered);
        sequence->processState(Tam::Sequence::Replayed);
        giveRecording(sequence);
        lines = SmartPtr<Tam::Object>(new Tam::Container());
        lines->init();
        lines->setName(String(L"LineContainer"));
        sequence->addChild(lines);
        for (std::uint32_t i = 0; i < 3; ++i) {
            // The frames get the indices 1 to 3 with cameras at x = 0, 0.1 and 0.2, and 3 rows by
            // 4 columns of points. Their records are copied before the save and the unload, as the
            // reference for what is loaded later.
            frames.push_back(addScanFrame(i + 1, {0.1 * i, 0, 0}, 3, 4));
            records.push_back(gridRecords(*frames.back()->getScanDataInterf()));
        }
        // Has to run before the save step, so that the save meets these frames and passes them
        // over. They go into neither frames nor records, so loops over those two see just the
        // saved ones.
        addUnsavedFrames();
        Tam::SaveSequence(sequence).call();
        Tam::SequencePointCloud cloudStep(sequence, false);
        cloudStep.call();
        ASSERT_TRUE(cloudStep.outcome().created);
        // The step's outcome does not hand over the cloud here, so it is looked up among the
        // folder's children by its type.
        for (const auto& child : folder->children())
            if (auto* s = dynamic_cast<Tam::SequenceScan*>(child.get())) cloud = SmartPtr<Tam::SequenceScan>(s);
        ASSERT_TRUE(cloud);
        // The frames' points are no longer in memory.
        for (const auto& f : frames) f->getScanDataInterf()->unload();
    }

    // Frames the save step passes over, added before it runs.
    virtual void addUnsavedFrames() {}

    // Compares addresses, so another object with the same name would not count as found.
    bool inFolder(const Tam::Object* object) const
    {
        for (const auto& child : folder->children())
            if (child.get() == object) return true;
        return false;
    }

    // frames[i] and records[i] belong together, so both vectors have to grow in step.
    std::vector<SmartPtr<Tam::Frame>> frames;
    std::vector<std::vector<Tam::ScanPoint>> records;
    // This reference keeps the cloud alive after a conversion has taken it out of the folder, so
    // tests can still ask it for its link and transform.
    SmartPtr<Tam::SequenceScan> cloud;
    SmartPtr<Tam::Object> lines;
};

TEST_F(SequenceConversionTest, ACloudTurnsBackIntoItsSequenceWithEveryFrameScan)
{
    // Read before the conversion, so that the later repository check asks for the identifier the
    // spatial scan was filed under, whatever the conversion does to the cloud.
    const Tam::Uuid cloudId = cloud->getScanId();
    ASSERT_TRUE(repository->hasSpatialScan(cloudId));
    const SmartPtr<Tam::Sequence> back = KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(cloud.get()), true);
    ASSERT_EQ(back, sequence);
    EXPECT_TRUE(inFolder(sequence.get()));
    EXPECT_FALSE(inFolder(cloud.get()));
    EXPECT_EQ(cloud->sequence(), nullptr);
    EXPECT_FALSE(repository->hasSpatialScan(cloudId));
    EXPECT_FALSE(sequence->processState() & Tam::Sequence::PointCloudCreated);
    EXPECT_EQ(sequence->getTrafoOut(), cloud->getTrafoOut());
    for (const wchar_t* child : {L"Video", L"Recording", L"LineContainer"})
        EXPECT_NE(sequence->findChild(String(child)), nullptr) << child;
    // Nobody set a sensor identifier on the sequence. Reading "unknown" instead of the empty
    // default shows that the attribute was taken over from the cloud.
    EXPECT_EQ(getAttrValue<String>(*sequence, String(L"SensorID"), String(L"")), String(L"unknown"));
    ASSERT_EQ(sequence->frames()->size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frame::load gives a true value on success, unlike loadData of a scan, where 0 means
        // success.
        ASSERT_TRUE(frames[i]->load(-1)) << i;
        EXPECT_TRUE(sameRecords(gridRecords(*frames[i]->getScanDataInterf()), records[i])) << i;
    }
    // The sequence can get a new point cloud.
    Tam::SequencePointCloud again(sequence, false);
    // Works only if the conversion cleared PointCloudCreated, because a step that finds this bit
    // set does nothing.
    again.call();
    EXPECT_TRUE(again.outcome().created);
}

// The project opened by a path relative to the working folder, as the host's
// --project option takes it: the frames' raw scans are named by relative paths.
class RelativeProjectConversionTest : public SequenceConversionTest {
protected:
    std::filesystem::path projectPath() override
    {
        // The working folder belongs to the whole process, so the old one is kept for TearDown.
        // The switch comes before the return, because "project" is meant relative to the scratch
        // folder.
        before = std::filesystem::current_path();
        std::filesystem::current_path(scratchPath());
        return "project";
    }
    void TearDown() override
    {
        // The base class goes first, while the relative project path still leads to the scratch
        // folder. Going back earlier would make the same path name another place.
        SequenceConversionTest::TearDown();
        std::filesystem::current_path(before);
    }
    std::filesystem::path before;
};

TEST_F(RelativeProjectConversionTest, ACloudOfARelativeProjectTurnsBackWithEveryFrameScan)
{
    // Guards the premise: with an absolute name here, the test would pass without trying relative
    // paths at all.
    ASSERT_TRUE(std::filesystem::path(repository->getRawScanFileName(frames[0]->id()).stringAnsi()).is_relative());
    String why;
    ASSERT_EQ(KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(cloud.get()), true, &why), sequence) << why.stringAnsi();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i]->load(-1)) << i;
        EXPECT_TRUE(sameRecords(gridRecords(*frames[i]->getScanDataInterf()), records[i])) << i;
    }
}

TEST_F(SequenceConversionTest, AMissingRawScanFailsOrLosesOnlyItsFrame)
{
    // The file is removed for good, so the strict and the lenient call below meet the same loss.
    // The middle frame is chosen so that a mix-up of neighbours would show on either side.
    std::filesystem::remove(std::filesystem::path(repository->getRawScanFileName(frames[1]->id()).stringAnsi()));

    // With fail-on-missing: nothing changes.
    EXPECT_FALSE(KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(cloud.get()), true));
    EXPECT_TRUE(inFolder(cloud.get()));
    EXPECT_FALSE(inFolder(sequence.get()));
    EXPECT_EQ(cloud->sequence(), sequence.get());
    EXPECT_EQ(sequence->frames()->size(), 3u);

    // Without: the sequence comes back with the frames whose scans were found.
    const SmartPtr<Tam::Sequence> back = KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(cloud.get()), false);
    ASSERT_EQ(back, sequence);
    ASSERT_EQ(sequence->frames()->size(), 2u);
    EXPECT_EQ(sequence->frames()->get(frames[1]->id()), nullptr);
    // Frames 0 and 2 must still match their own records, so dropping frame 1 must not shift the
    // scans that follow it.
    for (const std::size_t i : {std::size_t{0}, std::size_t{2}}) {
        ASSERT_TRUE(frames[i]->load(-1));
        EXPECT_TRUE(sameRecords(gridRecords(*frames[i]->getScanDataInterf()), records[i]));
    }
}

// A hand-held scan loses tracking now and then: the frames the save step
// never wrote (one not posed, one found again by the search without a scan of
// its own) have no raw scan to miss, and the splitter still gets its sequence.
class UnsavedFramesConversionTest : public SequenceConversionTest {
protected:
    void addUnsavedFrames() override
    {
        // One frame has SparseScan without PoseValid, the other PoseValid without SparseScan.
        // Saved frames in these tests carry both.
        unposed = addScanFrame(4, {0.3, 0, 0}, 3, 4, Tam::SparseScan, 0);
        withoutScan = addScanFrame(5, {0.4, 0, 0}, 3, 4, 0, Tam::PoseValid);
    }
    SmartPtr<Tam::Frame> unposed, withoutScan;
};

TEST_F(UnsavedFramesConversionTest, FramesNeverSavedAreNotMissingRawScans)
{
    // An empty name means that no raw scan was ever filed. That differs from the removed file in
    // the test above, whose name the repository still knows.
    ASSERT_TRUE(repository->getRawScanFileName(unposed->id()).isEmpty());
    ASSERT_TRUE(repository->getRawScanFileName(withoutScan->id()).isEmpty());
    String why;
    const SmartPtr<Tam::Sequence> back = KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(cloud.get()), true, &why);
    ASSERT_EQ(back, sequence) << why.stringAnsi();
    EXPECT_FALSE(inFolder(cloud.get()));
    // Three saved frames plus the two unsaved ones, which stay in the sequence although they have
    // no scan on disk.
    ASSERT_EQ(sequence->frames()->size(), 5u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i]->load(-1)) << i;
        EXPECT_TRUE(sameRecords(gridRecords(*frames[i]->getScanDataInterf()), records[i])) << i;
    }
    EXPECT_NE(sequence->frames()->get(unposed->id()), nullptr);
    EXPECT_NE(sequence->frames()->get(withoutScan->id()), nullptr);
}

TEST_F(SequenceConversionTest, ACloudThatGivesNoSequenceSaysWhyAndStaysAsItWas)
{
    // The recording and the copy the saving put into the project.
    auto* file = dynamic_cast<Tam::RecordingFile*>(sequence->findChild(String(L"Recording")));
    ASSERT_NE(file, nullptr);
    const std::filesystem::path copy(
        repository->getMiscFilePath(sequence->getName() + String(L".") + file->extension(), Tam::ScanDataRepository::Existing)
            .stringAnsi());
    ASSERT_FALSE(copy.empty());
    // Both files are listed because a case with one of them left in place would not be a lost
    // recording.
    const std::vector<std::filesystem::path> recording{project / "recording.qvr", copy};
    const auto move = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::rename(from, to);
    };
    const std::filesystem::path raw(repository->getRawScanFileName(frames[0]->id()).stringAnsi());
    // Taken while the cloud is still in the tree, because the last case removes the cloud and
    // needs this parent to put it back.
    const SmartPtr<Tam::Object> parent(cloud->getParent());
    // The cases run one after another on the same cloud, so each mendIt must undo its breakIt
    // completely or the next case would fail for the wrong reason.
    struct Case {
        const char* name;
        std::function<void()> breakIt, mendIt;
        const wchar_t* why;
    } cases[] = {
        {"recording file gone",
         [&] {
             // The index in "moved0" and "moved1" keeps the second file from overwriting the
             // first.
             for (std::size_t i = 0; i < recording.size(); ++i) move(recording[i], project / ("moved" + std::to_string(i)));
         },
         [&] {
             for (std::size_t i = 0; i < recording.size(); ++i) move(project / ("moved" + std::to_string(i)), recording[i]);
         },
         L"the recording of the point cloud's sequence is missing"},
        {"a frame's raw scan gone", [&] { move(raw, project / "moved.scan"); }, [&] { move(project / "moved.scan", raw); },
         L"the frames' scans could not be taken back from the project"},
        {"the cloud out of the tree", [&] { parent->rmChild(cloud.get(), 0); },
         [&] { parent->addChild(SmartPtr<Tam::Object>(cloud.get()), 0x30); },
         L"the point cloud has no sequence or no place in the project"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        // Declared anew for each case, so a text left by the previous one cannot satisfy the
        // comparison.
        String why;
        EXPECT_FALSE(KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(cloud.get()), true, &why));
        EXPECT_EQ(why, String(c.why));
        c.mendIt();
        // Checked after mending, since in the last case breakIt itself takes the cloud out of the
        // folder.
        EXPECT_TRUE(inFolder(cloud.get()));
        EXPECT_FALSE(inFolder(sequence.get()));
        EXPECT_EQ(cloud->sequence(), sequence.get());
    }
    // Mended, the same cloud turns back.
    String why;
    EXPECT_EQ(KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(cloud.get()), true, &why), sequence);
    EXPECT_TRUE(why.isEmpty());
}

TEST_F(SequenceConversionTest, OnlySequenceScansAreConverted)
{
    // A sequence, a folder and a null pointer are refused with an empty result.
    EXPECT_FALSE(KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(sequence.get()), false));
    EXPECT_FALSE(KyrCmdTools::convertFrom(folder, false));
    EXPECT_FALSE(KyrCmdTools::convertFrom({}, false));
    // A recording stands for the sequence it belongs to.
    Tam::Object* recording = sequence->findChild(String(L"Recording"));
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(recording), false), sequence);
    // The cloud staying in the folder shows that asking by the recording merely looks up the
    // sequence and converts nothing.
    EXPECT_TRUE(inFolder(cloud.get()));
}

TEST_F(SequenceConversionTest, ASensorIdOfTheSequenceIsKeptAnUnknownOneTaken)
{
    // The first round uses the cloud from SetUp and expects the sequence's own identifier to win.
    // In the second, "unknown" counts as no identifier and gives way to the cloud's.
    for (const wchar_t* own : {L"ORVANDINE_A000001", L"unknown"}) {
        SCOPED_TRACE(own);
        if (!cloud) {  // a new cloud for the second case
            Tam::SequencePointCloud step(sequence, false);
            step.call();
            for (const auto& child : folder->children())
                if (auto* s = dynamic_cast<Tam::SequenceScan*>(child.get())) cloud = SmartPtr<Tam::SequenceScan>(s);
            ASSERT_TRUE(cloud);
        }
        setAttrValue<String>(*sequence, String(L"SensorID"), String(own));
        setAttrValue<String>(*cloud, String(L"SensorID"), String(L"ORVANDINE_B000002"));
        ASSERT_EQ(KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(cloud.get()), true), sequence);
        const String expected = String(own) == String(L"unknown") ? String(L"ORVANDINE_B000002") : String(own);
        EXPECT_EQ(getAttrValue<String>(*sequence, String(L"SensorID"), String(L"")), expected);
        // The converted cloud is used up; the empty pointer makes the next round build a new one.
        cloud.reset();
    }
}

} // namespace
