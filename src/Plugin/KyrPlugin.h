// The plug-in object: the one object the library builds when it is attached.
// It owns the options, the live loop, the command dispatcher and the seven
// worker threads and hands them out to the rest of the plug-in (the layers
// below reach them through PluginServices, as which it registers itself).
#pragma once

#include "src/Base/PluginServices.h"

#include "TamLib/FunctorThread.h"
#include "TamLib/Observer.h"
#include "TamLib/PluginEntry.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/TamClass.h"

#include <array>

class Options;
class MainVideoLoop;
class KyrCmdDispatcher;
class KyrPluginSink;

namespace Tam = Tamv6m2p4i30t0;

// The library's extension record (its identity towards the host's resource chain).
struct KyrExtensionModule {
    bool initialised = false;
    void* instance = nullptr;
};

class KyrPlugin : public Tam::Observer, public PluginServices {
public:
    static constexpr int kWorkerCount = 7;
    static constexpr unsigned kHiddenToolbarResource = 52137;  // 32 buttons of 16 x 15 pixels

    // The plug-in object; created with `module` when none exists and `module`
    // is not null (once, also when several threads ask at the same time).
    // With null it only answers the existing object (or null).
    static KyrPlugin* plugin(KyrExtensionModule* module);
    // Destroys the plug-in object (library detach): its threads end first.
    static void destroy();

    void setInitInfo(Vek_1_1::SmartPtr<Tam::PluginInitRecord> record);
    bool initPlugin(int argc, wchar_t** argv);
    bool postInit();

    // The options, made when missing. (The static opts(), dispatcher() and
    // resourceModule() come from PluginServices.)
    Vek_1_1::SmartPtr<Options> options();
    static void resetOptions();
    Vek_1_1::SmartPtr<KyrCmdDispatcher> cmdDispatcher() const override;
    Vek_1_1::SmartPtr<MainVideoLoop> loop() const;
    // Worker `index` for 0 to 6; any other index yields worker 0.
    Vek_1_1::SmartPtr<Tam::FunctorThread> functorThread(int index) const override;
    Vek_1_1::SmartPtr<KyrPluginSink> sink() const;

    // Attaches the object factory to each new local model context.
    int changedNotify(Tam::Observer* changed, Tam::Observer* info) override;

    // Applies start arguments (index 0, the program, is skipped) to the options.
    static void applyStartArguments(Options& options, int argc, wchar_t** argv);

    ~KyrPlugin() override;

private:
    explicit KyrPlugin(KyrExtensionModule* module);
    Vek_1_1::SmartPtr<Options> currentOptions() const override;
    MainVideoLoop* liveLoop() const override { return m_loop.get(); }
    void initProjectsDirectory();
    void createOptions();
    void startWorkers();
    // Runs what the style thread and the workers have queued, then ends them.
    void stopThreads();

    KyrExtensionModule* m_module;  // the library's extension record (kept for the host's resource chain)
    Vek_1_1::SmartPtr<Tam::PluginInitRecord> m_initInfo;
    Vek_1_1::SmartPtr<KyrPluginSink> m_sink;
    Vek_1_1::SmartPtr<Options> m_options;
    Vek_1_1::SmartPtr<MainVideoLoop> m_loop;
    Vek_1_1::SmartPtr<KyrCmdDispatcher> m_dispatcher;
    std::array<Vek_1_1::SmartPtr<Tam::FunctorThread>, kWorkerCount> m_threads;
    Vek_1_1::SmartPtr<Tam::FunctorThread> m_uiThread;  // the one-shot style thread
};
