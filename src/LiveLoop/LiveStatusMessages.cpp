/*
 * Chooses the one status message that fits the current frame and posts it with an icon prefix.
 * drawImageQuality splits between replay of a recording and live capture; both build their text
 * through send, which formats a resource string and passes it to the post function. In live
 * capture the conditions are tested from most to least urgent, and the first that holds ends the
 * call. Problems are posted on each frame they hold, while the ordinary progress message is
 * thinned out by m_counter, which every problem resets.
 */
#include "src/LiveLoop/LiveStatusMessages.h"

#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/LiveLoop/LiveFrameDrawing.h"
#include "src/LiveLoop/LoopOptions.h"
#include "src/LiveLoop/LoopState.h"

#include <algorithm>
#include <cstdarg>
#include <cwchar>
#include <string>

using namespace Tamv6m2p4i30t0;

namespace {

// Resource ids of the message texts. The arguments given to send must match the placeholders of
// the text in number, order and type.
constexpr unsigned kReplayProgress = 53086;
constexpr unsigned kTooFewToRefind = 53087;
constexpr unsigned kLowSpace = 53103;
constexpr unsigned kRoutine = 53122;
constexpr unsigned kSlowDown = 53155;
constexpr unsigned kAlignPictures = 53169;
constexpr unsigned kAlignAndRestart = 53170;
constexpr unsigned kLostSearching = 53222;
constexpr double kBytesPerScanPoint = 18.0;
constexpr double kMinBytesForEstimate = 1000000.0;

} // namespace

LiveStatusMessages::LiveStatusMessages(Options& options, FreeSpace freeSpace, Post post)
    : m_options(options), m_freeSpace(std::move(freeSpace)), m_post(std::move(post))
{
    // The text is already formatted, so it is passed as an argument to %ls; used as a format
    // itself, a percent sign in it would be read as a placeholder.
    if (!m_post)
        m_post = [](const wchar_t* prefix, const Vek_1_1::String& text) {
            postProgressMessage(prefix, L"%ls", text.c_str());
        };
}

void LiveStatusMessages::send(const wchar_t* prefix, unsigned id, ...)
{
    const Vek_1_1::String format = Vek_1_1::String::loadFromResource(id, &PluginServices::resourceModule());
    // A text that is missing from the resources posts nothing.
    if (format.isEmpty()) return;
    va_list values;
    va_start(values, id);
    const Vek_1_1::String text = Vek_1_1::String::vformat(format.c_str(), values);
    va_end(values);
    m_post(prefix, text);
}

void LiveStatusMessages::drawImageQuality(const Run& run, const Frame* frame, double seconds,
                                          std::uint32_t captureFrames, double speed, std::int64_t freeBytesAtStart)
{
    if (!frame || !run.sequence) return;
    // Number of frames between two ordinary messages: every frame with the manufacturing options
    // shown, else every tenth.
    const std::uint32_t interval = LoopOptions::get<bool>(m_options, L"ShowManufacturingOptions") ? 1 : 10;
    const std::uint32_t i = frame->index();
    if (run.state & LoopState::FileRun)
        replay(run, i, interval, captureFrames);
    else
        live(run, frame, i, interval, seconds, speed, freeBytesAtStart);
}

void LiveStatusMessages::replay(const Run& run, std::uint32_t i, std::uint32_t interval, std::uint32_t captureFrames)
{
    const std::uint32_t limit = LoopOptions::get<unsigned>(m_options, L"RestartOnBrokenLimit");
    const bool restart = LoopOptions::get<bool>(m_options, L"RestartOnBroken");
    const auto lost = static_cast<std::int64_t>(i) - run.lostIndex;
    // Reports lost tracking only after more than a tenth of the limit, and only while a whole
    // limit of frames is left in the recording. With limit 100, loss at 200 and frame 215 of 500,
    // 15 > 10 and 315 <= 500 hold, and the message shows 15 frames lost and 200 + 100 - 215 = 85
    // to go.
    if ((run.state & LoopState::FindMode) && lost > limit / 10 &&
        static_cast<std::uint64_t>(i) + limit <= captureFrames) {
        if (restart)
            send(L"icon_losttracking:", kLostSearching, static_cast<int>(lost),
                                   static_cast<int>(static_cast<std::int64_t>(run.lostIndex) + limit - i));
        else
            send(L"icon_losttracking:", kAlignPictures);
        m_counter = 0;
        return;
    }
    ++m_counter;
    // The first and last frames are reported in any case: with 500 frames and interval 10, those
    // below 10 and above 490. The signed arithmetic keeps the difference from wrapping when the
    // recording is shorter than the interval.
    if (m_counter % interval == 0 || i < interval || static_cast<std::int64_t>(i) > static_cast<std::int64_t>(captureFrames) - interval) {
        const Vek_1_1::String name = run.sequence->getDisplayName();
        send(L"pie:", kReplayProgress, static_cast<int>(i), static_cast<int>(captureFrames),
                               name.c_str());
    }
}

void LiveStatusMessages::live(const Run& run, const Frame* frame, std::uint32_t i, std::uint32_t interval,
                              double seconds, double speed, std::int64_t freeBytesAtStart)
{
    const std::uint32_t limit = LoopOptions::get<unsigned>(m_options, L"RestartOnBrokenLimit");
    const bool restart = LoopOptions::get<bool>(m_options, L"RestartOnBroken");
    const bool findMode = (run.state & LoopState::FindMode) != 0;

    // Time left on the disk; no estimate while either free-space figure is unknown.
    const double exact = LoopOptions::get<double>(m_options, L"timeRemainingToShowExact");
    // Stands as long as no estimate can be made; timeLeft then stays empty in the message.
    double remaining = exact;
    std::wstring timeLeft;
    const std::int64_t freeNow = m_freeSpace ? m_freeSpace() : -1;
    const bool spaceKnown = freeBytesAtStart >= 0 && freeNow >= 0;
    if (spaceKnown) {
        // Scan points are treated as space still to be taken: their bytes are added to what was
        // used and subtracted from what is free.
        const double scanBytes = kBytesPerScanPoint * run.sequence->numScanPoints();
        const double used = static_cast<double>(freeBytesAtStart - freeNow) + scanBytes;
        // Too little use gives no meaningful rate. The test also excludes a negative figure, when
        // the disk has more room than at the start, and a division by zero seconds.
        if (used > kMinBytesForEstimate && seconds > 0.0) {
            const double rate = used / seconds;
            // If 990 MB were used in 99 s, the rate is 10 MB/s; with 99100 MB free and 90 MB of
            // scan points, (99100 - 90) / 10 leaves 9901 s.
            remaining = std::max(0.0, (static_cast<double>(freeNow) - scanBytes) / rate);
            wchar_t buffer[64];
            // Long times are shown only as a lower bound: with a limit of 600, 9901 s reads ">600
            // s" and 420 s reads "420 s".
            if (remaining < exact)
                std::swprintf(buffer, 64, L"%.0f s", remaining);
            else
                std::swprintf(buffer, 64, L">%.0f s", exact);
            timeLeft = buffer;
        }
    }

    // In find mode the finder frame's features decide whether tracking can be picked up again, so
    // they are counted instead of the newest frame's. A null finder frame counts as 0.
    Frame* counted = findMode ? run.sequence->finderFrame() : const_cast<Frame*>(frame);
    const int nFeatures = featuresInUse(*run.sequence, counted);
    const auto routine = [&](const wchar_t* prefix) {
        send(prefix, kRoutine, static_cast<int>(i), nFeatures, seconds, timeLeft.c_str(),
                               speed * 100.0);
    };

    if (findMode) {
        if (nFeatures < LoopOptions::get<int>(m_options, L"minFeaturesForRefind"))
            send(L"icon_stoptracking:", kTooFewToRefind, static_cast<int>(i), nFeatures);
        else if (restart)
            send(L"icon_losttracking:", kAlignAndRestart,
                                   static_cast<int>(static_cast<std::int64_t>(i) - run.lostIndex),
                                   static_cast<int>(static_cast<std::int64_t>(run.lostIndex) + limit - i));
        else
            send(L"icon_losttracking:", kAlignPictures);
        m_counter = 0;
        return;
    }
    // Until flag 0x1 is set on the sequence, the routine text appears on every frame, and flag 0x2
    // selects the icon.
    if (!(run.sequence->flags() & 0x1u)) {
        routine((run.sequence->flags() & 0x2u) ? L"icon_no3ddata:" : L"icon_inittracking:");
        m_counter = 0;
        return;
    }
    // An unknown free space never raises the warning.
    if (spaceKnown && LoopOptions::get<int>(m_options, L"timeRemainingToWarn") > remaining) {
        send(L"icon_lowspace:", kLowSpace);
        m_counter = 0;
        return;
    }
    if (speed > m_options.trackingMaxSpeed()) {
        send(L"icon_slower:", kSlowDown);
        m_counter = 0;
        return;
    }
    if (nFeatures < m_options.trackingMinFeatures()) {
        routine(L"icon_contrast:");
        m_counter = 0;
        return;
    }
    // After a problem the counter starts from 0, so with interval 10 the ordinary message returns
    // on the tenth good frame in a row; the first frames of a run are always reported.
    ++m_counter;
    if (m_counter % interval == 0 || i < interval) routine(L"message:");
}
