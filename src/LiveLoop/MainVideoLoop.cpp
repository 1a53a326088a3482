#include "src/LiveLoop/MainVideoLoop.h"

#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginServices.h"

Vek_1_1::TamClass* MainVideoLoop::Class()
{
    static Vek_1_1::ClassCreator<MainVideoLoop> record(Vek_1_1::String(L"MainVideoLoop"),
                                                       Tamv6m2p4i30t0::Object::Class(), &PluginServices::resourceModule());
    return &record;
}
const Vek_1_1::TamClass* MainVideoLoop::getClassType() const { return Class(); }

void MainVideoLoop::finish()
{
    if (const auto dispatcher = PluginServices::dispatcher()) dispatcher->clear(this);
}
