// Handing a sequence scan back to the processing pipeline on the plug-in's
// worker 4: the preset processing state decides which steps are queued.
#include "src/DataStructures/RecordingFile.h"
#include "tests/support/HangBound.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Plugin/KyrPlugin.h"
#include "src/Processing/KyrCmdTools.h"
#include "tests/support/PluginFixture.h"

#include "TamLib/FunctorThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <fstream>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

TEST(SequenceScanProcess, QueuesTheStepsNotShownByThePresetState)
{
    const auto dir = PluginTest::isolateSettings("scan-process");
    PluginTest::PluginRun run;
    const auto recordingPath = dir / "take.qvr";
    std::ofstream(recordingPath) << "recording";

    SmartPtr<SequenceScan> scan(new SequenceScan());
    scan->init();
    SmartPtr<Sequence> sequence(new Sequence());
    sequence->init();
    scan->addField(sequence, String(L"Scan"), FieldFlag::Reference);
    Videogrammetry::getFolder<RecordingFile>(sequence, String(L"Recording"), true)
        ->setFilePath(String(recordingPath.string()));
    sequence->processAddState(Sequence::kProcessedMask | Sequence::Captured);

    const SmartPtr<FunctorThread> worker = run.plugin().functorThread(4);
    ASSERT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
    // The queued steps run (and set their bits) only once the gate opens, so
    // the state seen here is the preset one.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    worker->addFunctorToQueue(makeFunctor([opened] { opened.wait(); }));
    // Points without normals: the preset state (the recording only) differs
    // from the request by more than the point cloud, so the pipeline starts
    // again from 0 and queues the replay, registration, stray points, colours,
    // saving, point cloud, display and commit.
    EXPECT_EQ(scan->process(), 0);
    EXPECT_EQ(sequence->processState(), 0u);
    EXPECT_EQ(KyrCmdTools::queueSequenceProcessing(worker, sequence, false), 8);
    gate.set_value();
    EXPECT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
    // The registration, stray-point and colour steps set their bits; the
    // sequence has no frames and no depth, so without work.
    const std::uint32_t done = Sequence::Registered | Sequence::StrayPointsRemoved | Sequence::ColorSmoothed;
    EXPECT_EQ(sequence->processState() & done, done);

    std::vector<ScanPoint> points(2);
    points[0].normal = 0x0101;
    SmartPtr<ScanDataInterf> data(new ScanDataInterf(points));
    data->load(-1);
    scan->setScanDataInterf(data);
    std::promise<void> second;
    std::shared_future<void> secondOpened = second.get_future().share();
    worker->addFunctorToQueue(makeFunctor([secondOpened] { secondOpened.wait(); }));
    // Points with normals preset the point cloud alone: again more than the cloud differs.
    EXPECT_EQ(scan->process(), 0);
    EXPECT_EQ(sequence->processState(), 0u);
    EXPECT_EQ(KyrCmdTools::queueSequenceProcessing(worker, sequence, false), 8);
    second.set_value();
    EXPECT_TRUE(worker->waitUntilIdle(KyrTest::kHangBound));
}
