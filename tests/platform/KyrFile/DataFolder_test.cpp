/*
 * Checks which folder getDataFolder gives for user data as three environment variables are set,
 * emptied or removed, and that this folder exists afterwards. Each case sets the variables through
 * scope guards, so it sees its own values alone and the process gets its former environment back.
 * With no variable set, or with another folder kind, the result must be null.
 */
#include "KyrFile/KyrFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // Copied into a string because setenv may overwrite or move the text getenv points to.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Kept as a pointer, so the name must outlive the guard; string literals do.
    const char* m_name;
    std::optional<std::string> m_old;
};

std::filesystem::path scratch(const char* name)
{
    const auto dir = std::filesystem::path(KYR_BINARY_DIR) / "test-scratch" / name;
    std::filesystem::remove_all(dir);
    return dir;
}

} // namespace

TEST(KyrFileDataFolder, UserFolderFromOverrideXdgOrHomeAndCreated)
{
    const auto root = scratch("datafolder");
    struct Case {
        const char* own;
        const char* xdg;
        const char* home;
        std::filesystem::path want;
    };
    // These strings own the characters the cases point to, so they must live as long as the table.
    const std::string own = (root / "own").string();
    const std::string xdg = (root / "xdg").string();
    const std::string home = (root / "home").string();
    // An empty override counts as unset: the second row falls through to the next variable.
    const Case cases[] = {
        {own.c_str(), xdg.c_str(), home.c_str(), root / "own"},
        {"", xdg.c_str(), home.c_str(), root / "xdg" / "Tarq" / "Kyr"},
        {nullptr, nullptr, home.c_str(), root / "home" / ".local" / "share" / "Tarq" / "Kyr"},
    };
    for (const Case& c : cases) {
        ScopedEnv a("KYR_DATA_HOME", c.own);
        ScopedEnv b("XDG_DATA_HOME", c.xdg);
        ScopedEnv h("HOME", c.home);
        const Vek_1_1::String folder = KyrFile::getDataFolder(KyrFile::UserData);
        EXPECT_EQ(std::filesystem::path(folder.stringAnsi()), c.want);
        EXPECT_TRUE(std::filesystem::is_directory(c.want));
    }
    {
        ScopedEnv a("KYR_DATA_HOME", nullptr);
        ScopedEnv b("XDG_DATA_HOME", nullptr);
        ScopedEnv h("HOME", nullptr);
        EXPECT_TRUE(KyrFile::getDataFolder(KyrFile::UserData).isNull());
    }
    for (int kind : {-1, 0, 1, 4}) {  // 3 is the calibration plates' folder
        EXPECT_TRUE(KyrFile::getDataFolder(kind).isNull()) << kind;
    }
}
