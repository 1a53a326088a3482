// The plug-in's coded error record, collected by the root object of a model.
// Codes from 0x9800 upward (and 0xFD) map to messages of the plug-in's string table.
#pragma once

#include "TamLib/ExceptionBase.h"

#include <map>

class KyrException : public Tamv6m2p4i30t0::ExceptionBase {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // The codes of the project folder, the capture loop and its functors.
    enum Code : int {
        NoSdCard = 0x9800,
        NoProjectsLocation = 0x9801,
        NotWritable = 0x9802,
        FileEnd = 0x9805,
        TrackLoss = 0x9806,
        UserStop = 0x9807,
        NotLoadable = 0x9808,
        NoDevice = 0x9809,
        NoDeviceData = 0x980A,
        CorruptData = 0x980B,
        NewSequence = 0x980E,
        SensorReset = 0x980F,
    };

    explicit KyrException(int code);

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
};
