// The plug-in object's services as the layers below it reach them: the
// options, the command dispatcher and the worker threads. The plug-in object
// registers itself here when it is created and removes itself before it
// goes; until then (and in programs that never create it, such as most unit
// tests) each accessor answers null, which callers treat as "no plug-in".
// The resource module exists without the plug-in object: the class records
// and commands built while the library loads already name it.
#pragma once

#include "TamLib/FunctorThread.h"
#include "VekBase/SmartPtr.h"

#include <mutex>
#include <shared_mutex>

class KyrCmdDispatcher;
class MainVideoLoop;
class Options;

namespace Vek_1_1 {
class Module;
}

// The plug-in's seven worker threads by what each runs.
enum class PluginWorker : int {
    Background = 0, // asynchronous local bundle adjustment, point density grid, virtual scans, scan unloading
    StrayPoints = 1, // the stray-point filter
    RingMarkers = 2, // ring-marker detection
    Unused = 3,      // not used directly
    Processing = 4,  // recording, replay and the processing pipeline (the live loop)
    ViewCamera = 5,  // 3-D view camera updates
    Device = 6,      // the device functors of the user-interface state
};

class PluginServices {
public:
    virtual ~PluginServices() = default;

    // The plug-in's options; null without a plug-in (or before it made them).
    static Vek_1_1::SmartPtr<Options> opts();
    // The plug-in's command dispatcher; null without a plug-in.
    static Vek_1_1::SmartPtr<KyrCmdDispatcher> dispatcher();
    // Worker thread `index` of the plug-in (0 to 6; any other index yields
    // worker 0); null without a plug-in.
    static Vek_1_1::SmartPtr<Tamv6m2p4i30t0::FunctorThread> worker(int index);
    // The worker thread of that role; null without a plug-in.
    static Vek_1_1::SmartPtr<Tamv6m2p4i30t0::FunctorThread> worker(PluginWorker role);
    // The plug-in's one live loop; null without a plug-in. Not an added
    // reference: the plug-in keeps the loop until its worker threads have ended.
    static MainVideoLoop* loop();
    // The plug-in's module: its string table and the owner of its class
    // records and commands. Built, with its strings, on the first call.
    static Vek_1_1::Module& resourceModule();

protected:
    // The registered services (the plug-in object); null when none.
    static PluginServices* registered();
    // Called by the plug-in object once it is built, and with null before it
    // is deleted; waits for the accessors' calls in progress.
    static void registerServices(PluginServices* services);
    // Held while the registered services change what their getters return
    // (the plug-in making its options); not while calling an accessor.
    static std::unique_lock<std::shared_mutex> changingServices();

private:
    template <class Result, class Call>
    static Result callRegistered(Call&& call);

    virtual Vek_1_1::SmartPtr<Options> currentOptions() const = 0;
    virtual Vek_1_1::SmartPtr<KyrCmdDispatcher> cmdDispatcher() const = 0;
    virtual Vek_1_1::SmartPtr<Tamv6m2p4i30t0::FunctorThread> functorThread(int index) const = 0;
    // Services without a capture loop (test stand-ins) keep the default.
    virtual MainVideoLoop* liveLoop() const { return nullptr; }
};
