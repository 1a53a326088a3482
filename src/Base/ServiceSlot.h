// The one implementation of an interface that a lower layer owns and calls
// and a higher layer provides (a sequence asks a capture for its camera, a
// frame takes its pre-filters from the line-feature code). The plug-in's top
// layer installs every implementation while the library loads
// (src/Plugin/ServiceBindings.cpp), so it is there before any object of the
// plug-in runs; in a program without that layer get() answers null and the
// caller goes without.
//
// Implementations are stateless objects that live as long as the process
// (their interfaces have no public destructor).
#pragma once

#include <atomic>

template <class Interface>
class ServiceSlot {
public:
    static const Interface* get() noexcept { return slot().load(std::memory_order_acquire); }
    // Null removes the implementation.
    static void install(const Interface* implementation) noexcept
    {
        slot().store(implementation, std::memory_order_release);
    }

private:
    static std::atomic<const Interface*>& slot() noexcept
    {
        static std::atomic<const Interface*> installed{nullptr};
        return installed;
    }
};
