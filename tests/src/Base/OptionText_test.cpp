// The one reading of option values typed as text: whole values only, and a
// number keeps its value whatever decimal form it is written in.
#include "src/Base/OptionText.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using Vek_1_1::String;

namespace {

// The type word and the value go into one text, so a single string comparison checks both which
// alternative was chosen and what it holds. std::to_string gives a double six decimals, hence
// "double 12.000000" for 12.0.
std::string described(const OptionText::Suggested& v)
{
    if (const bool* b = std::get_if<bool>(&v)) return std::string("bool ") + (*b ? "true" : "false");
    if (const int* i = std::get_if<int>(&v)) return "int " + std::to_string(*i);
    if (const double* d = std::get_if<double>(&v)) return "double " + std::to_string(*d);
    return "text '" + std::get<String>(v).stringAnsi() + "'";
}

TEST(OptionText, ATextSuggestsTheTypeItIsWhollyAValueOf)
{
    // Exponent form can still be an int: 1e5 becomes 100000, while 12.0 stays a double. 2147483648
    // is one more than a 32-bit int can hold, so it falls to double.
    const struct {
        const wchar_t* text;
        const char* expected;
    } cases[] = {
        {L"ON", "bool true"},          {L"no", "bool false"},           {L"1", "int 1"},
        {L"-3", "int -3"},             {L"1e5", "int 100000"},          {L"12.0", "double 12.000000"},
        {L"5e-1", "double 0.500000"},  {L"2147483648", "double 2147483648.000000"},
        {L"7x", "text '7x'"},          {L"2.5mm", "text '2.5mm'"},      {L"0x10", "text '0x10'"},
        {L"inf", "double inf"},        {L"nan", "double nan"},          {L"1e999", "double inf"},
        {L"", "text ''"},              {L"abc", "text 'abc'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(described(OptionText::suggested(String(c.text))), c.expected) << String(c.text).stringAnsi();
}

TEST(OptionText, TypedReadingsRefuseWhatIsNotWhollyAValue)
{
    // Blanks around the number are ignored, yet "1e5" is refused here although suggested() calls
    // it an int.
    EXPECT_EQ(OptionText::integer(String(L" 42 ")), 42);
    for (const wchar_t* bad : {L"12ab", L"4.0", L"1e5", L"", L"99999999999999999999", L"+"})
        EXPECT_FALSE(OptionText::integer(String(bad))) << String(bad).stringAnsi();
    EXPECT_DOUBLE_EQ(*OptionText::number(String(L"2.5e-3")), 0.0025);
    // number() takes finite values only, whereas suggested() reports 1e999 as an infinite double.
    for (const wchar_t* bad : {L"2.5mm", L"1e999", L"nan", L"-inf", L"0x1p3", L"."})
        EXPECT_FALSE(OptionText::number(String(bad))) << String(bad).stringAnsi();
    // The second argument decides whether "1" counts as a bool.
    EXPECT_EQ(OptionText::boolean(String(L"1"), true), true);
    EXPECT_FALSE(OptionText::boolean(String(L"1"), false));
    EXPECT_FALSE(OptionText::boolean(String(L"maybe"), true));
}

} // namespace
