/*
 * Builds the plug-in object, brings its services up and takes them down again. plugin() creates
 * and registers it; initPlugin() then sets up options, live loop, dispatcher and workers, and
 * postInit() starts the style thread. destroy() goes the other way: threads end while the object
 * is still registered, then the registration is cleared and the object deleted. g_lifecycle
 * serialises creation and destruction, while changingServices() is held wherever the start-up code
 * stores a service pointer that other threads may read.
 */
#include "src/Plugin/KyrPlugin.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/OptionText.h"
#include "src/Base/Options.h"
#include "src/Base/VgLogging.h"
#include "src/Devices/VgUserMessage.h"
#include "src/LiveLoop/MainVideoLoop.h"
#include "src/Plugin/KyrObjectFactory.h"
#include "src/Plugin/KyrPluginSink.h"
#include "src/Plugin/SetUI.h"
#include "src/Calibration/VgCalibration.h"
#include "src/Commands/CommandFunctor.h"
#include "src/Processing/ConfigureKyrFunctorThread.h"

#include "TamLib/AppInterface.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/Models.h"
#include "VekBase/File.h"

#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Creation and destruction of the plug-in object.
std::mutex g_lifecycle;

Tam::Attribute* contextNotification()
{
    return Tam::Models::instance().getAttribute(Tam::Models::Notification);
}

// The user's documents folder, created when missing; empty when there is no home.
String documentsFolder()
{
    // A set XDG_DOCUMENTS_DIR decides alone: if that folder cannot be created the result is empty,
    // with no second try under HOME.
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg) {
        const Vek_1_1::Directory dir(xdg);
        return dir.create() ? dir.getFullPath() : String();
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    const Vek_1_1::Directory dir = Vek_1_1::Directory(home).appendLevel(L"Documents");
    return dir.create() ? dir.getFullPath() : String();
}

// Device code runs on workers: its messages wait in the user-interface queue
// for the host's message box instead of holding the worker.
void showUserMessageLater(const String& text)
{
    const bool queued = Tam::DelayedAppInterfaceOperations::instance().delayOperation(
        Tam::makeFunctor([text] { Tam::SyncMessageBoxUserInform(text, 0, 0); }), true, -1);
    // When the queue does not take the message, the log is the only place the text still appears.
    if (!queued) KYR_LOG(5, L"%s", text.c_str());
}

} // namespace

// With a null module this returns before taking g_lifecycle, which lets destroy() call it while
// holding that non-recursive mutex.
KyrPlugin* KyrPlugin::plugin(KyrExtensionModule* module)
{
    KyrPlugin* plugin = dynamic_cast<KyrPlugin*>(registered());
    if (plugin || !module) return plugin;
    // Looked up again under the lock, so that concurrent first calls build one object.
    std::lock_guard lock(g_lifecycle);
    plugin = dynamic_cast<KyrPlugin*>(registered());
    if (!plugin) {
        plugin = new KyrPlugin(module);
        // Registration follows the complete constructor, so a thread that finds the object through
        // registered() never sees it half built.
        registerServices(plugin);
    }
    return plugin;
}

void KyrPlugin::destroy()
{
    std::lock_guard lock(g_lifecycle);
    KyrPlugin* plugin = KyrPlugin::plugin(nullptr);
    if (!plugin) return;
    // The threads run the plug-in's code and reach it through the registered
    // services: they finish their queued work with the plug-in whole, then
    // the registration goes.
    plugin->stopThreads();
    // Cleared before the delete, so that nobody can look up an object that is being destroyed.
    registerServices(nullptr);
    delete plugin;
}

// On the destroy() path this runs twice, first from destroy() and again from the destructor, so
// each step must bear repetition. The null checks cover a plug-in that was never fully
// initialised.
void KyrPlugin::stopThreads()
{
    // A run still going on thread 4 ends after its current pass, so that the thread can end.
    if (m_loop) m_loop->stop();
    // A calibration on a thread of its own is asked to stop and given time to end.
    if (CalibrationRunGuard::held()) {
        stopDeviceCalibration();
        if (!CalibrationRunGuard::waitUntilFree(std::chrono::seconds(10)))
            KYR_LOG(1, L"A calibration still runs while the plug-in goes down.");
    }
    // Commands waiting for the user-interface thread give up: the host no longer serves it.
    CommandHandOff::setOpen(false);
    if (m_uiThread) m_uiThread->stopThread();
    // Workers end in reverse order of their start, 6 down to 0.
    for (int i = kWorkerCount - 1; i >= 0; --i)
        if (m_threads[i]) m_threads[i]->stopThread();
}

KyrPlugin::KyrPlugin(KyrExtensionModule* module) : m_module(module)
{
    CommandHandOff::setOpen(true);
    m_sink = SmartPtr<KyrPluginSink>(new KyrPluginSink(this));
    // The observer is added under the lock of context -1, which changedNotify() takes as well.
    Tam::AllocMain lock(Tam::Models::instance().context(-1));
    if (Tam::Attribute* notification = contextNotification())
        notification->addObserver(this, Tam::ObserverKind::ModelContexts, 0, true);
}

KyrPlugin::~KyrPlugin()
{
    // Detached first, so that messages raised during the rest of the teardown no longer reach
    // showUserMessageLater().
    VgUserMessage::setSink({});
    stopThreads();
    // Here and below, std::exchange empties the member before the reference is released, so code
    // that runs during the release and asks for the service finds null instead of an object in
    // destruction.
    std::exchange(m_uiThread, nullptr).reset();
    std::exchange(m_options, nullptr).reset();
    std::exchange(m_loop, nullptr).reset();
    for (int i = kWorkerCount - 1; i >= 0; --i) std::exchange(m_threads[i], nullptr).reset();
    std::exchange(m_dispatcher, nullptr).reset();
    std::exchange(m_sink, nullptr).reset();
    std::exchange(m_initInfo, nullptr).reset();
    if (Tam::Attribute* notification = contextNotification()) notification->removeObserver(this);
}

// Hands the sink made in the constructor to the host's record, through which the host reports its
// exit. A null record only drops the stored one.
void KyrPlugin::setInitInfo(SmartPtr<Tam::PluginInitRecord> record)
{
    m_initInfo = std::move(record);
    if (m_initInfo) m_initInfo->registerSink(m_sink);
}

bool KyrPlugin::initPlugin(int argc, wchar_t** argv)
{
    initProjectsDirectory();
    createOptions();

    SmartPtr<MainVideoLoop> loop(new MainVideoLoop());
    SmartPtr<KyrCmdDispatcher> dispatcher(new KyrCmdDispatcher());
    {
        // The guard covers just the two assignments and is gone before init() runs. Both members
        // are set before either init() call, so code reached from there can already find the loop
        // and the dispatcher.
        const auto change = changingServices();
        m_loop = loop;
        m_dispatcher = dispatcher;
    }
    m_loop->init(Tam::CreateType::Default, nullptr);
    m_dispatcher->init(Tam::CreateType::Default, nullptr);

    m_options->executeAction(String(Options::kLoadOptions));
    m_options->executeAction(String(Options::kLoadFromFile));

    // The style derived from the host replaces a loaded one; without an application interface the
    // loaded style stays.
    if (const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface())
        m_options->UIStyle(String(app->getUIStyle() != 0 ? L"KyrCmd:TolvaneUI" : L"KyrCmd:QuarnUI"));

    // Applied after loading and style selection, so a start argument has the last word, and before
    // the workers start, so they begin with the final options.
    applyStartArguments(*m_options, argc, argv);

    ::setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
    omp_set_dynamic(1);
    omp_set_max_active_levels(1);  // no nested parallel regions

    startWorkers();
    VgUserMessage::setSink(&showUserMessageLater);
    return true;
}

// Gives the host a projects folder only when it has none. With HOME set to /home/user and no
// XDG_DOCUMENTS_DIR, the result is /home/user/Documents/Tarq/Projects.
void KyrPlugin::initProjectsDirectory()
{
    Tam::AllocMain lock(Tam::Models::instance().context(-1));
    const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface();
    if (!app) return;
    auto* folder = dynamic_cast<Tam::Attr<String>*>(app->getAttribute(Tam::AppInterface::ProjectsFolder));
    if (folder && !folder->value().isEmpty()) return;
    const String documents = documentsFolder();
    if (documents.isEmpty()) return;
    const Vek_1_1::Directory projects =
        Vek_1_1::Directory::fromString(documents).appendLevel(L"Tarq").appendLevel(L"Projects");
    // The attribute is tested first, so no projects directory is created that could not be
    // recorded; a failed create() leaves the attribute as it was.
    if (folder && projects.create()) folder->setValue(projects.getFullPath());
}

// Does nothing once options exist, so initPlugin() and options() can both call it without
// replacing settings already in use.
void KyrPlugin::createOptions()
{
    if (m_options) return;
    SmartPtr<Options> options(new Options());
    {
        const auto change = changingServices();
        m_options = options;
    }
    m_options->init(Tam::CreateType::Default, nullptr);
}

void KyrPlugin::startWorkers()
{
    // The calling (main) thread is configured too.
    ConfigureKyrFunctorThread().call();
    // All workers are started before any is waited for, so their configurations can run side by
    // side.
    for (int i = 0; i < kWorkerCount; ++i) {
        SmartPtr<Tam::FunctorThread> thread(new Tam::FunctorThread(false));
        thread->initThread(true);
        {
            const auto change = changingServices();
            m_threads[i] = thread;
        }
        thread->addFunctorToQueue(SmartPtr<Tam::GenericFunctor>(new ConfigureKyrFunctorThread()));
    }
    // Until its configuration has run, a worker counts as busy (commands read
    // a busy processing worker as "processing runs"): the plug-in starts with
    // configured, idle workers.
    for (int i = 0; i < kWorkerCount; ++i)
        if (!m_threads[i]->waitUntilIdle(std::chrono::seconds(30)))
            KYR_LOG(3, L"Worker %d was not configured within 30 s", i);
}

// For "-Name=12" the argument is cut to "-Name", the name is "Name" and the value text "12";
// "-Name" alone sets true. Just the first equals sign separates, so "-Name=a=b" carries the value
// "a=b". Since the cut changes argv, the strings must be writable, and a second pass over them
// would read "-Name" as a plain true.
void KyrPlugin::applyStartArguments(Options& options, int argc, wchar_t** argv)
{
    for (int i = 1; i < argc && argv; ++i) {
        wchar_t* arg = argv[i];
        if (!arg || arg[0] != L'-') continue;
        wchar_t* equals = std::wcschr(arg, L'=');
        if (equals) *equals = L'\0';  // the host's argument is cut in place
        const String name(arg + 1);
        if (name.isEmpty()) continue;
        if (Options::isTrustedSourceOnly(name)) {
            KYR_LOG(5, L"Start argument -%s ignored: this option is taken from trusted settings only", name.c_str());
            continue;
        }
        const String value = equals ? String(equals + 1) : String(L"");
        // Rebuilt from its parts because the argument itself no longer shows its equals sign.
        const String source = String(L"the start argument -") + name + (equals ? String(L"=") + value : String(L""));
        // A value its option cannot take is refused (and logged) before it changes anything.
        auto apply = [&](const auto& typed) {
            // The visited alternative fixes the option type; decay removes the const reference, so
            // setOptionByName is instantiated with the plain value type.
            if (options.acceptsValue(name, typed, source))
                setOptionByName<std::decay_t<decltype(typed)>>(options, name, typed);
        };
        if (!equals) {
            apply(true);
            continue;
        }
        std::visit(apply, OptionText::suggested(value));
    }
}

// False only when the host offers no application interface; in that case neither toolbar nor style
// thread is set up.
bool KyrPlugin::postInit()
{
    const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface();
    if (!app) return false;
    // A manufacturing station always has "processFQC" (created true when missing).
    if (m_options && getOptionValue<bool>(*m_options, L"ShowManufacturingOptions"))
        initialiseOption<bool>(*m_options, L"processFQC", true);

    app->registerToolbar(String(L"KyrHiddenToolbar"), kHiddenToolbarResource, &resourceModule());

    Tam::AllocMain lock(Tam::Models::instance().context(-1));
    // SetUI may wait for minutes until the host is ready, so it gets a thread of its own and
    // neither holds up the start nor keeps a worker busy.
    SmartPtr<Tam::GenericFunctor> functor(new SetUI());
    SmartPtr<Tam::FunctorThread> thread(new Tam::FunctorThread(true));
    thread->initThread(true);
    thread->addFunctorToQueue(functor);
    // The address merely identifies the functor in the log. The local SmartPtr keeps the object
    // alive here even if the thread has already finished with it.
    const auto address = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(functor.get()));
    Tam::Models::appendLogMsgExt(String::format(L"Spawning Functor %llx to new thread.", address), 8, __FILE__, __LINE__,
                                 nullptr);
    // Kept so that stopThreads() can end the thread.
    m_uiThread = thread;
    return true;
}

SmartPtr<Options> KyrPlugin::options()
{
    createOptions();
    return m_options;
}

// Unlike options(), this creates nothing and is null until createOptions() has run.
SmartPtr<Options> KyrPlugin::currentOptions() const { return m_options; }

void KyrPlugin::resetOptions()
{
    if (const SmartPtr<Options> options = opts()) options->reset();
}

SmartPtr<KyrCmdDispatcher> KyrPlugin::cmdDispatcher() const { return m_dispatcher; }

SmartPtr<MainVideoLoop> KyrPlugin::loop() const { return m_loop; }
SmartPtr<KyrPluginSink> KyrPlugin::sink() const { return m_sink; }

// Null as long as startWorkers() has not filled the slot.
SmartPtr<Tam::FunctorThread> KyrPlugin::functorThread(int index) const
{
    return m_threads[index >= 0 && index < kWorkerCount ? index : 0];
}

// Returns 0 only after a factory was attached and 1 for each notification it passes over: another
// attribute, another event, a missing id or context, or a web context that is not local.
int KyrPlugin::changedNotify(Tam::Observer* changed, Tam::Observer* info)
{
    Tam::Models& models = Tam::Models::instance();
    auto* attribute = dynamic_cast<Tam::Attr<String>*>(changed);
    if (!attribute || attribute->getLocation() != &models || attribute->token() != Tam::Models::Notification ||
        Tam::AttrStrings::token(attribute->value().c_str()) != Tam::BaseToken::ContextAdded)
        return 1;
    Tam::AllocMain lock(models.context(-1));
    const auto* id = info ? info->lookupNotifyInfo<Tam::IDInfo>() : nullptr;
    // An id of ~0u would turn into -1 in the cast below, the index of the context locked above,
    // and is therefore rejected first.
    if (!id || id->getID(0) == ~0u) return 1;
    Tam::ModelContext* context = models.context(static_cast<int>(id->getID(0)));
    if (!context) return 1;
    if (const auto* web = dynamic_cast<const Tam::ModelWebContext*>(context); web && !web->isLocal()) return 1;
    context->addObjectFactory(SmartPtr<Tam::ObjectFactory>(new KyrObjectFactory()));
    return 0;
}
