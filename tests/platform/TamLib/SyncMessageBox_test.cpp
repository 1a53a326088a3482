/*
 * Checks both ways a blocking message box gets its answer: a presenter callback run on the main
 * thread, or the log when no presenter is set. Each test first registers its own thread as the
 * main one. No event loop runs here, so the first test pumps the queue by hand while a worker
 * thread waits.
 */
#include "TamLib/SyncMessageBox.h"

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

// The presenter is global and captures the test's locals by reference, so it is removed before
// they go out of scope.
struct PresenterScope {
    explicit PresenterScope(Tam::MessageBoxPresenter p) { Tam::setMessageBoxPresenter(std::move(p)); }
    ~PresenterScope() { Tam::setMessageBoxPresenter({}); }
};

// Pumps the user-interface queue on this (main) thread until `done`.
void pumpUntil(const std::atomic<bool>& done)
{
    // Bounded, so a lost request ends the loop after 5000 rounds of at least 1 ms each.
    for (int i = 0; i < 5000 && !done; ++i) {
        Tam::DelayedAppInterfaceOperations::instance().processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEST(SyncMessageBox, AWorkerWaitsForTheBoxShownOnTheUserInterfaceThread)
{
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    std::thread::id shownOn;
    unsigned shownStyle = 0;
    const PresenterScope scope([&](const String& text, unsigned style, bool decide) {
        shownOn = std::this_thread::get_id();
        shownStyle = style;
        EXPECT_EQ(text, String(L"Print calibration pattern?"));
        return decide ? Tam::MessageBoxAnswer::Yes : Tam::MessageBoxAnswer::Ok;
    });
    std::atomic<bool> done{false};
    int answer = 0;
    std::thread worker([&] {
        answer = Tam::SyncMessageBoxUserDecide(L"Print calibration pattern?", 35, 0);
        done = true;
    });
    // Nothing pumps the queue during this pause, so the question cannot have been answered yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done) << "the worker must wait until the box is closed";
    pumpUntil(done);
    worker.join();
    // The join makes the worker's write to this plain int visible here.
    EXPECT_EQ(answer, Tam::MessageBoxAnswer::Yes);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    EXPECT_EQ(shownStyle, 35u);
}

TEST(SyncMessageBox, WithoutAPresenterTheTextIsLoggedAndAQuestionIsCancelled)
{
    Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
    Tam::setMessageBoxPresenter({});
    // Lines logged earlier must not satisfy the search below.
    Tam::Models::clearLog();
    EXPECT_EQ(Tam::SyncMessageBoxUserDecide(L"Erase the calibration?", 36, 0), Tam::MessageBoxAnswer::Cancel);
    Tam::SyncMessageBoxUserInform(L"Calibration was canceled!", 0, 0);
    bool question = false, message = false;
    for (const auto& line : Tam::Models::logLines()) {
        question |= line.text.view().find(L"Question: Erase the calibration?") != std::wstring::npos;
        message |= line.text.view().find(L"Message: Calibration was canceled!") != std::wstring::npos;
    }
    EXPECT_TRUE(question);
    EXPECT_TRUE(message);
}
