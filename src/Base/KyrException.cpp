/*
 * Turns numeric plug-in codes into user text. A code is looked up in a static table that gives a
 * string-table id, the id is loaded from the plug-in's resource module, and the loaded text serves
 * as a printf format for the record's two info texts. A code without a text gets a generic line
 * with its number instead. The record keeps the finished text, so the info texts must be set
 * before the first request for it.
 */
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
    using enum PluginError;
    // Built once, at the first lookup, and constant from then on.
    static const std::map<int, unsigned> table = {
        {errorCode(NoSdCard), 53115},        {errorCode(NoProjectsLocation), 53116},
        {errorCode(NotWritable), 53117},     {errorCode(CannotDisplayVideo), 53118},
        {errorCode(CannotCreateViewer), 53119}, {errorCode(FileEnd), 51999},
        {errorCode(TrackLoss), 52000},       {errorCode(UserStop), 52001},
        {errorCode(NotLoadable), 52002},     {errorCode(NoDevice), 52005},
        {errorCode(NoDeviceData), 52055},    {errorCode(CorruptData), 52056},
        {errorCode(NoSpaceLeft), 52057},     {errorCode(NewSequence), 52056},
        {errorCode(RawDataMissing), 53127},  {errorCode(CalibrationManagementFailed), 53180},
        {errorCode(TemperatureTooHigh), 53208}, {errorCode(TemperatureTooLow), 53207},
    };
    return table;
}

unsigned KyrException::messageId(int code)
{
    const auto& table = messageTable();
    const auto it = table.find(code);
    // 0 means "no message" to the callers, so no entry may use 0 as its string id.
    return it == table.end() ? 0 : it->second;
}

String KyrException::message(int code)
{
    const unsigned id = messageId(code);
    return id ? String::loadFromResource(id, &PluginServices::resourceModule()) : String();
}

// Code 255 gives "Error 255 (0xFF).".
String KyrException::defaultMessage(int code) { return String::format(L"Error %d (0x%X).", code, code); }

String KyrException::extractMessage()
{
    // An empty text marks "not built yet"; there is no separate flag.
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
    using enum PluginError;
    // The list is searched linearly and compared exactly: 5 yields 0, while 6 is not listed and
    // comes back as 6.
    static constexpr int kSilent[] = {0,  errorCode(FileEnd), errorCode(UserStop), errorCode(NewSequence),
                                      errorCode(SensorReset), 5, 12, 23, 24, 30, 31, 34, 42, 43,
                                      50, 51, 52, 54, 57, 87, 122, 124, 162, 209, 216};
    for (const int silent : kSilent)
        if (code == silent) return 0;
    return code;
}
