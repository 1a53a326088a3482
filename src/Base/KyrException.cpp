#include "src/Base/KyrException.h"

#include "src/Base/PluginServices.h"

#include "VekBase/TamClass.h"

using Vek_1_1::String;

Vek_1_1::TamClass* KyrException::Class()
{
    static Vek_1_1::AbstractClass record(String(L"KyrException"), Tamv6m2p4i30t0::ExceptionBase::Class(),
                                         &PluginServices::resourceModule());
    return &record;
}
const Vek_1_1::TamClass* KyrException::getClassType() const { return Class(); }

KyrException::KyrException(int code) : ExceptionBase(code) {}

const std::map<int, unsigned>& KyrException::messageTable()
{
    static const std::map<int, unsigned> table = {
        {0x9803, 53118},  // "Cannot display video in 2D viewer."
        {0x9804, 53119},  // "Cannot create 2D viewer for video."
    };
    return table;
}

unsigned KyrException::messageId(int code)
{
    const auto& table = messageTable();
    const auto it = table.find(code);
    return it == table.end() ? 0 : it->second;
}

String KyrException::message(int code)
{
    const unsigned id = messageId(code);
    return id ? String::loadFromResource(id, &PluginServices::resourceModule()) : String();
}
