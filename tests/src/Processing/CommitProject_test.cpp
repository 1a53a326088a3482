// The project commit at the end of a processing run: a revision of the
// project's scan repository, skipped (and reported so) after a stop, refused
// by a repository that cannot take it, and run on the user-interface thread.
#include "tests/support/CreatorFixture.h"
#include "tests/support/HangBound.h"

#include "src/Base/ProgressChannel.h"
#include "src/Processing/CommitProject.h"

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/FunctorThread.h"
#include "TamLib/HostValues.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/ScanDataRepository.h"

#include <thread>

using namespace creator_test;
using Tam::CommitResult;

// Each test commits into a fresh repository in its own temporary folder. The context owns the
// repository and the test keeps a plain pointer to change its settings and read its revisions. The
// test's thread plays the user-interface thread.
class Commit : public CreatorFixture {
protected:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        project = std::filesystem::temp_directory_path() /
                  ("kyr-commit-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(project);
        auto owned = std::make_unique<Tam::ScanDataRepository>(project);
        // Taken before the move, after which `owned` is null.
        repository = owned.get();
        Tam::Models::instance().context(-1)->setScanRepository(std::move(owned));
        // The previous id is kept because it is process-wide; TearDown puts it back for the tests
        // that follow.
        m_mainThread = Tam::MainThreadIdContainer::mainThreadID();
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    }
    void TearDown() override
    {
        // The stop test leaves a non-zero status behind, which would make later commits skip.
        setProgressStatus(0);
        Tam::MainThreadIdContainer::setMainThreadID(m_mainThread);
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);
        CreatorFixture::TearDown();
        std::filesystem::remove_all(project);
    }
    // Gives the text of the object's Command attribute, or an empty string when there is none or
    // it holds another type. An empty result therefore means that the commit did not touch the
    // object.
    static String actionOf(const Tam::Object& object)
    {
        const auto* a = dynamic_cast<const Tam::Attr<String>*>(object.getAttribute(Tam::BaseToken::Command));
        return a ? a->value() : String();
    }

    std::filesystem::path project;
    // Borrowed from the context: it dangles once setScanRepository replaces the repository, so a
    // test that does so must reset it.
    Tam::ScanDataRepository* repository = nullptr;

private:
    std::thread::id m_mainThread;
};

// Two commits give three revisions: the plain one writes one, the compacting one writes an
// ordinary revision and then a base revision, numbered 3, under its own message.
TEST_F(Commit, RecordsARevisionAndABaseRevisionWhenCompacting)
{
    EXPECT_EQ(Tam::commitProjectRevision(String(L"Scan-01: Processing done"), false), CommitResult::Committed);
    EXPECT_EQ(Tam::commitProjectRevision(String(L"Scan-02: Processing done"), true), CommitResult::Committed);
    const auto revisions = repository->revisions();
    ASSERT_EQ(revisions.size(), 3u);
    EXPECT_EQ(revisions[0].message, String(L"Scan-01: Processing done"));
    EXPECT_FALSE(revisions[0].base);
    EXPECT_EQ(revisions[0].application, String(L"Quarn"));
    EXPECT_FALSE(revisions[1].base);
    EXPECT_TRUE(revisions[2].base);
    EXPECT_EQ(revisions[2].number, 3);
    EXPECT_EQ(revisions[2].message, String(L"Scan-02: Processing done"));
}

TEST_F(Commit, AStoppedRunIsSkippedNotCommitted)
{
    // Unfinished: tracked up to frame 50 but without a key frame. Finished:
    // a new sequence covers the whole recording (1 to 0xFFFFFFFF).
    sequence->flags(Tam::Sequence::Started3D);
    sequence->stopIndex(50);
    const SmartPtr<Tam::Sequence> whole = newSequence(L"Scan-02");
    // Any run status other than zero would do for a stop here only if the commit treats it so;
    // this test fixes the behaviour for 0x9807.
    setProgressStatus(0x9807);
    // Compacting is requested, yet neither of its two revisions may appear. Only the unfinished
    // sequence gets the Command attribute; the finished one stays without.
    EXPECT_EQ(Tam::commitProjectRevision(String(L"Scan-01: Processing done"), true), CommitResult::Skipped);
    EXPECT_TRUE(repository->revisions().empty());
    EXPECT_EQ(actionOf(*sequence), String(Tam::AttrStrings::key(0))); // touched
    EXPECT_TRUE(actionOf(*whole).isEmpty());
    EXPECT_EQ(logged(L"The project was not committed: the run was stopped."), 1);
}

TEST_F(Commit, ARepositoryThatCannotTakeARevisionFails)
{
    struct Case {
        const char* what;
        bool readOnly, versioned;
    };
    // Each row sets just one obstacle: the first is read-only but versioned, the second writable
    // but not versioned. Either must be enough for a failure.
    for (const Case& c : {Case{"read-only", true, true}, Case{"not versioned", false, false}}) {
        repository->setReadOnly(c.readOnly);
        repository->setVersioned(c.versioned);
        EXPECT_EQ(Tam::commitProjectRevision(String(L"m"), false), CommitResult::Failed) << c.what;
    }
    EXPECT_TRUE(repository->revisions().empty());
    // This destroys the repository, hence the null pointer after it. A commit without a repository
    // must report a failure as well.
    Tam::Models::instance().context(-1)->setScanRepository(nullptr);
    repository = nullptr;
    EXPECT_EQ(Tam::commitProjectRevision(String(L"m"), false), CommitResult::Failed);
}

TEST_F(Commit, TheFunctorCommitsOnTheUserInterfaceThread)
{
    // The queue is shared by the whole process; leftovers would spoil the count of one expected
    // below.
    Tam::DelayedAppInterfaceOperations::instance().processPending(); // what earlier tests left there
    Tam::FunctorThread worker;
    ASSERT_TRUE(worker.initThread(true));
    worker.addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(new Tam::CommitProject(String(L"Scan-01: done"), false)));
    // The wait is bounded, so a worker that hangs fails the test instead of blocking it.
    ASSERT_TRUE(worker.waitUntilIdle(KyrTest::kHangBound));
    EXPECT_TRUE(repository->revisions().empty()); // handed over, not run on the worker
    EXPECT_EQ(logged(L"to UI queue."), 1);
    // The commit runs inside this call, on the test's thread, which SetUp declared the main
    // thread. Only after it may the revision exist.
    EXPECT_EQ(Tam::DelayedAppInterfaceOperations::instance().processPending(), 1u) << "the commit alone";
    ASSERT_EQ(repository->revisions().size(), 1u);
    EXPECT_EQ(repository->revisions()[0].message, String(L"Scan-01: done"));
    worker.stopThread();
}
