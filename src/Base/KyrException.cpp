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
        {0x9800, 53240}, {0x9801, 53241}, {0x9802, 53242},
        {0x9803, 53118},  // "Cannot display video in 2D viewer."
        {0x9804, 53119},  // "Cannot create 2D viewer for video."
        {0x9805, 53245}, {0x9806, 53246}, {0x9807, 53247}, {0x9808, 53248}, {0x9809, 53249},
        {0x980A, 53250}, {0x980B, 53251}, {0x980E, 53254}, {0x980F, 53255},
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

int KyrException::isReportableCode(int code)
{
    static constexpr int kSilent[] = {0,  0x9805, 0x9807, 0x980E, 0x980F, 5,   12,  23,  24,  30,  31,  34,  42,  43,
                                      50, 51,     52,     54,     57,     87, 122, 124, 162, 209, 216};
    for (const int silent : kSilent)
        if (code == silent) return 0;
    return code;
}
