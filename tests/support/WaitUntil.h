// Waiting for another thread to reach a state: the condition is checked
// until it holds. The limit only keeps a broken test from hanging
// (HangBound.h), so a loaded machine does not fail a test.
#pragma once

#include "tests/support/HangBound.h"

#include <chrono>
#include <thread>

namespace KyrTestSupport {

template <class Condition>
bool waitUntil(Condition done, std::chrono::milliseconds limit = KyrTest::kHangBound)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace KyrTestSupport
