// Runs the plug-in's start-up in the test process: library attach, TamInit
// with the given start arguments, optionally TarqPostInit; detach at the end.
// Settings, data and documents folders live in a scratch folder; a program
// that includes this header keeps every test of it out of the user's own
// settings folders.
#pragma once

#include "src/Plugin/KyrLibrary.h"
#include "src/Plugin/KyrPlugin.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"
#include "TamLib/PluginEntry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace PluginTest {

// The test program's folder below the system's temporary folder. The
// processes it starts (death tests run the program again) inherit it and work
// in a sub-folder of their own, so that removing it at the program's end
// removes theirs too, however they ended.
inline std::filesystem::path scratchRoot()
{
    const std::string pid = std::to_string(::getpid());
    const char* root = std::getenv("KYR_TEST_SCRATCH_ROOT");
    const char* owner = std::getenv("KYR_TEST_SCRATCH_OWNER");
    if (!root || !owner) {
        const auto made = std::filesystem::temp_directory_path() / ("kyr-plugin-test-" + pid);
        ::setenv("KYR_TEST_SCRATCH_ROOT", made.c_str(), 1);
        ::setenv("KYR_TEST_SCRATCH_OWNER", pid.c_str(), 1);
        return made;
    }
    return pid == owner ? std::filesystem::path(root) : std::filesystem::path(root) / ("process-" + pid);
}

// A fresh scratch folder; points KYR_REGISTRY_FILE, KYR_DATA_HOME, the home
// and the XDG folders into it (so that a test that drops one of the plug-in's
// own variables still stays out of the user's folders).
inline std::filesystem::path isolateSettings(const std::string& name)
{
    const auto dir = scratchRoot() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("KYR_REGISTRY_FILE", (dir / "registry.ini").c_str(), 1);
    ::setenv("KYR_DATA_HOME", (dir / "data").c_str(), 1);
    const auto home = dir / "home";
    for (const auto& [variable, folder] :
         {std::pair{"HOME", home}, std::pair{"XDG_CONFIG_HOME", dir / "config"},
          std::pair{"XDG_DATA_HOME", home / ".local" / "share"}, std::pair{"XDG_STATE_HOME", home / ".local" / "state"},
          std::pair{"XDG_CACHE_HOME", home / ".cache"}, std::pair{"XDG_DOCUMENTS_DIR", dir / "Documents"}})
        ::setenv(variable, folder.c_str(), 1);
    return dir;
}

class PluginRun {
public:
    // `args` without the program name; `withApp`: the host has an application interface.
    explicit PluginRun(std::vector<std::wstring> args = {}, bool withApp = true, int uiStyle = 1)
    {
        namespace Tam = Tamv6m2p4i30t0;
        m_texts.push_back(L"prog");
        m_texts.insert(m_texts.end(), args.begin(), args.end());
        for (auto& t : m_texts) m_argv.push_back(t.data());
        m_argv.push_back(nullptr);
        if (withApp) {
            m_app = Vek_1_1::SmartPtr<Tam::AppInterface>(new Tam::AppInterface());
            m_app->init();
            m_app->setUIStyle(uiStyle);
            Tam::Models::instance().setAppInterface(m_app);
        }
        static int instance = 0;
        KyrLibrary::attach(&instance);
        m_record = Vek_1_1::SmartPtr<Tam::PluginInitRecord>(new Tam::PluginInitRecord());
        m_init = KyrLibrary::tamInit(m_record.get(), static_cast<int>(m_texts.size()), m_argv.data());
    }
    ~PluginRun()
    {
        m_record.reset();
        KyrLibrary::detach();
        Tamv6m2p4i30t0::Models::instance().setAppInterface(nullptr);
    }
    PluginRun(const PluginRun&) = delete;
    PluginRun& operator=(const PluginRun&) = delete;

    KyrPlugin& plugin() const { return *KyrPlugin::plugin(nullptr); }
    Tamv6m2p4i30t0::PluginInitRecord& record() const { return *m_record; }
    Tamv6m2p4i30t0::AppInterface* app() const { return m_app.get(); }
    int initResult() const { return m_init; }
    // The arguments as the plug-in left them (it cuts them at '=').
    const std::vector<std::wstring>& arguments() const { return m_texts; }

private:
    std::vector<std::wstring> m_texts;
    std::vector<wchar_t*> m_argv;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::AppInterface> m_app;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::PluginInitRecord> m_record;
    int m_init = 0;
};

// Nothing a test of the including program does touches the user's own settings folders.
class IsolatedSettings : public ::testing::Environment {
public:
    void SetUp() override { isolateSettings("process"); }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(scratchRoot(), ec);
    }
};
inline ::testing::Environment* const g_isolatedSettings = ::testing::AddGlobalTestEnvironment(new IsolatedSettings);

} // namespace PluginTest
