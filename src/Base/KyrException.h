// The plug-in's coded error record, collected by the root object of a model.
// Codes from 0x9800 upward (and 0xFD) map to messages of the plug-in's string table.
#pragma once

#include "TamLib/ExceptionBase.h"

#include <map>

class KyrException : public Tamv6m2p4i30t0::ExceptionBase {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    explicit KyrException(int code);

    // The string-table id of `code`; 0 when the code has no message.
    static unsigned messageId(int code);
    // The user text of `code` from the plug-in's string table; null when none.
    static Vek_1_1::String message(int code);

private:
    static const std::map<int, unsigned>& messageTable();
};
