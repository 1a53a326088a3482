/*
 * Checks identifiers in text and byte form, a table pairing tokens with names, and a registry-like
 * store kept in a file. The identifier and table cases work on local objects, while the registry
 * case points the store at its own file through an environment variable, set before the first
 * RegKeys is built.
 */
#include "TamBase/KeyTable.h"
#include "TamBase/RegKeys.h"
#include "TamBase/Uuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unordered_set>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::String;

TEST(Uuid, TextAndBytes)
{
    const Uuid u = Uuid::parse(String(L"0123ABCD-4567-89ef-0123-456789abcdef"));
    EXPECT_EQ(u.str(), String(L"0123abcd-4567-89ef-0123-456789abcdef"));
    EXPECT_EQ(u.getData()[0], 0x01);
    EXPECT_EQ(u.getData()[15], 0xEF);
    Uuid braces;
    EXPECT_TRUE(braces.fromStr(String(L"{0123abcd-4567-89ef-0123-456789abcdef}")));
    EXPECT_EQ(braces, u);
    EXPECT_TRUE(Uuid().empty());
    EXPECT_EQ(Uuid::getNIL().str(), String(L"00000000-0000-0000-0000-000000000000"));

    for (const wchar_t* bad : {L"", L"0123abcd-4567-89ef-0123-456789abcde", L"0123abcd-4567-89ef-0123-456789abcdeg",
                               L"0123abcd+4567-89ef-0123-456789abcdef", L"0123abcd-4567-89ef-0123-456789abcdef0"}) {
        // Starts from a filled value, so a failed parse that had already written some bytes would
        // show in the comparison below.
        Uuid keep = u;
        EXPECT_FALSE(keep.fromStr(String(bad))) << String(bad);
        EXPECT_EQ(keep, u);
        EXPECT_THROW(Uuid::parse(String(bad)), std::invalid_argument);
    }
}

TEST(Uuid, GeneratedAreDistinctAndShortTextHasNoPadding)
{
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid u = Uuid::generate();
        EXPECT_TRUE(seen.insert(u).second);
        // The high half of byte 6 holds the UUID version; 0x4B >> 4 gives 4, the random kind.
        EXPECT_EQ(u.getData()[6] >> 4, 4);
        const String s = u.toShortString();
        // 16 bytes are 128 bits; at six bits a character that takes 22 characters, with no
        // padding.
        EXPECT_EQ(s.length(), 22u);
        EXPECT_EQ(s.find(String(L"=")), String::npos);
        EXPECT_EQ(s.find(String(L"/")), String::npos);
        Uuid back;
        ASSERT_TRUE(back.fromStr(u.str()));
        EXPECT_EQ(back, u);
        EXPECT_EQ(back.hash(), u.hash());
    }
}

TEST(KeyTable, MissingNamesAndTokens)
{
    KeyTable t;
    t.addEntry(3, String(L"value"));
    t.addEntry(4, String(L"value"));  // the first pairing stays
    EXPECT_EQ(t.keyToToken(String(L"value")), 3u);
    EXPECT_EQ(t.keyToToken(String(L"other")), KeyTable::kMissing);
    EXPECT_EQ(t.tokenToKey(3), String(L"value"));
    EXPECT_TRUE(t.tokenToKey(9).isEmpty());
}

TEST(RegKeys, PerUserFileRoundTripsAnyText)
{
    const auto file = std::filesystem::temp_directory_path() / ("kyr_reg_" + std::to_string(::getpid()) + ".ini");
    ::setenv("KYR_REGISTRY_FILE", file.c_str(), 1);
    RegKeys key(String(L"Software\\Tarq\\Kyr\\Options"));
    // Holds characters that act as syntax in an ini-like file, plus a line break and a non-ASCII
    // letter.
    const String odd(L"a=b [c]\\d\nline \u00e9");
    ASSERT_TRUE(key.setValue(String(L"name=x"), odd));
    ASSERT_TRUE(key.setValue(String(L"plain"), String(L"1")));
    // Reads through a new object, so the value cannot come from state held in `key`.
    EXPECT_EQ(RegKeys(String(L"Software\\Tarq\\Kyr\\Options")).getValue(String(L"name=x")).value(), odd);
    EXPECT_FALSE(RegKeys(String(L"Software\\Other")).getValue(String(L"plain")).has_value());
    EXPECT_TRUE(key.removeValue(String(L"plain")));
    EXPECT_EQ(key.values().size(), 1u);
    EXPECT_FALSE(RegKeys(String(L"Software\\Tarq\\Kyr\\Options"), RegKeys::HKCU, true).setValue(String(L"x"), String(L"y")));
    std::filesystem::remove(file);
    ::unsetenv("KYR_REGISTRY_FILE");
}
