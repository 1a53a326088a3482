/*
 * Checks that calibrationRecordingOf gives the folder of a sequence's recording file together with
 * a sensor id, and gives nothing until the sequence, its recording file and that file's path are
 * all there.
 */
#include "src/DataStructures/CalibrationRecordingOf.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Videogrammetry.h"

#include <gtest/gtest.h>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

TEST(CalibrationRecordingOf, TheRecordingsFolderAndTheSensorOfASequence)
{
    EXPECT_FALSE(calibrationRecordingOf(nullptr));
    SmartPtr<Sequence> sequence(new Sequence());
    sequence->init();
    EXPECT_FALSE(calibrationRecordingOf(sequence)) << "no recording file";
    const SmartPtr<RecordingFile> recording =
        Videogrammetry::getFolder<RecordingFile>(SmartPtr<Object>(sequence.get()), String(L"Recording"), true);
    ASSERT_TRUE(recording);
    EXPECT_FALSE(calibrationRecordingOf(sequence)) << "a recording file without a path";

    recording->setFilePath(String(L"/data/checks/run 7/sequence.qvr"));
    auto found = calibrationRecordingOf(sequence);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder.path(), std::filesystem::path("/data/checks/run 7"));
    // Without a SensorID attribute the id falls back to this text. The attribute is read on each
    // call, so setting it later is enough.
    EXPECT_EQ(found->sensorId, L"unknown");
    setAttrValue<String>(*sequence, L"SensorID", String(L"ORVANDINE_1B000042"));
    EXPECT_EQ(calibrationRecordingOf(sequence)->sensorId, L"ORVANDINE_1B000042");
}
