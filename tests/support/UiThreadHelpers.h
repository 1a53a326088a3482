// The test's thread as the host's user-interface thread: work started on a
// worker, whose hand-offs to the user-interface queue this thread runs; and
// the host log lines a test looks for.
#pragma once

#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/Models.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace ui_test {

// Runs `work` on a new thread and serves the user-interface queue here until
// it ends. The queue is only waited on while it is empty; the bound (60 s)
// only keeps a broken hand-off from hanging the test.
inline void runOnWorkerServingUi(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    auto& queue = Tamv6m2p4i30t0::DelayedAppInterfaceOperations::instance();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < until) {
        queue.waitForWork(std::chrono::milliseconds(20));
        queue.processPending();
    }
    worker.join();
}

// Host log lines containing `text`.
inline int loggedLines(const std::wstring& text)
{
    int n = 0;
    for (const auto& line : Tamv6m2p4i30t0::Models::logLines()) n += line.text.view().find(text) != std::wstring::npos;
    return n;
}

} // namespace ui_test
