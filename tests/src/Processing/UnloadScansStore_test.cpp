// Changed frame scans are stored in the project's repository before the
// low-memory unloading drops their points, and they come back unchanged;
// a scan that cannot be stored stays loaded.
#include "tests/src/Processing/SavingFixture.h"

#include "src/Processing/UnloadScans.h"

using namespace saving_test;
using Tam::UnloadScans;

class UnloadStore : public SavingFixture {
protected:
    // Frames are numbered from 1 and each gets a 4 by 3 scan marked as changed, so unloading has
    // to store it before its points may go.
    std::vector<SmartPtr<Tam::Frame>> changedScans(int n)
    {
        std::vector<SmartPtr<Tam::Frame>> frames;
        for (int i = 0; i < n; ++i) {
            frames.push_back(addScanFrame(static_cast<std::uint32_t>(i + 1), {0, 0, 0}, 4, 3, Tam::DenseScan));
            frames.back()->getPointSet()->setModified(true);
        }
        return frames;
    }
    void run() { SmartPtr<UnloadScans>(new UnloadScans(sequence))->call(); }
};

TEST_F(UnloadStore, ChangedScansAreStoredThenUnloadedAndReloadUnchanged)
{
    const auto frames = changedScans(21);
    // Copied before the run, because unloading drops the points; frame 8 is one of the three that
    // go.
    const auto before = gridRecords(*frames[7]->getScanDataInterf());
    run();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Every seventh of the 21 scans is due: frames 1, 8 and 15. These end up unloaded,
        // unchanged and registered, the others the opposite on all three counts.
        const bool due = i == 0 || i == 7 || i == 14;
        EXPECT_EQ(frames[i]->hasValidData(), !due) << i + 1;
        EXPECT_EQ(frames[i]->getPointSet()->isModified(), !due) << i + 1;
        EXPECT_EQ(repository->isRegistered(frames[i]->getPointSet()->getUuid()), due) << i + 1;
    }
    ASSERT_EQ(frames[7]->loadData(-1), 0);
    EXPECT_TRUE(sameRecords(gridRecords(*frames[7]->getScanDataInterf()), before));
}

TEST_F(UnloadStore, AScanThatCannotBeStoredStaysLoaded)
{
    const auto frames = changedScans(21);
    // Refuses every path, so the scans that are due fail to be stored and must keep both their
    // points and their changed mark.
    repository->failWhen = [](const std::filesystem::path&) { return true; };
    run();
    for (const auto& frame : frames) {
        EXPECT_TRUE(frame->hasValidData());
        EXPECT_TRUE(frame->getPointSet()->isModified());
    }
}
