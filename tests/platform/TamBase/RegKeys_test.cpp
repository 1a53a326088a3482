/*
 * Exercises a registry kept in a text file, both through RegKeys objects and through the store's
 * own parse, format and check functions. The fixture points KYR_REGISTRY_FILE at a file in a fresh
 * folder, so the tests can plant text there, act through a key, and compare the bytes left behind.
 * Together they pin down the escape rules, the refusal to modify a store that does not parse, and
 * the absence of leftovers after a failed write.
 */
#include "TamBase/RegKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using Tamv6m2p4i30t0::RegKeys;
using Vek_1_1::String;
namespace fs = std::filesystem;

namespace {

class RegKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kyr-regkeys-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ::setenv("KYR_REGISTRY_FILE", file().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KYR_REGISTRY_FILE");
        fs::remove_all(m_dir);
    }
    fs::path file() const { return m_dir / "registry.ini"; }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before the next call reads it.
    void store(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::string stored() const
    {
        // Binary mode keeps line ends as they are, so a comparison with the planted text is byte
        // for byte.
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path m_dir;
};

// Builds a path whose level count includes the root: 1 gives HKCU and 3 gives HKCU\k\k.
std::string keyPath(int levels)
{
    std::string path = "HKCU";
    for (int i = 1; i < levels; ++i) path += "\\k";
    return path;
}

TEST_F(RegKeysTest, TextsOfEveryKindRoundTrip)
{
    RegKeys key(L"Software\\Tarq\\Kyr\\Options");
    // Each pair holds characters that have a meaning in the file format. The value C:\dir\x41
    // would come back as C:\dirA if its backslashes were written unescaped.
    const std::pair<const wchar_t*, const wchar_t*> values[] = {
        {L"plain", L"value"}, {L"a=b", L"x=y"}, {L"[section]", L"]["}, {L"back\\slash", L"C:\\dir\\x41"},
        {L"lines", L"one\ntwo\r\tthree"}, {L"empty", L""}, {L"wide", L"Grüße ✓"},
    };
    for (const auto& [name, value] : values) ASSERT_TRUE(key.setValue(String(name), String(value))) << String(name);
    const auto read = key.values();
    for (const auto& [name, value] : values) EXPECT_EQ(read.at(String(name)), String(value)) << String(name);
    EXPECT_TRUE(RegKeys::checkStore());
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
}

TEST_F(RegKeysTest, DamagedStoresNameTheLineAndAreNeverWrittenOver)
{
    struct Case {
        std::string text;
        std::string message;  // after "file:"
    };
    // A backslash followed by x must be followed by two hex digits, and the message quotes up to
    // four characters from the backslash on. Blank lines count, so the third line is named when
    // the first one is empty.
    const Case cases[] = {
        {"[HKCU\\Software]\nname=1\\xZZ\n", "2: bad escape '\\xZZ'"},
        {"[HKCU\\Software]\nna\\xQ1me=1\n", "2: bad escape '\\xQ1'"},
        {"[HKCU\\x5\\Software]\n", "1: bad escape '\\x5\\'"},
        {"[HKCU]\nvalue=\\x4", "2: bad escape '\\x4'"},
        {"\n[HKCU]\nno equals sign\n", "3: neither a '[key path]' header nor a 'name=value' entry"},
        {"name=1\n", "1: an entry before the first '[key path]' header"},
        {"[HKCU]\n=1\n", "2: an entry without a name"},
        {"[HKCU\n", "1: a key header must be '[key path]'"},
        {"[]\n", "1: a key header must be '[key path]'"},
        {"[" + keyPath(RegKeys::kMaxKeyDepth + 1) + "]\n", "1: a key path deeper than 512 levels"},
    };
    RegKeys key(L"Software");
    for (const Case& c : cases) {
        store(c.text);
        std::string message;
        EXPECT_FALSE(RegKeys::checkStore(&message)) << c.text;
        // rfind with position 0 is a starts-with test: file, line and reason must match, while
        // further text may follow.
        EXPECT_EQ(message.rfind(file().string() + ":" + c.message, 0), 0u) << message;
        // A damaged store reads as empty, but it must not be treated as empty for writing, since
        // saving would then discard whatever the user had in it.
        EXPECT_TRUE(key.values().empty());
        EXPECT_FALSE(key.getValue(L"name"));
        EXPECT_FALSE(key.setValue(L"name", L"2")) << c.text;
        EXPECT_FALSE(key.removeValue(L"name")) << c.text;
        EXPECT_EQ(stored(), c.text);
    }
}

TEST_F(RegKeysTest, HandWrittenStoresRead)
{
    // Raw backslashes in key paths, Windows line ends, blank lines, the deepest key path.
    store("[HKCU\\Software\\Tarq]\r\n\r\nname=C:\\dir\r\n[" + keyPath(RegKeys::kMaxKeyDepth) + "]\nx=1\n");
    std::string message;
    EXPECT_TRUE(RegKeys::checkStore(&message)) << message;
    // The carriage return must be stripped or the value would end in it. The backslash before d is
    // kept as it stands because no x follows.
    EXPECT_EQ(RegKeys(L"Software\\Tarq").getValue(L"name"), String(L"C:\\dir"));
    // RegKeys adds the HKCU root itself, so the first five characters, the root and its backslash,
    // are cut off. A path of exactly kMaxKeyDepth levels is still accepted.
    EXPECT_EQ(RegKeys(String(keyPath(RegKeys::kMaxKeyDepth).substr(5))).getValue(L"x"), String(L"1"));
}

TEST_F(RegKeysTest, AStoreThatCannotBeWrittenKeepsNoPartialFile)
{
    // A folder where the file should be.
    fs::create_directories(file());
    std::string message;
    EXPECT_FALSE(RegKeys::checkStore(&message));
    EXPECT_EQ(message, file().string() + ": not a regular file");
    EXPECT_FALSE(RegKeys(L"Software").setValue(L"a", L"1"));
    EXPECT_FALSE(fs::exists(file().string() + ".tmp"));
    // The folder has to go before the second half, which expects a single entry in the directory
    // at the end.
    fs::remove(file());

    // A regular file where its folder should be: nothing to read, nothing written.
    std::ofstream(m_dir / "plain") << "x";
    ::setenv("KYR_REGISTRY_FILE", (m_dir / "plain" / "registry.ini").c_str(), 1);
    // A path below a regular file cannot exist, so it counts as a missing store, which is valid,
    // unlike the folder above.
    EXPECT_TRUE(RegKeys::checkStore());
    EXPECT_FALSE(RegKeys(L"Software").setValue(L"a", L"1"));
    EXPECT_EQ(fs::file_size(m_dir / "plain"), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(RegKeysTest, ParsedStoresFormatToTextThatParsesBackEqual)
{
    const std::string text = "[HKCU\\Software]\nname=a\\x3Db\\x0A\n[HKLM\\x5BX\\x5D]\nk=\n";
    RegKeys::Store first;
    std::istringstream in(text);
    ASSERT_TRUE(RegKeys::parseStore(in, "t", first, nullptr));
    // The escapes \x3D and \x0A decode to an equals sign and a line feed, after the line has been
    // split at its first raw equals sign.
    EXPECT_EQ(first.at("HKCU\\Software").at("name"), "a=b\n");
    EXPECT_EQ(first.at("HKLM[X]").at("k"), "");
    std::ostringstream out;
    RegKeys::formatStore(out, first);
    RegKeys::Store second;
    std::istringstream again(out.str());
    ASSERT_TRUE(RegKeys::parseStore(again, "t", second, nullptr));
    // Comparing the parsed stores instead of the texts leaves the writer free to order and escape
    // entries differently from the input.
    EXPECT_EQ(first, second);
}

} // namespace
