/*
 * Checks how log lines and exceptions travel from the helper functions to the host: text, level
 * and place for a line, one record at the current root for an exception. The last test covers the
 * shortening of compiler signatures to class and method.
 */
#include "src/Base/VgLogging.h"

#include "src/Base/KyrException.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <string>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

TEST(VgLogging, LinesReachTheHostLogWithTheirPlaceAndAreCutAt1023Characters)
{
    Tam::Models::clearLog();
    // Well over the limit, so the cut to 1023 characters is certain to happen.
    const std::wstring outside(2000, L'x');
    KYR_LOG(3, L"%s", outside.c_str());
    const std::wstring percent = L"100%s %n %d";  // outside text with format characters
    // The outside text is an argument, not the format, so its %s and %n must come out unchanged.
    KYR_LOG(5, L"name: %s", percent.c_str());
    const auto lines = Tam::Models::logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.length(), 1023u);
    EXPECT_EQ(lines[0].text.view(), outside.substr(0, 1023));
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_NE(lines[0].file.find("VgLogging_test.cpp"), std::string::npos);
    EXPECT_GT(lines[0].line, 0);
    // "TestBody" has 8 letters, so a match at size - 8 means the name ends there, without a
    // parameter list.
    EXPECT_EQ(lines[0].function.find("TestBody"), lines[0].function.size() - 8) << lines[0].function;
    EXPECT_EQ(lines[1].text, String(L"name: ") + String(percent));
}

TEST(VgLogging, ReportExceptionAddsOneRecordToTheCurrentRoot)
{
    Tam::RootObject* root = Tam::Models::instance().theRoot(-1);
    ASSERT_NE(root, nullptr);
    const std::size_t before = root->exceptions().size();
    VgLogging::reportException(0x9801, L"information", L"details");
    const auto exceptions = root->exceptions();
    ASSERT_EQ(exceptions.size(), before + 1);
    const auto* e = dynamic_cast<const KyrException*>(exceptions.back().get());
    // Guards the lines below, because the cast gives null for another exception type.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code(), 0x9801);
    EXPECT_EQ(e->info(), L"information");
    EXPECT_EQ(e->info2(), L"details");
    EXPECT_EQ(e->refCount(), 2u) << "the root's reference and this copy's: the reporter keeps none";
    // The message table: the codes with user texts.
    EXPECT_EQ(KyrException::message(0x9803), L"Cannot display video in 2D viewer.");
    EXPECT_EQ(KyrException::message(0x9804), L"Cannot create 2D viewer for video.");
    // An unknown code gives a null String, which callers can tell from a text.
    EXPECT_TRUE(KyrException::message(0x9899).isNull());
}

// The return type, "static" or "virtual", the parameters and a trailing const are dropped. Blanks
// and commas inside template brackets must not be taken for the end of the return type, as the
// Table case shows.
TEST(VgLogging, FunctionNamesAreClassAndMethod)
{
    const struct {
        const char* signature;
        const char* name;
    } cases[] = {
        {"virtual int KyrCmd::execute(Tamv6m2p4i30t0::StateContext&)", "KyrCmd::execute"},
        {"static void KyrCmdDispatcher::toggleShowDots(int, void*)", "KyrCmdDispatcher::toggleShowDots"},
        {"void Tamv6m2p4i30t0::Object::executeAction(const Vek_1_1::String&)", "Tamv6m2p4i30t0::Object::executeAction"},
        {"std::map<int, int> Table<std::pair<int, int> >::rows() const", "Table<std::pair<int, int> >::rows"},
        {"int main()", "main"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(VgLogging::functionName(c.signature).text, c.name) << c.signature;
}
