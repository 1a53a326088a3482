// A unit of deferred work: a reference-counted object whose `call` runs it.
// Functors are queued on functor threads or on the user-interface queue.
#pragma once

#include "VekBase/SmartPtr.h"

#include <functional>
#include <utility>

namespace Tamv6m2p4i30t0 {

class GenericFunctor : public Vek_1_1::RefCounted {
public:
    virtual void call() = 0;
};

// A functor that runs a callable; for host-side work that needs no class.
class LambdaFunctor : public GenericFunctor {
public:
    explicit LambdaFunctor(std::function<void()> work) : m_work(std::move(work)) {}
    void call() override
    {
        if (m_work) m_work();
    }

private:
    std::function<void()> m_work;
};

inline Vek_1_1::SmartPtr<GenericFunctor> makeFunctor(std::function<void()> work)
{
    return Vek_1_1::SmartPtr<GenericFunctor>(new LambdaFunctor(std::move(work)));
}

} // namespace Tamv6m2p4i30t0
