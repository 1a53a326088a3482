/*
 * Turns an exception code into text in two steps: a table maps the code to a string resource id,
 * and the id is loaded from the plug-in's resource module. The table is filled once, by the first
 * construction or lookup.
 */
#include "commands/KyrException.h"

#include "plugin/KyrPlugin.h"

#include <mutex>

using Vek_1_1::String;

Vek_1_1::TamClass* KyrException::Class()
{
    static Vek_1_1::AbstractClass record(String(L"KyrException"), Tamv6m2p4i30t0::ExceptionBase::Class(),
                                         &KyrPlugin::resourceModule());
    return &record;
}
const Vek_1_1::TamClass* KyrException::getClassType() const { return Class(); }

KyrException::KyrException(int code) : ExceptionBase(code) { initMessageTable(); }

std::map<int, unsigned>& KyrException::messageTable()
{
    static std::map<int, unsigned> table;
    return table;
}

void KyrException::initMessageTable()
{
    static std::once_flag once;
    std::call_once(once, [] {
        messageTable() = {
            {0x9803, 53118},  // "Cannot display video in 2D viewer."
            {0x9804, 53119},  // "Cannot create 2D viewer for video."
        };
    });
}

unsigned KyrException::messageId(int code)
{
    initMessageTable();
    const auto it = messageTable().find(code);
    return it == messageTable().end() ? 0 : it->second;
}

String KyrException::message(int code)
{
    // Code 0x9803 gives id 53118 and its text; a code that is not in the table gives id 0 and so
    // an empty string, without a resource load.
    const unsigned id = messageId(code);
    return id ? String::loadFromResource(id, &KyrPlugin::resourceModule()) : String();
}
