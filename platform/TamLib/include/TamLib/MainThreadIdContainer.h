// The id of the host's main (user-interface) thread. It is the thread that
// loaded the host environment unless the host program names another one.
#pragma once

#include <thread>

namespace Tamv6m2p4i30t0 {

class MainThreadIdContainer {
public:
    static std::thread::id mainThreadID() noexcept;
    static void setMainThreadID(std::thread::id id) noexcept;
    static bool isMainThread() noexcept { return std::this_thread::get_id() == mainThreadID(); }
};

} // namespace Tamv6m2p4i30t0
