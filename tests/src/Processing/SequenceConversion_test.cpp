#include "tests/src/Processing/SavingFixture.h"

#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/SequencePointCloud.h"

using namespace saving_test;

namespace {

class SequenceConversionTest : public SavingFixture {
protected:
    void SetUp() override
    {
        SavingFixture::SetUp();
        sequence->flags(sequence->flags() | Tam::Sequence::Started3D | Tam::Sequence::DepthDelivered);
        sequence->processState(Tam::Sequence::Replayed);
        giveRecording(sequence);
        lines = SmartPtr<Tam::Object>(new Tam::Container());
        lines->init();
        lines->setName(String(L"LineContainer"));
        sequence->addChild(lines);
        for (std::uint32_t i = 0; i < 3; ++i) {
            frames.push_back(addScanFrame(i + 1, {0.1 * i, 0, 0}, 3, 4));
            records.push_back(gridRecords(*frames.back()->getScanDataInterf()));
        }
        Tam::SaveSequence(sequence).call();
        Tam::SequencePointCloud cloudStep(sequence, false);
        cloudStep.call();
        ASSERT_TRUE(cloudStep.outcome().created);
        for (const auto& child : folder->children())
            if (auto* s = dynamic_cast<Tam::SequenceScan*>(child.get())) cloud = SmartPtr<Tam::SequenceScan>(s);
        ASSERT_TRUE(cloud);
        // The frames' points are no longer in memory.
        for (const auto& f : frames) f->getScanDataInterf()->unload();
    }

    bool inFolder(const Tam::Object* object) const
    {
        for (const auto& child : folder->children())
            if (child.get() == object) return true;
        return false;
    }

    std::vector<SmartPtr<Tam::Frame>> frames;
    std::vector<std::vector<Tam::ScanPoint>> records;
    SmartPtr<Tam::SequenceScan> cloud;
    SmartPtr<Tam::Object> lines;
};

TEST_F(SequenceConversionTest, ACloudTurnsBackIntoItsSequenceWithEveryFrameScan)
{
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
    EXPECT_EQ(getAttrValue<String>(*sequence, String(L"SensorID"), String(L"")), String(L"unknown"));
    ASSERT_EQ(sequence->frames()->size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i]->load(-1)) << i;
        EXPECT_TRUE(sameRecords(gridRecords(*frames[i]->getScanDataInterf()), records[i])) << i;
    }
    // The sequence can get a new point cloud.
    Tam::SequencePointCloud again(sequence, false);
    again.call();
    EXPECT_TRUE(again.outcome().created);
}

TEST_F(SequenceConversionTest, AMissingRawScanFailsOrLosesOnlyItsFrame)
{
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
    for (const std::size_t i : {std::size_t{0}, std::size_t{2}}) {
        ASSERT_TRUE(frames[i]->load(-1));
        EXPECT_TRUE(sameRecords(gridRecords(*frames[i]->getScanDataInterf()), records[i]));
    }
}

TEST_F(SequenceConversionTest, OnlySequenceScansAreConverted)
{
    EXPECT_FALSE(KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(sequence.get()), false));
    EXPECT_FALSE(KyrCmdTools::convertFrom(folder, false));
    EXPECT_FALSE(KyrCmdTools::convertFrom({}, false));
    // A recording stands for the sequence it belongs to.
    Tam::Object* recording = sequence->findChild(String(L"Recording"));
    ASSERT_NE(recording, nullptr);
    EXPECT_EQ(KyrCmdTools::convertFrom(SmartPtr<Tam::Object>(recording), false), sequence);
    EXPECT_TRUE(inFolder(cloud.get()));
}

TEST_F(SequenceConversionTest, ASensorIdOfTheSequenceIsKeptAnUnknownOneTaken)
{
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
        cloud.reset();
    }
}

} // namespace
