// The host's models: model contexts with their root object, scan repository
// and allocation lock, and the host log.
//
// The allocation lock of a context is recursive: the thread that holds it may
// take it again (nested takes are common: callbacks run option setters).
// AllocMain with the lock flag 0 only probes: it reports the context busy when
// any thread holds the lock, the probing thread included.
#pragma once

#include "TamLib/AttrContainer.h"
#include "TamLib/Observer.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/String.h"
#include "TamLib/LayerManager.h"
#include "TamLib/PtSelection.h"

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

class AppInterface;
class ObjectFactory;
class ScanDataRepository;

// The notify info of a context notification: the id of the context.
class IDInfo : public Vek_1_1::BaseNode {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    explicit IDInfo(std::uint32_t id) : m_id(id) {}
    // Index 0 is the context id; other indices answer all ones.
    std::uint32_t getID(int index) const { return index == 0 ? m_id : ~0u; }

private:
    std::uint32_t m_id;
};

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
    // The host's jobs of this context (a host without them passes null).
    JobManagerInterface* getJobManagerInterface() const { return m_jobs.get(); }
    void setJobManagerInterface(std::unique_ptr<JobManagerInterface> m) { m_jobs = std::move(m); }
    // How many takes of the allocation lock are open (nested ones included).
    int useCount() const { return m_useCount.load(std::memory_order_acquire); }

    // The allocation lock.
    void lockAlloc();
    bool tryLockAlloc();
    void unlockAlloc();
    bool isBusy() const { return m_useCount.load(std::memory_order_acquire) > 0; }
    bool isHeldByCurrentThread() const;

    // The object factories of this context, in the order they were added.
    void addObjectFactory(Vek_1_1::SmartPtr<ObjectFactory> factory);
    std::vector<Vek_1_1::SmartPtr<ObjectFactory>> objectFactories() const;

private:
    int m_id;
    mutable std::mutex m_factoryMutex;
    std::vector<Vek_1_1::SmartPtr<ObjectFactory>> m_factories;
    Vek_1_1::SmartPtr<RootObject> m_root;
    std::unique_ptr<ScanDataRepository> m_repository;
    std::unique_ptr<LayerManager> m_layers = std::make_unique<LayerManager>();
    std::unique_ptr<VisibilityManager3d> m_visibility = std::make_unique<VisibilityManager3d>();
    std::unique_ptr<JobManagerInterface> m_jobs = std::make_unique<JobManagerInterface>();
    std::recursive_mutex m_alloc;
    std::atomic<int> m_useCount{0};
    std::atomic<std::thread::id> m_holder{};
};

// A model context opened from a server; a local one works on a local copy.
class ModelWebContext : public ModelContext {
public:
    ModelWebContext(int id, bool local) : ModelContext(id), m_local(local) {}
    bool isLocal() const { return m_local; }

private:
    bool m_local;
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

// Lets go of the allocation lock of a context for the scope: every take the
// current thread holds is released and taken again when the scope ends.
// Nothing happens when the thread does not hold the lock.
class ReleaseAllocMain {
public:
    explicit ReleaseAllocMain(ModelContext* context);
    ~ReleaseAllocMain();
    ReleaseAllocMain(const ReleaseAllocMain&) = delete;
    ReleaseAllocMain& operator=(const ReleaseAllocMain&) = delete;

private:
    ModelContext* m_context;
    int m_released = 0;
};

// The allocation locks of every context, taken in the order of their ids.
class AllocMainAll {
public:
    AllocMainAll();
    ~AllocMainAll();
    AllocMainAll(const AllocMainAll&) = delete;
    AllocMainAll& operator=(const AllocMainAll&) = delete;

private:
    std::vector<ModelContext*> m_contexts;
};

struct LogLine {
    Vek_1_1::String text;
    int level = 0;
    std::string file;
    int line = 0;
    std::string function;
};

// The Models singleton. Its attribute 2 ("notification") carries the
// context notifications: when a context is added it is set to the action text
// of token 40 with an IDInfo of the new context, and its observers hear it.
class Models : public AttrContainer {
public:
    static Models& instance();
    static const AttrTable& attrTable();
    static constexpr std::uint32_t Notification = 2;
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override;
    std::uint32_t getLastAttrToken() const override { return Notification; }

    // The context `id`; -1 is the current one (the first context is created on demand).
    ModelContext* context(int id = -1);
    RootObject* theRoot(int id = -1);
    // The context whose root holds `object` (the top of the object's tree); null when none does.
    ModelContext* theContext(const Object* object);
    // Adds a context and makes it current; its id is returned.
    int addContext();
    // Adds a web context (local: working on a local copy) and makes it current.
    int addWebContext(bool local);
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
    // The model's own diagnostics (what the host's tools, such as the octree
    // builder, write about their work); on unless switched off. Lines the
    // plug-in appends are not affected.
    static bool isLogOn();
    static void switchLogTo(bool on, bool notify);
    // The host's own log file: while the log is on and a file is set, every
    // line is also appended to it. setLogFilePath accepts a path whose folder
    // exists and where the file can be opened for appending (an empty path:
    // no file), else it refuses (false) and keeps the previous file. The
    // level is the host's logging level, kept for whoever sets it.
    static Vek_1_1::String logFilePath();
    static bool setLogFilePath(const Vek_1_1::String& path);
    static int logLevel();
    static void setLogLevel(int level);

    // The application interface; null while the host has none.
    Vek_1_1::SmartPtr<AppInterface> appInterface() const;
    void setAppInterface(Vek_1_1::SmartPtr<AppInterface> app);

private:
    Models();
    int add(bool web, bool local);
    Vek_1_1::SmartPtr<AppInterface> m_app;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<ModelContext>> m_contexts;
    int m_current = -1;
};

} // namespace Tamv6m2p4i30t0
