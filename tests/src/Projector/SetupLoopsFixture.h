// The scanner's set-up loops run through VgOrvandine::calibrate on the
// simulated scanner: a live device on the test's clock, the host's boxes
// answered from a script, a command dispatcher of the plug-in's services, and
// a hook on every capture of the scanner (to change options or stop the run
// while it goes on, as the user would).
#pragma once

#include "tests/support/ScannerDeviceFixture.h"

#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace setup_test {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

// The plug-in's services with a command dispatcher only, registered while it lives.
class DispatcherOnly : public PluginServices {
public:
    DispatcherOnly() { registerServices(this); }
    ~DispatcherOnly() override { registerServices(nullptr); }
    DispatcherOnly(const DispatcherOnly&) = delete;
    DispatcherOnly& operator=(const DispatcherOnly&) = delete;

private:
    Vek_1_1::SmartPtr<Options> currentOptions() const override { return {}; }
    Vek_1_1::SmartPtr<KyrCmdDispatcher> cmdDispatcher() const override { return m_dispatcher; }
    Vek_1_1::SmartPtr<Tam::FunctorThread> functorThread(int) const override { return {}; }
    Vek_1_1::SmartPtr<KyrCmdDispatcher> m_dispatcher{new KyrCmdDispatcher()};
};

// Questions answered in order (then No); every box's text is kept.
struct Boxes {
    std::deque<int> answers;
    std::vector<std::string> texts;
    Boxes()
    {
        Tam::setMessageBoxPresenter([this](const String& text, unsigned, bool decide) {
            texts.push_back(text.stringAnsi());
            if (!decide)
                return Tam::MessageBoxAnswer::Ok;
            if (answers.empty())
                return Tam::MessageBoxAnswer::No;
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~Boxes() { Tam::setMessageBoxPresenter({}); }
    Boxes(const Boxes&) = delete;
    Boxes& operator=(const Boxes&) = delete;
    int count(const std::string& part) const
    {
        int n = 0;
        for (const auto& t : texts)
            n += t.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};

inline std::vector<std::string> logLines(const std::string& part)
{
    std::vector<std::string> out;
    for (const auto& l : Tam::Models::logLines()) {
        const std::string t = l.text.stringAnsi();
        if (t.find(part) != std::string::npos)
            out.push_back(t);
    }
    return out;
}

class SetupLoopsFixture : public ScannerDeviceFixture {
protected:
    void SetUp() override
    {
        ScannerDeviceFixture::SetUp();
        Tam::Models::clearLog();
        KyrSim::installProcessClock(clock);
    }
    void TearDown() override
    {
        KyrSim::installProcessClock(nullptr);
        ScannerDeviceFixture::TearDown();
    }

    // The live device; `onCapture` runs whenever the scanner has taken
    // another capture (its argument: the captures so far).
    TestDevice& openLive(std::function<void(int)> onCapture = {})
    {
        TestDevice& dev = laserdotDevice();
        EXPECT_TRUE(dev.open(300, String(L""), options));
        hook = std::move(onCapture);
        VgOrvandine::GrabWaits waits;
        waits.sleep = [this](int ms) {
            clock->advance(ms);
            const int n = scanner->captureCount();
            if (hook && n != seenCaptures) {
                seenCaptures = n;
                hook(n);
            }
        };
        dev.setGrabWaits(waits);
        return dev;
    }

    int calibrate(TestDevice& dev, int type, VgCaptureDevice::ConstAttrContainerPtr input = nullptr)
    {
        output = VgCaptureDevice::AttrContainerPtr(new Tam::AttrContainer());
        output->init();
        return dev.calibrate(type, std::move(input), output);
    }

    std::function<void(int)> hook;
    int seenCaptures = -1;
    VgCaptureDevice::AttrContainerPtr output;
    Boxes boxes;
};

} // namespace setup_test
