// Runs the plug-in's start-up in the test process: library attach, TamInit
// with the given start arguments, optionally TarqPostInit; detach at the end.
// Settings, data and documents folders live in a scratch folder.
#pragma once

#include "plugin/KyrPlugin.h"

#include "TamLib/AppInterface.h"
#include "TamLib/PluginEntry.h"

#include <filesystem>
#include <string>
#include <vector>

namespace PluginTest {

// A fresh scratch folder; points KYR_REGISTRY_FILE, KYR_DATA_HOME and
// XDG_DOCUMENTS_DIR into it.
std::filesystem::path isolateSettings(const std::string& name);

class PluginRun {
public:
    // `args` without the program name; `withApp`: the host has an application interface.
    explicit PluginRun(std::vector<std::wstring> args = {}, bool withApp = true, int uiStyle = 1);
    ~PluginRun();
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

} // namespace PluginTest
