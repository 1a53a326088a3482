// Unloading of frame scans under a simulated low-memory reading: when it is
// due, which sequence gives up its scans and which scans go.
#include "tests/support/CreatorFixture.h"

#include "src/Processing/UnloadScans.h"

using namespace creator_test;
using namespace Tamv6m2p4i30t0;

class Unloading : public CreatorFixture {
protected:
    // `n` scan frames with loaded scans that are stored (unmodified) unless `modified`.
    std::vector<SmartPtr<Frame>> scanFrames(const SmartPtr<Sequence>& s, int n, bool modified = false)
    {
        std::vector<SmartPtr<Frame>> frames;
        for (int i = 0; i < n; ++i) {
            SmartPtr<Frame> f = addFrame(lookingFrom({0, 0, 0}), PoseValid | DenseScan, static_cast<std::uint32_t>(i + 1), s);
            SmartPtr<ScanDataInterf> data(new ScanDataInterf(std::vector<ScanPoint>(4)));
            data->load(-1);
            f->setScanDataInterf(data);
            f->getPointSet()->setModified(modified);
            frames.push_back(f);
        }
        return frames;
    }
    // Gives frame numbers, not positions: scanFrames numbers from 1 in the same order, so the
    // ascending result can be compared directly with a list such as 1, 8, 15.
    static std::vector<int> unloaded(const std::vector<SmartPtr<Frame>>& frames)
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (!frames[i]->hasValidData()) out.push_back(static_cast<int>(i + 1));
        return out;
    }
    // The unloader is released at the end of the statement, so none is left pending to hold back a
    // later one.
    void run(const SmartPtr<Sequence>& s) { SmartPtr<UnloadScans>(new UnloadScans(s))->call(); }
};

TEST_F(Unloading, DueOnlyBelowTheFreeMemoryLimit)
{
    constexpr std::uint64_t GiB = 1ull << 30;
    struct Case {
        double minFree;
        std::uint64_t free;
        bool due;
    };
    // The limit is strict: 1 GiB free is below 1.5 and due, exactly 1.5 GiB is not. A limit of
    // zero or less turns unloading off, even with no free memory at all.
    for (const Case& c : {Case{1.5, GiB, true}, Case{1.5, 3 * GiB / 2, false}, Case{1.5, 2 * GiB, false},
                          Case{-1.0, 0, false}, Case{0.0, 0, false}}) {
        setOption<double>(L"MinFreeMem", c.minFree);
        app().simulateMemory(c.free, 16 * GiB);
        EXPECT_EQ(UnloadScans::shouldRunNow(), c.due) << c.minFree << " " << c.free;
    }
    // With nothing free the reading alone would make unloading due, so each refusal below comes
    // from the pending unloader or the absent application interface.
    setOption<double>(L"MinFreeMem", 1.5);
    app().simulateMemory(0, 16 * GiB);
    EXPECT_EQ(logged(L"Free memory 1.00 GB min free 1.50 GB total memory 16.00 GB"), 1);
    {
        SmartPtr<UnloadScans> pending(new UnloadScans(sequence));
        EXPECT_FALSE(UnloadScans::shouldRunNow()); // one is pending already
        SmartPtr<UnloadScans> second(new UnloadScans(sequence));
        // Releasing the second unloader must not clear the pending state while the first is alive.
        second.reset();
        EXPECT_FALSE(UnloadScans::shouldRunNow()); // the first one still exists
    }
    EXPECT_TRUE(UnloadScans::shouldRunNow());
    Models::instance().setAppInterface(nullptr);
    EXPECT_FALSE(UnloadScans::shouldRunNow());
    // Put back so that later code finds an application interface again.
    Models::instance().setAppInterface(SmartPtr<AppInterface>(&app()));
}

TEST_F(Unloading, TheSequenceIsThinnedOnlyBeyondItsMinimumOfScans)
{
    // Twenty scans are still within the minimum and none goes; with 21 the thinning starts.
    const auto twenty = scanFrames(sequence, 20);
    run(sequence);
    EXPECT_TRUE(unloaded(twenty).empty());
    EXPECT_FALSE(sequence->flags() & Sequence::ScansUnloaded);

    const SmartPtr<Sequence> other = newSequence(L"Scan-02");
    folder->rmChild(sequence.get(), ChildFlag::Quiet); // no siblings for this one
    const auto more = scanFrames(other, 21);
    folder->rmChild(other.get(), ChildFlag::Quiet);
    run(other);
    EXPECT_EQ(unloaded(more), (std::vector<int>{1, 8, 15}));
    EXPECT_TRUE(other->flags() & Sequence::ScansUnloaded);
    EXPECT_EQ(logged(L"unload frame 8 sequence"), 1);
    EXPECT_EQ(logged(L"Unload of scans because memory is low."), 1);
    // Only 18 scans are loaded now, yet thinning goes on, so the minimum isn't measured by loaded
    // scans. Counting the loaded ones alone, the first, eighth and fifteenth are frames 2, 10 and
    // 18.
    run(other); // frames that are unloaded already do not count: 2, 10, 18 next
    EXPECT_EQ(unloaded(more), (std::vector<int>{1, 2, 8, 10, 15, 18}));
    EXPECT_EQ(logged(L"Unload of scans because memory is low."), 1); // reported once

    for (int step : {1, 0}) {
        const SmartPtr<Sequence> fresh = newSequence(L"Scan-03");
        folder->rmChild(fresh.get(), ChildFlag::Quiet);
        const auto frames = scanFrames(fresh, 21);
        // Taken literally, a step of 1 would drop all 21 scans. A step of 2 takes frames 1, 3, 5
        // and so on up to 21, which makes 11.
        setOption<int>(L"MemUnloadStep", step); // counts as 2
        run(fresh);
        EXPECT_EQ(unloaded(frames).size(), 11u) << step;
    }
}

TEST_F(Unloading, OlderSiblingsGiveUpTheirScansFirstOneAtATime)
{
    const SmartPtr<Sequence> first = sequence;
    const auto firstFrames = scanFrames(first, 5);
    const SmartPtr<Sequence> second = newSequence(L"Scan-02");
    const auto secondFrames = scanFrames(second, 5);
    const SmartPtr<Sequence> current = newSequence(L"Scan-03");
    // Thirty scans would be enough to thin this sequence itself, so its untouched scans below show
    // that the siblings go first. The siblings have just five each and lose them all: the minimum
    // doesn't protect them.
    const auto currentFrames = scanFrames(current, 30);

    run(current);
    EXPECT_EQ(unloaded(firstFrames).size(), 5u); // all of the first, in child order
    EXPECT_TRUE(first->flags() & Sequence::UnloaderTreated);
    EXPECT_TRUE(unloaded(secondFrames).empty());
    EXPECT_TRUE(unloaded(currentFrames).empty());

    run(current); // the first is treated: the second's turn
    EXPECT_EQ(unloaded(secondFrames).size(), 5u);
    EXPECT_TRUE(unloaded(currentFrames).empty());

    // A sibling with nothing left to give is passed over but marked as reported.
    second->flags(second->flags() & ~Sequence::UnloaderTreated & ~Sequence::ScansUnloaded);
    // With its marks cleared the second sequence is looked at again, but its scans are gone
    // already. It must not use up the run, which goes on to the current sequence.
    run(current);
    EXPECT_FALSE(second->flags() & Sequence::UnloaderTreated);
    EXPECT_TRUE(second->flags() & Sequence::ScansUnloaded);
    EXPECT_EQ(unloaded(currentFrames).size(), 5u); // then the current sequence is thinned: 1, 8, 15, 22, 29
}

TEST_F(Unloading, ChangedScansStayLoadedSoThatNoPointIsLost)
{
    const auto frames = scanFrames(sequence, 25, true);
    run(sequence);
    EXPECT_TRUE(unloaded(frames).empty());
    // Frame 8 is on the step of seven (1, 8, 15, 22), so it is due as soon as it counts as stored;
    // the other three are still held back by their changes.
    frames[7]->getPointSet()->setModified(false);
    run(sequence);
    EXPECT_EQ(unloaded(frames), (std::vector<int>{8}));
}
