// The host's models: model contexts with their root object, scan repository
// and allocation lock, and the host log.
//
// The allocation lock of a context is recursive: the thread that holds it may
// take it again (nested takes are common: callbacks run option setters).
// AllocMain with the lock flag 0 only probes: it reports the context busy when
// any thread holds the lock, the probing thread included.
#pragma once

#include "TamLib/Observer.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/String.h"
#include "TamLib/LayerManager.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tamv6m2p4i30t0 {

class ScanDataRepository;

class ModelContext : public Observer {
public:
    explicit ModelContext(int id);
    ~ModelContext() override;

    int id() const { return m_id; }
    RootObject* theRoot() const { return m_root.get(); }
    ScanDataRepository* getScanRepository() const { return m_repository.get(); }
    void setScanRepository(std::unique_ptr<ScanDataRepository> repository);
    // The layer and 3-D visibility managers (a host without them passes null).
    LayerManager* getLayerManager() const { return m_layers.get(); }
    VisibilityManager3d* getVisibilityManager3d() const { return m_visibility.get(); }
    void setLayerManager(std::unique_ptr<LayerManager> m) { m_layers = std::move(m); }
    void setVisibilityManager3d(std::unique_ptr<VisibilityManager3d> m) { m_visibility = std::move(m); }
    // How many takes of the allocation lock are open (nested ones included).
    int useCount() const { return m_useCount.load(std::memory_order_acquire); }

    // The allocation lock.
    void lockAlloc();
    bool tryLockAlloc();
    void unlockAlloc();
    bool isBusy() const { return m_useCount.load(std::memory_order_acquire) > 0; }
    bool isHeldByCurrentThread() const;

private:
    int m_id;
    Vek_1_1::SmartPtr<RootObject> m_root;
    std::unique_ptr<ScanDataRepository> m_repository;
    std::unique_ptr<LayerManager> m_layers = std::make_unique<LayerManager>();
    std::unique_ptr<VisibilityManager3d> m_visibility = std::make_unique<VisibilityManager3d>();
    std::recursive_mutex m_alloc;
    std::atomic<int> m_useCount{0};
    std::atomic<std::thread::id> m_holder{};
};

// Scope of the allocation lock. With lockFlag 0 nothing is taken and busy()
// tells whether the context is in use.
class AllocMain {
public:
    explicit AllocMain(ModelContext* context, int lockFlag = 1);
    ~AllocMain();
    AllocMain(const AllocMain&) = delete;
    AllocMain& operator=(const AllocMain&) = delete;

    void release();
    bool isLocked() const { return m_locked; }
    bool busy() const { return m_busy; }

private:
    ModelContext* m_context;
    bool m_locked = false;
    bool m_busy = false;
};

struct LogLine {
    Vek_1_1::String text;
    int level = 0;
    std::string file;
    int line = 0;
    std::string function;
};

class Models : public Observer {
public:
    static Models& instance();

    // The context `id`; -1 is the current one (the first context is created on demand).
    ModelContext* context(int id = -1);
    RootObject* theRoot(int id = -1);
    // Adds a context and makes it current; its id is returned.
    int addContext();
    bool setCurrentContext(int id);
    std::vector<int> contextIds() const;

    // The host log. Lines are kept in memory (the newest `capacity`); the hook,
    // when set, also receives every line (the host program writes them to a file).
    static void appendLogMsgExt(const Vek_1_1::String& text, int level, const char* file, int line,
                                const char* function);
    using LogHook = std::function<void(const LogLine&)>;
    static void setLogHook(LogHook hook);
    static std::vector<LogLine> logLines();
    static void clearLog();
    static void setLogCapacity(std::size_t capacity);

private:
    Models();
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<ModelContext>> m_contexts;
    int m_current = -1;
};

} // namespace Tamv6m2p4i30t0
