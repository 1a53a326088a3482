// The recording and replay functors around the live loop: start poses,
// discarded recordings, restarts and their limits, the count-down, and the
// continuation of a replay.
#include "tests/support/LoopFixture.h"

#include "src/Base/KyrException.h"
#include "src/Base/PluginError.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/RecordingFunctors.h"
#include "src/Processing/SequenceVisitors.h"

#include "KyrFile/KyrQvr.h"
#include "TamLib/ScanDataRepository.h"
#include "sim/scanner/SimRecorder.h"

#include <opencv2/videoio.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace loop_test {

namespace {

// Lists the sequences in the order in which the visit meets them. The tests index the result and
// rely on the earlier recording coming first: all[0] is the first, all[1] the one made after it.
std::vector<SmartPtr<Tam::Sequence>> sequencesInModel()
{
    std::vector<SmartPtr<Tam::Sequence>> list;
    Tam::Models::instance().theRoot(-1)->classTypeVisitor(
        [&list](Tam::Object& o) {
            list.emplace_back(dynamic_cast<Tam::Sequence*>(&o));
            // True lets the visit go on to the next sequence; the tests count two and three of
            // them.
            return true;
        },
        Tam::Sequence::Class(), true);
    return list;
}

// Compares all 16 elements with an absolute tolerance, because an expected pose can be a matrix
// product, where rounding may spoil exact equality.
bool near(const Vek_1_1::Mat4d<double>& a, const Vek_1_1::Mat4d<double>& b)
{
    for (std::size_t i = 0; i < 16; ++i)
        if (std::abs(a[i] - b[i]) > 1e-12) return false;
    return true;
}

} // namespace

// Gives each test an empty model and a project directory of its own. A test calls liveCapture
// before each recording, and resets the progress status first when an earlier run may have left a
// stop in it.
class Functors : public LoopFixture {
public:
    void SetUp() override
    {
        LoopFixture::SetUp();
        set<bool>(L"QuarnDisplay", true); // new sequences go into the model (views stay unbound: no pump here)
        set<bool>(L"QuarnDisplayUpdate", false);
        // The model is a process-wide instance, so sequences left by an earlier test would be
        // counted by sequencesInModel.
        clearModel();
        // A project directory: live recordings are numbered (without one they are all "Scan").
        project = std::filesystem::temp_directory_path() / ("kyr-functors-" + std::to_string(::getpid()));
        Tam::Models::instance().context(-1)->setScanRepository(std::make_unique<Tam::ScanDataRepository>(project));
    }
    void TearDown() override
    {
        clearModel();
        // The repository is taken out of the shared context before its directory is deleted below,
        // so later tests do not find one that points to a missing directory.
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);
        LoopFixture::TearDown();
        std::filesystem::remove_all(project);
        std::error_code ec;
        // With an error code the call does not throw, so a video that cannot be deleted does not
        // keep the others from being tried.
        for (const auto& path : videos) std::filesystem::remove(path, ec);
    }
    // The call returns after the recording and its restarts have ended, so a test can check the
    // model right after it.
    void record() { Recording(capture.get(), 300).call(); }
    // Writes a video whose frame i is a uniform grey of value i % 256. The name is the same on
    // each call within a process, so a second call replaces the first video. The file is completed
    // when the writer is destroyed on return.
    std::string video(int frames)
    {
        const std::string path = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "_functors.avi";
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 8.0, cv::Size(64, 48));
        for (int i = 0; i < frames; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(i % 256)));
        videos.push_back(path);
        return path;
    }

    // Removes only the root's direct children; what lies deeper, such as the recordings in the
    // default scans folder, leaves the model with them.
    static void clearModel()
    {
        Tam::RootObject* root = Tam::Models::instance().theRoot(-1);
        for (const auto& child : root->children()) root->rmChild(child.get());
    }

    // Paths written by video(), kept so that TearDown removes the files even when a failed ASSERT
    // leaves the test early.
    std::vector<std::string> videos;
    std::filesystem::path project;
};

TEST_F(Functors, ARecordingStartsWhereTheLatestOneEnded)
{
    std::vector<Vek_1_1::Mat4d<double>> startPoses; // of each sequence when its first frame arrives
    ScriptedDevice::Script script;
    // The script is used for all three recordings and captures startPoses by reference, so each
    // run appends one pose at its first grab. From the twelfth grab on, the run is stopped.
    script.onGrab = [&](unsigned n) {
        if (n == 1) startPoses.push_back(loop->sequence()->getTrafoOut());
        if (n >= 12) setProgressStatus(ProgressStatus::UserStop);
    };
    const Vek_1_1::Mat4d<double> standard = Tamv6m2p4i30t0::Sequence::defaultTrafoOut();
    // Pins two off-diagonal elements of the default pose. It is thus not the identity, and the
    // product expected for the second recording differs from the bare key frame pose.
    EXPECT_EQ(standard(1, 2), 1.0);
    EXPECT_EQ(standard(2, 1), -1.0);

    liveCapture(script);
    record();
    auto all = sequencesInModel();
    ASSERT_EQ(all.size(), 1u);
    const auto first = all[0];
    EXPECT_EQ(first->processState(), Tam::Sequence::Captured);
    ASSERT_EQ(first->history().size(), 1u);
    EXPECT_EQ(first->getParent(), Tam::Models::instance().theRoot(-1)->getDefaultScansFolder());
    const Tam::Frame* key = first->keyframe(-1);
    ASSERT_NE(key, nullptr);
    // The stop comes at grab 12, and the last key frame before it is number 10. Its pose is the
    // one the next recording has to build on.
    EXPECT_EQ(key->index(), 10u);

    // The first run ended with UserStop, which would still be set when the next one starts.
    setProgressStatus(0);
    liveCapture(script);
    // Two recordings made in quick succession could carry the same time, and findLatestSequence
    // keeps the first on a tie. An old timestamp on the first one settles the order.
    first->timestamp(1000); // the second one is the latest
    record();
    all = sequencesInModel();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(findLatestSequence(), all[1]);

    options().loopInitMode(1);
    setProgressStatus(0);
    liveCapture(script);
    record();
    ASSERT_EQ(sequencesInModel().size(), 3u);

    ASSERT_EQ(startPoses.size(), 3u);
    EXPECT_TRUE(near(startPoses[0], standard)) << "no earlier sequence: the default pose";
    EXPECT_TRUE(near(startPoses[1], key->getTrafoOut() * standard)) << "after the first one's last key frame";
    // Two earlier sequences exist by now, so the default pose here comes from the mode and not
    // from the lack of a predecessor.
    EXPECT_TRUE(near(startPoses[2], standard)) << "mode 1 starts at the default pose";
}

TEST_F(Functors, ARecordingWithoutTrackingIsDiscardedAndNotRestarted)
{
    program.initAt = 1000000; // never three-dimensional
    for (unsigned i = 1; i < 200; ++i) program.status[i] = 1;
    ScriptedDevice::Script script;
    script.failGrabAt = 8; // 0x980A, which would restart with "ResetSensorOnBroken"
    // The reset is switched on and needs no wait, so nothing but the missing tracking result holds
    // a restart back.
    set<bool>(L"ResetSensorOnBroken", true);
    set<int>(L"ResetSensorOnBrokenWait", 0);
    liveCapture(script);
    record();
    EXPECT_TRUE(sequencesInModel().empty());
}

TEST_F(Functors, RestartsInANewSequenceAreBounded)
{
    set<int>(L"MaxRecordingRestarts", 2);
    // The status stays in force for the restarted recordings too, so each of them breaks again and
    // only the limit ends the chain.
    for (unsigned i = 20; i < 1000; ++i) program.status[i] = 1;
    program.featuresPerFrame = 60;
    liveCapture();
    record();
    const auto all = sequencesInModel();
    // 1 recording + 2 restarts = 3 sequences; the limit counts the restarts, not the recordings.
    EXPECT_EQ(all.size(), 3u) << "the first recording and two restarts";
    EXPECT_TRUE(logged(L"Recording not restarted: 2 restarts in a row"));
    for (const auto& s : all) EXPECT_EQ(s->processState(), Tam::Sequence::Captured);
}

TEST_F(Functors, ASensorResetRestartsAfterTheCountDownUnlessStopped)
{
    set<bool>(L"ResetSensorOnBroken", true);
    set<int>(L"ResetSensorOnBrokenWait", 0);
    ScriptedDevice::Script script;
    script.failGrabAt = 8;
    // The first recording fails at grab 8 and never gets this far; the stop is there to end the
    // restarted one.
    script.onGrab = stopAt(20);
    liveCapture(script);
    record();
    EXPECT_EQ(sequencesInModel().size(), 2u) << "0x980F with no wait restarts at once";

    // The count-down of a minute, on a wait that only counts its seconds.
    struct Case {
        const char* what;
        int stopAfter;  // seconds waited when the stop comes (-1: with the device failure, 99: never)
        int waited;
        // 1 is the recording of the case itself, 2 is that recording and its restart.
        std::size_t sequencesAdded;
    };
    const Case cases[] = {
        {"a stop with the device failure ends the count-down before its first second", -1, 0, 1},
        {"a stop during the count-down ends it there", 3, 3, 1},
        {"a stop in its last second still prevents the restart", 60, 60, 1},
        {"without a stop the recording restarts after the whole minute", 99, 60, 2},
    };
    set<int>(L"ResetSensorOnBrokenWait", 60);
    for (const Case& c : cases) {
        // The model is not cleared between the cases, so each one is measured by what it adds.
        const std::size_t before = sequencesInModel().size();
        script.onGrab = stopAt(30);
        // A stop at -1 cannot come from the wait below, whose count starts at 1, so it is set
        // here, while the device fails and before the count-down begins.
        script.onFail = [&c] {
            if (c.stopAfter < 0) setProgressStatus(ProgressStatus::UserStop);
        };
        script.failGrabAt = 7;
        // Clears the stop that ended the case before; otherwise it would act on this one from the
        // start.
        setProgressStatus(0);
        liveCapture(script);
        int waited = 0;
        // The callback stands in for the wait of one second, so a minute passes at once. It counts
        // before it compares: with stopAfter 3 the third call sets the stop, no fourth follows,
        // and waited ends at 3. With 99 the count ends at 60 and no stop is set.
        Recording(capture.get(), 300, [&] {
            if (++waited == c.stopAfter) setProgressStatus(ProgressStatus::UserStop);
        }).call();
        EXPECT_EQ(waited, c.waited) << c.what;
        EXPECT_EQ(sequencesInModel().size(), before + c.sequencesAdded) << c.what << ": no restart after the stop";
    }
}

TEST_F(Functors, AReplayThatBreaksContinuesInSequencesFromTheBrokenOnesStopIndex)
{
    const std::string recording = video(200);
    // Tracking holds up to frame 39 and reports status 1 from frame 40 on, which is where the
    // first sequence has to stop.
    for (unsigned i = 40; i < 1000; ++i) program.status[i] = 1;
    program.featuresPerFrame = 60;
    const auto sequence = KyrCmdTools::autoSequence(String(std::filesystem::path(recording).wstring()), 0);
    ReplaySequence replay(sequence);
    replay.call();
    const auto all = sequencesInModel();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->stopIndex(), 40u);
    // Equal to the first one's stop index, so the continuation neither skips a part of the
    // recording nor goes back in it.
    EXPECT_EQ(all[1]->startIndex(), 40u);
    EXPECT_EQ(replay.sequence(), all[1]) << "the functor holds the sequence it replayed last";
    for (const auto& s : all) {
        EXPECT_TRUE(s->processState() & Tam::Sequence::Replayed);
        ASSERT_EQ(s->history().size(), 1u);
    }
    // A replayed sequence is not replayed again.
    const auto frames = all[0]->frames()->size();
    ReplaySequence(all[0]).call();
    EXPECT_EQ(all[0]->frames()->size(), frames);
    EXPECT_EQ(all[0]->history().size(), 1u);
}

// A frame whose record fails its checksum is left out of the replay, said
// on the progress channel and in the log; every frame after it is kept.
TEST_F(Functors, AReplayLeavesOutADamagedFrameAndKeepsTheRest)
{
    KyrSim::RecordingPlan plan;
    plan.path.frames = 6;
    plan.path.swingDeg = 0.0;
    plan.rig.colorSize = {320, 256};
    // Lies beside the project directory, not in it, so TearDown does not remove it and the test
    // does so at its end.
    const std::filesystem::path folder = project.parent_path() / ("kyr-damaged-" + std::to_string(::getpid()));
    const KyrSim::RecordingFiles files = KyrSim::writeRecording(plan, folder, "take");
    VgCaptureDevice::setCalibrationFolder(String(folder.wstring()));
    std::vector<std::uint64_t> offsets;
    {
        KyrQvr reader;
        ASSERT_TRUE(reader.open(files.recording.string()));
        ASSERT_EQ(reader.frameCount(), 6u);
        // The offsets are read from the intact recording and hold for each copy, since the damage
        // replaces a byte and moves nothing. The reader goes out of scope before the file is
        // copied.
        for (unsigned i = 0; i < 6; ++i) offsets.push_back(reader.frameOffset(i));
    }
    struct Case {
        const char* what;
        std::vector<unsigned> damaged;  // frames with one byte of their images changed
    };
    for (const Case& c : {Case{"intact", {}}, Case{"one frame in the middle", {2}}, Case{"two frames in a row", {2, 3}},
                          Case{"the last frame", {5}}}) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path copy = folder / "damaged.qvr";
        // Each case starts from a fresh copy, so the damage of one case is not carried into the
        // next.
        std::filesystem::copy_file(files.recording, copy, std::filesystem::copy_options::overwrite_existing);
        for (const unsigned frame : c.damaged) {
            std::fstream bytes(copy, std::ios::in | std::ios::out | std::ios::binary);
            // Skips the record head and goes 200 bytes further, so the head stays readable and
            // only the content is changed. For a record at offset 1000 the byte at 1212 is hit.
            const std::uint64_t at = offsets[frame] + 12 + 200; // the record head is 12 bytes
            bytes.seekg(static_cast<std::streamoff>(at));
            const char before = static_cast<char>(bytes.get());
            // Reading the byte moved the position past it, and a file stream needs a seek between
            // reading and writing.
            bytes.seekp(static_cast<std::streamoff>(at));
            // Flipping one bit gives a different value whatever the byte was; a fixed value could
            // happen to equal it.
            bytes.put(static_cast<char>(before ^ 0x10));
        }
        // The log and the list of seen frames must hold this case only, as both are compared with
        // its damage below.
        Tam::Models::clearLog();
        program.seen.clear();
        const auto sequence = KyrCmdTools::autoSequence(String(copy.wstring()), 0);
        ReplaySequence(sequence).call();
        EXPECT_EQ(sequence->frames()->size(), 6u - c.damaged.size());
        EXPECT_EQ(program.seen.size(), 6u - c.damaged.size()) << "every intact frame was tracked";
        // The frames said to be left out are the ones missing from the sequence (numbered from 1).
        std::set<unsigned> missing{1, 2, 3, 4, 5, 6};
        // The damage list counts from 0 and the frame index from 1: with {2, 3} damaged, 1, 2, 5
        // and 6 are erased and {3, 4} remain.
        for (unsigned i = 0; i < sequence->frames()->size(); ++i) missing.erase(sequence->frames()->get(i)->index());
        std::set<unsigned> said;
        static const std::regex damaged("Frame ([0-9]+) of the recording is damaged and left out");
        for (const Tam::LogLine& line : Tam::Models::logLines()) {
            std::smatch m;
            const std::string text = line.text.stringAnsi();
            if (std::regex_search(text, m, damaged)) said.insert(static_cast<unsigned>(std::stoul(m[1])));
        }
        EXPECT_EQ(said, missing);
        // Together with the line above this also fixes the number of missing frames; two equal but
        // empty sets would not pass for a damaged copy.
        EXPECT_EQ(said.size(), c.damaged.size());
        clearModel();
    }
    std::filesystem::remove_all(folder);
}

// A tracked replay that gives no scan tells the user why, naming the
// recording; one that gives scans, or an untracked one, reports nothing.
TEST_F(Functors, AReplayWithoutScansSaysWhy)
{
    // With 24 frames, a loss at frame 16 falls within the first 30 that the message names, and no
    // frames are left for a later start. The status maps reach to 29 and so cover the whole video.
    const std::string recording = video(24);
    Tam::RootObject& root = *Tam::Models::instance().theRoot(-1);
    struct Case {
        const char* what;
        // Status by frame number; a frame without an entry is tracked normally, so the empty map
        // stands for tracking throughout.
        std::map<unsigned, int> status;
        const char* reason; // null: nothing reported
    };
    std::map<unsigned, int> never, lostEarly;
    for (unsigned i = 0; i < 30; ++i) never[i] = ScriptedProgram::StillTwoDimensional;
    for (unsigned i = 16; i < 30; ++i) lostEarly[i] = 1;
    for (const Case& c : {Case{"tracking never starts", never, "no scan: tracking did not start"},
                          Case{"lost at frame 16", lostEarly,
                               "no scan: tracking was lost within the first 30 frames and did not start again"},
                          Case{"tracked throughout", {}, nullptr}}) {
        SCOPED_TRACE(c.what);
        program.status = c.status;
        // The root's exceptions are not reset between the cases, so each case is judged by the
        // increase.
        const std::size_t before = root.exceptions().size();
        const auto sequence = KyrCmdTools::autoSequence(String(std::filesystem::path(recording).wstring()), 0);
        ReplaySequence(sequence).call();
        const auto exceptions = root.exceptions();
        if (!c.reason) {
            EXPECT_EQ(exceptions.size(), before);
            // A key frame shows that the replay really tracked, so the silence is not that of a
            // replay that did nothing.
            EXPECT_TRUE(sequence->keyframe(-1));
        } else {
            ASSERT_EQ(exceptions.size(), before + 1);
            EXPECT_EQ(exceptions.back()->code(), errorCode(PluginError::TrackLoss));
            // Compared as paths, so that the two strings need not be of the same character type.
            EXPECT_EQ(std::filesystem::path(exceptions.back()->info().c_str()), std::filesystem::path(recording));
            EXPECT_EQ(exceptions.back()->info2().stringAnsi(), c.reason);
        }
        clearModel();
    }
    // Without a per-frame program nothing is tracked, and no scan is expected.
    ServiceSlot<FrameProgram>::install(nullptr);
    const std::size_t before = root.exceptions().size();
    ReplaySequence(KyrCmdTools::autoSequence(String(std::filesystem::path(recording).wstring()), 0)).call();
    EXPECT_EQ(root.exceptions().size(), before) << "an untracked replay";
}

TEST_F(Functors, AReplayStoppedByTheUserLeavesNoTrace)
{
    const std::string recording = video(30);
    struct StopAtTen : ScriptedProgram {
        int processFrameSEQ(Tam::Sequence& s, Tam::Frame* r, Tam::Frame& c, Tam::MotionEstimate& m) const override
        {
            // The stop is set inside the processing of frame 10, which is still completed by the
            // base class. The replay therefore has tracked frames behind it when it meets the
            // stop.
            if (c.index() == 10) setProgressStatus(ProgressStatus::UserStop);
            return ScriptedProgram::processFrameSEQ(s, r, c, m);
        }
    } stopping;
    ServiceSlot<FrameProgram>::install(&stopping);
    const auto sequence = KyrCmdTools::autoSequence(String(std::filesystem::path(recording).wstring()), 0);
    ReplaySequence(sequence).call();
    // No bit at all is set, not even Replayed, which the sequences of a replay that runs to its
    // end carry.
    EXPECT_EQ(sequence->processState(), 0u);
    EXPECT_TRUE(sequence->history().empty());
}

} // namespace loop_test
