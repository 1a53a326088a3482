// The plug-in's coded error record, collected by the root object of a model.
// Codes from 0x9800 upward (and 0xFD) map to messages of the plug-in's string table.
#pragma once

#include "src/Base/PluginError.h"

#include "TamLib/ExceptionBase.h"

#include <map>

class KyrException : public Tamv6m2p4i30t0::ExceptionBase {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    explicit KyrException(int code);
    explicit KyrException(PluginError error) : KyrException(errorCode(error)) {}
    KyrException(const KyrException& other) : ExceptionBase(other) {}

    // The user text: the string-table message of the code filled printf-style
    // with info and info 2 (absent texts as empty ones), or for a code without
    // a message the host's default text. Computed at the first call and kept,
    // so info texts set later do not change it.
    Vek_1_1::String extractMessage();
    // What the host shows: the message.
    Vek_1_1::String text() override { return extractMessage(); }
    // 16 once the message was built from the table; 0 before and for the default text.
    int messageStyle() const { return m_messageStyle; }
    // The text of a code that has no message of its own.
    static Vek_1_1::String defaultMessage(int code);

    // The string-table id of `code`; 0 when the code has no message.
    static unsigned messageId(int code);
    // The user text of `code` from the plug-in's string table; null when none.
    static Vek_1_1::String message(int code);
    // 0 for the codes that are not reported to the user (no error, the end of
    // a capture file, a user stop, the two restart requests and the small
    // system codes); any other code unchanged.
    static int isReportableCode(int code);

private:
    static const std::map<int, unsigned>& messageTable();

    Vek_1_1::String m_message;
    int m_messageStyle = 0;
};
