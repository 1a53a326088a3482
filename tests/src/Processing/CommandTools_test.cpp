// The command tools: names, the project of a recording, the input files,
// the run state, and the timing line of a step.
#include "tests/support/LoopFixture.h"

#include "src/Base/KyrException.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/TimeEstimator.h"

#include "TamLib/FileOpenDialog.h"
#include "TamLib/ScanDataRepository.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace loop_test {

namespace fs = std::filesystem;

// Every test gets its own scratch folder and starts without a project. Repository, dialog answer
// and reported exceptions are all reached through process-wide objects, so TearDown has to undo
// what a test set there.
class CommandTools : public LoopFixture {
public:
    void SetUp() override
    {
        LoopFixture::SetUp();
        // Process id and test name make the folder unique among test processes running side by
        // side. It is still removed first, since an aborted run with the same id may have left one
        // behind.
        dir = fs::temp_directory_path() / ("kyr-cmdtools-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The repository goes first, while its folder still exists, and the scripted dialog answer
        // is cleared so that the next test starts with no answer.
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);
        Tam::FileOpenDialog::scriptAnswer(std::nullopt);
        LoopFixture::TearDown();
        std::error_code ec;
        // The error_code overload is used so that a folder that cannot be deleted does not throw
        // out of TearDown.
        fs::remove_all(dir, ec);
    }

    // Replaces the repository of the current context, which takes ownership. The numbering test
    // needs this because scan names carry a number only while a project is open.
    void openProject(const fs::path& folder)
    {
        Tam::Models::instance().context(-1)->setScanRepository(std::make_unique<Tam::ScanDataRepository>(folder));
    }
    // The codes reported to the user since the test began, with their information.
    std::vector<std::pair<int, std::wstring>> reported() const
    {
        std::vector<std::pair<int, std::wstring>> codes;
        // Exceptions pile up in the root and are never removed here, so the new ones are told
        // apart by address: other exception types fail the cast, and those in `seen` are skipped.
        for (const auto& e : Tam::Models::instance().theRoot(-1)->exceptions())
            if (const auto* k = dynamic_cast<const KyrException*>(e.get()); k && seen.count(k) == 0)
                codes.emplace_back(k->code(), std::wstring(k->info().c_str()));
        return codes;
    }
    // Marks everything reported so far as old, so that the next reported() returns only what came
    // after this call.
    void forgetReported()
    {
        for (const auto& e : Tam::Models::instance().theRoot(-1)->exceptions()) seen.insert(e.get());
    }

    fs::path dir;
    // Addresses only, for comparison and never dereferenced. They identify an exception as long as
    // the root keeps it.
    std::set<const void*> seen;
};

// makeValidName works in place and turns each forbidden character into one underscore, so the
// length stays the same. Dots and hyphens pass: in the fourth case the two leading dots stay,
// while the backslash, the slash and the bar become underscores.
TEST_F(CommandTools, ValidNamesReplaceTheCharactersFilesCannotHave)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"my scan", L"my_scan"},       {L"a*b?c<d>e", L"a_b_c_d_e"}, {L"x:y\"z", L"x_y_z"},
        {L"..\\up/down|", L".._up_down_"}, {L"plain-name.1", L"plain-name.1"},
    };
    for (const auto& [in, out] : cases) {
        String name(in);
        KyrCmdTools::makeValidName(name);
        EXPECT_EQ(name, out);
    }
}

TEST_F(CommandTools, NewSequencesAreNumberedAfterTheHighestNumberInUse)
{
    // Numbers are compared on the undecorated name, so the expected strings do not depend on how
    // decorateName marks it.
    const auto undecorated = [](const String& s) { return Tam::Sequence::undecorateName(s); };
    // Without a project: no numbers.
    EXPECT_EQ(KyrCmdTools::scanName(String(L"")), L"Scan");
    // Without a project the file's stem is taken as it is, space included. With one, the same path
    // gives my_scan-01 below.
    EXPECT_EQ(KyrCmdTools::scanName(String(L"/data/my scan.qvr")), L"my scan");

    openProject(dir / "project");
    EXPECT_EQ(undecorated(KyrCmdTools::scanName(String(L""))), L"Scan-01");
    // The highest number in use is 3, so the next is 04 although 02 is free. The lower-case name
    // counts towards the same series.
    for (const wchar_t* name : {L"Scan-01", L"scan-03"}) newSequence()->setName(Tam::Sequence::decorateName(String(name)));
    EXPECT_EQ(undecorated(KyrCmdTools::scanName(String(L""))), L"Scan-04") << "gaps are not filled, case is ignored";
    // Each base name has its own series: the Scan numbers in use do not move my_scan past 01.
    EXPECT_EQ(undecorated(KyrCmdTools::scanName(String(L"/data/my scan.qvr"))), L"my_scan-01");
    // Set without decorateName, and it counts all the same. 99 + 1 gives 100, so two digits are
    // the least width and not a limit.
    newSequence()->setName(String(L"Scan-99"));
    EXPECT_EQ(undecorated(KyrCmdTools::scanName(String(L""))), L"Scan-100");
    EXPECT_TRUE(KyrCmdTools::sequenceNameExists(String(L"SCAN-99")));
    EXPECT_FALSE(KyrCmdTools::sequenceNameExists(String(L"Scan-98")));

    // With this option the name comes from the folder two levels above the file instead of from
    // the file: Station12 is taken, S1 in the same place is not and FQC stands in. Both series
    // start at 01.
    set<bool>(L"processFQC", true);
    EXPECT_EQ(undecorated(KyrCmdTools::scanName(String(L"/data/Station12/run/test.qvr"))), L"Station12-01");
    EXPECT_EQ(undecorated(KyrCmdTools::scanName(String(L"/data/S1/run/test.qvr"))), L"FQC-01");
}

TEST_F(CommandTools, ANewSequenceIsHiddenInTheScansFolderWithItsRecording)
{
    const fs::path recording = dir / "take.qvr";
    std::ofstream(recording) << "x";
    set<bool>(L"QuarnDisplay", true);
    const auto sequence = KyrCmdTools::autoSequence(String(recording.wstring()), 1);
    ASSERT_TRUE(sequence);
    // No project is open, so the name is the bare stem of take.qvr, without a number.
    EXPECT_EQ(Tam::Sequence::undecorateName(sequence->getName()), L"take");
    EXPECT_EQ(sequence->ObjectHideType(), -1);
    EXPECT_EQ(sequence->loopInitMode(), 1);
    EXPECT_NE(sequence->timestamp(), 0u);
    // The recording hangs below the sequence as an object of its own, found by its type, and holds
    // the full path rather than just the name.
    const auto file = Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getFileInfo().dataPath, String(recording.wstring()));
    EXPECT_EQ(sequence->getParent(), Tam::Models::instance().theRoot(-1)->getDefaultScansFolder());
}

TEST_F(CommandTools, AProjectForRecordingsTakesTheFirstFreeName)
{
    options().saveToSDCARD(false);
    options().projectsLocation(String(dir.wstring()));
    options().projectsBaseName(String(L"Project"));
    // The taken names exist only as folders on disk, so the search has to look there: Project and
    // Project_1 are in use, Project_2 is the first free one.
    fs::create_directories(dir / "Project");
    fs::create_directories(dir / "Project_1");
    ASSERT_TRUE(KyrCmdTools::createProject());
    EXPECT_EQ(KyrCmdTools::projectDirectory(), String((dir / "Project_2").wstring()));
    EXPECT_TRUE(fs::is_directory(dir / "Project_2" / "RawScans"));
    EXPECT_NE(KyrCmdTools::freeDiskSpace(), std::numeric_limits<std::uint64_t>::max());
}

// Each row breaks one setting and must give exactly one report with its own code and leave no
// project directory. The last row has a usable name and location, so the SD card option alone
// causes its 0x9800.
TEST_F(CommandTools, ProjectNamesAndLocationsThatCannotServeAreRefused)
{
    const struct {
        const wchar_t* base;
        const wchar_t* location; // null: the test's folder
        bool sdCard;
        int code;
    } cases[] = {
        {L"", nullptr, false, 0x9802},      {L".", nullptr, false, 0x9802}, {L"..", nullptr, false, 0x9802},
        {L"a\tb", nullptr, false, 0x9802},  {L"new\nline", nullptr, false, 0x9802},
        {L"Project", L"", false, 0x9801},   {L"Project", nullptr, true, 0x9800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(String(c.base).stringAnsi());
        // The reports of earlier rows are still in the root; without this the count of one would
        // hold for the first row only.
        forgetReported();
        // A null location means the test's folder, while an empty string is passed on as an empty
        // location, which is the 0x9801 case.
        options().projectsLocation(String(c.location ? std::wstring(c.location) : dir.wstring()));
        options().projectsBaseName(String(c.base));
        options().saveToSDCARD(c.sdCard);
        EXPECT_FALSE(KyrCmdTools::createProject());
        const auto codes = reported();
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].first, c.code);
        EXPECT_FALSE(KyrCmdTools::hasProjectDirectory());
    }
    // Separators are made harmless: the project stays inside the location.
    options().saveToSDCARD(false);
    options().projectsLocation(String(dir.wstring()));
    // A lone \"..\" is refused above, but here the slash becomes an underscore and leaves an
    // ordinary folder name, .._outside. With the slash kept, the path would lead to the parent of
    // the location.
    options().projectsBaseName(String(L"../outside"));
    ASSERT_TRUE(KyrCmdTools::createProject());
    EXPECT_EQ(KyrCmdTools::projectDirectory(), String((dir / ".._outside").wstring()));
    EXPECT_TRUE(KyrCmdTools::closeProject());
    EXPECT_FALSE(KyrCmdTools::hasProjectDirectory());
}

TEST_F(CommandTools, TheFilterListsTheKindsInTheirOrder)
{
    using namespace KyrCmdTools;
    // The string is a row of label and pattern pairs parted by bars and closed by a double bar.
    // The first entry unites the patterns of the requested kinds; one entry for each kind follows.
    EXPECT_EQ(inputFilter(HandheldRecordings | VideoFiles),
              L"3D Recording Files|*.qvr;*.wmv;*.avi;*.divx;*.mp4|Orvandine Files|*.qvr|Video Files|*.wmv;*.avi;*.divx;*.mp4||");
    // The entries keep the filter's own order, not that of the flags: capture files come before
    // the handheld recordings although they are named second. The *.* of AllFiles stays out of the
    // united first entry.
    EXPECT_EQ(inputFilter(HandheldRecordings | CaptureFiles | AllFiles),
              L"3D Recording Files|*.qvr;*.kyr|Capture Files|*.kyr|Orvandine Files|*.qvr|All files|*.*||");
}

TEST_F(CommandTools, InputFilesComeFromTheOptionOnlyWhenTheyAreRegularFiles)
{
    const fs::path good = dir / "a.qvr", other = dir / "b.qvr", folder = dir / "folder.qvr";
    std::ofstream(good) << "x";
    std::ofstream(other) << "y";
    fs::create_directories(folder);
    const std::wstring missing = (dir / "missing.qvr").wstring();
    // Five entries parted by semicolons: a file, a missing path, an empty entry, a folder and a
    // second file. The empty one is dropped silently, the missing path and the folder are each
    // reported with 0x9808, and the two files come back in their order.
    set<String>(L"inputReplayFromFile",
                String(good.wstring() + L";" + missing + L";;" + folder.wstring() + L";" + other.wstring()));
    forgetReported();
    const auto files = KyrCmdTools::getInputFiles(KyrCmdTools::HandheldRecordings);
    EXPECT_EQ(files, (std::vector<String>{String(good.wstring()), String(other.wstring())}));
    EXPECT_EQ(reported(), (std::vector<std::pair<int, std::wstring>>{{0x9808, missing}, {0x9808, folder.wstring()}}));
    EXPECT_EQ(Tam::FileOpenDialog::lastFilter(), L"") << "no dialog while the option names files";

    // An empty option leads to the dialog. No answer has been scripted in this test yet, which
    // counts as cancelling and gives an empty list.
    set<String>(L"inputReplayFromFile", String(L""));
    EXPECT_TRUE(KyrCmdTools::getInputFiles(KyrCmdTools::VideoFiles).empty()) << "the dialog was cancelled";
    EXPECT_EQ(Tam::FileOpenDialog::lastFilter(), KyrCmdTools::inputFilter(KyrCmdTools::VideoFiles));
    // The dialog's answer is returned as it is. The test never creates /chosen.avi, so the check
    // for regular files applies to the option's paths and not to chosen ones.
    Tam::FileOpenDialog::scriptAnswer(std::vector<String>{String(L"/chosen.avi")});
    EXPECT_EQ(KyrCmdTools::getInputFiles(KyrCmdTools::VideoFiles), (std::vector<String>{String(L"/chosen.avi")}));
}

TEST_F(CommandTools, ProcessingCountsAsRunningExceptDuringALiveRecording)
{
    const auto worker = plugin->plugin().functorThread(4);
    std::vector<std::pair<bool, bool>> during;
    ScriptedDevice::Script script;
    // Runs at each grab and samples both states. The third grab queues an empty functor, so that
    // work is pending during the recording, and the fourth asks for the stop that ends the run
    // with four samples.
    script.onGrab = [&](unsigned n) {
        if (n == 3) worker->addFunctorToQueue(Tam::makeFunctor([] {}));
        during.emplace_back(KyrCmdTools::recordingRuns(), KyrCmdTools::postProcessingRuns());
        if (n >= 4) setProgressStatus(ProgressStatus::UserStop);
    };
    liveCapture(script);
    EXPECT_FALSE(KyrCmdTools::recordingRuns());
    liveRun(newSequence());
    loop->finish();
    // Checked first, since an empty list would let the loop below pass without testing anything.
    ASSERT_EQ(during.size(), 4u);
    for (const auto& [recording, processing] : during) {
        EXPECT_TRUE(recording);
        EXPECT_FALSE(processing) << "queued work does not count while recording";
    }
    EXPECT_FALSE(KyrCmdTools::recordingRuns());
    Tam::StateContext context;
    // A command name nobody registered gives state 2.
    EXPECT_EQ(KyrCmdTools::commandState(String(L"No:SuchCommand"), context), 2);
}

TEST_F(CommandTools, TheTimingLineOfAStep)
{
    {
        // The inner scope ends the step before the log is read. With a null sequence the line
        // shows -- for the name and zero for all counts.
        Tam::TimeEstimator step(String(L"Register"), nullptr);
    }
    EXPECT_TRUE(logged(L"Seq                   -- cmd             Register frames     0 scans     0 targets      0"));

    const auto sequence = newSequence();
    sequence->setName(String(L"Counted"));
    // One frame without flags and one for each of two flags: all three count as frames, but only
    // one of them as a scan.
    for (std::uint32_t flags : {0u, unsigned(Tam::SparseScan), unsigned(Tam::KeyFrame)}) {
        SmartPtr<Tam::Frame> frame(new Tam::Frame());
        frame->init();
        frame->flags(flags);
        sequence->add(frame);
    }
    KyrCmdTools::Statistics counts;
    counts.collect(sequence);
    EXPECT_EQ(counts.frames, 3u);
    EXPECT_EQ(counts.scans, 1u) << "only frames that carry a scan";

    KyrCmdTools::Timer never;
    EXPECT_LT(never.elapsed(), 0.01) << "never started: start and stop are read back to back";
    KyrCmdTools::Timer timer;
    timer.start();
    // The first call reads the clock and stops the timer, so the second returns the stored span.
    // This is why exact equality of two doubles can be expected.
    const double first = timer.elapsed();
    EXPECT_EQ(timer.elapsed(), first) << "the first call stopped it";
}

} // namespace loop_test
