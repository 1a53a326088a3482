#include "src/DataStructures/UiHandOff.h"

#include "TamLib/ActionFunctor.h"
#include "TamLib/AppInterface.h"
#include "TamLib/DelayedAppInterfaceOperations.h"
#include "TamLib/FunctorThreadSync.h"
#include "TamLib/MainThreadIdContainer.h"

#include <cstdint>

namespace Tamv6m2p4i30t0::UiHandOff {

bool runsNow()
{
    if (!MainThreadIdContainer::isMainThread()) return false;
    const ModelContext* context = Models::instance().context(-1);
    return !context || context->useCount() < 2;
}

bool runsNowLocked()
{
    const AllocMain lock(Models::instance().context(-1));
    return runsNow();
}

bool queue(Vek_1_1::SmartPtr<GenericFunctor> functor, const char* sourceFile, int line, const char* function)
{
    const ModelContext* context = Models::instance().context(-1);
    const auto address = reinterpret_cast<std::uintptr_t>(functor.get());
    if (!DelayedAppInterfaceOperations::instance().delayOperation(std::move(functor), true, context ? context->id() : -1))
        return false;
    Models::appendLogMsgExt(Vek_1_1::String::format(L"Adding Functor %x to UI queue.", static_cast<unsigned>(address)),
                            8, sourceFile, line, function);
    return true;
}

bool runAndWait(Vek_1_1::SmartPtr<GenericFunctor> functor, const char* sourceFile, int line, const char* function)
{
    if (!functor) return false;
    if (MainThreadIdContainer::isMainThread()) {
        functor->call();
        return true;
    }
    if (!Models::instance().appInterface()) return false;
    const Vek_1_1::SmartPtr<FunctorThreadSync> sync(new FunctorThreadSync(std::move(functor)));
    if (!queue(sync, sourceFile, line, function)) return false;
    return sync->wait();
}

bool defer(Attribute* changed, Observer* object, const char* sourceFile, int line)
{
    const ModelContext* context = Models::instance().context(-1);
    return queue(Vek_1_1::SmartPtr<GenericFunctor>(new ActionFunctor(Vek_1_1::SmartPtr<Observer>(changed),
                                                                      Vek_1_1::SmartPtr<Observer>(object), changed,
                                                                      context ? context->id() : -1)),
                 sourceFile, line);
}

} // namespace Tamv6m2p4i30t0::UiHandOff
