// The plug-in's option store without the plug-in object, for tests of
// records that read their settings through PluginServices::opts().
#pragma once

#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tracking_test {

// Registered while it lives; one at a time. The settings' folders (HOME and
// the data folders) point into a temporary folder of its own meanwhile.
class OptionsOnly : public PluginServices {
public:
    OptionsOnly()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kyr-tracking-options-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for the settings");
        m_dir = pattern;
        for (const char* name : kFolders) {
            const char* before = std::getenv(name);
            m_saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            ::setenv(name, (m_dir / name).c_str(), 1);
        }
        m_options = Vek_1_1::SmartPtr<Options>(new Options());
        m_options->init();
        registerServices(this);
    }
    ~OptionsOnly() override
    {
        registerServices(nullptr);
        m_options.reset();
        std::filesystem::remove_all(m_dir);
        for (const auto& [name, value] : m_saved) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
    }
    OptionsOnly(const OptionsOnly&) = delete;
    OptionsOnly& operator=(const OptionsOnly&) = delete;

private:
    static constexpr const char* kFolders[] = {"HOME", "KYR_DATA_HOME", "KYR_REGISTRY_FILE", "XDG_CONFIG_HOME",
                                               "XDG_DATA_HOME"};

    Vek_1_1::SmartPtr<Options> currentOptions() const override { return m_options; }
    Vek_1_1::SmartPtr<KyrCmdDispatcher> cmdDispatcher() const override { return {}; }
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::FunctorThread> functorThread(int) const override { return {}; }
    std::filesystem::path m_dir;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
    Vek_1_1::SmartPtr<Options> m_options;
};

} // namespace tracking_test
