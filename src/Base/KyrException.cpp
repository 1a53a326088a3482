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
        {0x9800, 53115}, {0x9801, 53116}, {0x9802, 53117}, {0x9803, 53118}, {0x9804, 53119}, {0x9805, 51999},
        {0x9806, 52000}, {0x9807, 52001}, {0x9808, 52002}, {0x9809, 52005}, {0x980A, 52055}, {0x980B, 52056},
        {0x980C, 52057}, {0x980E, 52056}, {0xFD, 53127},   {0x9810, 53180}, {0x9811, 53208}, {0x9812, 53207},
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

String KyrException::defaultMessage(int code) { return String::format(L"Error %d (0x%X).", code, code); }

String KyrException::extractMessage()
{
    if (!m_message.isEmpty()) return m_message;
    const String format = message(code());
    if (format.isNull()) {
        m_message = defaultMessage(code());
        return m_message;
    }
    // An absent text reads as the empty string.
    m_message = String::format(format.c_str(), info().c_str(), info2().c_str());
    m_messageStyle = 16;
    return m_message;
}

int KyrException::isReportableCode(int code)
{
    static constexpr int kSilent[] = {0,  0x9805, 0x9807, 0x980E, 0x980F, 5,   12,  23,  24,  30,  31,  34,  42,  43,
                                      50, 51,     52,     54,     57,     87, 122, 124, 162, 209, 216};
    for (const int silent : kSilent)
        if (code == silent) return 0;
    return code;
}
