/*
 * Gives each plug-in test a private settings area and a loaded library. Before the tests start, a
 * global environment points the settings variables at a per-process temporary folder; each
 * PluginRun then attaches the library, initialises it with a command line, and undoes this on
 * destruction.
 */
#include "PluginFixture.h"

#include "plugin/KyrLibrary.h"

#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace PluginTest {

namespace Tam = Tamv6m2p4i30t0;

std::filesystem::path isolateSettings(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() / ("kyr-plugin-test-" + std::to_string(::getpid())) / name;
    // Each call empties the folder, so calling again with the same name discards whatever was
    // stored there.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("KYR_REGISTRY_FILE", (dir / "registry.ini").c_str(), 1);
    ::setenv("KYR_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (dir / "Documents").c_str(), 1);
    return dir;
}

PluginRun::PluginRun(std::vector<std::wstring> args, bool withApp, int uiStyle)
{
    m_texts.push_back(L"prog");
    m_texts.insert(m_texts.end(), args.begin(), args.end());
    // The pointers lead into the strings of m_texts, which must not grow or change from here on.
    // With two arguments the count passed is 3, while m_argv holds 4 entries, the last one null.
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

PluginRun::~PluginRun()
{
    // The record is released while the library is still attached.
    m_record.reset();
    KyrLibrary::detach();
    Tam::Models::instance().setAppInterface(nullptr);
}

} // namespace PluginTest

namespace {
// Nothing a test of this program does touches the user's own settings folders.
class IsolatedSettings : public ::testing::Environment {
public:
    void SetUp() override { PluginTest::isolateSettings("process"); }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(PluginTest::isolateSettings("process").parent_path(), ec);
    }
};
[[maybe_unused]] ::testing::Environment* const g_isolated = ::testing::AddGlobalTestEnvironment(new IsolatedSettings);
} // namespace
