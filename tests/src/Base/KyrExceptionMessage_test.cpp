// The user texts of the coded errors: the string-table message of the code
// filled with the record's two info texts, computed once.
#include "src/Base/KyrException.h"

#include <gtest/gtest.h>

using Vek_1_1::String;

namespace {

String messageOf(int code, const wchar_t* info = nullptr, const wchar_t* info2 = nullptr)
{
    KyrException e(code);
    if (info) e.setInfo(String(info));
    if (info2) e.setInfo2(String(info2));
    return e.extractMessage();
}

} // namespace

TEST(KyrExceptionMessage, CodesGiveTheirTextsFilledWithBothInfoTexts)
{
    struct Case {
        int code;
        const wchar_t* info;
        const wchar_t* info2;
        const wchar_t* expected;
    } cases[] = {
        {0x9810, L"KyrCmd:CalibrationFormat", L"SN-4711", L"Calibration management command KyrCmd:CalibrationFormat for device SN-4711 failed."},
        {0x9802, nullptr, nullptr,
         L"Failed to write to  . Please make sure that you have write permissions and that there is enough space left. "
         L"Alternatively you may select another saving location in the capture options."},
        {0x9808, L"/data/a.kvr", L"ignored", L"Loading of capture file /data/a.kvr failed. Please make sure that the capture file has the right format and that a valid calibration exists."},
        {0x9807, L"ignored", L"ignored", L"Capture stopped by user."},
        {0x980B, nullptr, nullptr, L"Stopped capture. Data from scan device is corrupt."},
        {0x980E, nullptr, nullptr, L"Stopped capture. Data from scan device is corrupt."},
        {0x980C, nullptr, nullptr, L"Stopped capture. There is no space left on file system."},
        {0xFD, nullptr, nullptr, L"Cannot split scan as raw data cannot be found."},
        {0x9811, nullptr, nullptr, L"Device temperature too high."},
        {0x9812, nullptr, nullptr, L"Device temperature too low."},
        {0x9809, nullptr, nullptr, L"No scan device found.\nIf your device is plugged in, wait a few seconds and try again."},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.code, c.info, c.info2), String(c.expected)) << std::hex << c.code;
}

TEST(KyrExceptionMessage, CodesWithoutATextGetTheDefaultAndNoTableStyle)
{
    for (const int code : {0x980D, 0x980F, 0x9813, 0}) {
        KyrException e(code);
        EXPECT_EQ(e.extractMessage(), KyrException::defaultMessage(code));
        EXPECT_EQ(e.messageStyle(), 0);
    }
}

TEST(KyrExceptionMessage, TheMessageIsComputedOnceAndKept)
{
    KyrException e(0x9808);
    e.setInfo(String(L"first.kvr"));
    const String first = e.extractMessage();
    EXPECT_EQ(e.messageStyle(), 16);
    e.setInfo(String(L"second.kvr"));
    EXPECT_EQ(e.extractMessage(), first);
    EXPECT_NE(first.view().find(L"first.kvr"), std::wstring_view::npos);
    // A copy carries the code and texts, and computes its own message.
    KyrException copy(e);
    EXPECT_NE(copy.extractMessage().view().find(L"second.kvr"), std::wstring_view::npos);
}

// Each named error as the host receives it: the number it shows, the
// string-table entry of its text (0: none), and whether it reaches the user.
TEST(KyrExceptionMessage, NamedErrorsKeepTheirNumbersAtTheHost)
{
    struct Case {
        PluginError error;
        int shown;
        unsigned messageId;
        bool reported;
    };
    using enum PluginError;
    for (const Case c : {Case{RawDataMissing, 0xFD, 53127, true}, Case{NoSdCard, 0x9800, 53115, true},
                         Case{NoProjectsLocation, 0x9801, 53116, true}, Case{NotWritable, 0x9802, 53117, true},
                         Case{CannotDisplayVideo, 0x9803, 53118, true}, Case{CannotCreateViewer, 0x9804, 53119, true},
                         Case{FileEnd, 0x9805, 51999, false}, Case{TrackLoss, 0x9806, 52000, true},
                         Case{UserStop, 0x9807, 52001, false}, Case{NotLoadable, 0x9808, 52002, true},
                         Case{NoDevice, 0x9809, 52005, true}, Case{NoDeviceData, 0x980A, 52055, true},
                         Case{CorruptData, 0x980B, 52056, true}, Case{NoSpaceLeft, 0x980C, 52057, true},
                         Case{I2cFailed, 0x980D, 0, true}, Case{NewSequence, 0x980E, 52056, false},
                         Case{SensorReset, 0x980F, 0, false}, Case{CalibrationManagementFailed, 0x9810, 53180, true},
                         Case{TemperatureTooHigh, 0x9811, 53208, true}, Case{TemperatureTooLow, 0x9812, 53207, true}}) {
        const KyrException e(c.error);
        EXPECT_EQ(e.code(), c.shown) << c.shown;
        EXPECT_EQ(KyrException::messageId(e.code()), c.messageId) << c.shown;
        EXPECT_EQ(KyrException::isReportableCode(e.code()) != 0, c.reported) << c.shown;
    }
}
