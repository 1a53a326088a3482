// A test's own folder under the system's temporary folder, named after the
// process and the running test, with HOME, the XDG folders and the plug-in's
// settings and data folders pointed into it (the runtime folder too: without
// one, the programs a test starts, such as the PDF converter, make their own
// in the system's temporary folder and leave it there). Removed when the object goes;
// the files a test keeps for people to look at (`keepExtension`) stay only
// when the test failed or KYR_KEEP_TEST_PICTURES is set, so that passing runs
// leave nothing in the system's temporary folder.
// The one scratch-folder helper of the tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace scratch_test {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix, std::string keepExtension = {})
        : m_keep(std::move(keepExtension))
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = prefix + "-" + std::to_string(::getpid()) + "-" + (test ? test->name() : "setup");
        // A parameterised test's name holds a slash ("Test/2"): one folder all the same.
        std::replace(name.begin(), name.end(), '/', '_');
        m_path = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
        for (const auto& [name, sub] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                        std::pair{"XDG_DATA_HOME", "share"}, std::pair{"XDG_DOCUMENTS_DIR", "Documents"},
                                        std::pair{"KYR_REGISTRY_FILE", "registry.ini"}, std::pair{"KYR_DATA_HOME", "data"},
                                        std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
            const char* before = std::getenv(name);
            m_environment.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            ::setenv(name, (m_path / sub).c_str(), 1);
        }
    }
    // The environment as it was before, then the folder.
    ~ScratchFolder()
    {
        for (const auto& [name, before] : m_environment) {
            if (before)
                ::setenv(name.c_str(), before->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ec;
        const bool keep = !m_keep.empty() && (::testing::Test::HasFailure() || std::getenv("KYR_KEEP_TEST_PICTURES"));
        for (const auto& entry : std::filesystem::directory_iterator(m_path, ec))
            if (!keep || entry.path().extension() != m_keep) std::filesystem::remove_all(entry.path(), ec);
        if (std::filesystem::is_empty(m_path, ec)) std::filesystem::remove(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
    std::string m_keep;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_environment;
};

} // namespace scratch_test
