// The small processing tools: the recording test of a sequence scan (which
// leaves the tree as it was), the latest finished sequence, the octree cell
// size, the busy bit and the preview-image check.
#include "tests/support/CreatorFixture.h"
#include "tests/src/Processing/SetAside.h"

#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/ProcessingTools.h"
#include "src/Processing/SequenceVisitors.h"

#include <fstream>

using namespace creator_test;
using Tam::Sequence;

// Adds nothing to CreatorFixture; the class only groups these tests under one name.
class Tools : public CreatorFixture {};

TEST_F(Tools, TheRecordingOfASequenceScanIsFoundAndStaysWithItsSequence)
{
    // The process id in the name keeps test processes that run at the same time from writing or
    // removing each other's file.
    const auto recordingPath = std::filesystem::temp_directory_path() /
                               ("kyr-tools-" + std::to_string(::getpid()) + ".qvr");
    // The stream is a temporary, so the file is closed and on disk when this statement ends. Its
    // content is plain text, so the check below passes without a readable recording.
    std::ofstream(recordingPath) << "recording";
    SmartPtr<Tam::SequenceScan> scan(new Tam::SequenceScan());
    scan->init();
    folder->addChild(scan, Tam::ChildFlag::Quiet);
    EXPECT_FALSE(Tam::hasValidRecordingFile(scan)); // no sequence in "Scan"
    scan->addField(sequence, String(L"Scan"), Tam::FieldFlag::Reference);
    EXPECT_FALSE(Tam::hasValidRecordingFile(scan)); // the sequence has no recording
    // The result is used without a null check, so this call has to give the sequence its
    // "Recording" object, which it lacked up to here.
    const auto recording = Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()),
                                                                            String(L"Recording"), true);
    recording->setFilePath(String(recordingPath.string()));
    EXPECT_TRUE(Tam::hasValidRecordingFile(scan));
    EXPECT_EQ(recording->getParent(), sequence.get());
    // The scan reaches the recording through its "Scan" field. A lookup that moved or linked the
    // recording into the scan would show up here or in the parent check.
    EXPECT_EQ(scan->findChild(String(L"Recording")), nullptr);
    // Only the file goes; the recording object and its path stay. The answer must therefore follow
    // the disk, not the object or an earlier result.
    std::filesystem::remove(recordingPath);
    EXPECT_FALSE(Tam::hasValidRecordingFile(scan));
    EXPECT_EQ(recording->getParent(), sequence.get());
    EXPECT_FALSE(Tam::hasValidRecordingFile(SmartPtr<Tam::SequenceScan>()));
    folder->rmChild(scan.get(), Tam::ChildFlag::Quiet);
}

TEST_F(Tools, TheLatestFinishedSequenceWinsAndATieKeepsTheFirst)
{
    // findLatestSequence takes no argument, so a newer sequence from elsewhere in the model could
    // win the comparisons below.
    const SetAside others(*folder);
    sequence->flags(Sequence::Started3D);
    sequence->timestamp(100);
    const SmartPtr<Sequence> tie = newSequence(L"Scan-02");
    tie->flags(Sequence::Started3D);
    tie->timestamp(100);
    const SmartPtr<Sequence> unfinished = newSequence(L"Scan-03");
    unfinished->timestamp(500); // newer, but without a tracking result
    EXPECT_EQ(findLatestSequence(), sequence);

    // A scan's source sequence counts too.
    SmartPtr<Sequence> source(new Sequence());
    source->init();
    source->flags(Sequence::Started3D);
    source->timestamp(200);
    SmartPtr<Tam::SequenceScan> scan(new Tam::SequenceScan());
    scan->init();
    // The source is never added to the folder itself; the scan's reference field is what leads to
    // it.
    scan->addField(source, String(L"Scan"), Tam::FieldFlag::Reference);
    folder->addChild(scan, Tam::ChildFlag::Quiet);
    // 200 beats the two at 100, while the unfinished 500 still does not count.
    EXPECT_EQ(findLatestSequence(), source);
    folder->rmChild(scan.get(), Tam::ChildFlag::Quiet);
}

TEST_F(Tools, CellSizeBusyBitAndPreviewCheck)
{
    setOption<double>(L"OrvandineMaxOctreeCellSizeWS", 0.25);
    sequence->flags(Sequence::Sparse3DChannel);
    EXPECT_DOUBLE_EQ(Tam::maxOctreeCellSize(sequence), 0.25);
    sequence->flags(Sequence::DepthDelivered);
    // The option's value is doubled for this flag: 2 * 0.25 = 0.5.
    EXPECT_DOUBLE_EQ(Tam::maxOctreeCellSize(sequence), 0.5);
    EXPECT_DOUBLE_EQ(Tam::maxOctreeCellSize(SmartPtr<Sequence>()), 0.0);

    sequence->flags(0x2003);
    // Only bit 0x100 may change: 0x2003 | 0x100 = 0x2103, and clearing it gives 0x2003 back.
    Tam::setSequenceProcessingFlag(*sequence, true);
    EXPECT_EQ(sequence->flags(), 0x2103u);
    Tam::setSequenceProcessingFlag(*sequence, false);
    EXPECT_EQ(sequence->flags(), 0x2003u);

    struct Case {
        const char* what;
        int width, height;
        bool changePixel;
        bool nonUniform;
    };
    for (const Case& c : {Case{"all black", 8, 6, false, false}, Case{"one pixel differs", 8, 6, true, true},
                          Case{"empty", 0, 6, false, false}, Case{"a single pixel", 1, 1, false, false}}) {
        SmartPtr<Tam::BitmapPS> image(new Tam::BitmapPS(c.width, c.height, 24));
        image->fill(0x000000);
        // The last pixel, (7, 5) of 8 x 6, differs by one step in one channel. A check that skips
        // the last row or column, or allows a tolerance, would miss it.
        if (c.changePixel) image->setPixel(c.width - 1, c.height - 1, 0x010000);
        EXPECT_EQ(Tam::isImageNonUniform(image), c.nonUniform) << c.what;
    }
    EXPECT_FALSE(Tam::isImageNonUniform(SmartPtr<Tam::BitmapPS>()));
}
