// The progress and status channel.
//
// Long operations on any thread post short texts "prefix text" (at most 1023
// characters) to the overlay controls over the host's main window, and poll
// the process-wide status integer (0: carry on; anything else asks them to
// stop, usually 0x9807). Every post returns the status. Prefixes:
//   "pie:start" / "pie:next" / "pie:stop"   indefinite ring (the timer posts
//                                           "pie:next" every 0.06 s while a ring runs)
//   "pie:"  "N <non-digits> M"              determinate ring N of M
//   "message:" "warning:" "error:"          text bubbles
//   "icon_<name>:"                          an icon and a bubble
//   "hidden:"                               only logged
//   "cmd:icon TOKEN PICTURE"                the picture of the button of TOKEN
//   "clear" and anything else               wipe the display
//
// Nothing is shown before the first configureProgress. Controls are created,
// shown, hidden and removed only on the user-interface thread: from other
// threads the work is queued to the host's user-interface queue.
#pragma once

#include "src/Base/PluginError.h"
#include "src/Base/ProgressControls.h"

#include "TamLib/GenericFunctor.h"
#include "TamLib/ThreadSafeTimer.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <vector>

namespace ProgressStatus {
constexpr int Continue = 0;
constexpr int UserStop = errorCode(PluginError::UserStop);
} // namespace ProgressStatus

// Modes of updateProgress.
namespace ProgressMode {
constexpr unsigned Create = 1;   // create the configured controls
constexpr unsigned Remove = 2;   // destroy the controls, forget the descriptions
constexpr unsigned Message = 3;  // a message was posted (creates the default display when none exists)
constexpr unsigned Stop = 4;     // "pie:stop": removes a lone progress display
constexpr unsigned Show = 5;
constexpr unsigned Hide = 6;
} // namespace ProgressMode

// The overlay controls and the requests for them; runs on the user-interface thread.
class TrackProgressFunctor : public Tam::GenericFunctor {
public:
    void call() override;
    // Any thread: hands the text to every control with a window; dropped when
    // the lock is held elsewhere for two tries.
    void postToControls(const Vek_1_1::String& message);
    void setDescriptions(std::vector<ProgressControlDesc> descriptions);
    void setMode(unsigned mode) { m_mode.store(mode); }
    unsigned mode() const { return m_mode.load(); }
    std::vector<Vek_1_1::SmartPtr<ProgressControl>> controls() const;

private:
    void createControls();
    void destroyControls();

    std::vector<ProgressControlDesc> m_descriptions;
    std::atomic<unsigned> m_mode{0};
    // The last text posted while no control existed: shown once the default display exists.
    Vek_1_1::String m_unseen;
    std::vector<Vek_1_1::SmartPtr<ProgressControl>> m_controls;
    mutable std::recursive_mutex m_lock;
};

// Posts "pie:next" with the ring's text while rings run.
class TrackProgressTimer : public Tam::ThreadSafeTimer {
public:
    static constexpr double kInterval = 0.06;

    TrackProgressTimer() : Tam::ThreadSafeTimer(Vek_1_1::String(L"")) {}
    ~TrackProgressTimer() override { shutdown(); }

    void init() override;
    void schedule() override;
    // Ignored when no ring runs.
    void unschedule() override;
    void setText(const Vek_1_1::String& text);
    Vek_1_1::String text() const;
    unsigned activeCount() const { return m_active.load(); }

protected:
    void timerCallback() override;

private:
    mutable std::mutex m_textMutex;
    Vek_1_1::String m_text;
    std::atomic<unsigned> m_active{0};
};

// Posting; all return the status.
int postProgressMessage(const wchar_t* prefix, const wchar_t* format, ...);
int postProgressMessageV(const wchar_t* prefix, const wchar_t* format, va_list values);
// The format is the string resource `id` of the plug-in module; nothing is posted when it has no text.
int postProgressMessageRes(const wchar_t* prefix, unsigned int id, ...);
int clearProgressMessage(const wchar_t* prefix);
// A beep of `type`, only while the channel is configured (the host records it).
void progressBeep(unsigned int type);

int getProgressStatus();
void setProgressStatus(int status);

// Set-up and updates.
void configureProgress(const std::vector<ProgressControlDesc>& descriptions);
void configureDefaultProgress();
void configureProgressWithCommand(const Vek_1_1::String& command, unsigned bitmapId);
int updateProgressStatus();
int removeProgressControls();
int updateProgress(unsigned mode);

// The channel's functor and timer; null before the first configureProgress.
TrackProgressFunctor* activeProgressFunctor();
TrackProgressTimer* progressTimer();

// While any blocker lives, the functor changes no control (posted texts still arrive).
class TrackProgressBlocker {
public:
    TrackProgressBlocker();
    ~TrackProgressBlocker();
    TrackProgressBlocker(const TrackProgressBlocker&) = delete;
    TrackProgressBlocker& operator=(const TrackProgressBlocker&) = delete;
    static bool isBlocked();
};

// A ring for the scope's lifetime.
class ProgressPieScope {
public:
    explicit ProgressPieScope(const Vek_1_1::String& text);
    ProgressPieScope(unsigned int id, ...);
    ~ProgressPieScope();
    ProgressPieScope(const ProgressPieScope&) = delete;
    ProgressPieScope& operator=(const ProgressPieScope&) = delete;
};

// The controls hidden for the scope's lifetime.
class ProgressHideScope {
public:
    ProgressHideScope();
    ~ProgressHideScope();
    ProgressHideScope(const ProgressHideScope&) = delete;
    ProgressHideScope& operator=(const ProgressHideScope&) = delete;
};
