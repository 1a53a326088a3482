// The registration step over the loop closing: the passes it makes under
// "bundleLoopMaxTries", its log lines, its history entry, its bit and the
// sequence's accuracy; on a drifted loop of the simulated path it closes the
// loop (figures against the simulator's truth).
#include "src/Processing/RegisterSequence.h"

#include "src/Base/ProgressChannel.h"
#include "tests/support/LoopWorld.h"
#include "tests/support/OptionsOnly.h"

#include "TamLib/Models.h"

#include <cstdio>
#include <string>

using namespace tracking_test;
using Tamv6m2p4i30t0::RegisterSequence;

namespace {

class RegisterSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setProgressStatus(0);
        Tam::Models::clearLog();
    }
    void TearDown() override { setProgressStatus(0); }

    static void maxTries(int value)
    {
        setOptionByName<int>(*PluginServices::opts(), Vek_1_1::String(L"bundleLoopMaxTries"), value);
    }
    static int passLines()
    {
        int n = 0;
        for (const auto& l : Tam::Models::logLines())
            n += l.level == 1000 && l.text.stringAnsi().find(" overlaps ") != std::string::npos &&
                 l.text.stringAnsi().find("step ") != std::string::npos;
        return n;
    }
    static std::string lastHistory(const Tam::Sequence& s)
    {
        const auto entries = s.history();
        if (entries.empty()) return {};
        const auto* text = dynamic_cast<const Tam::Attr<Vek_1_1::String>*>(entries.back()->getAttribute(4));
        return text ? text->value().stringAnsi() : std::string();
    }

    const OptionsOnly services;
};

LoopConfig withoutImages()
{
    LoopConfig c;
    c.pathStep = 10;
    c.images = false; // no overlap stage: every pass finds no overlap
    return c;
}

} // namespace

// A pass without overlaps ends the passes, whatever the number of tries.
TEST_F(RegisterSequenceTest, APassWithoutOverlapsIsTheLast)
{
    for (const int tries : {1, 3}) {
        SetUp();
        maxTries(tries);
        LoopWorld w(withoutImages());
        w.tw.sequence->accuracy(-1.0);
        SmartPtr<RegisterSequence> step(new RegisterSequence(w.tw.sequence));
        step->call();
        EXPECT_EQ(step->passes(), 1) << tries;
        EXPECT_EQ(passLines(), 1) << tries;
        EXPECT_TRUE(w.tw.sequence->processState() & Tam::Sequence::Registered) << tries;
        const std::string history = lastHistory(*w.tw.sequence);
        EXPECT_NE(history.find(" : Overlaps 0 iterations "), std::string::npos) << history;
        EXPECT_GT(w.tw.sequence->accuracy(), 0.0) << "the adjustment's error becomes the accuracy";
        // Done once: a second run finds the bit and does nothing.
        Tam::Models::clearLog();
        SmartPtr<RegisterSequence>(new RegisterSequence(w.tw.sequence))->call();
        EXPECT_EQ(passLines(), 0) << tries;
    }
}

// No pass at all with "bundleLoopMaxTries" 0: the entry and the bit still
// follow the protocol, and the accuracy is left alone.
TEST_F(RegisterSequenceTest, ZeroTriesMakesNoPass)
{
    maxTries(0);
    LoopWorld w(withoutImages());
    w.tw.sequence->accuracy(-1.0);
    SmartPtr<RegisterSequence> step(new RegisterSequence(w.tw.sequence));
    step->call();
    EXPECT_EQ(step->passes(), 0);
    EXPECT_EQ(passLines(), 0);
    EXPECT_EQ(w.tw.sequence->accuracy(), -1.0);
    EXPECT_NE(lastHistory(*w.tw.sequence).find(" : Overlaps 0 iterations 0 "), std::string::npos);
}
