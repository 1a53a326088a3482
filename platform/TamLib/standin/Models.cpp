#include "TamLib/Models.h"

#include "TamLib/AppInterface.h"
#include "TamLib/ObjectFactory.h"
#include "TamLib/ScanDataRepository.h"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

ModelContext::ModelContext(int id) : m_id(id), m_root(new RootObject())
{
    m_root->init();
    m_root->setName(String(L"Root"));
}

ModelContext::~ModelContext() = default;

void ModelContext::setScanRepository(std::unique_ptr<ScanDataRepository> repository)
{
    m_repository = std::move(repository);
}

void ModelContext::addObjectFactory(SmartPtr<ObjectFactory> factory)
{
    if (!factory) return;
    std::lock_guard lock(m_factoryMutex);
    m_factories.push_back(std::move(factory));
}

std::vector<SmartPtr<ObjectFactory>> ModelContext::objectFactories() const
{
    std::lock_guard lock(m_factoryMutex);
    return m_factories;
}

void ModelContext::lockAlloc()
{
    m_alloc.lock();
    m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_useCount.fetch_add(1, std::memory_order_acq_rel);
}

bool ModelContext::tryLockAlloc()
{
    if (!m_alloc.try_lock()) return false;
    m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_useCount.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void ModelContext::unlockAlloc()
{
    if (m_useCount.fetch_sub(1, std::memory_order_acq_rel) == 1) m_holder.store(std::thread::id(), std::memory_order_relaxed);
    m_alloc.unlock();
}

bool ModelContext::isHeldByCurrentThread() const
{
    return isBusy() && m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

AllocMain::AllocMain(ModelContext* context, int lockFlag) : m_context(context)
{
    if (!m_context) return;
    if (lockFlag == 0) {
        m_busy = m_context->isBusy();
        return;
    }
    m_context->lockAlloc();
    m_locked = true;
}

AllocMain::~AllocMain() { release(); }

void AllocMain::release()
{
    if (!m_locked) return;
    m_locked = false;
    m_context->unlockAlloc();
}

ReleaseAllocMain::ReleaseAllocMain(ModelContext* context) : m_context(context)
{
    if (!m_context || !m_context->isHeldByCurrentThread()) return;
    m_released = m_context->useCount();
    for (int i = 0; i < m_released; ++i) m_context->unlockAlloc();
}

ReleaseAllocMain::~ReleaseAllocMain()
{
    for (int i = 0; i < m_released; ++i) m_context->lockAlloc();
}

AllocMainAll::AllocMainAll()
{
    Models& models = Models::instance();
    for (int id : models.contextIds())
        if (ModelContext* c = models.context(id)) {
            c->lockAlloc();
            m_contexts.push_back(c);
        }
}

AllocMainAll::~AllocMainAll()
{
    for (auto it = m_contexts.rbegin(); it != m_contexts.rend(); ++it) (*it)->unlockAlloc();
}

namespace {
std::atomic<bool> g_modelLogOn{true};
}

bool Models::isLogOn() { return g_modelLogOn.load(); }

void Models::switchLogTo(bool on, bool) { g_modelLogOn.store(on); }

namespace {
struct HostLog {
    std::mutex mutex;
    std::deque<LogLine> lines;
    std::size_t capacity = 100000;
    Models::LogHook hook;
};
// Never destroyed, as the log file below: a thread still running while the
// process's static objects go (a connection watcher left on) still logs.
HostLog& hostLog()
{
    static HostLog& log = *new HostLog;
    return log;
}
} // namespace

Vek_1_1::TamClass* IDInfo::Class()
{
    static Vek_1_1::AbstractClass record(String(L"IDInfo"), Vek_1_1::BaseNode::Class());
    return &record;
}
const Vek_1_1::TamClass* IDInfo::getClassType() const { return Class(); }

Models::Models() = default;

Models& Models::instance()
{
    static Models* models = [] {
        auto* m = new Models();  // lives to the end of the process
        m->init();
        return m;
    }();
    return *models;
}

const AttrTable& Models::attrTable()
{
    static const AttrTable table({
        {Notification, String(L"notification"), AttrType::String, 0},
        {Notification + 1, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

void Models::init(int createType, const AttrContainer* source)
{
    AttrContainer::init(createType, source);
    createAttributes(attrTable(), createType, source);
    if (Attribute* a = getAttribute(Notification)) a->setFlags(a->flags() | AttrFlag::Transient);
}

SmartPtr<AppInterface> Models::appInterface() const
{
    std::lock_guard lock(m_mutex);
    return m_app;
}

void Models::setAppInterface(SmartPtr<AppInterface> app)
{
    std::lock_guard lock(m_mutex);
    m_app = std::move(app);
}

ModelContext* Models::context(int id)
{
    std::lock_guard lock(m_mutex);
    if (m_contexts.empty()) {
        m_contexts.push_back(std::make_unique<ModelContext>(0));
        m_current = 0;
    }
    if (id < 0) id = m_current;
    for (auto& c : m_contexts)
        if (c->id() == id) return c.get();
    return nullptr;
}

RootObject* Models::theRoot(int id)
{
    ModelContext* c = context(id);
    return c ? c->theRoot() : nullptr;
}

ModelContext* Models::theContext(const Object* object)
{
    if (!object) return nullptr;
    const Object* top = object->findRoot();
    std::lock_guard lock(m_mutex);
    for (const auto& c : m_contexts)
        if (c && c->theRoot() == top) return c.get();
    return nullptr;
}

int Models::addContext() { return add(false, true); }

int Models::addWebContext(bool local) { return add(true, local); }

int Models::add(bool web, bool local)
{
    int id;
    {
        std::lock_guard lock(m_mutex);
        id = m_contexts.empty() ? 0 : m_contexts.back()->id() + 1;
        if (web)
            m_contexts.push_back(std::make_unique<ModelWebContext>(id, local));
        else
            m_contexts.push_back(std::make_unique<ModelContext>(id));
        m_current = id;
    }
    notifyObservers(nullptr);
    // The context notification, outside the registry lock.
    SmartPtr<Observer> info(new Observer());
    info->addNotifyInfo(SmartPtr<Vek_1_1::BaseNode>(new IDInfo(static_cast<std::uint32_t>(id))));
    if (auto* a = dynamic_cast<Attr<String>*>(getAttribute(Notification)))
        a->setValueQuiet(String(AttrStrings::key(BaseToken::ContextAdded)), info.get());
    return id;
}

bool Models::setCurrentContext(int id)
{
    std::lock_guard lock(m_mutex);
    for (auto& c : m_contexts)
        if (c->id() == id) {
            m_current = id;
            return true;
        }
    return false;
}

std::vector<int> Models::contextIds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int> ids;
    for (const auto& c : m_contexts) ids.push_back(c->id());
    return ids;
}

namespace {
struct LogFile {
    std::mutex mutex;
    String path{L""};
    std::FILE* out = nullptr;
    int level = 1000;
};

LogFile& logFile()
{
    static LogFile& file = *new LogFile;
    return file;
}
} // namespace

bool Models::setLogFile(const String& path, void*)
{
    LogFile& f = logFile();
    std::lock_guard lock(f.mutex);
    std::FILE* opened = nullptr;
    if (!path.isEmpty()) {
        opened = std::fopen(path.stringAnsi().c_str(), "a");
        if (!opened)
            return false;
    }
    if (f.out)
        std::fclose(f.out);
    f.out = opened;
    f.path = path;
    return true;
}

String Models::getLastLogFilePath()
{
    LogFile& f = logFile();
    std::lock_guard lock(f.mutex);
    return f.path;
}

int Models::getLoggingLevel()
{
    LogFile& f = logFile();
    std::lock_guard lock(f.mutex);
    return f.level;
}

void Models::setLoggingLevel(int level)
{
    LogFile& f = logFile();
    std::lock_guard lock(f.mutex);
    f.level = level;
}

void Models::appendLogMsgExt(const String& text, int level, const char* file, int line, const char* function)
{
    {
        LogFile& f = logFile();
        std::lock_guard lock(f.mutex);
        if (f.out && level <= f.level) {
            std::fprintf(f.out, "[%d] %s\n", level, text.stringAnsi().c_str());
            std::fflush(f.out);
        }
    }
    LogLine entry{text, level, file ? file : "", line, function ? function : ""};
    HostLog& log = hostLog();
    LogHook hook;
    {
        std::lock_guard lock(log.mutex);
        log.lines.push_back(entry);
        while (log.lines.size() > log.capacity) log.lines.pop_front();
        hook = log.hook;
    }
    if (hook) hook(entry);
}

void Models::setLogHook(LogHook hook)
{
    HostLog& log = hostLog();
    std::lock_guard lock(log.mutex);
    log.hook = std::move(hook);
}

std::vector<LogLine> Models::logLines()
{
    HostLog& log = hostLog();
    std::lock_guard lock(log.mutex);
    return {log.lines.begin(), log.lines.end()};
}

void Models::clearLog()
{
    HostLog& log = hostLog();
    std::lock_guard lock(log.mutex);
    log.lines.clear();
}

void Models::setLogCapacity(std::size_t capacity)
{
    HostLog& log = hostLog();
    std::lock_guard lock(log.mutex);
    log.capacity = capacity ? capacity : 1;
    while (log.lines.size() > log.capacity) log.lines.pop_front();
}

} // namespace Tamv6m2p4i30t0
