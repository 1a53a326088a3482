// The capture loop under test: the plug-in running in the test process (its
// options, dispatcher, workers and live loop), a scripted capture device on
// a clock that moves only with its grabs, and a scripted per-frame program.
#pragma once

#include "tests/support/PluginFixture.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/LiveLoop/FrameProgram.h"
#include "src/LiveLoop/MainVideoLoop.h"

#include "KyrDevice/VgCaptureDevice.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace loop_test {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// Milliseconds that move only when the device grabs.
struct TestClock {
    std::atomic<std::uint64_t> ms{1000000};
    VgTickSource source()
    {
        return [this] { return ms.load(); };
    }
};

// A live device that delivers small colour images (and, when asked, sparse
// points) numbered 1, 2, 3 ...; each grab moves the clock by one frame period.
class ScriptedDevice : public VgCaptureDevice {
public:
    struct Script {
        int width = 64, height = 48;
        bool sparseChannel = true;
        double msPerFrame = 125.0; // 8 frames per second
        int skipEvery = 0;         // every n-th device frame is not handed out (the loop was too slow)
        unsigned failGrabAt = 0;   // grab of this device frame fails (0: never)
        std::int32_t grabStateOnFail = 0;
        unsigned failRetrieveAt = 0;
        double gravity[3] = {0.0, -9.81, 0.0};
        std::function<void(unsigned frame)> onGrab; // after each successful grab
        std::function<void()> onFail;              // when the scripted grab failure happens
    };

    ScriptedDevice(Script script, TestClock& clock) : m_script(std::move(script)), m_clock(clock) {}

    DeviceDescription deviceState() override { return {300, 1}; }
    DeviceType deviceType() const override { return 300; }
    bool isOpened() const override { return m_open; }
    void release() override { m_open = false; }
    void reset() override
    {
        ++resets;
        VgCaptureDevice::reset();
    }
    bool open(int, const String&, AttrContainerPtr) override { return m_open = true; }
    bool open(const String&, const String&, AttrContainerPtr) override { return false; }
    bool grab(bool synchronous) override
    {
        (synchronous ? syncGrabs : asyncGrabs)++;
        ++currentFrame;
        if (m_script.skipEvery > 0 && currentFrame % m_script.skipEvery == 0) ++currentFrame;
        m_clock.ms += static_cast<std::uint64_t>(m_script.msPerFrame);
        if (currentFrame == m_script.failGrabAt) {
            if (m_script.onFail) m_script.onFail();
            grabState.code = m_script.grabStateOnFail;
            return false;
        }
        grabState.code = 0;
        grabState.rate = 1000.0 / m_script.msPerFrame;
        if (m_script.onGrab) m_script.onGrab(currentFrame);
        return true;
    }
    bool retrieve(cv::Mat& image, int channel) override
    {
        if (currentFrame == m_script.failRetrieveAt) return false;
        if (channel == Color) {
            image = cv::Mat(m_script.height, m_script.width, CV_8UC3, cv::Scalar::all(currentFrame % 256));
            return true;
        }
        if (channel == Sparse3D && m_script.sparseChannel) {
            image = cv::Mat(4, 9, CV_32F, cv::Scalar(static_cast<float>(currentFrame)));
            ++sparseRetrieved;
            return true;
        }
        return false;
    }
    double get(int property) override
    {
        if (property == 0) return static_cast<double>(m_clock.ms.load());
        if (property >= 0x100001 && property <= 0x100003) return m_script.gravity[property - 0x100001];
        return 0.0;
    }
    bool hasChannel(int channel) const override
    {
        return channel == Color || (channel == Sparse3D && m_script.sparseChannel);
    }
    int imgWidth(int) override { return m_script.width; }
    int imgHeight(int) override { return m_script.height; }
    int command(Component component, ComponentState state) override
    {
        commands.emplace_back(component, state);
        return 0;
    }
    void saveSkipList(std::vector<int>& lost, std::vector<int>& live) override
    {
        savedLost = lost;
        savedLive = live;
    }

    int syncGrabs = 0, asyncGrabs = 0, resets = 0, sparseRetrieved = 0;
    std::vector<std::pair<int, int>> commands;
    std::vector<int> savedLost, savedLive;

private:
    Script m_script;
    TestClock& m_clock;
    bool m_open = true;
};

// The per-frame program as the loop sees it: a status for each frame, read
// from `status` (by frame index; by default 4 until frame `initAt`, then 0).
// The frame at `initAt` makes the sequence three-dimensional. Tracked frames
// get their pose (`x` metres per second along the sequence's x) and every
// `keyEvery`-th one is a key frame carrying a scan.
class ScriptedProgram : public FrameProgram {
public:
    unsigned initAt = 3;
    unsigned keyEvery = 5;
    double speed = 0.04;
    int featuresPerFrame = 0; // observations (in use for the pose, of targets with a position) per tracked frame
    std::map<unsigned, int> status; // scripted statuses by frame index
    mutable std::vector<unsigned> seen;   // frame indices in the order tracked
    mutable std::vector<std::pair<unsigned, unsigned>> references; // (frame, reference)

    int processFrameSEQ(Tam::Sequence& sequence, Tam::Frame* reference, Tam::Frame& current,
                        Tam::MotionEstimate& motion) const override
    {
        motion.reset();
        const unsigned index = current.index();
        seen.push_back(index);
        references.emplace_back(index, reference ? reference->index() : 0);
        int result = index < initAt ? StillTwoDimensional : Tracked;
        if (auto it = status.find(index); it != status.end()) result = it->second;
        if (result != Tracked) return result;
        if (index >= initAt) sequence.flags(sequence.flags() | Tam::Sequence::Started3D);
        std::uint32_t flags = current.flags() | Tam::PoseValid;
        if (keyEvery && index % keyEvery == 0) flags |= Tam::KeyFrame | Tam::SparseScan;
        current.flags(flags);
        current.position({speed * static_cast<double>(current.timestamp()) * 0.001, 0.0, 0.0});
        for (int i = 0; i < featuresPerFrame; ++i) {
            SmartPtr<Tam::Target> target(new Tam::Target());
            target->init();
            target->flags(Tam::TargetFlag::Valid);
            sequence.add(target);
            SmartPtr<Tam::Feature> feature(new Tam::Feature());
            feature->init();
            feature->flags(Tam::FeatureFlag::Valid | Tam::FeatureFlag::PoseMark);
            sequence.add(feature, SmartPtr<Tam::Frame>(&current), target);
        }
        return Tracked;
    }
    Tam::MotionEstimate fbmMotion(Tam::Sequence&, Tam::Frame&, Tam::Frame&) const override { return {}; }
    std::vector<FeaturePtr> trackInto(Tam::Sequence&, Tam::Frame&, const std::vector<FeaturePtr>& features,
                                      Tam::Frame&, const Tam::MotionEstimate*) const override
    {
        return features;
    }
};

class LoopFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        plugin = std::make_unique<PluginTest::PluginRun>(std::vector<std::wstring>{L"-UnitTests"});
        ASSERT_EQ(plugin->initResult(), 1);
        loop = plugin->plugin().loop().get();
        loop->setTickSource(clock.source());
        set<bool>(L"QuarnDisplay", false);
        ServiceSlot<FrameProgram>::install(&program);
        setProgressStatus(0);
        Tam::Models::clearLog();
    }
    void TearDown() override
    {
        ServiceSlot<FrameProgram>::install(nullptr);
        setProgressStatus(0);
        if (loop) loop->setTickSource({});
        capture.reset();
        plugin.reset();
    }

    Options& options() { return *plugin->plugin().options(); }
    template <class T>
    void set(const wchar_t* key, T value)
    {
        setOptionByName<T>(options(), String(key), value);
    }
    template <class T>
    T get(const wchar_t* key, T byDefault)
    {
        return getOptionByName<T>(options(), String(key), byDefault);
    }

    // A new sequence with its children, in the model.
    SmartPtr<Tam::Sequence> newSequence()
    {
        SmartPtr<Tam::Sequence> s(new Tam::Sequence());
        s->init();
        s->inQUARN();
        Tam::Models::instance().theRoot(-1)->addChild(SmartPtr<Tam::Object>(s.get()));
        return s;
    }

    // A capture manager on a scripted device; the device stays reachable through `device`.
    VgVideoCapture& liveCapture(ScriptedDevice::Script script = {})
    {
        capture = std::make_unique<VgVideoCapture>(SmartPtr<Tam::AttrContainer>(&options()));
        auto owned = std::make_unique<ScriptedDevice>(std::move(script), clock);
        device = owned.get();
        EXPECT_TRUE(capture->open(std::move(owned), String(L"")));
        return *capture;
    }

    // A sensor run of `mode` (LoopState bits, the sensor bit added) on the scripted device.
    int liveRun(const SmartPtr<Tam::Sequence>& sequence, std::uint32_t mode = 0x6)
    {
        return loop->run(sequence, mode | LoopState::SensorRun, capture.get(), 300);
    }

    // Stops the run once the device handed out `frame` (a user stop, as the record command does).
    static std::function<void(unsigned)> stopAt(unsigned frame)
    {
        return [frame](unsigned n) {
            if (n >= frame) setProgressStatus(ProgressStatus::UserStop);
        };
    }

    bool logged(const std::wstring& text) const
    {
        for (const auto& line : Tam::Models::logLines())
            if (std::wstring(line.text.c_str()).find(text) != std::wstring::npos) return true;
        return false;
    }

    std::unique_ptr<PluginTest::PluginRun> plugin;
    MainVideoLoop* loop = nullptr;
    TestClock clock;
    ScriptedProgram program;
    std::unique_ptr<VgVideoCapture> capture;
    ScriptedDevice* device = nullptr;
};

} // namespace loop_test
