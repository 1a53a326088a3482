/*
 * Pins down how the wide string class formats, truncates, compares and slices text, by comparing
 * results with literal expected values.
 */
#include "VekBase/String.h"

#include <gtest/gtest.h>

#include <cstdint>

using Vek_1_1::String;

// Wide arguments go with %s, %ls and %ws, narrow UTF-8 ones with %hs and %S. The unknown %q is
// copied as it stands, and 2.25 at one decimal gives 2.2 because the exact tie rounds to even.
TEST(StringFormat, HostSemanticsOfConversions)
{
    struct Case {
        String got;
        const wchar_t* want;
    };
    const wchar_t* wide = L"w\u00e9de";
    const Case cases[] = {
        {String::format(L"%s|%ls|%ws", wide, wide, wide), L"w\u00e9de|w\u00e9de|w\u00e9de"},
        {String::format(L"%hs|%S", "n\xc3\xa4rrow", "abc"), L"n\u00e4rrow|abc"},
        {String::format(L"%c%hc%C", L'x', 'y', 'z'), L"xyz"},
        {String::format(L"%5d|%-5d|%05d|%+d", 42, 42, 42, 42), L"   42|42   |00042|+42"},
        {String::format(L"%I64d %llu %zu", std::int64_t{-5000000000}, 18446744073709551615ull, std::size_t{7}),
         L"-5000000000 18446744073709551615 7"},
        {String::format(L"%x %X %#x %o", 255u, 255u, 255u, 8u), L"ff FF 0xff 10"},
        {String::format(L"%.3f %g %e", 3.14159, 0.5, 1e10), L"3.142 0.5 1.000000e+10"},
        {String::format(L"%8.2s|%-4s|", L"abcdef", L"x"), L"      ab|x   |"},
        {String::format(L"%*d|%.*f", 4, 7, 1, 2.25), L"   7|2.2"},
        {String::format(L"100%% %q"), L"100% %q"},
        {String::format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.wstr(), std::wstring(c.want));
    }
}

// The capacity includes the terminator: 4 leaves room for "123" of 123456, and 0 yields an empty
// string.
TEST(StringFormat, TruncatesToCapacity)
{
    const std::wstring longText(2000, L'a');
    const String s = String::formatTruncated(1024, L"%s", longText.c_str());
    EXPECT_EQ(s.length(), 1023u);
    EXPECT_EQ(String::formatTruncated(4, L"%d", 123456).wstr(), L"123");
    EXPECT_TRUE(String::formatTruncated(0, L"x").isEmpty());
}

TEST(StringBasics, NullEmptyCompareAndSlices)
{
    EXPECT_TRUE(String().isNull());
    EXPECT_FALSE(String(L"").isNull());
    EXPECT_TRUE(String(L"").isEmpty());
    EXPECT_EQ(String(L"Abc").compare(String(L"aBC"), false), 0);
    // With case respected, 'A' (65) sorts before 'a' (97).
    EXPECT_LT(String(L"Abc").compare(String(L"aBC")), 0);
    EXPECT_TRUE(String(L"Scan.12").startsWith(String(L"scan"), false));
    EXPECT_TRUE(String(L"file.qvr").endsWith(String(L".qvr")));
    // The second argument is a length, not an end index: six characters from index 2.
    EXPECT_EQ(String(L"00001001-0000").substr(2, 6), String(L"001001"));
    // A start past the end gives an empty string, where std::wstring would throw.
    EXPECT_EQ(String(L"abc").substr(5).wstr(), L"");
    EXPECT_EQ((String(L"a") + String(L"b")).wstr(), L"ab");
    EXPECT_EQ(String("gr\xc3\xbc\xc3\x9f").stringAnsi(), "gr\xc3\xbc\xc3\x9f");
}
