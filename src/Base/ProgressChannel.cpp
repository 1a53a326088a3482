/*
 * Carries progress texts from working threads to the overlay controls and a stop status back to
 * the workers. A post formats its text, hands it to the controls through postToControls, then
 * records a mode and requests TrackProgressFunctor::call, which creates, shows, hides or destroys
 * controls on the main thread. The timer repeats the ring text while a ring runs.
 * configureProgress has to come first, since until then a post just returns the status. The
 * functor, the timer, the status and the blocker count are shared by the whole process.
 */
#include "src/Base/ProgressChannel.h"

#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include "Parallel/TryLockFor.h"
#include "TamLib/AppInterface.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"

#include <chrono>
#include <cstdint>
#include <utility>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr std::size_t kMessageCapacity = 1024;  // with the terminating zero
// How long a post waits at most for the user-interface thread to leave the controls.
constexpr std::chrono::milliseconds kPostWait{5};
// The empty command makes createControls build a progress display instead of a command button.
const ProgressControlDesc kDefaultDisplay{String(L""), 0, 12, -1};

// One value for all operations. configureProgress sets it back to Continue, so that a stop
// requested for one operation does not end the next.
std::atomic<int> g_status{ProgressStatus::Continue};
// A count, not a flag, so blockers may overlap: with two alive, the end of one leaves 1 and the
// channel stays blocked.
std::atomic<int> g_blockers{0};

// The functor and the timer: created by the first configureProgress, then
// kept until the library is unloaded.
struct Channel {
    std::mutex mutex;  // creation only
    // Holds the reference that keeps the functor alive; posts read the atomic pointer below and
    // need no mutex.
    SmartPtr<TrackProgressFunctor> functorOwner;
    SmartPtr<TrackProgressTimer> timerOwner;
    // Stored with release after construction and loaded with acquire, so a thread that sees the
    // pointer also sees the finished object.
    std::atomic<TrackProgressFunctor*> functor{nullptr};
    std::atomic<TrackProgressTimer*> timer{nullptr};
};

Channel& channel()
{
    static Channel c;
    return c;
}

bool unitTestsOption()
{
    const SmartPtr<Options> options = PluginServices::opts();
    return options && getOptionValue<bool>(*options, L"UnitTests");
}

} // namespace

TrackProgressFunctor* activeProgressFunctor() { return channel().functor.load(std::memory_order_acquire); }
TrackProgressTimer* progressTimer() { return channel().timer.load(std::memory_order_acquire); }

// --- TrackProgressFunctor ----------------------------------------------------

void TrackProgressFunctor::call()
{
    // The mutex is recursive because postToControls, called below with the lock held, locks it
    // again on the same thread.
    std::lock_guard lock(m_lock);
    // A request that arrives while blocked is dropped; the end of the blocker does not repeat it.
    if (TrackProgressBlocker::isBlocked()) return;
    // One slot serves all requests, so a queued call acts on the mode stored last. Reading it once
    // keeps this pass on a single mode.
    unsigned mode = m_mode.load();
    if (mode == ProgressMode::Message && m_controls.empty()) {
        m_descriptions = {kDefaultDisplay};
        m_mode = mode = ProgressMode::Create;
        createControls();
        // The text was posted before any control existed and would otherwise be lost. If
        // createControls made none, postToControls puts it back into m_unseen.
        if (!m_unseen.isNull()) postToControls(std::exchange(m_unseen, String()));
        return;
    }
    switch (mode) {
    case ProgressMode::Create:
        // Existing controls are kept, so repeated Create requests add no second set.
        if (!m_descriptions.empty() && m_controls.empty()) createControls();
        break;
    case ProgressMode::Remove:
        if (!m_descriptions.empty()) destroyControls();
        break;
    case ProgressMode::Stop:
        // A lone display goes with its ring. With two descriptions, as
        // configureProgressWithCommand sets up, the display and the button stay.
        if (m_descriptions.size() <= 1) destroyControls();
        break;
    case ProgressMode::Show:
    case ProgressMode::Hide:
        for (const auto& c : m_controls) c->show(mode == ProgressMode::Show);
        break;
    default:
        break;
    }
}

void TrackProgressFunctor::createControls()
{
    Tam::ProgressDisplay* mainWindow = Tam::ProgressDisplay::current();
    // The descriptions are kept, so a later Create can try again once there is a main window.
    if (!mainWindow) return;
    for (const ProgressControlDesc& d : m_descriptions) {
        SmartPtr<ProgressControl> control;
        if (d.command.isEmpty())
            control = SmartPtr<ProgressControl>(new CProgressControl(d));
        else
            control = SmartPtr<ProgressControl>(new CCmdControl(d));
        // A control without a window is discarded here, which leaves just the usable ones in the
        // list.
        if (control->create(*mainWindow)) m_controls.push_back(control);
    }
}

void TrackProgressFunctor::destroyControls()
{
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) (*it)->destroy();
    m_controls.clear();
    m_descriptions.clear();
    // Keeps a leftover text of this display from appearing in the next one.
    m_unseen = String();
}

void TrackProgressFunctor::postToControls(const String& message)
{
    std::unique_lock lock(m_lock, std::defer_lock);
    // Gives up after the short wait: losing one text is cheaper than stalling the operation that
    // reports it.
    if (!parallel::tryLockFor([&] { return lock.try_lock(); }, kPostWait)) return;
    if (m_controls.empty()) m_unseen = message;
    for (const auto& c : m_controls)
        if (c->hasWindow()) c->post(message);
}

void TrackProgressFunctor::setDescriptions(std::vector<ProgressControlDesc> descriptions)
{
    std::lock_guard lock(m_lock);
    m_descriptions = std::move(descriptions);
}

std::vector<SmartPtr<ProgressControl>> TrackProgressFunctor::controls() const
{
    std::lock_guard lock(m_lock);
    return m_controls;
}

// --- TrackProgressTimer ------------------------------------------------------

void TrackProgressTimer::init()
{
    Tam::ThreadSafeTimer::init();
    setInterval(kInterval);
}

void TrackProgressTimer::schedule()
{
    ++m_active;
    Tam::ThreadSafeTimer::schedule();
}

void TrackProgressTimer::unschedule()
{
    // Lowers the count only while it is above zero, as an unsigned 0 would wrap to a huge number
    // and rings would seem to run for good. A failed exchange reloads `active` and tries again.
    unsigned active = m_active.load();
    while (active > 0 && !m_active.compare_exchange_weak(active, active - 1)) {
    }
    // `active` still holds the count from before the decrement, so each base unschedule answers
    // one earlier schedule.
    if (active > 0) Tam::ThreadSafeTimer::unschedule();
}

void TrackProgressTimer::setText(const String& text)
{
    std::lock_guard lock(m_textMutex);
    m_text = text;
}

String TrackProgressTimer::text() const
{
    std::lock_guard lock(m_textMutex);
    return m_text;
}

void TrackProgressTimer::timerCallback()
{
    // A tick with no ring running is dropped; posting it could bring back a default display that
    // was just removed.
    if (m_active.load() != 0) postProgressMessage(L"pie:next", L"%s", text().c_str());
}

// --- posting -----------------------------------------------------------------

int postProgressMessageV(const wchar_t* prefix, const wchar_t* format, va_list values)
{
    TrackProgressFunctor* functor = activeProgressFunctor();
    if (!functor) return g_status.load();
    // Cutting the prefix to 1023 characters keeps the remaining capacity at 1 or more. For
    // "pie:start " it is 1024 - 10 = 1014.
    String message = (String(prefix ? prefix : L"") + String(L" ")).substr(0, kMessageCapacity - 1);
    message += String::vformatTruncated(kMessageCapacity - message.length(), format ? format : L"", values);
    // Comes before updateProgress, so that a first text already waits in m_unseen when call()
    // creates the default display.
    functor->postToControls(message);

    unsigned next = ProgressMode::Message;
    if (TrackProgressTimer* timer = progressTimer()) {
        if (message.startsWith(String(L"pie:start"))) {
            // Skips "pie:start" and the space, 10 characters, leaving the text that each tick
            // repeats.
            timer->setText(message.substr(10));
            timer->schedule();
        } else if (message.startsWith(String(L"pie:stop"))) {
            timer->setText(String(L""));
            timer->unschedule();
            next = ProgressMode::Stop;
        }
    }
    return updateProgress(next);
}

int postProgressMessage(const wchar_t* prefix, const wchar_t* format, ...)
{
    va_list values;
    va_start(values, format);
    const int status = postProgressMessageV(prefix, format, values);
    va_end(values);
    return status;
}

int postProgressMessageRes(const wchar_t* prefix, unsigned int id, ...)
{
    const String format = String::loadFromResource(id, &PluginServices::resourceModule());
    if (format.isEmpty()) return g_status.load();
    va_list values;
    va_start(values, id);
    const int status = postProgressMessageV(prefix, format.c_str(), values);
    va_end(values);
    return status;
}

int clearProgressMessage(const wchar_t* prefix) { return postProgressMessage(prefix, L""); }

void progressBeep(unsigned int type)
{
    if (!activeProgressFunctor()) return;
    if (Tam::ProgressDisplay* display = Tam::ProgressDisplay::current()) display->beep(type);
}

int getProgressStatus() { return g_status.load(); }
void setProgressStatus(int status) { g_status.store(status); }

// --- set-up and updates ------------------------------------------------------

void configureProgress(const std::vector<ProgressControlDesc>& descriptions)
{
    if (unitTestsOption()) return;
    Channel& c = channel();
    {
        std::lock_guard lock(c.mutex);
        if (!c.functorOwner) {
            c.functorOwner = SmartPtr<TrackProgressFunctor>(new TrackProgressFunctor);
            c.functor.store(c.functorOwner.get(), std::memory_order_release);
        }
        if (!c.timerOwner) {
            c.timerOwner = SmartPtr<TrackProgressTimer>(new TrackProgressTimer);
            // Initialized before the pointer is published, so no other thread can schedule a
            // half-prepared timer.
            c.timerOwner->init();
            c.timer.store(c.timerOwner.get(), std::memory_order_release);
        }
    }
    // On the main thread this runs at once and clears the old descriptions, so it has to precede
    // setDescriptions, whose new list it would otherwise erase.
    updateProgress(ProgressMode::Remove);
    activeProgressFunctor()->setDescriptions(descriptions);
    setProgressStatus(ProgressStatus::Continue);
}

void configureDefaultProgress() { configureProgress({kDefaultDisplay}); }

void configureProgressWithCommand(const String& command, unsigned bitmapId)
{
    configureProgress({kDefaultDisplay, ProgressControlDesc{command, bitmapId, 136, -1}});
}

int updateProgressStatus() { return updateProgress(ProgressMode::Create); }

int removeProgressControls() { return updateProgress(ProgressMode::Remove); }

int updateProgress(unsigned mode)
{
    TrackProgressFunctor* functor = activeProgressFunctor();
    if (!functor) return g_status.load();
    // Stored before the call is made or queued, because call() takes its mode from there.
    functor->setMode(mode);
    if (Tam::MainThreadIdContainer::isMainThread()) {
        functor->call();
    } else if (const SmartPtr<Tam::AppInterface> app = Tam::Models::instance().appInterface()) {
        if (Tam::DelayedAppInterfaceOperations* queue = app->delayedOperations()) {
            // A worker does not wait for the controls to change: the functor is queued and the
            // status returned straight away.
            queue->delayOperation(SmartPtr<Tam::GenericFunctor>(functor), true,
                                  Tam::Models::instance().context()->id());
            KYR_LOG(8, L"Adding Functor %llx to UI queue.",
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(functor)));
        }
    }
    return g_status.load();
}

// --- scopes ------------------------------------------------------------------

TrackProgressBlocker::TrackProgressBlocker() { ++g_blockers; }
TrackProgressBlocker::~TrackProgressBlocker() { --g_blockers; }
bool TrackProgressBlocker::isBlocked() { return g_blockers.load() != 0; }

// The text is passed as a value, not as the format, so a percent sign in it is harmless.
ProgressPieScope::ProgressPieScope(const String& text) { postProgressMessage(L"pie:start", L"%s", text.c_str()); }

ProgressPieScope::ProgressPieScope(unsigned int id, ...)
{
    const String format = String::loadFromResource(id, &PluginServices::resourceModule());
    if (format.isEmpty()) return;
    va_list values;
    va_start(values, id);
    postProgressMessageV(L"pie:start", format.c_str(), values);
    va_end(values);
}

ProgressPieScope::~ProgressPieScope() { postProgressMessage(L"pie:stop", L""); }

ProgressHideScope::ProgressHideScope() { updateProgress(ProgressMode::Hide); }

ProgressHideScope::~ProgressHideScope() { updateProgress(ProgressMode::Show); }
